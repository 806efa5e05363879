// The conversion state of the project's voice messages in SOUNDMSG.DB as the download reads and writes
// it: which WAVs wait for conversion, their sizes and share of the work, and the ADPCM data that goes to
// the audio units. The table is this subsystem's; every change to it from outside goes through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Session.h"

namespace qor::audio {

struct SoundMessageKey {
    int cabinet = 0;
    int slot = 0;
    int number = 0;
};

struct PendingSoundMessage {
    SoundMessageKey key;
    std::string fileName;  // without extension
    std::int64_t sizeWav = 0;
};

// Every row of TAV_WORK's SOUNDMSG.DB whose "Convert WAV" is false (an empty value counts as false), in
// key order.
std::vector<PendingSoundMessage> ReadPendingSoundMessages(db::Session& session = db::Session::Default());

// One change of a row; what is not given stays. `adpcm` replaces "Sound ADPCM" and sets "Size ADPCM" to
// its length (an empty one clears both).
struct SoundConversionChange {
    std::optional<bool> convertWav;
    std::optional<std::int64_t> sizeWav;
    std::optional<std::vector<std::uint8_t>> adpcm;
    std::optional<int> percent;
};
void WriteSoundConversion(const SoundMessageKey& key, const SoundConversionChange& change,
                          db::Session& session = db::Session::Default());

}  // namespace qor::audio
