// The WAV files of messages and clips: headers of every shape, the limit, joins, resampling with a
// scratch copy, script files and safe names.
#include <gtest/gtest.h>

#include "audio/AudioFixture.h"
#include "audio/WaveFile.h"
#include "support/PeakMemory.h"

namespace qor::audio {
namespace {

using test::Chunk;
using test::ReadAll;
using test::WavBytes;
using test::WriteBytes;
namespace fsys = std::filesystem;

// Builds WAV files byte by byte in a temporary folder, runs the wave functions on them and checks
// the header read back, the exact bytes or the error. Many tests patch fixed offsets, which hold
// because WavBytes without extra chunks puts a 16-byte format into a 44-byte header: the format
// tag is at 20, the byte rate at 28 and the data size at 40. Lengths rest on 11025 Hz, mono, 16
// bits, which makes 22050 bytes a second. Resampling is tested with callbacks in place of a real
// converter, and the last tests cover file names and scripts.
class WaveFileTest : public ::testing::Test {
  protected:
    qor::test::TempDir dir;
    fsys::path File(const std::string& name) const { return dir.Path() / name; }
};

TEST_F(WaveFileTest, EmptyWaveIsTheFortySixByteFileAndReadsBack) {
    const auto bytes = EmptyWaveBytes();
    // 46 bytes are 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the data header.
    // The size stored in the file is 38, as RIFF does not count its own first 8 bytes.
    ASSERT_EQ(bytes.size(), kEmptyWaveSize);
    const std::vector<std::uint8_t> expected = {'R',  'I',  'F', 'F', 38,   0,    0, 0, 'W', 'A', 'V', 'E',
                                                'f',  'm',  't', ' ', 18,   0,    0, 0, 1,   0,   1,   0,
                                                0x11, 0x2B, 0,   0,   0x22, 0x56, 0, 0, 2,   0,   16,  0,
                                                0,    0,    'd', 'a', 't',  'a',  0, 0, 0,   0};
    EXPECT_EQ(bytes, expected);
    CreateEmptyWave(File("e.wav"));
    const TWaveHeader h = ReadWaveHeader(File("e.wav"));
    EXPECT_EQ(h.subchunk1Size, 18u);  // the two extra format bytes are passed over
    EXPECT_EQ(h.subchunk2Id, "data");
    EXPECT_EQ(h.subchunk2Size, 0u);
    EXPECT_EQ(h.dataOffset, 46u);
    // The text is seconds and tenths, not minutes and seconds.
    EXPECT_EQ(WaveLengthText(h), "00:0");
}

TEST_F(WaveFileTest, ARecordingIsTheEmptyHeaderWithItsSizes) {
    // Five bytes are two samples of 16 bits and one byte over. Four are kept, so the file has 46 +
    // 4 = 50 bytes.
    const std::vector<std::uint8_t> pcm = {1, 2, 3, 4, 5};
    WriteBytes(File("r.wav"), RecordedWaveBytes(pcm));
    const TWaveHeader h = ReadWaveHeader(File("r.wav"));
    EXPECT_EQ(h.chunkSize, 38u + 4u);
    EXPECT_EQ(h.subchunk2Size, 4u);  // the half sample is dropped
    EXPECT_EQ(h.sampleRate, 11025u);
    EXPECT_EQ(h.numChannels, 1);
    EXPECT_EQ(h.bitsPerSample, 16);
    const auto bytes = ReadAll(File("r.wav"));
    ASSERT_EQ(bytes.size(), 50u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 46, bytes.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(WaveFileTest, ChunksOfOtherKindsAreFoundAroundTheFormatAndData) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> before, between;
    };
    // RIFF pads a chunk of odd length to an even one, so after the 7-byte "note" chunk the reader
    // must step over 8 bytes; otherwise it would look for the data chunk one byte too early.
    const Case cases[] = {
        {"plain", {}, {}},
        {"list between", {}, Chunk("LIST", 26)},
        {"odd chunk between", {}, Chunk("note", 7)},
        {"junk before the format", Chunk("JUNK", 28), {}},
        {"both", Chunk("bext", 3), Chunk("fact", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(File("x.wav"), WavBytes(22050, 11025, 1, 16, c.before, c.between));
        const TWaveHeader h = ReadWaveHeader(File("x.wav"));
        EXPECT_EQ(h.subchunk2Size, 22050u);
        EXPECT_EQ(h.byteRate, 22050u);
        EXPECT_EQ(h.numChannels, 1);
        EXPECT_FALSE(h.truncated);
        // 22050 bytes at 22050 bytes a second are one second, whatever chunks surround them.
        EXPECT_EQ(WaveLengthText(h), "01:0");
    }
}

TEST_F(WaveFileTest, TruncatedAndForeignFilesAreToldApart) {
    // Data cut short: the header is read, the length is what the file holds.
    auto bytes = WavBytes(1000);
    // The header still promises 1000 bytes of data but 100 follow it. The size reported is cut to
    // what is there and the truncated flag is set.
    bytes.resize(44 + 100);
    WriteBytes(File("cut.wav"), bytes);
    const TWaveHeader h = ReadWaveHeader(File("cut.wav"));
    EXPECT_TRUE(h.truncated);
    EXPECT_EQ(h.subchunk2Size, 100u);

    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto header = WavBytes(0);
    auto zeroRate = WavBytes(10);
    // Bytes 28 to 31 hold the byte rate. A length is a division by it, so zero has to be refused.
    for (int i = 28; i < 32; ++i) zeroRate[static_cast<std::size_t>(i)] = 0;
    auto noData = WavBytes(0);
    // 36 bytes end right after the format chunk, so the file is well formed as far as it goes but
    // has no data chunk.
    noData.resize(36);
    const Bad bad[] = {{"inside the header", {header.begin(), header.begin() + 30}},
                       {"not RIFF", std::vector<std::uint8_t>(64, 'x')},
                       {"no data chunk", noData},
                       {"byte rate 0", zeroRate},
                       {"empty", {}}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        WriteBytes(File("bad.wav"), b.bytes);
        EXPECT_THROW(ReadWaveHeader(File("bad.wav")), WaveFileError);
        // Where ReadWaveHeader throws, this check answers false, so callers can use it on a file
        // of unknown content, and on one that does not exist.
        EXPECT_FALSE(IsWaveLengthValid(File("bad.wav")));
    }
    EXPECT_FALSE(IsWaveLengthValid(File("missing.wav")));
}

TEST_F(WaveFileTest, TheLimitIsThirtyNineSecondsAndNineTenths) {
    const std::uint32_t second = 22050;
    struct Case {
        std::uint32_t bytes;
        bool valid;
        const char* text;
    };
    // The limit lies just below 40 seconds: one sample less passes and reads 39:9, the full 40
    // fails. Tenths are cut, not rounded, or the first case would read 40:0.
    const Case cases[] = {
        {40 * second - 2, true, "39:9"}, {40 * second, false, "40:0"}, {123 * second / 10, true, "12:3"}};
    for (const auto& c : cases) {
        WriteBytes(File("l.wav"), WavBytes(c.bytes));
        EXPECT_EQ(IsWaveLengthValid(File("l.wav")), c.valid) << c.bytes;
        EXPECT_EQ(WaveLengthText(ReadWaveHeader(File("l.wav"))), c.text);
    }
    // Takes milliseconds and cuts in the same way: 38999 gives 38:9 and 1250 gives 01:2.
    EXPECT_EQ(FormatPosition(38999), "38:9");
    EXPECT_EQ(FormatPosition(1250), "01:2");
}

// A header that claims ten times the byte rate its format has would pass a minute of sound for six
// seconds: the length comes from the data's size at the format's own rate. A file of a gigabyte and a half
// is refused from its header alone.
TEST_F(WaveFileTest, TheLengthComesFromTheDataWhateverByteRateTheHeaderClaims) {
    const std::uint32_t second = 22050;  // 11025 Hz, mono, 16 bits
    auto lying = WavBytes(60 * second);
    // Dividing the 1323000 data bytes by the claimed 220500 would give 6 seconds and pass the
    // limit; the format's own 22050 gives 60.
    const std::uint32_t claimed = 10 * second;
    for (int i = 0; i < 4; ++i)
        lying[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(claimed >> (8 * i));
    WriteBytes(File("lying.wav"), lying);
    const TWaveHeader header = ReadWaveHeader(File("lying.wav"));
    EXPECT_EQ(header.byteRate, claimed);
    EXPECT_EQ(WaveSeconds(header), 60u);
    EXPECT_EQ(WaveLengthText(header), "60:0");
    EXPECT_FALSE(IsWaveLengthValid(File("lying.wav")));
    // The second file does not exist and adds nothing, so the first sound alone is what exceeds
    // the limit.
    EXPECT_EQ(AppendWaveFile(File("lying.wav"), File("none.wav"), File("joined.wav")), AppendResult::TooLong);

    auto huge = WavBytes(0);
    // The patches at 28 and 40 depend on this header size.
    ASSERT_EQ(huge.size(), 44u);
    for (int i = 0; i < 4; ++i) {
        huge[28 + static_cast<std::size_t>(i)] = 0xFF;  // a byte rate of 4 GB/s
        huge[40 + static_cast<std::size_t>(i)] = 0xFF;  // and all the data a WAV can hold
    }
    WriteBytes(File("huge.wav"), huge);
    fsys::resize_file(File("huge.wav"), 1536ull << 20);  // sparse
    // A growth below 16 MB, against a file of 1.5 GB, shows that the check does not load the
    // sound.
    EXPECT_LT(qor::test::PeakMemoryGrowth([&] { IsWaveLengthValid(File("huge.wav")); }), 16u << 20);
    EXPECT_FALSE(IsWaveLengthValid(File("huge.wav")));
    // A non-PCM header may not claim more than a block per sample either.
    auto adpcm = WavBytes(60 * second);
    // Byte 20 is the low byte of the format tag. The rest still says 11025 Hz and blocks of 2
    // bytes, so at one block per sample the rate is held to 22050 and the length stays 60 s.
    adpcm[20] = 0x11;  // IMA ADPCM
    for (int i = 0; i < 4; ++i)
        adpcm[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(claimed >> (8 * i));
    WriteBytes(File("adpcm.wav"), adpcm);
    EXPECT_EQ(WaveSeconds(ReadWaveHeader(File("adpcm.wav"))), 60u);
}

TEST_F(WaveFileTest, JoiningWritesBothSoundsBehindTheFirstFormat) {
    // The last argument varies the sound bytes, so the two parts can be told apart in the joined
    // file.
    WriteBytes(File("a.wav"), WavBytes(100, 11025, 1, 16, {}, {}, 1));
    WriteBytes(File("b.wav"), WavBytes(60, 11025, 1, 16, {}, Chunk("LIST", 5), 2));
    // The target is also the first source, so both sounds must have been taken in before the file
    // is replaced.
    ASSERT_EQ(AppendWaveFile(File("a.wav"), File("b.wav"), File("a.wav")), AppendResult::Written);
    const auto joined = ReadAll(File("a.wav"));
    // 204 bytes: a 44-byte header and 160 of sound. The LIST chunk of the second file is not
    // carried over.
    ASSERT_EQ(joined.size(), 100u + 60u + 16u + 28u);
    const TWaveHeader h = ReadWaveHeader(File("a.wav"));
    EXPECT_EQ(h.chunkSize, 100u + 60u + 16u + 20u);
    EXPECT_EQ(h.subchunk2Size, 160u);
    const auto a = WavBytes(100, 11025, 1, 16, {}, {}, 1);
    const auto b = WavBytes(60, 11025, 1, 16, {}, {}, 2);
    EXPECT_TRUE(std::equal(a.begin() + 44, a.end(), joined.begin() + 44));
    // The second sound starts at 44 + 100 = 144, directly behind the first.
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), joined.begin() + 144));
}

TEST_F(WaveFileTest, JoiningOntoAMissingMessageGivesTheClipBehindAnEighteenByteFormat) {
    WriteBytes(File("clip.wav"), WavBytes(500));
    ASSERT_EQ(AppendWaveFile(File("msg.wav"), File("clip.wav"), File("msg.wav")), AppendResult::Written);
    const TWaveHeader h = ReadWaveHeader(File("msg.wav"));
    EXPECT_EQ(h.subchunk1Size, 18u);
    EXPECT_EQ(h.subchunk2Size, 500u);
    // With no first file to supply a format, the 18-byte format of an empty wave is used: 46 bytes
    // of header and 500 of sound.
    EXPECT_EQ(ReadAll(File("msg.wav")).size(), 500u + 18u + 28u);
}

TEST_F(WaveFileTest, AnOverlongOrMixedJoinWritesNothing) {
    const std::uint32_t second = 22050;
    WriteBytes(File("msg.wav"), WavBytes(30 * second));
    WriteBytes(File("clip.wav"), WavBytes(12 * second));
    const auto before = ReadAll(File("msg.wav"));
    // 30 s and 12 s would make 42 s. Both orders are tried, and since the message is the target
    // each time, its bytes must be the same afterwards.
    EXPECT_EQ(AppendWaveFile(File("msg.wav"), File("clip.wav"), File("msg.wav")), AppendResult::TooLong);
    EXPECT_EQ(AppendWaveFile(File("clip.wav"), File("msg.wav"), File("msg.wav")), AppendResult::TooLong);
    EXPECT_EQ(ReadAll(File("msg.wav")), before);

    WriteBytes(File("short.wav"), WavBytes(1000));
    // Both sounds are far below the limit, so the sample rate, 8000 against 11025, is what stops
    // the join.
    WriteBytes(File("eight.wav"), WavBytes(100, 8000));
    EXPECT_EQ(AppendWaveFile(File("short.wav"), File("eight.wav"), File("short.wav")),
              AppendResult::FormatsDiffer);
    EXPECT_EQ(ReadAll(File("short.wav")), WavBytes(1000));
}

TEST_F(WaveFileTest, AFailedResampleRestoresTheFileAndAnOldScratchCopyGoesFirst) {
    const auto original = WavBytes(300);
    WriteBytes(File("m.wav"), original);
    WriteBytes(File(kResampleScratchName), {1, 2, 3});  // left by an earlier failure
    // Left read-only, so a leftover scratch copy that cannot be overwritten still has to make way.
    fsys::permissions(File(kResampleScratchName), fsys::perms::owner_read);
    const ResampleOutcome failed =
        ResampleWaveFile(File("m.wav"), dir.Path(), [](auto& source, auto& target, int rate, int algorithm) {
            // The callback reads the scratch copy and writes to the file's own path. Its source
            // must already hold the full original, not the three leftover bytes.
            EXPECT_EQ(source.filename(), kResampleScratchName);
            EXPECT_EQ(ReadAll(source), WavBytes(300));
            EXPECT_EQ(rate, 11025);
            EXPECT_EQ(algorithm, 1);
            WriteBytes(target, {9, 9});  // a half-written target
            return 13;
        });
    // done tells that the converter was run and rc what it returned, so a failed run has done set
    // and a nonzero rc. The caller needs both to tell a failure from a missing file.
    EXPECT_TRUE(failed.done);
    EXPECT_EQ(failed.rc, 13);
    // The half-written two bytes were replaced from the scratch copy, and the scratch copy is then
    // gone.
    EXPECT_EQ(ReadAll(File("m.wav")), original);
    EXPECT_FALSE(fsys::exists(File(kResampleScratchName)));

    const ResampleOutcome ok = ResampleWaveFile(File("m.wav"), dir.Path(), [](auto&, auto& target, int, int) {
        WriteBytes(target, WavBytes(10));
        return 0;
    });
    EXPECT_EQ(ok.rc, 0);
    EXPECT_EQ(ReadAll(File("m.wav")), WavBytes(10));
    EXPECT_FALSE(fsys::exists(File(kResampleScratchName)));

    bool called = false;
    // A missing file is not an error: the converter is not called and done stays false.
    EXPECT_FALSE(ResampleWaveFile(File("none.wav"), dir.Path(), [&](auto&, auto&, int, int) {
                     called = true;
                     return 0;
                 }).done);
    EXPECT_FALSE(called);
}

TEST_F(WaveFileTest, AClipNamedLikeTheOldScratchCopySurvivesItsResampling) {
    // If the scratch copy used this name too, source and scratch would be one file, and the
    // clean-up after the run would delete the clip.
    WriteBytes(File("tpSample.WAV"), WavBytes(300));
    const ResampleOutcome ok =
        ResampleWaveFile(File("tpSample.WAV"), dir.Path(), [](auto&, auto& target, int, int) {
            WriteBytes(target, WavBytes(10));
            return 0;
        });
    EXPECT_EQ(ok.rc, 0);
    ASSERT_TRUE(fsys::exists(File("tpSample.WAV")));
    EXPECT_EQ(ReadAll(File("tpSample.WAV")), WavBytes(10));
}

TEST_F(WaveFileTest, HeaderDescriptionListsEveryField) {
    WriteBytes(File("h.wav"), WavBytes(200));
    const std::string text = HeaderDescription(File("h.wav"));
    for (const char* line :
         {" Chunk ID       : RIFF", " Chunk Size     : 236", " Format         : WAVE",
          " Subchunk1 ID   : fmt ", " Subchunk1 Size : 16", " Audio Format   : 1", " Num Channels   : 1",
          " Sample Rate    : 11025", " Byte Rate      : 22050", " Block Align    : 2", " Bits Per Samp  : 16",
          " Subchunk2 ID   : data", " Subchunk2 Size : 200", " Calc Chunk     : 236"})
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line;
    // rfind from position 0 matches at the start of the text and nowhere else, so the file name
    // must be the first line.
    EXPECT_EQ(text.rfind(" FileName      : " + File("h.wav").string(), 0), 0u);
}

TEST_F(WaveFileTest, SoundNamesNeverLeaveTheirFolder) {
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "..\\..\\evil"}) {
        EXPECT_FALSE(IsSafeSoundName(bad)) << bad;
        EXPECT_THROW(SoundFilePath(dir.Path(), bad), WaveFileError) << bad;
    }
    // The length is given explicitly; built from the literal alone the string would end at the
    // zero byte and be the harmless name "a".
    EXPECT_THROW(SoundFilePath(dir.Path(), std::string("a\0b", 3)), WaveFileError);
    EXPECT_EQ(SoundFilePath(dir.Path(), "Clip_1"), dir.Path() / "Clip_1.WAV");
    WriteBytes(File("01_05001.wav"), {1});
    EXPECT_EQ(SoundFilePath(dir.Path(), "01_05001"), File("01_05001.wav"));  // found without regard to case
}

TEST_F(WaveFileTest, ScriptFilesSitBesideTheirWaveWhateverTheirCase) {
    WriteBytes(File("greeting.txt"), {'A', '\r', '\n', 'B', '\n'});
    // An existing script is found whatever the case of its extension; where there is none, the
    // name for a new one ends in .TXT.
    EXPECT_EQ(ScriptFileFor(File("greeting.wav")), File("greeting.txt"));
    EXPECT_EQ(ReadScriptLines(ScriptFileFor(File("greeting.wav"))), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ScriptFileFor(File("other.wav")), File("other.TXT"));
    WriteScriptLines(File("other.TXT"), {"one", "two"});
    // Writing ends every line with CR LF, the last included, while reading accepted CR LF and a
    // bare LF.
    EXPECT_EQ(ReadAll(File("other.TXT")),
              (std::vector<std::uint8_t>{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', '\n'}));
    // A lone CR also ends a line, and an empty line between two breaks is kept.
    EXPECT_EQ(SplitLines("a\r\nb\rc\n\nd"), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(JoinLines({"a", "b"}), "a\r\nb");
}

}  // namespace
}  // namespace qor::audio
