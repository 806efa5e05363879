// Adding cabinets with their defaults, and deleting a cabinet with the renumbering of those above it.
#include "cabinet/CabinetList.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "audio/SoundMessageRenumbering.h"
#include "cabinet/CabinetImages.h"
#include "cabinet/CabinetInternal.h"
#include "cabinet/Dialer.h"
#include "core/ObjectRows.h"
#include "core/PseudoPoints.h"
#include "core/RenumberedRows.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "core/VersionCompatibility.h"
#include "loopdevices/LoopDeviceRowChanges.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"

namespace qor::cabinet {

namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;
using detail::kWork;

// The tables that hold a cabinet number, with the field that holds it, in the order the deletion walks
// them. Beside the usual list: the analog loop family's devices and defaults, the interlock groups and
// both cabinet columns of the AC power monitors, whose rows would otherwise stay behind or end up under
// the wrong cabinet.
const CabinetKey kCascade[] = {
    {"ACTMOD.DB", "Cabinet Number"},
    {"ACTSENS.DB", "Cabinet Number"},
    {"ACTVERS.DB", "Cabinet Number"},
    {"BaseLoopDefs.DB", "Cabinet Number"},
    {"CHECKDEV.DB", "Cabinet Number"},
    {"CURMAP.DB", "Cabinet Number"},
    {"DISPLAY.DB", "Cabinet Number"},
    {"ECP.DB", "Cabinet Number"},
    {"FIREPHON.DB", "Cabinet Number"},
    {"GUARDDEV.DB", "Cabinet Number"},
    {"HARDZONE.DB", "Cabinet Number"},
    {"LOGICDEV.DB", "Cabinet Number"},
    {"LOOPDEFS.DB", "Cabinet Number"},
    {"LPC.DB", "Cabinet Number"},
    {"DOV.DB", "Cabinet Number"},
    {"MATRXDEV.DB", "Cabinet Number"},
    {"MODULE.DB", "Cabinet Number"},
    {"SENSOR.DB", "Cabinet Number"},
    {"CorvelGroups.DB", "Cabinet Number"},
    {"SOUNDMSG.DB", "Cabinet Number"},
    {"KEL_3.DB", "CABINET_NO"},
    {"MC_DOV_SEQ.DB", "CABINET_NO"},
    {"LOOPDEVICE.DB", "CabinetNumber"},
    {"LoopDeviceDefault.DB", "CabinetNumber"},
    {"InterLockGps.DB", "Cabinet Number"},
    {"ACMONITORS.DB", "Monitored Cabinet"},
    {"ACMONITORS.DB", "Cabinet Number"},
};

// The other tables a deletion writes.
const char* const kOtherTables[] = {"CABINET.DB",           "OBJECT.DB",      "ASM.DB",
                                    "ROUTING.DB",           "KEL_DEVICE.DB",  "KEL_PLX_DTL.DB",
                                    "MC_OPTIONS.DB",        "MC_RECEIVER.DB", "MC_DEF_MSG.DB",
                                    "MC_ACCOUNT.DB",        "MC_CO_ACCT.DB",  "MC_ACCT_TAP_DTL.DB",
                                    "TAV_COMPANY_PARLON.DB"};

// Cabinet numbers above this one (the project's own pseudo points use 255) are never renumbered.
using detail::kHighestCabinet;
static_assert(kHighestCabinet == core::kHighestCabinetNumber);

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

}  // namespace

std::span<const CabinetKey> CabinetKeyedTables() { return kCascade; }

std::uint64_t MatrixValue(const db::Bytes& bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < bytes.size() ? bytes[i] : 0u);
    return v;
}

db::Bytes MatrixBytes(std::uint64_t value) {
    db::Bytes b(8);
    for (int i = 7; i >= 0; --i, value >>= 8)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    return b;
}

std::uint64_t RemoveCabinetBit(std::uint64_t value, int cabinet) {
    if (cabinet < 1 || cabinet > 64) return value;
    const int k = cabinet - 1;
    const std::uint64_t below = k == 0 ? 0 : ((std::uint64_t{1} << k) - 1);
    return (value & below) | ((value >> 1) & ~below);
}

