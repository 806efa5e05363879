// The rows of a cabinet's modules in the tables other subsystems own, removed through their owners.
#include "audio/SoundMessageRenumbering.h"
#include "cabinet/CabinetInternal.h"
#include "core/CodeVersions.h"
#include "core/GroupMemberships.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/AsciiText.h"

namespace qor::cabinet::detail {

// Deletes a cabinet's rows, or those of a slot range, from tables whose owning subsystem must do
// the work. Remove picks the owner by table name without regard to case and returns its row count.
// The answer nullopt means that no owner is known here and the caller has to delete the rows
// itself.
OwnedCabinetRows::OwnedCabinetRows(db::Session& session, int cabinet, std::optional<int> firstSlot,
                                   std::optional<int> lastSlot)
    : session_(session), cabinet_(cabinet), firstSlot_(firstSlot), lastSlot_(lastSlot) {}

std::optional<std::int64_t> OwnedCabinetRows::Remove(std::string_view table) {
    using helper::EqualsNoCase;
    if (EqualsNoCase(table, "ACTVERS.DB"))
        return core::DeleteCabinetActiveVersionRows(cabinet_, firstSlot_, lastSlot_, kWork, session_);
    if (EqualsNoCase(table, "LOGICDEV.DB"))
        return core::DeleteCabinetMemberships(kWork, cabinet_, firstSlot_, lastSlot_, session_);
    // The messages' recordings go once the change commits (CabinetModules::TidyRemovedFiles).
    if (EqualsNoCase(table, "SOUNDMSG.DB"))
        return audio::RemoveMessagesWithRecordings(
            kWork, fs::ResolveNoCase(session_.ResolveDirectory(kWork), "SOUND"), cabinet_, firstSlot_,
            lastSlot_, session_);
    if (EqualsNoCase(table, "MODULE.DB") || EqualsNoCase(table, "SENSOR.DB")) {
        // One owner call covers both MODULE.DB and SENSOR.DB, so whichever name comes second
        // returns 0. It must not be nullopt, or the caller would run its own delete.
        if (loopDevicesRemoved_) return 0;
        loopDevicesRemoved_ = true;
        return loopdevices::RemoveCabinetLoopDeviceRows(kWork, cabinet_, firstSlot_, lastSlot_, session_);
    }
    return std::nullopt;
}

}  // namespace qor::cabinet::detail
