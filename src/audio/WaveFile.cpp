// The WAV files of messages and clips.
#include "audio/WaveFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"

namespace qor::audio {

namespace fsys = std::filesystem;

namespace {

// A recording as a box names it: its file and its folder's names, never the machine's path to it.
std::string ShownWaveName(const fsys::path& path) {
    // A bare file name has no parent folder, so the " in ..." part is left out: SOUND/A.WAV gives
    // "A.WAV in SOUND", A.WAV alone gives "A.WAV".
    const std::string folder = path.parent_path().filename().string();
    return path.filename().string() + (folder.empty() ? "" : " in " + folder);
}

// Bounds the buffer that ReadWaveHeader allocates from a size read in the file; without it a
// damaged size could ask for gigabytes.
constexpr std::uint32_t kMaxFormatChunk = 64 * 1024;

// The top byte is widened to unsigned before its shift, since a value of 128 or more moved up 24
// bits does not fit a signed int. The bytes 26 00 00 00 (hex) give 38.
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Writes exactly four bytes whatever the length of `id`, padding with blanks, so the fields after
// it keep their offsets.
void PutId(std::vector<std::uint8_t>& out, std::string_view id) {
    for (std::size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}
std::string Id(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// Compares the count of bytes really read, so a short file raises WaveFileError instead of leaving
// part of the buffer unfilled.
void ReadExactly(std::ifstream& in, std::uint8_t* buffer, std::size_t size, const fsys::path& path) {
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    if (static_cast<std::size_t>(in.gcount()) != size)
        throw WaveFileError("The file " + ShownWaveName(path) + " is too short for a WAV header.");
}

// Opens the file again and relies on dataOffset and subchunk2Size from ReadWaveHeader, which has
// already cut the size to what the file holds. The header must therefore belong to the file as it
// is now. Empty data returns without opening anything.
std::vector<std::uint8_t> ReadData(const fsys::path& path, const TWaveHeader& header) {
    std::vector<std::uint8_t> data(header.subchunk2Size);
    if (data.empty()) return data;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WaveFileError("Cannot open " + ShownWaveName(path) + ".");
    in.seekg(static_cast<std::streamoff>(header.dataOffset));
    ReadExactly(in, data.data(), data.size(), path);
    return data;
}

// Byte rate, block align and the extra format bytes take no part in the comparison.
bool SameFormat(const TWaveHeader& a, const TWaveHeader& b) {
    return a.audioFormat == b.audioFormat && a.numChannels == b.numChannels && a.sampleRate == b.sampleRate &&
           a.bitsPerSample == b.bitsPerSample;
}

// Text beyond 511 characters is cut, so it serves short numeric lines only; HeaderDescription
// joins the path as a string instead. The values must match the pattern's types exactly, hence the
// casts at the calls.
std::string Format(const char* pattern, auto... values) {
    std::array<char, 512> buffer{};
    std::snprintf(buffer.data(), buffer.size(), pattern, values...);
    return buffer.data();
}

}  // namespace

// Walks the chunks from byte 12, with `pos` kept in step with the stream as the absolute offset of
// the next byte. The walk ends at the first data chunk, whose contents are not read; each other
// way out is a WaveFileError.
TWaveHeader ReadWaveHeader(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WaveFileError("Cannot open " + ShownWaveName(path) + ".");
    std::error_code ec;
    const std::uint64_t fileSize = fsys::file_size(path, ec);
    if (ec) throw WaveFileError("Cannot read the size of " + ShownWaveName(path) + ".");
    std::uint8_t riff[12];
    ReadExactly(in, riff, sizeof riff, path);
    TWaveHeader h;
    h.chunkId = Id(riff);
    h.chunkSize = U32(riff + 4);
    h.format = Id(riff + 8);
    if (h.chunkId != "RIFF" || h.format != "WAVE")
        throw WaveFileError("The file " + ShownWaveName(path) + " is not a WAV file.");
    std::uint64_t pos = 12;
    bool haveFormat = false;
    for (;;) {
        std::uint8_t chunk[8];
        ReadExactly(in, chunk, sizeof chunk, path);
        pos += 8;
        const std::string id = Id(chunk);
        const std::uint32_t size = U32(chunk + 4);
        if (id == "fmt ") {
            // The six fixed fields below take 16 bytes, so a smaller chunk would be read past its
            // end.
            if (size < 16 || size > kMaxFormatChunk)
                throw WaveFileError("The file " + ShownWaveName(path) + " has a damaged format chunk.");
            std::vector<std::uint8_t> body(size);
            ReadExactly(in, body.data(), size, path);
            h.subchunk1Id = id;
            h.subchunk1Size = size;
            h.audioFormat = U16(&body[0]);
            h.numChannels = U16(&body[2]);
            h.sampleRate = U32(&body[4]);
            h.byteRate = U32(&body[8]);
            h.blockAlign = U16(&body[12]);
            h.bitsPerSample = U16(&body[14]);
            // With an 18-byte chunk this keeps 2 bytes; AppendWaveFile writes them back unchanged,
            // so formats that need extra data survive a join.
            h.extraFormat.assign(body.begin() + 16, body.end());
            haveFormat = true;
            pos += size;
            // Chunks start at even offsets; an odd-sized one is followed by a padding byte that
            // its size does not count.
            if (size & 1u) {
                in.seekg(1, std::ios::cur);
                ++pos;
            }
        } else if (id == "data") {
            if (!haveFormat)
                throw WaveFileError("The file " + ShownWaveName(path) +
                                    " has no format chunk before its data.");
            h.subchunk2Id = id;
            h.dataOffset = pos;
            // A header may claim more than is there, as after a broken copy. With data starting at
            // 46 in a file of 1000 bytes and a claimed size of 2000, the size becomes 954 and
            // `truncated` is set.
            const std::uint64_t available = fileSize > pos ? fileSize - pos : 0;
            h.subchunk2Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, available));
            h.truncated = size > available;
            break;
        } else {
            pos += size + (size & 1u);
            // Seeking past the end need not fail by itself, so the position is checked against the
            // file size first.
            if (pos > fileSize)
                throw WaveFileError("The file " + ShownWaveName(path) + " has no data chunk.");
            in.seekg(static_cast<std::streamoff>(pos));
        }
    }
    if (h.byteRate == 0) throw WaveFileError("The file " + ShownWaveName(path) + " gives no byte rate.");
    return h;
}

// Bits are rounded up to whole bytes per channel: 12-bit stereo counts 4 bytes a frame, and the
// recorder's own format gives 11025 x 2 = 22050. PCM with a zero field falls through to the
// header's rate. The result is at least 1, because the callers divide by it.
std::uint64_t WaveDataRate(const TWaveHeader& h) {
    constexpr std::uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
    const std::uint64_t frame = std::uint64_t{h.numChannels} * ((h.bitsPerSample + 7u) / 8u);
    const bool pcm = h.audioFormat == kPcm || h.audioFormat == kFloat || h.audioFormat == kExtensible;
    if (pcm && frame > 0 && h.sampleRate > 0) return std::uint64_t{h.sampleRate} * frame;
    std::uint64_t rate = h.byteRate;
    if (h.blockAlign > 0 && h.sampleRate > 0)
        rate = std::min<std::uint64_t>(rate, std::uint64_t{h.sampleRate} * h.blockAlign);
    return std::max<std::uint64_t>(rate, 1);
}

std::uint64_t WaveSeconds(const TWaveHeader& header) { return header.subchunk2Size / WaveDataRate(header); }

std::string WaveLengthText(const TWaveHeader& header) {
    // Multiplied by 10 in 64 bits before dividing, which keeps the tenths and cannot overflow. The
    // rest is cut, not rounded: 271215 bytes at 22050 a second make 123 tenths, shown as "12:3".
    const std::uint64_t tenths = std::uint64_t{header.subchunk2Size} * 10 / WaveDataRate(header);
    return Format("%02llu:%llu", static_cast<unsigned long long>(tenths / 10),
                  static_cast<unsigned long long>(tenths % 10));
}

std::string FormatPosition(std::uint64_t milliseconds) {
    return Format("%02llu:%llu", static_cast<unsigned long long>(milliseconds / 1000),
                  static_cast<unsigned long long>((milliseconds % 1000) / 100));
}

bool IsWaveLengthValid(const fsys::path& path) {
    std::error_code ec;
    if (!fsys::is_regular_file(path, ec)) return false;
    try {
        // WaveSeconds drops the fraction, so 39.9 seconds still counts as 39 and passes. In the
        // recorder's format 881999 bytes are accepted and 882000, exactly 40 seconds, are not.
        return WaveSeconds(ReadWaveHeader(path)) < kMaxWaveSeconds + 1;
    } catch (const WaveFileError&) {
        return false;
    }
}

std::vector<std::uint8_t> EmptyWaveBytes() {
    std::vector<std::uint8_t> out;
    PutId(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 46 - 8 = 38.
    Put32(out, 38);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put32(out, 18);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, kRecordRate);
    Put32(out, kRecordRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    // The length of further format data, none here; these two bytes make the chunk 18 long instead
    // of 16.
    Put16(out, 0);
    PutId(out, "data");
    Put32(out, 0);
    return out;
}

void CreateEmptyWave(const fsys::path& path) { fs::WriteFileAtomic(path, EmptyWaveBytes()); }

std::vector<std::uint8_t> RecordedWaveBytes(std::span<const std::uint8_t> pcm) {
    // Clearing the lowest bit keeps whole 16-bit samples: 5 bytes become 4.
    const std::size_t size = pcm.size() & ~std::size_t{1};
    // Leaves room for the 38 header bytes added below, so that the RIFF size still fits 32 bits.
    if (size > 0xFFFFFFFFu - 64) throw WaveFileError("The recording is too long for a WAV file.");
    std::vector<std::uint8_t> out = EmptyWaveBytes();
    auto put32 = [&out](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Offsets 4 and 42 are the RIFF and data sizes in the layout of EmptyWaveBytes. If that layout
    // changes, these must move with it.
    put32(4, static_cast<std::uint32_t>(38 + size));
    put32(42, static_cast<std::uint32_t>(size));
    out.insert(out.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

AppendResult AppendWaveFile(const fsys::path& first, const fsys::path& second, const fsys::path& target) {
    std::error_code ec;
    // The empty files are created before any check, so they remain even when the result is TooLong
    // or FormatsDiffer.
    if (!fsys::exists(first, ec)) CreateEmptyWave(first);
    if (!fsys::exists(second, ec)) CreateEmptyWave(second);
    const TWaveHeader h1 = ReadWaveHeader(first);
    const TWaveHeader h2 = ReadWaveHeader(second);
    const std::uint64_t total = std::uint64_t{h1.subchunk2Size} + h2.subchunk2Size;
    // Tested before the formats, so a join that is both too long and of mixed formats reports
    // TooLong.
    if (total / WaveDataRate(h2) >= kMaxWaveSeconds + 1) return AppendResult::TooLong;
    // Sound of two formats cannot be one stream; an empty side takes the other's format.
    const bool differ = !SameFormat(h1, h2);
    if (differ && h1.subchunk2Size > 0 && h2.subchunk2Size > 0) return AppendResult::FormatsDiffer;
    // With an empty first file at 11025 Hz and a second one holding sound at 22050 Hz, the
    // second's header is used. When the formats match, the first's is.
    const TWaveHeader& fmt = (differ && h1.subchunk2Size == 0) ? h2 : h1;
    std::vector<std::uint8_t> out;
    const std::uint32_t fmtSize = 16 + static_cast<std::uint32_t>(fmt.extraFormat.size());
    out.reserve(total + fmtSize + 28);
    PutId(out, "RIFF");
    // Counts what follows the size field: 4 for "WAVE", 8 + fmtSize for the format chunk, 8 for
    // the data chunk's head, then the data. With an 18-byte format chunk and no data this is 38
    // again.
    Put32(out, static_cast<std::uint32_t>(total + fmtSize + 20));
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    Put32(out, fmtSize);
    Put16(out, fmt.audioFormat);
    Put16(out, fmt.numChannels);
    Put32(out, fmt.sampleRate);
    Put32(out, fmt.byteRate);
    Put16(out, fmt.blockAlign);
    Put16(out, fmt.bitsPerSample);
    out.insert(out.end(), fmt.extraFormat.begin(), fmt.extraFormat.end());
    PutId(out, "data");
    Put32(out, static_cast<std::uint32_t>(total));
    // Both sounds are in memory before the target is written, so `target` may be the same file as
    // `first` or `second`.
    const auto d1 = ReadData(first, h1);
    const auto d2 = ReadData(second, h2);
    out.insert(out.end(), d1.begin(), d1.end());
    out.insert(out.end(), d2.begin(), d2.end());
    fs::WriteFileAtomic(target, out);
    return AppendResult::Written;
}

std::string HeaderDescription(const fsys::path& path) {
    const TWaveHeader h = ReadWaveHeader(path);
    auto id = [](const std::string& s) {
        std::string four = s;
        four.resize(4, ' ');
        return four;
    };
    std::string text;
    auto line = [&text](const std::string& l) { text += l + "\n"; };
    line(" FileName      : " + path.string());
    line(" Chunk ID       : " + id(h.chunkId));
    line(Format(" Chunk Size     : %u", h.chunkSize));
    line(" Format         : " + id(h.format));
    line(" Subchunk1 ID   : " + id(h.subchunk1Id));
    line(Format(" Subchunk1 Size : %u", h.subchunk1Size));
    line(Format(" Audio Format   : %u", unsigned{h.audioFormat}));
    line(Format(" Num Channels   : %u", unsigned{h.numChannels}));
    line(Format(" Sample Rate    : %u", h.sampleRate));
    line(Format(" Byte Rate      : %u", h.byteRate));
    line(Format(" Block Align    : %u", unsigned{h.blockAlign}));
    line(Format(" Bits Per Samp  : %u", unsigned{h.bitsPerSample}));
    line(" Subchunk2 ID   : " + id(h.subchunk2Id));
    line(Format(" Subchunk2 Size : %u", h.subchunk2Size));
    // The chunk size as it would be with only a format and a data chunk. A difference from "Chunk
    // Size" points to other chunks, padding or a cut file.
    line(Format(" Calc Chunk     : %llu",
                static_cast<unsigned long long>(std::uint64_t{h.subchunk1Size} + h.subchunk2Size + 20)));
    return text;
}

namespace {
// Errors are dropped on purpose: if the file stays read-only, the operation that follows reports
// it.
void MakeWritable(const fsys::path& p) {
    std::error_code ec;
    fsys::permissions(p, fsys::perms::owner_read | fsys::perms::owner_write, fsys::perm_options::add, ec);
}
}  // namespace

ResampleOutcome ResampleWaveFile(const fsys::path& path, const fsys::path& scratchFolder,
                                 const Resampler& resampler) {
    std::error_code ec;
    // A missing file is no error: `done` stays false and the resampler is not called.
    if (!fsys::is_regular_file(path, ec)) return {};
    const fsys::path scratch = scratchFolder / kResampleScratchName;
    if (fsys::exists(scratch, ec)) {
        MakeWritable(scratch);
        fsys::remove(scratch);
    }
    // Moving the file frees its name for the kit's output while the scratch copy holds the only
    // original. If the move fails it throws, with the file still in its place.
    fsys::rename(path, scratch);
    MakeWritable(scratch);
    int rc = 0;
    try {
        rc = resampler(scratch, path, static_cast<int>(kRecordRate), 1);
    } catch (...) {
        // Uses the error-code form, so a failed move back cannot replace the exception being
        // passed on.
        fsys::rename(scratch, path, ec);
        throw;
    }
    if (rc != 0) {
        // Replaces whatever the kit has left under `path`. Here a failed move back does throw, as
        // the caller would otherwise take the old content to be restored.
        fsys::rename(scratch, path);
        return {true, rc};
    }
    // The new file is complete by now, so a scratch copy that cannot be removed is tolerated; the
    // next run removes it first.
    fsys::remove(scratch, ec);
    return {true, 0};
}

fsys::path ScriptFileFor(const fsys::path& wav) {
    std::string name = wav.filename().string();
    // Only the three characters go and the dot stays: "A.WAV" gives "A.TXT". A name shorter than
    // three characters is kept whole and gets "TXT" appended.
    if (name.size() >= 3) name.resize(name.size() - 3);
    name += "TXT";
    const fsys::path dir = wav.has_parent_path() ? wav.parent_path() : fsys::path(".");
    return fs::ResolveNoCase(dir, name);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line after each
            // line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    // A final line break ends the last line and does not start another: "a\r\nb\r\n" gives two
    // lines, while "a\n\n" gives "a" and an empty one.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::vector<std::string> ReadScriptLines(const fsys::path& file) {
    return SplitLines(fs::ReadTextFile(file));
}

// Ends each line with CR LF, the last included, where JoinLines puts breaks only between lines.
// SplitLines reads both forms back alike.
void WriteScriptLines(const fsys::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    fs::WriteTextFileAtomic(file, text);
}

fsys::path SoundFilePath(const fsys::path& folder, std::string_view name, std::string_view extension) {
    // Checked before the path is built. The check covers `name` alone; `extension` is appended as
    // given.
    if (!IsSafeSoundName(name))
        throw WaveFileError("The sound file name \"" + std::string(name) + "\" is not a plain file name.");
    return fs::ResolveNoCase(folder, std::string(name) + std::string(extension));
}

}  // namespace qor::audio
