// The audio kit: WAV resampling through libsamplerate and G.721 ADPCM conversion through libsndfile's
// codec, behind the C interface of awhil.h.
#include "apps/awhil/awhil.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Nothing longer than an hour at the highest rate is taken into memory.
constexpr sf_count_t kMaxFrames = sf_count_t{3600} * 384000;
// These bounds apply to the requested target rate only; a source rate just has to be positive, and
// the ratio of the two is checked separately.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

// Owns one libsndfile handle, which lets the early returns of ReadMono and WriteWav leave without
// closing it. Copying is deleted because two owners would close the same handle twice.
class SndFile {
  public:
    SndFile() = default;
    ~SndFile() { Close(); }
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    SNDFILE* f = nullptr;
    // Answers sf_close's result, or 0 with nothing open. Clearing the handle keeps the destructor
    // from closing it again after an explicit call.
    int Close() {
        int rc = 0;
        if (f) rc = sf_close(f);
        f = nullptr;
        return rc;
    }
};

// A file written beside its target under a temporary name and renamed over it on Commit; removed when
// not committed.
class AsideFile {
  public:
    // The temporary name extends the target's own path, which puts both in one directory, as a
    // rename within one file system needs. mkstemp rewrites the six X's in place, hence the
    // writable, null-terminated copy. If it fails, temp_ stays empty and Ok() is false. The 0600
    // mode stays with the file through the rename.
    explicit AsideFile(std::string target) : target_(std::move(target)) {
        std::string pattern = target_ + ".awXXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ >= 0) {
            temp_ = name.data();
            fchmod(fd_, 0600);
        }
    }
    ~AsideFile() {
        if (fd_ >= 0) close(fd_);
        if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
    }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;
    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // write may take fewer bytes than asked, so the loop advances by what was taken and repeats a
    // call that a signal interrupted.
    bool Write(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    // The order matters: the data is flushed to disk before the rename, so the target's name never
    // points at unflushed content. fd_ is cleared even when close fails, since the destructor
    // would otherwise close the number again. After any failure committed_ is still false and the
    // destructor removes the temporary file.
    bool Commit() {
        if (fsync(fd_) != 0) return false;
        if (close(fd_) != 0) {
            fd_ = -1;
            return false;
        }
        fd_ = -1;
        if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }

  private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// A failed sf_open leaves no handle to ask, so the reason comes from the library's shared error
// state. Call this directly after the failure, before another libsndfile open can replace it.
int OpenError() {
    switch (sf_error(nullptr)) {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return AW_UNSUPPORTED_FILE_FORMAT;
        case SF_ERR_MALFORMED_FILE:
            return AW_CORRUPT_FILE;
        case SF_ERR_UNSUPPORTED_ENCODING:
            return AW_UNSUPPORTED_DATA_FORMAT;
        default:
            return AW_INVALID_FILE;
    }
}

// Reads a sound file as mono samples in [-1, 1], mixing several channels down.
int ReadMono(const char* path, std::vector<float>& mono, int& rate) {
    if (!path || !*path) return AW_INVALID_PARAMETER;
    // Opening the path first separates a file that can't be opened from one whose content
    // libsndfile rejects.
    int probe = open(path, O_RDONLY | O_CLOEXEC);
    if (probe < 0) return AW_CANNOT_OPEN;
    close(probe);
    SF_INFO info{};
    SndFile in;
    in.f = sf_open(path, SFM_READ, &info);
    if (!in.f) return OpenError();
    // The channel limit also bounds the read buffer below: 4096 frames of 64 floats are 1 MiB.
    if (info.channels < 1 || info.channels > 64) return AW_UNSUPPORTED_CHANNELS;
    if (info.samplerate <= 0) return AW_INVALID_FILE;
    // Checked before reserve, because the frame count comes from the file's header.
    if (info.frames < 0 || info.frames > kMaxFrames) return AW_OUT_OF_MEMORY;
    rate = info.samplerate;
    const int channels = info.channels;
    try {
        mono.clear();
        mono.reserve(static_cast<std::size_t>(info.frames));
        std::vector<float> buffer(static_cast<std::size_t>(4096) * channels);
        for (;;) {
            sf_count_t got = sf_readf_float(in.f, buffer.data(), 4096);
            if (got < 0) return AW_CANNOT_READ;
            if (got == 0) break;
            // Averaging rather than summing keeps the mix within the range of its channels: 0.5
            // and -0.1 give 0.2.
            for (sf_count_t i = 0; i < got; ++i) {
                float sum = 0;
                for (int c = 0; c < channels; ++c) sum += buffer[static_cast<std::size_t>(i * channels + c)];
                mono.push_back(sum / static_cast<float>(channels));
            }
            // Counts the frames really decoded, whatever the header announced.
            if (static_cast<sf_count_t>(mono.size()) > kMaxFrames) return AW_OUT_OF_MEMORY;
        }
    } catch (const std::bad_alloc&) {
        return AW_OUT_OF_MEMORY;
    }
    // A read that returns 0 can mean the end or an error; only the handle's error state tells them
    // apart.
    if (sf_error(in.f) != SF_ERR_NO_ERROR) return AW_CANNOT_READ;
    return AW_OK;
}

// Device and inode numbers also match links and different spellings of one file. If either path
// can't be examined, typically because the target doesn't exist yet, only the text is compared.
bool SamePath(const char* a, const char* b) {
    struct stat sa {
    }, sb{};
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return std::strcmp(a, b) == 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes mono samples to an open descriptor as a WAV of the given format; false on any failure.
bool WriteWav(int fd, int format, int rate, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    if (!sf_format_check(&info)) return false;
    SndFile out;
    // SF_FALSE leaves the descriptor with the AsideFile, which still has to flush it or have it
    // read back.
    out.f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!out.f) return false;
    // Resampling can overshoot full scale; with clipping on, such a sample is held at the limit
    // instead of wrapping to the opposite sign.
    sf_command(out.f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(samples.size());
    if (frames > 0 && sf_writef_float(out.f, samples.data(), frames) != frames) return false;
    // Closing completes the file's header, so its result counts as part of the write.
    return out.Close() == 0;
}

// The bytes of a RIFF file's "data" chunk, found by walking its chunks.
bool ReadDataChunk(int fd, std::vector<std::uint8_t>& data) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    std::vector<std::uint8_t> all(static_cast<std::size_t>(st.st_size));
    // pread starts at offset 0 regardless of where writing left the file position.
    if (pread(fd, all.data(), all.size(), 0) != static_cast<ssize_t>(all.size())) return false;
    if (all.size() < 12 || std::memcmp(all.data(), "RIFF", 4) != 0 ||
        std::memcmp(all.data() + 8, "WAVE", 4) != 0)
        return false;
    std::size_t pos = 12;
    while (pos + 8 <= all.size()) {
        const std::uint8_t* h = all.data() + pos;
        std::uint32_t size = h[4] | (h[5] << 8) | (h[6] << 16) | (std::uint32_t{h[7]} << 24);
        pos += 8;
        if (std::memcmp(h, "data", 4) == 0) {
            // A size larger than what remains is cut to the end of the file.
            std::size_t n = std::min<std::size_t>(size, all.size() - pos);
            data.assign(all.begin() + static_cast<std::ptrdiff_t>(pos),
                        all.begin() + static_cast<std::ptrdiff_t>(pos + n));
            return true;
        }
        // RIFF chunks are padded to an even length: a body of 5 bytes advances by 6.
        pos += size + (size & 1u);
    }
    return false;
}

}  // namespace

