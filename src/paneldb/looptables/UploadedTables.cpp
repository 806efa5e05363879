// Reading the uploaded loop tables back into the installed devices.
#include "paneldb/looptables/UploadedTables.h"

#include <cerrno>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/DeviceSerialNumbers.h"
#include "paneldb/looptables/CorvelCommon.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/Query.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"

namespace qor::paneldb {

namespace {

// The longest uploaded table read: a loop controller's tables are a few kilobytes each, so a file of more
// is no upload and is refused before it is read.
constexpr std::uint64_t kMaxUploadedTableBytes = 1u << 20;

// Nothing comes back for a missing file, and also for a directory or a path whose status can not
// be read, since the error code overload reports false instead of throwing. A file that is there
// but can not be read raises ELoopTableError, so it is not mistaken for one that was never
// uploaded.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    try {
        return fs::ReadFileBytes(path, kMaxUploadedTableBytes);
    } catch (const fs::FsError& e) {
        // EFBIG is how the read reports a file over the limit. The size in the message is asked
        // with the error code overload, so a file that vanishes meanwhile can not replace this
        // exception with another.
        if (e.Errno() == EFBIG)
            throw ELoopTableError("The uploaded table " + path.filename().string() + " is " +
                                  std::to_string(std::filesystem::file_size(path, ec)) +
                                  " bytes long, more than any loop controller's table (at most " +
                                  std::to_string(kMaxUploadedTableBytes) +
                                  " bytes): the installed devices are left as they were.");
        throw ELoopTableError("Can not read the uploaded table " + path.filename().string());
    }
}

}  // namespace

// Reading and decoding come first and touch no table; the database work follows in one
// transaction: the old devices are cleared, modules and detectors inserted, their models assigned,
// then the balanced and mapping flags stored. An exception or a cancel before the transaction
// opens therefore leaves the stored devices alone.
void ReadUploadedTables(TCorvelConverter& c, bool twoLoop) {
    TUploadFiles files;
    // A file that is not there still gets its name in the map, with nullopt as its value, so the
    // decoder can tell it from a name it was not given.
    for (const std::string& name : UploadedTableNames(twoLoop))
        files[name] = ReadFile(c.GetUploadFileName(name, false));
    const TUploadResult result =
        ParseUploadedTables(twoLoop, files, c.CancelQuery, [&](const std::string& name, bool warn) {
            // Called for what the true argument does, not for the path, which is dropped. Absent
            // files that are not to be reported to the user pass silently.
            if (warn) c.GetUploadFileName(name, true);
        });
    // A cancelled result may hold just part of the devices, so it must not reach the clearing
    // below.
    if (result.cancelled) return;

    db::Session& session = c.Context().Session();
    auto path = [&](const char* table) { return session.ResolveTablePath("TAV_WORK", table); };
    // The upload conversion window runs this inside its own change of the same tables, so that a
    // cancelled or failed run leaves nothing: the change is joined when one runs.
    db::JoinedTransaction tx(session,
                             {path("ACTMOD.DB"), path("ACTSENS.DB"), path("ACTVERS.DB"), path("LPC.DB")});
    // Clearing must come before the inserts, or the previous devices would stay beside the
    // uploaded ones.
    c.ClearActualData(c.Cabinet, c.Slot);
    // The lists point into result.devices, so result has to stay alive and unchanged until both
    // inserts are done.
    std::vector<const TUploadedDevice*> modules, sensors;
    for (const auto& d : result.devices) (d.module ? modules : sensors).push_back(&d);
    db::Query q(session);
    q.SetDatabaseName("TAV_WORK");
    const std::string common =
        "\"Cabinet Number\", \"Slot Position\", \"Loop Number\", \"Device Address\", \"Short Address\", "
        "\"Serial Number\", \"Hardware Type\", \"Personality Code\", \"Balance EOL\", \"Ready Com\", "
        "\"Map\", "
        "\"Chain Level\", \"Chain Next Short Address\", \"State\", \"Alarm Verification\", "
        "\"Alt Alarm Verification\", ";
    // Slot n of the vector feeds placeholder n+1, so this order must match the column list in
    // common. It fills 0 to 13; 14 and 15, the two verification columns, are left to the callers
    // because modules store them as flags and detectors as values.
    auto fillCommon = [&](const TUploadedDevice& d, std::vector<db::Value>& v) {
        v[0] = c.Cabinet;
        v[1] = c.Slot;
        v[2] = d.loop;
        v[3] = d.address;
        v[4] = d.shortAddress;
        v[5] = d.serial;
        v[6] = d.hardware;
        v[7] = d.personality;
        v[8] = d.balance;
        v[9] = d.ready;
        v[10] = d.map;
        v[11] = d.chainLevel;
        v[12] = d.chainNext;
        v[13] = 0;
    };
    q.SetSQL("INSERT INTO \"ACTMOD.DB\" (" + common +
             "\"Standalone Alarm\", \"Dual Primary\", \"Timer\", \"Max Delta Count\") VALUES "
             "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)");
    q.ExecSQLForEach(modules.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        const auto& d = *modules[i];
        fillCommon(d, v);
        v[14] = d.vfy != 0;
        v[15] = d.altVfy != 0;
        v[16] = d.standalone;
        v[17] = false;
        v[18] = d.timer;
        v[19] = d.maxDelta;
    });
    q.SetSQL(
        "INSERT INTO \"ACTSENS.DB\" (" + common +
        "\"Base\", \"Sensitivity\", \"Alt Sensitivity\", \"Pre Alarm\", \"Alt Pre Alarm\", \"Group_Number\") "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
        "?21, ?22)");
    q.ExecSQLForEach(sensors.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        const auto& d = *sensors[i];
        fillCommon(d, v);
        v[14] = d.vfy;
        v[15] = d.altVfy;
        v[16] = d.base;
        v[17] = d.sens;
        v[18] = d.altSens;
        v[19] = d.pre;
        v[20] = d.altPre;
        v[21] = d.group;
    });
    c.AssignActualModuleModels();
    if (twoLoop) {
        c.AssignActualSensorModels();
    } else {
        // The single-loop controller reports no hardware type: the detector's model comes from its serial.
        c.AssignActualSensorModels(false);
    }
    // Without CURMAP both flags are just their false defaults, and writing them would wipe the
    // stored ones.
    if (result.balancedRead) {
        q.SetSQL(
            "UPDATE \"LPC.DB\" SET \"Loop1Balanced\" = ?1, \"Loop2Balanced\" = ?2 WHERE \"Cabinet Number\" = "
            "?3 "
            "AND \"Slot Position\" = ?4");
        db::BindValues(q, {result.loop1Balanced, result.loop2Balanced, c.Cabinet, c.Slot});
        q.ExecSQL();
    }
    // The row is changed through the same session as the inserts. Without EECRDINF there is no
    // mapping and the stored flags stay as they are.
    if (result.mapping) {
        core::ChangeTaskRows("TAV_WORK", {.cabinet = c.Cabinet, .slot = c.Slot, .dataType = 1},
                             {.loop1Mapping = result.mapping->first, .loop2Mapping = result.mapping->second},
                             session);
    }
    // An exception from a step above skips this line, so the change is not committed.
    tx.Commit();
}

}  // namespace qor::paneldb