CabinetList::CabinetList(CabinetModules& modules, db::Session& session)
    : modules_(modules), session_(session) {}

std::int64_t CabinetList::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

bool CabinetList::Has(const char* table) const {
    return std::filesystem::exists(session_.ResolveTablePath(kWork, table));
}

int CabinetList::Count() const {
    db::Query q(kWork, "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
    q.Open();
    q.First();
    return static_cast<int>(q.Fields(0).AsInteger());
}

std::optional<std::string> CabinetList::AddCabinet(const NewCabinetOptions& o) {
    const int n = Count() + 1;
    if (n > kMaxCabinets) return std::string(kMaxCabinetsText);
    db::Transaction tx(session_);
    modules_.InsertNewCabinet(n, o.cabinetType, o.fillRails);
    if (auto* pseudo = modules_.Settings().pseudo) pseudo->AddProjectPoint("PANELCOMMFAULT", n);
    tx.Commit();
    return std::nullopt;
}

std::string CabinetList::GatewayWarning(std::string_view action) const {
    if (!Has("ECP.DB")) return "";
    db::Query q(kWork, "SELECT 1 FROM \"ECP.DB\" LIMIT 1", session_);
    q.Open();
    if (q.IsEmpty()) return "";
    const std::string a(action);
    return "This project has a configured Gateway port.\r\n\r\n" + a +
           " a cabinet will alter object addressing and may require additional configuration of the systems "
           "attached to the Gateway port(s).\r\n\r\nDo you want to continue with " +
           a + " a cabinet?";
}

void CabinetList::DeleteRows(const char* table, const char* key, int n) {
    Exec("DELETE FROM " + Quoted(table) + " WHERE " + Quoted(key) + " = ?1", {n});
}

void CabinetList::RenumberAbove(const char* table, const char* key, int n) {
    core::RenumberCabinetsAbove(kWork, table, key, n, session_);
}

void CabinetList::RenumberRoutings(int n) {
    if (!Has("ROUTING.DB")) return;
    std::vector<std::pair<std::int64_t, db::Bytes>> changed;
    {
        db::Query q(kWork,
                    "SELECT \"Routing ID\", \"Routing Matrix\" FROM \"ROUTING.DB\" WHERE \"Routing ID\" > 1",
                    session_);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const db::Bytes old = q.Fields(1).AsBytes();
            db::Bytes now = MatrixBytes(RemoveCabinetBit(MatrixValue(old), n));
            if (now != old) changed.emplace_back(q.Fields(0).AsInteger(), std::move(now));
        }
    }
    for (auto& [id, bytes] : changed)
        Exec("UPDATE \"ROUTING.DB\" SET \"Routing Matrix\" = ?2 WHERE \"Routing ID\" = ?1",
             {id, Value(bytes)});
}

void CabinetList::RenumberObjects(int n) {
    core::RemoveObjects(kWork, {.cabinet = n}, session_);
    core::RenumberCabinetObjects(kWork, n, session_);
}

void CabinetList::RenumberAudioUnits(int n) {
    DeleteRows("ASM.DB", "Cabinet Number", n);
    RenumberAbove("ASM.DB", "Cabinet Number", n);
}

