// The voice messages' conversion before an audio unit's download: every WAV of the project still waiting
// for conversion is turned into G.721 ADPCM by the installation's audio kit, loaded from BIN for this one
// run, and the data and sizes are stored in its SOUNDMSG.DB row, from which the download takes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/SoundConversionRows.h"
#include "core/CompanionLibraries.h"
#include "platform/db/Session.h"

namespace qor::comms {

inline constexpr const char* kAudioKitLibrary = core::kAwhilFile;
inline constexpr const char* kWaveConvertEntry = "awWAVConvertG721wRC";
// A WAV of this size or less is a header without samples: it is left as it is.
inline constexpr std::int64_t kWaveHeaderBytes = 44;

// The kit's text for an error code.
std::string WaveKitErrorText(int code);
// The module takes the earlier sample of a byte in its high half; the kit writes it in the low half.
inline std::uint8_t SwapNibbles(std::uint8_t b) { return static_cast<std::uint8_t>(b << 4 | b >> 4); }
// "FileName" of a row must be one plain name: no separator and no "..".
bool IsPlainVoiceName(std::string_view name);

using WaveConvertProc = std::int32_t (*)(const char* srcWav, const char* dstFile);

struct VoiceFolders {
    std::filesystem::path bin;    // where the kit is
    std::filesystem::path temp;   // the scratch file "test.g721"
    std::filesystem::path sound;  // the project's WAVs (WORK/SOUND)
    // From the session's aliases TAV, TAV_TEMP and TAV_WORK.
    static VoiceFolders FromAliases(db::Session& session = db::Session::Default());
};

class WaveConverter {
  public:
    explicit WaveConverter(VoiceFolders folders, db::Session& session = db::Session::Default());

    // Loads the kit, converts every pending WAV and unloads the kit. False when any message failed; a kit
    // that cannot be loaded, or lacks the conversion entry, says "Unable to Load DLL" and converts nothing
    // (the rows stay as they are, which is no failure of a message).
    bool LoadWaveConverter();
    // The run with a bound entry; false when any WAV failed.
    bool ConvertSoundMessages(WaveConvertProc convert);
    // Sizes and shares of the pending WAVs; missing WAVs are cleared. False when nothing is to convert.
    bool PrepareVoiceSizes(std::vector<audio::PendingSoundMessage>& rows);

  private:
    std::filesystem::path WavePath(const std::string& name) const;
    void Fail(const audio::PendingSoundMessage& row, const std::string& path, const std::string& why);

    VoiceFolders folders_;
    db::Session& session_;
};

}  // namespace qor::comms
