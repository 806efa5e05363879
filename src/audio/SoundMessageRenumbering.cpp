// The voice messages of the cabinets above a deleted one.
#include "audio/SoundMessageRenumbering.h"

#include "core/RenumberedRows.h"
#include "core/SharedTableFields.h"

namespace qor::audio {

std::int64_t RenumberCabinetSoundMessages(std::string_view databaseName, int cabinet, db::Session& session) {
    return core::RenumberCabinetsAbove(databaseName, "SOUNDMSG.DB", core::soundmsgfield::kCabinetNumber,
                                       cabinet, session);
}

}  // namespace qor::audio