std::optional<std::string> CabinetList::DeleteCabinet(int n) {
    // A number outside the cabinets' range would delete rows of the project's own pseudo points (255).
    if (n < 1 || n > kHighestCabinet)
        return "Cabinet number " + std::to_string(n) + " is not a cabinet: cabinets are numbered 1 to " +
               std::to_string(kHighestCabinet) + ".";
    if (Count() <= 1) return std::string(kLastCabinetText);
    std::vector<std::filesystem::path> files;
    std::set<std::string> seen;
    auto add = [&](const char* t) {
        if (!seen.insert(t).second || !Has(t)) return;
        files.push_back(session_.ResolveTablePath(kWork, t));
    };
    // The audio units and the points are read together by one statement: they come first, so that they
    // share a connection of the transaction whatever tables the project lacks.
    add("OBJECT.DB");
    add("ASM.DB");
    for (const auto& k : kCascade) add(k.table);
    for (const char* t : kOtherTables) add(t);
    // The moved messages' recordings take the names of their new cabinet along with the rows, and the
    // deleted cabinet's go with its rows.
    audio::CabinetRecordingMove recordings(
        kWork, fs::ResolveNoCase(session_.ResolveDirectory(kWork), "SOUND"), session_);
    for (const auto& f : files) session_.ReleaseFile(f);
    db::Transaction tx(session_, files);
    if (auto* pseudo = modules_.Settings().pseudo) pseudo->DeleteLastCabinetPoint();
    modules_.ShiftAmplifierAssignments(n);
    Exec("DELETE FROM \"CABINET.DB\" WHERE " + cabinetfield::kCabinetNumber + " = ?1", {n});
    Exec("UPDATE \"CABINET.DB\" SET " + cabinetfield::kCabinetNumber + " = " + cabinetfield::kCabinetNumber +
             " - 1 WHERE " + cabinetfield::kCabinetNumber + " > ?1",
         {n});
    // The dialers' account points are found by cabinet, slot and account: they go before the points
    // above take this cabinet's number.
    if (Has("MC_DOV_SEQ.DB")) TParlonData(session_).DbRemoveParlonForCab(n);
    RenumberRoutings(n);
    RenumberAudioUnits(n);
    RenumberObjects(n);
    // The tables other subsystems own (all of them keyed by "Cabinet Number") lose the rows through their
    // owners; only the renumbering of the cabinets above is left to the walk.
    detail::OwnedCabinetRows owned(session_, n);
    // Their owners also move the rows of the cabinets above. The loop devices' owner moves both of its tables
    // at the first one, right after removing both.
    bool loopDevicesRenumbered = false;
    auto renumberOwned = [&](std::string_view table) {
        if (table == "ACTVERS.DB")
            core::RenumberCabinetTaskRows(kWork, n, session_);
        else if (table == "LOGICDEV.DB")
            core::RenumberCabinetMemberships(kWork, n, session_);
        else if (table == "SOUNDMSG.DB")
            recordings.Renumber(n);
        else if (table == "MODULE.DB" || table == "SENSOR.DB") {
            if (!std::exchange(loopDevicesRenumbered, true))
                loopdevices::RenumberCabinetLoopDeviceRows(kWork, n, session_);
        } else
            return false;
        return true;
    };
    for (const auto& k : kCascade) {
        if (!Has(k.table)) continue;
        const std::string_view table = k.table;
        if (table == "KEL_3.DB") {
            db::Query q(kWork, "SELECT \"DOV_SEQ_NO\" FROM \"KEL_3.DB\" WHERE \"CABINET_NO\" = ?1", session_);
            q.SetParam(1, n);
            q.Open();
            std::vector<int> seqs;
            for (q.First(); !q.Eof(); q.Next()) seqs.push_back(static_cast<int>(q.Fields(0).AsInteger()));
            for (int seq : seqs) core::DeleteKelModuleDetails(seq);
        }
        // (A monitor whose point was in the deleted cabinet goes too: it has nothing left to name.) The
        // voice messages go with their recordings.
        if (table == "SOUNDMSG.DB")
            recordings.Remove(n);
        else if (!owned.Remove(k.table))
            DeleteRows(k.table, k.field, n);
        if (!renumberOwned(k.table)) RenumberAbove(k.table, k.field, n);
    }
    // The built files of the renumbered cabinets go within the same change, and the mark asks for their
    // build (CabinetImages.h).
    CabinetImageMove images(session_.ResolveDirectory(kWork), n);
    try {
        images.Park();
        tx.Commit();
    } catch (...) {
        images.PutBack();
        recordings.PutBack();
        throw;
    }
    images.Finish();
    recordings.Finish();
    return std::nullopt;
}

}  // namespace qor::cabinet