// Reads and resamples entirely in memory before the temporary file is created, so a bad source or
// ratio touches nothing on disk. The catch clauses turn exceptions into codes, as none may cross
// the C interface.
extern "C" int32_t awWAVResampleAlgowRC(const char* sourceWav, const char* targetWav, int32_t rate,
                                        int32_t algorithm) {
    try {
        if (!sourceWav || !targetWav || !*targetWav) return AW_INVALID_PARAMETER;
        if (rate < kMinRate || rate > kMaxRate) return AW_INVALID_PARAMETER;
        if (algorithm < SRC_SINC_BEST_QUALITY || algorithm > SRC_LINEAR) return AW_INVALID_PARAMETER;
        if (SamePath(sourceWav, targetWav)) return AW_INVALID_PARAMETER;
        std::vector<float> in;
        int sourceRate = 0;
        if (int rc = ReadMono(sourceWav, in, sourceRate); rc != AW_OK) return rc;
        const double ratio = static_cast<double>(rate) / sourceRate;
        // Rates valid on their own can still be too far apart: 1000 to 384000 Hz is a ratio of
        // 384, beyond libsamplerate's limit of 256.
        if (!src_is_valid_ratio(ratio)) return AW_INVALID_PARAMETER;
        std::vector<float> out;
        if (!in.empty()) {
            // Rounds up and adds 16 spare frames: 1001 frames from 16000 to 8000 Hz give 501 + 16
            // = 517. The resize after conversion cuts this to the frames produced.
            out.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16);
            SRC_DATA data{};
            data.data_in = in.data();
            data.input_frames = static_cast<long>(in.size());
            data.data_out = out.data();
            data.output_frames = static_cast<long>(out.size());
            data.end_of_input = 1;
            data.src_ratio = ratio;
            if (src_simple(&data, algorithm, 1) != 0) return AW_UNKNOWN_ERROR;
            out.resize(static_cast<std::size_t>(data.output_frames_gen));
        }
        AsideFile file(targetWav);
        if (!file.Ok()) return AW_CANNOT_CREATE;
        if (!WriteWav(file.Fd(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, out)) return AW_CANNOT_WRITE;
        if (!file.Commit()) return AW_CANNOT_WRITE;
        return AW_OK;
    } catch (const std::bad_alloc&) {
        return AW_OUT_OF_MEMORY;
    } catch (...) {
        return AW_UNKNOWN_ERROR;
    }
}

