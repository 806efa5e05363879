// The audio kit: resampling and G.721 conversion, checked with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "apps/awhil/awhil.h"
#include "audio/AudioFixture.h"
#include "audio/LoadedLibrary.h"

namespace qor::audio {
namespace {

namespace fsys = std::filesystem;
using test::ReadAll;
using test::WriteBytes;

constexpr double kPi = 3.14159265358979323846;

// A sine of `hz` at `rate` for `seconds`, in every channel.
void WriteSine(const fsys::path& file, int rate, int channels, double seconds, double hz, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from this helper only; the calling test goes on and fails at its
    // next use of the file. With a null handle sf_strerror reports the error of the failed open.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The product is truncated: 1.5 seconds at 11025 Hz is 16537.5, which gives 16537 frames.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    // Samples are interleaved by frame: in stereo, frame 3 of channel 1 is at index 7. The
    // amplitude of 0.5 leaves headroom, so resampling overshoot does not clip.
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(0.5 * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    // The count is in frames, not samples. libsndfile converts the floats to the file's own sample
    // format, so one helper serves the 8-bit, 16-bit and float sources.
    sf_writef_float(f, data.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

// `samples` holds frames times channels values, interleaved. A file that could not be read leaves
// it empty and `info` zeroed.
struct Sound {
    SF_INFO info{};
    std::vector<float> samples;
};

Sound ReadSound(const fsys::path& file) {
    Sound s;
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &s.info);
    // No assertion here: the caller sees a rate of 0 and no samples, and its own expectations
    // fail.
    if (!f) return s;
    s.samples.resize(static_cast<std::size_t>(s.info.frames * s.info.channels));
    sf_readf_float(f, s.samples.data(), s.info.frames);
    sf_close(f);
    return s;
}

class AudioKitTest : public ::testing::Test {
  protected:
    qor::test::TempDir dir;
    fsys::path File(const std::string& name) const { return dir.Path() / name; }
};

TEST_F(AudioKitTest, ResamplingWritesMonoSixteenBitAtTheRate) {
    struct Case {
        int rate, channels;
        double seconds;
        int format;
    };
    // The sources differ in direction and layout: one rate below the target, two above it, and
    // stereo, float and unsigned 8-bit input.
    const Case cases[] = {{8000, 2, 1.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          {44100, 1, 0.5, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                          {22050, 1, 2.0, SF_FORMAT_WAV | SF_FORMAT_PCM_U8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        WriteSine(File("in.wav"), c.rate, c.channels, c.seconds, 440, c.format);
        // The same two file names serve the three cases, so from the second case on the kit
        // replaces an existing target.
        ASSERT_EQ(awWAVResampleAlgowRC(File("in.wav").c_str(), File("out.wav").c_str(), 11025, 1), AW_OK);
        const Sound out = ReadSound(File("out.wav"));
        EXPECT_EQ(out.info.samplerate, 11025);
        EXPECT_EQ(out.info.channels, 1);
        EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        // Half a second at 11025 Hz is 5512.5 frames, so the exact count depends on rounding; two
        // frames either way are accepted.
        EXPECT_NEAR(static_cast<double>(out.info.frames), 11025 * c.seconds, 2);
        // The recorder's own reader takes the kit's files as they are.
        const TWaveHeader h = ReadWaveHeader(File("out.wav"));
        // 11025 frames a second of 2 bytes each.
        EXPECT_EQ(h.byteRate, 22050u);
        EXPECT_EQ(h.subchunk2Size, static_cast<std::uint32_t>(out.info.frames * 2));
        // The tone survives: its peak stays near 0.5.
        float peak = 0;
        for (float v : out.samples) peak = std::max(peak, std::fabs(v));
        // The stereo source carries the same sine in both channels, so averaging them keeps the
        // peak at 0.5, whereas adding them would give about 1.0 and fail here.
        EXPECT_NEAR(peak, 0.5, 0.05);
    }
}

TEST_F(AudioKitTest, ErrorsAreCodesAndLeaveTheTargetAlone) {
    // A valid source, so that the calls using it below fail only for the argument under test.
    WriteSine(File("in.wav"), 8000, 1, 0.1, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Three recognisable bytes stand in the target before the failing calls; reading them back
    // unchanged shows that an error neither truncates nor replaces the file.
    WriteBytes(File("target.wav"), {1, 2, 3});
    WriteBytes(File("garbage.wav"), std::vector<std::uint8_t>(200, 'z'));
    const std::string in = File("in.wav").string(), target = File("target.wav").string();
    EXPECT_EQ(awWAVResampleAlgowRC(File("missing.wav").c_str(), target.c_str(), 11025, 1), AW_CANNOT_OPEN);
    EXPECT_EQ(awWAVResampleAlgowRC(File("garbage.wav").c_str(), target.c_str(), 11025, 1),
              AW_UNSUPPORTED_FILE_FORMAT);
    EXPECT_EQ(awWAVResampleAlgowRC(in.c_str(), target.c_str(), 0, 1), AW_INVALID_PARAMETER);
    EXPECT_EQ(awWAVResampleAlgowRC(in.c_str(), target.c_str(), 11025, 7), AW_INVALID_PARAMETER);
    // Source and target must be different files, even when the rate is valid.
    EXPECT_EQ(awWAVResampleAlgowRC(in.c_str(), in.c_str(), 11025, 1), AW_INVALID_PARAMETER);
    EXPECT_EQ(awWAVResampleAlgowRC(nullptr, target.c_str(), 11025, 1), AW_INVALID_PARAMETER);
    // The folder "no" does not exist, so the source can be read but the output cannot be created.
    EXPECT_EQ(awWAVResampleAlgowRC(in.c_str(), (dir.Path() / "no" / "dir.wav").c_str(), 11025, 1),
              AW_CANNOT_CREATE);
    EXPECT_EQ(ReadAll(File("target.wav")), (std::vector<std::uint8_t>{1, 2, 3}));
    // The conversion has its own error for a WAV without samples, and the target must survive that
    // as well.
    CreateEmptyWave(File("empty.wav"));
    EXPECT_EQ(awWAVConvertG721wRC(File("empty.wav").c_str(), target.c_str()), AW_NO_WAVEFORM_DATA);
    EXPECT_EQ(ReadAll(File("target.wav")), (std::vector<std::uint8_t>{1, 2, 3}));
    // Nothing is left beside the target.
    for (const auto& e : fsys::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().string().find(".aw"), std::string::npos) << e.path();
}

// A headerless G.721 stream read back through a Sun/NeXT audio header, which carries the same codec.
Sound DecodeG721(const std::vector<std::uint8_t>& stream, int rate, const fsys::path& scratch) {
    std::vector<std::uint8_t> au;
    // This header is big-endian, unlike WAV, so the high byte goes first: 11025 becomes 00 00 2B
    // 11.
    auto be32 = [&au](std::uint32_t v) {
        for (int i = 3; i >= 0; --i) au.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    au.insert(au.end(), {'.', 's', 'n', 'd'});
    // Offset of the audio data: the 4-byte magic and five 32-bit fields make 24, so the stream
    // starts right after the header. Another field would need a larger value.
    be32(24);
    be32(static_cast<std::uint32_t>(stream.size()));
    be32(23);  // 4-bit G.721 ADPCM
    be32(static_cast<std::uint32_t>(rate));
    be32(1);
    au.insert(au.end(), stream.begin(), stream.end());
    WriteBytes(scratch, au);
    return ReadSound(scratch);
}

TEST_F(AudioKitTest, GSevenTwentyOneDecodesBackCloseToTheSource) {
    WriteSine(File("msg.wav"), 11025, 1, 1.5, 300, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(awWAVConvertG721wRC(File("msg.wav").c_str(), File("msg.g721").c_str()), AW_OK);
    const auto stream = ReadAll(File("msg.g721"));
    const Sound source = ReadSound(File("msg.wav"));
    // Four bits a sample, two samples a byte (the codec may pad its last block).
    EXPECT_GE(stream.size(), source.samples.size() / 2);
    // 16537 samples need at least 8268 bytes by this integer division, and up to 8396 are
    // accepted.
    EXPECT_LE(stream.size(), source.samples.size() / 2 + 128);
    const Sound decoded = DecodeG721(stream, 11025, File("back.au"));
    // Fatal, because the loop below indexes `decoded` by the length of `source` and would
    // otherwise read past its end.
    ASSERT_GE(decoded.samples.size(), source.samples.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 200; i < source.samples.size(); ++i) {  // past the codec's settling
        signal += source.samples[i] * source.samples[i];
        // Samples are compared at the same index, so a shift in time counts as noise too: at 300
        // Hz one sample of delay alone brings the ratio down to about 15 dB, below the limit.
        const double e = decoded.samples[i] - source.samples[i];
        noise += e * e;
    }
    const double snr = 10 * std::log10(signal / noise);
    // 20 dB means the signal carries 100 times the energy of the error.
    EXPECT_GT(snr, 20.0) << "signal-to-noise ratio in dB";
}

TEST_F(AudioKitTest, TheRecorderLoadsTheKitByPathOnly) {
    AudioKit kit;
    EXPECT_FALSE(kit.Load(dir.Path()));  // no kit in that folder
    EXPECT_FALSE(kit.CanResample());
    // Even after a failed load the returned function can be called; it answers with an error code
    // instead of being empty.
    EXPECT_EQ(kit.ResampleFunction()(File("a.wav"), File("b.wav"), 11025, 1), AW_BAD_SEQUENCE);
    // The library is copied under the name the kit looks for, and the same object is loaded again,
    // so a failed Load must not prevent a later one.
    fsys::copy_file(QOR_AWHIL_LIBRARY, dir.Path() / kAudioKitFile);
    ASSERT_TRUE(kit.Load(dir.Path()));
    WriteSine(File("a.wav"), 16000, 1, 0.25, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(kit.ResampleFunction()(File("a.wav"), File("b.wav"), 11025, 1), AW_OK);
    EXPECT_EQ(ReadSound(File("b.wav")).info.samplerate, 11025);
    LoadedLibrary relative;
    // A bare file name is refused even though the library was just loaded from its full path, so
    // the system's library search never decides which file is used.
    EXPECT_FALSE(relative.Load(kAudioKitFile));
}

}  // namespace
}  // namespace qor::audio
