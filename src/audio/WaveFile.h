// The WAV files of messages and clips: the header as the recorder reads it, the 39-second limit, the
// length text, the 46-byte empty file, joining two files, resampling through the audio kit with a
// scratch copy, copying in and out, the script file beside an imported or exported WAV, and the safe
// names of sound files. No Qt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/SoundNames.h"

namespace qor::audio {

// A file that cannot be read as a WAV, or a sound file name that would leave its folder.
class WaveFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The header fields, little-endian in the file. The identifiers keep their four characters.
struct TWaveHeader {
    std::string chunkId;  // "RIFF"
    std::uint32_t chunkSize = 0;
    std::string format;       // "WAVE"
    std::string subchunk1Id;  // "fmt "
    std::uint32_t subchunk1Size = 0;
    std::uint16_t audioFormat = 0;
    std::uint16_t numChannels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> extraFormat;  // the format chunk's bytes beyond the first 16
    std::string subchunk2Id;                // "data"
    std::uint32_t subchunk2Size = 0;        // the sound data's length in bytes, as far as the file holds it
    std::uint64_t dataOffset = 0;           // where the sound data begins
    bool truncated = false;                 // the data chunk claimed more bytes than the file holds
};

inline constexpr int kMaxWaveSeconds = 39;
inline constexpr std::uint32_t kEmptyWaveSize = 46;
inline constexpr std::uint32_t kRecordRate = 11025;

// Reads the header: the format chunk and the data chunk are found by their identifiers wherever they
// stand, and chunks of other kinds before them (lists, padding, odd sizes) are passed over. A file too
// short for its header, without a format or data chunk, or with a byte rate of 0 raises WaveFileError.
TWaveHeader ReadWaveHeader(const std::filesystem::path& path);

// The bytes one second of the sound takes. For PCM it is the sample rate times a frame's bytes, whatever
// the header's own byte rate says: a header that claims a higher rate would pass a long file for a short
// one. For other formats the header's rate, but never more than a block per sample.
std::uint64_t WaveDataRate(const TWaveHeader& header);
// Whole seconds of sound data, from the data's size at that rate.
std::uint64_t WaveSeconds(const TWaveHeader& header);
// "12:3": seconds and tenths of the data.
std::string WaveLengthText(const TWaveHeader& header);
// "12:3" from a position in milliseconds.
std::string FormatPosition(std::uint64_t milliseconds);
// False when the file does not exist or cannot be read; else whether it is under 40 seconds.
bool IsWaveLengthValid(const std::filesystem::path& path);

// The 46 bytes of an empty mono 16-bit 11025 Hz PCM file with an 18-byte format chunk.
std::vector<std::uint8_t> EmptyWaveBytes();
void CreateEmptyWave(const std::filesystem::path& path);
// A recording: the empty file's header with the sizes of `pcm` (mono 16-bit 11025 Hz samples), then the
// samples. An odd byte at the end (half a sample) is dropped.
std::vector<std::uint8_t> RecordedWaveBytes(std::span<const std::uint8_t> pcm);

enum class AppendResult { Written, TooLong, FormatsDiffer };
// Writes `first` followed by `second` into `target` (replacing it whole); a missing first or second is
// created as an empty WAV first. Nothing is written when the joined sound would last 40 seconds or more,
// or when both files hold sound of different formats.
AppendResult AppendWaveFile(const std::filesystem::path& first, const std::filesystem::path& second,
                            const std::filesystem::path& target);

// The header description for the clipboard, one line per field.
std::string HeaderDescription(const std::filesystem::path& path);

// The audio kit's resampler: (source, target, rate, algorithm) -> 0 or an error code.
using Resampler = std::function<int(const std::filesystem::path&, const std::filesystem::path&, int, int)>;
struct ResampleOutcome {
    bool done = false;  // the file exists and the kit was called
    int rc = 0;         // the kit's answer; non-zero: the file has its old content again
};
// The resampling's scratch copy. Clips are named by their labels, and a label never holds a blank, so no
// clip (not even one labelled "tpSample") is ever taken for the scratch copy and deleted.
inline constexpr const char* kResampleScratchName = "tp Sample~.WAV";

// Moves `path` to the scratch copy in scratchFolder (an old scratch copy is removed first), lets the kit
// write `path` anew at 11025 Hz, puts the scratch copy back when the kit fails, and removes it in the end.
ResampleOutcome ResampleWaveFile(const std::filesystem::path& path,
                                 const std::filesystem::path& scratchFolder, const Resampler& resampler);

// The script file of a WAV: the name with its last three characters replaced by "TXT". Found without
// regard to case when it exists.
std::filesystem::path ScriptFileFor(const std::filesystem::path& wav);
std::vector<std::string> ReadScriptLines(const std::filesystem::path& file);
void WriteScriptLines(const std::filesystem::path& file, const std::vector<std::string>& lines);
// Lines of a memo text (CR LF, LF or CR), and back with CR LF.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinLines(const std::vector<std::string>& lines);

// A sound file of a folder: folder / (name + extension). `name` comes from a table or a typed label and
// must be one plain name: empty, ".", "..", and names holding '/', '\' or a zero byte raise
// WaveFileError, so the path never leaves the folder.
std::filesystem::path SoundFilePath(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view extension = ".WAV");
// Checks a name as SoundFilePath does.
using core::IsSafeSoundName;

}  // namespace qor::audio