// Encodes at the source's own rate without resampling. The output has no header to record that
// rate, so whoever plays it must know it.
extern "C" int32_t awWAVConvertG721wRC(const char* srcWav, const char* dstFile) {
    try {
        if (!srcWav || !dstFile || !*dstFile) return AW_INVALID_PARAMETER;
        if (SamePath(srcWav, dstFile)) return AW_INVALID_PARAMETER;
        std::vector<float> samples;
        int rate = 0;
        if (int rc = ReadMono(srcWav, samples, rate); rc != AW_OK) return rc;
        // An empty source is refused here, whereas resampling one writes a WAV without samples.
        if (samples.empty()) return AW_NO_WAVEFORM_DATA;
        // The codec runs inside a scratch WAV; its data chunk is the sample stream wanted.
        AsideFile scratch(std::string(dstFile) + ".g721wav");
        // The scratch file is never committed, so its destructor deletes it on every way out.
        if (!scratch.Ok()) return AW_CANNOT_CREATE;
        if (!WriteWav(scratch.Fd(), SF_FORMAT_WAV | SF_FORMAT_G721_32, rate, samples)) return AW_CANNOT_WRITE;
        std::vector<std::uint8_t> stream;
        if (!ReadDataChunk(scratch.Fd(), stream) || stream.empty()) return AW_UNSUPPORTED_COMPRESSION;
        // Created only once the whole stream is in memory; a codec failure leaves the target
        // untouched.
        AsideFile out(dstFile);
        if (!out.Ok()) return AW_CANNOT_CREATE;
        if (!out.Write(stream.data(), stream.size()) || !out.Commit()) return AW_CANNOT_WRITE;
        return AW_OK;
    } catch (const std::bad_alloc&) {
        return AW_OUT_OF_MEMORY;
    } catch (...) {
        return AW_UNKNOWN_ERROR;
    }
}
