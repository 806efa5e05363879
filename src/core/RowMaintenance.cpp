/*
 * Deletes, renumbers and adjusts the rows that devices, card slots, modules and projects leave in
 * many tables. The filter functions turn numbers and flags into condition texts; RowChange
 * compiles them against a table it holds open and runs them. A routine that starts a change names
 * its tables first, shares the RowChange with its helpers and commits last, and an exception
 * before that rolls back a transaction the RowChange began itself. Rows of MODULE.DB and SENSOR.DB
 * go through a routine that SetLoopPointRemoval must have installed before such rows can be
 * deleted.
 */
#include "core/RowMaintenance.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "core/FieldText.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectKinds.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Filter.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"

namespace qor::core {

namespace okind = core::objectkind;

namespace fsys = std::filesystem;

namespace {

std::string Num(std::int64_t n) { return std::to_string(n); }

// A single device when the upper bound is below the lower one or negative.
bool SingleAddress(int addrFrom, int addrTo) { return addrTo < addrFrom || addrTo < 0; }

// The text starts with "and", so it can only follow another condition. From 5 to 9 gives ">= 5 and
// <= 9"; from 5 to -1, or from 5 to 3, gives "= 5".
std::string AddressCondition(std::string_view field, int addrFrom, int addrTo) {
    const std::string f = "[" + std::string(field) + "]";
    if (SingleAddress(addrFrom, addrTo)) return " and " + f + " = " + Num(addrFrom);
    return " and " + f + " >= " + Num(addrFrom) + " and " + f + " <= " + Num(addrTo);
}

// Upper case makes spellings such as "object.db" and "OBJECT.DB" one key, so a RowChange opens the
// table once for both.
std::string Key(std::string_view alias, std::string_view table) {
    return helper::UpperAscii(alias) + "|" + helper::UpperAscii(table);
}

// Binds a compiled filter's values to a query from position `first` on.
void BindFilter(db::Query& q, const db::CompiledFilter& compiled, int first = 1) {
    // Parameter positions count from 1. A statement that uses ?1 for a value of its own passes 2
    // as `first`, so the filter's values follow it.
    for (std::size_t i = 0; i < compiled.binds.size(); ++i)
        q.SetParam(first + static_cast<int>(i), compiled.binds[i]);
}

std::string FileRef(std::string_view table) { return "\"" + std::string(table) + "\""; }

// The tables that a device deletion (DeleteDeviceRows) touches, in its order.
const char* const kGroupTables[] = {"OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB"};
// Deleting a reader leaves KEL_PLX_DTL.DB and KEL_DEVICE.DB alone; the module list below covers
// both.
const char* const kKelReaderDetails[] = {"KEL_VYRO_CMDLIST.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB"};
const char* const kKelModuleDetails[] = {"KEL_VYRO_CMDLIST.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB",
                                         "KEL_PLX_DTL.DB", "KEL_DEVICE.DB"};

// One table of the slot clean-up. Flag "A" leaves 8 of the 17 tables to clean, "L" all but
// DISPLAY.DB, and "B" all of them. Where byFlag is false, the slot's rows go whatever their
// function flag.
struct SlotTable {
    const char* name;
    bool byFlag;    // filtered by the function flag as well (unless "B")
    bool skipForA;  // left alone by a clean-up of flag "A"
    bool skipForL;  // left alone by a clean-up of flag "L"
};

// The slot clean-up's tables, in the order they are emptied.
const SlotTable kSlotTables[] = {
    {"OBJECT.DB", true, false, false},       {"CHECKDEV.DB", true, false, false},
    {"GUARDDEV.DB", true, false, false},     {"LOGICDEV.DB", true, false, false},
    {"MATRXDEV.DB", true, false, false},     {"MODULE.DB", true, false, false},
    {"SENSOR.DB", true, false, false},       {"ACTSENS.DB", false, true, false},
    {"ACTMOD.DB", false, true, false},       {"ACTVERS.DB", false, true, false},
    {"BaseLoopDefs.DB", false, true, false}, {"CorvelGroups.DB", false, true, false},
    {"HARDZONE.DB", false, true, false},     {"LPC.DB", false, true, false},
    {"LOOPDEFS.DB", false, true, false},     {"KEL_3.DB", false, true, false},
    {"DISPLAY.DB", false, false, true},
};

// A device owns a block of one hundred addresses: index 3 covers 300 to 399. Its point rows are
// found by cabinet, slot and address, its detail rows by module number and index, so the caller
// must pass numbers that name the same device.
void DeleteKelDeviceRowsIn(RowChange& change, int cabinet, int slot, int dovSeqNo, int devIndex,
                           const std::vector<const char*>& details) {
    const std::string byAddress =
        DeviceAddressFilter(cabinet, slot, devIndex * 100, devIndex * 100 + 99) + FunctionFlagCondition("L");
    for (const char* t : kGroupTables) change.DeleteWhere(kWorkAlias, t, byAddress);
    change.DeleteWhere(kWorkAlias, "ACTVERS.DB", byAddress);
    const std::string byDevice = KelDeviceFilter(dovSeqNo, devIndex);
    for (const char* t : details) change.DeleteWhere(kWorkAlias, t, byDevice);
}

// Covers every device of the module, since the filter has no device index. The module's own row in
// KEL_3.DB stays; DeleteSlotRows deletes it afterwards.
void DeleteKelModuleDetailsIn(RowChange& change, int dovSeqNo) {
    const std::string filter = KelModuleFilter(dovSeqNo);
    for (const char* t : kKelModuleDetails) change.DeleteWhere(kWorkAlias, t, filter);
}

// This table spells its column names without spaces, so SlotFilter does not fit it.
void DeleteLoopDeviceDefaultsIn(RowChange& change, int cabinet, int slot) {
    change.DeleteWhere(kWorkAlias, "LoopDeviceDefault.DB",
                       "[CabinetNumber] = " + Num(cabinet) + " and [SlotPosition] = " + Num(slot));
}

// Holds the one installed removal, empty until SetLoopPointRemoval is called. A static inside a
// function is built on first use, so start-up code elsewhere can install the removal in any order.
LoopPointRemoval& PointRemoval() {
    static LoopPointRemoval removal;
    return removal;
}

// Whether the filter selects a row of the table (the change holds it).
bool AnyRowWhere(RowChange& change, std::string_view table, std::string_view filterText) {
    // The filter is compiled against the field definitions of the held table. The query runs in
    // the change's session, so it sees what the change has already done.
    db::Table& t = change.Hold(kWorkAlias, table);
    const db::CompiledFilter compiled = db::CompileFilter(filterText, t.Def());
    db::Query q(kWorkAlias, "SELECT 1 FROM " + FileRef(table) + " WHERE " + compiled.sql + " LIMIT 1",
                change.GetSession());
    BindFilter(q, compiled);
    q.Open();
    return !q.IsEmpty();
}

// Stops the work rather than leave rows without an owner. Thrown from DeleteLoopPointRows, it
// passes through the RowChange, whose destructor rolls back the transaction it began.
[[noreturn]] void NoPointRemoval(std::string_view table) {
    throw std::logic_error(
        "Rows of " + std::string(table) +
        " would stay behind: the loop devices have not installed the removal of their rows "
        "(loopdevices::RegisterLoopDevices)");
}

// The columns are kept as db::Value so that a NULL stays a NULL when the row is looked up again
// for the update.
struct GuardRow {
    db::Value cabinet, slot, address, flag, group, route, station, dovAddress;
};

// Numbers the placed stations of each group and route 1, 2, 3 and so on in their present order.
// Stations 1, 3 and 4 become 1, 2 and 3, and only the last two rows are written. Rows with station
// 0, a negative station or NULL do not pass the query and stay as they are.
void RenumberGuardStationsIn(RowChange& change) {
    db::Session& session = change.GetSession();
    change.Hold(kWorkAlias, "GUARDDEV.DB");
    db::Query q(kWorkAlias,
                "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
                "\"Group Address\", \"Route ID\", \"Station Number\", \"DOV Address\" FROM \"GUARDDEV.DB\" "
                "WHERE \"Station Number\" > 0 "
                "ORDER BY \"Group Address\", \"Route ID\", \"Station Number\"",
                session);
    q.Open();
    // New numbers are collected here and written after the query is closed, so no update disturbs
    // the rows still being read.
    std::vector<std::pair<GuardRow, int>> changes;
    bool first = true;
    db::Value prevGroup, prevRoute;
    int counter = 1;
    for (q.First(); !q.Eof(); q.Next()) {
        GuardRow row{q.Fields(0).AsValue(), q.Fields(1).AsValue(), q.Fields(2).AsValue(),
                     q.Fields(3).AsValue(), q.Fields(4).AsValue(), q.Fields(5).AsValue(),
                     q.Fields(6).AsValue(), q.Fields(7).AsValue()};
        // Counting restarts when the group or route changes, which relies on the query's order
        // keeping the rows of a route together. `first` covers the opening row, when there is no
        // previous group or route to compare with.
        if (first || !(row.group == prevGroup) || !(row.route == prevRoute)) counter = 1;
        first = false;
        prevGroup = row.group;
        prevRoute = row.route;
        const int number = counter++;
        if (row.station.AsInteger() != number) changes.emplace_back(std::move(row), number);
    }
    q.Close();
    if (changes.empty()) return;
    // IS also matches NULL, where = would find no row. The old station number is part of the
    // condition, so the row is looked up as it was read.
    db::Query u(kWorkAlias,
                "UPDATE \"GUARDDEV.DB\" SET \"Station Number\" = ?1 WHERE \"Cabinet Number\" IS ?2 AND "
                "\"Slot Position\" IS ?3 AND \"Device Address\" IS ?4 AND \"Function Flag\" IS ?5 AND "
                "\"Group Address\" IS ?6 AND \"Route ID\" IS ?7 AND \"Station Number\" IS ?8 AND \"DOV "
                "Address\" IS ?9",
                session);
    for (auto& [row, number] : changes) {
        u.ClearParams();
        db::BindValues(u, {number, row.cabinet, row.slot, row.address, row.flag, row.group, row.route,
                           row.station, row.dovAddress});
        u.ExecSQL();
    }
}

}  // namespace

// --- filter texts ---

std::string SlotFilter(int cabinet, int slot) {
    return "[Cabinet Number] = " + Num(cabinet) + " and [Slot Position] = " + Num(slot);
}

// The cabinet and slot columns of KEL_3.DB have names of their own, so DeleteSlotRows uses this
// filter for that table.
std::string KelSlotFilter(int cabinet, int slot) {
    return "[Cabinet_No] = " + Num(cabinet) + " and [Slot_No] = " + Num(slot);
}

// Starts with "and", so it is appended to a filter and never used alone.
std::string FunctionFlagCondition(std::string_view functionFlag) {
    return " and [Function Flag] = " + db::QuoteFilterText(functionFlag);
}

std::string DeviceAddressFilter(int cabinet, int slot, int addrFrom, int addrTo) {
    return SlotFilter(cabinet, slot) + AddressCondition("Device Address", addrFrom, addrTo);
}

// The bounds follow the same rule as in DeviceAddressFilter, but LOOPDEVICE.DB spells its columns
// without spaces.
std::string LoopDeviceAddressFilter(int cabinet, int slot, int addrFrom, int addrTo) {
    return "[CabinetNumber] = " + Num(cabinet) + " and [SlotPosition] = " + Num(slot) +
           AddressCondition("DeviceAddress", addrFrom, addrTo);
}

std::string KelDeviceFilter(int dovSeqNo, int devIndex) {
    return "[DOV_SEQ_NO] = " + Num(dovSeqNo) + " and [DEV_INDEX_NO] = " + Num(devIndex);
}

std::string KelModuleFilter(int dovSeqNo) { return "[DOV_SEQ_NO] = " + Num(dovSeqNo); }

// Name and version must both match, so other versions of the same project keep their rows.
std::string PreventRowsFilter(std::string_view projectName, std::string_view version) {
    return "[Project Name] = " + db::QuoteFilterText(projectName) +
           " and [Version] = " + db::QuoteFilterText(version);
}

// With wholeSlot set the address bounds are ignored; the loop and the flag narrow either form when
// they are given. Cabinet 2, slot 4, addresses 10 to 12 and flag "L" select those three addresses
// with that flag only.
std::string LoopPointFilter(const LoopPointRows& rows) {
    std::string filter = rows.wholeSlot
                             ? SlotFilter(rows.cabinet, rows.slot)
                             : DeviceAddressFilter(rows.cabinet, rows.slot, rows.addrFrom, rows.addrTo);
    if (rows.loop) filter += " and [" + std::string(loopfield::kLoopNumber) + "] = " + Num(*rows.loop);
    if (rows.functionFlag) filter += FunctionFlagCondition(*rows.functionFlag);
    return filter;
}

void DeleteLoopPointRows(RowChange& change, const LoopPointRows& rows) {
    // The installed routine takes over completely, including the choice between sensors and
    // modules. It gets the same RowChange, so its deletions belong to the same transaction.
    if (PointRemoval().deleteRows) {
        PointRemoval().deleteRows(change, rows);
        return;
    }
    // Without the loop devices' removal a change may go on only when it has none of their rows to remove.
    const std::string filter = LoopPointFilter(rows);
    if (rows.modules && AnyRowWhere(change, "MODULE.DB", filter)) NoPointRemoval("MODULE.DB");
    if (rows.sensors && AnyRowWhere(change, "SENSOR.DB", filter)) NoPointRemoval("SENSOR.DB");
}

// A later call replaces the earlier removal, and an empty one brings back the check that throws
// when rows would remain.
void SetLoopPointRemoval(LoopPointRemoval removal) { PointRemoval() = std::move(removal); }
const LoopPointRemoval& InstalledLoopPointRemoval() { return PointRemoval(); }

// --- RowChange ---

RowChange::RowChange(std::string_view alias, const std::vector<std::string>& tables, bool exclusive,
                     db::Session& session)
    : session_(session), exclusive_(exclusive) {
    // A running transaction belongs to the caller. No second one is begun, tx_ stays empty, and
    // Commit then only lets the tables go; keeping or undoing the changes is up to that caller.
    if (session_.InTransaction()) return;
    std::vector<fsys::path> files;
    files.reserve(tables.size());
    for (const auto& t : tables) files.push_back(session_.ResolveTablePath(alias, t));
    // Files left attached by earlier statements would have to move between connections once the
    // first part of a transaction over more than ten files has begun; idle ones are let go first.
    if (files.size() > 10)
        for (const auto& f : files) session_.ReleaseFile(f);
    // The transaction is told only of the files listed by the caller. Hold opens a table without
    // checking that list, so a routine that gains a table must add it to its list too.
    tx_.emplace(session_, files);
}

RowChange::~RowChange() {
    // The transaction ends (rolled back unless committed) before the tables it changed are let go.
    tx_.reset();
    held_.clear();
}

// Opens a table on the first request and returns the same object afterwards. The reference is good
// until Commit or the destructor clears held_.
db::Table& RowChange::Hold(std::string_view alias, std::string_view table) {
    auto& slot = held_[Key(alias, table)];
    if (!slot) {
        auto t = std::make_unique<db::Table>(alias, table, session_);
        t->SetExclusive(exclusive_);
        t->Open();
        // Stored only once it is open: if Open throws, the entry stays empty and the next Hold
        // tries again.
        slot = std::move(t);
    }
    return *slot;
}

// Holds the table, compiles the filter to SQL with bound values and returns what ExecSQL reports.
// `site` is handed to the query, so the write is made on behalf of the caller.
std::int64_t RowChange::DeleteWhere(std::string_view alias, std::string_view table,
                                    std::string_view filterText, db::WriterSite site) {
    db::Table& t = Hold(alias, table);
    const db::CompiledFilter compiled = db::CompileFilter(filterText, t.Def());
    db::Query q(alias, "DELETE FROM " + FileRef(table) + " WHERE " + compiled.sql, session_, site);
    BindFilter(q, compiled);
    return q.ExecSQL();
}

// If the transaction's own Commit throws, tx_ is still set and the destructor ends it. After a
// successful call no transaction is left, so a further DeleteWhere on this object would not be
// part of it.
void RowChange::Commit() {
    if (tx_) tx_->Commit();
    tx_.reset();
    held_.clear();
}

// --- the routines ---

void DeleteDeviceRows(int cabinet, int slot, int addrFrom, int addrTo, std::string_view functionFlag,
                      bool withPoints, bool withActive) {
    // The list has to cover all that the overload below can touch. Its ten files stay within the
    // number above which the constructor releases files first.
    RowChange change(kWorkAlias, {"OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB",
                                  "MODULE.DB", "SENSOR.DB", "ACTSENS.DB", "ACTMOD.DB", "InterLockGps.DB"});
    DeleteDeviceRows(change, cabinet, slot, addrFrom, addrTo, functionFlag, withPoints, withActive);
    change.Commit();
}

// For a change already under way: it commits nothing, so the caller can join these deletions with
// others and commit them together.
void DeleteDeviceRows(RowChange& change, int cabinet, int slot, int addrFrom, int addrTo,
                      std::string_view functionFlag, bool withPoints, bool withActive) {
    const std::string byAddress = DeviceAddressFilter(cabinet, slot, addrFrom, addrTo);
    const std::string byFlag = byAddress + FunctionFlagCondition(functionFlag);
    for (const char* t : kGroupTables) change.DeleteWhere(kWorkAlias, t, byFlag);
    if (withPoints)
        DeleteLoopPointRows(change, {.cabinet = cabinet,
                                     .slot = slot,
                                     .addrFrom = addrFrom,
                                     .addrTo = addrTo,
                                     .functionFlag = std::string(functionFlag)});
    if (withActive) {
        change.DeleteWhere(kWorkAlias, "ACTSENS.DB", byAddress);
        change.DeleteWhere(kWorkAlias, "ACTMOD.DB", byAddress);
    }
    // Filtered by address alone, so these rows go whatever the function flag, as do those of
    // ACTSENS.DB and ACTMOD.DB.
    change.DeleteWhere(kWorkAlias, "InterLockGps.DB", byAddress);
}

void DeleteLoopDeviceRows(int cabinet, int slot, int addrFrom, int addrTo, std::string_view functionFlag) {
    // Only the exact range 0 to 2127 counts as the whole card and takes the slot's default rows
    // along. A range of 0 to 2126 leaves them.
    const bool wholeCard = addrFrom == 0 && addrTo == 2127;
    std::vector<std::string> tables(std::begin(kGroupTables), std::end(kGroupTables));
    tables.push_back("LOOPDEVICE.DB");
    if (wholeCard) tables.push_back("LoopDeviceDefault.DB");
    RowChange change(kWorkAlias, tables);
    const std::string byFlag =
        DeviceAddressFilter(cabinet, slot, addrFrom, addrTo) + FunctionFlagCondition(functionFlag);
    for (const char* t : kGroupTables) change.DeleteWhere(kWorkAlias, t, byFlag);
    // This filter has no function flag, so all rows in the address range go.
    change.DeleteWhere(kWorkAlias, "LOOPDEVICE.DB", LoopDeviceAddressFilter(cabinet, slot, addrFrom, addrTo));
    if (wholeCard) DeleteLoopDeviceDefaultsIn(change, cabinet, slot);
    change.Commit();
}

// The form with its own transaction. DeleteLoopDeviceRows calls the helper directly because its
// change is already open.
void DeleteLoopDeviceDefaults(int cabinet, int slot) {
    RowChange change(kWorkAlias, {"LoopDeviceDefault.DB"});
    DeleteLoopDeviceDefaultsIn(change, cabinet, slot);
    change.Commit();
}

void DeleteKelReaderRows(int cabinet, int slot, int dovSeqNo, int devIndex) {
    std::vector<std::string> tables(std::begin(kGroupTables), std::end(kGroupTables));
    tables.push_back("ACTVERS.DB");
    // The detail tables listed here must be the same ones passed to the helper below, so that all
    // its deletions are covered by the transaction.
    tables.insert(tables.end(), std::begin(kKelReaderDetails), std::end(kKelReaderDetails));
    RowChange change(kWorkAlias, tables);
    DeleteKelDeviceRowsIn(change, cabinet, slot, dovSeqNo, devIndex,
                          {std::begin(kKelReaderDetails), std::end(kKelReaderDetails)});
    change.Commit();
}

// Works like DeleteKelReaderRows, but a keypad has its details in KEL_PLX_DTL.DB alone.
void DeleteKelKeypadRows(int cabinet, int slot, int dovSeqNo, int devIndex) {
    std::vector<std::string> tables(std::begin(kGroupTables), std::end(kGroupTables));
    tables.push_back("ACTVERS.DB");
    tables.push_back("KEL_PLX_DTL.DB");
    RowChange change(kWorkAlias, tables);
    DeleteKelDeviceRowsIn(change, cabinet, slot, dovSeqNo, devIndex, {"KEL_PLX_DTL.DB"});
    change.Commit();
}

void DeleteKelModuleDetails(int dovSeqNo) {
    RowChange change(kWorkAlias, {std::begin(kKelModuleDetails), std::end(kKelModuleDetails)});
    DeleteKelModuleDetailsIn(change, dovSeqNo);
    change.Commit();
}

// Empties a card slot for one function flag, or for all flags with "B", and closes the gaps in the
// guard routes. Everything happens in one transaction, so a failure in a late table also restores
// the earlier ones if the change began it.
void DeleteSlotRows(int cabinet, int slot, std::string_view functionFlag) {
    const bool allFlags = functionFlag == "B";
    std::vector<std::string> tables;
    for (const auto& t : kSlotTables) {
        if ((functionFlag == "A" && t.skipForA) || (functionFlag == "L" && t.skipForL)) continue;
        tables.push_back(t.name);
    }
    const bool withKel = std::find(tables.begin(), tables.end(), "KEL_3.DB") != tables.end();
    // The detail tables join the transaction but not the loop below: they are emptied by module
    // number, not by slot.
    std::vector<std::string> txTables = tables;
    if (withKel) txTables.insert(txTables.end(), std::begin(kKelModuleDetails), std::end(kKelModuleDetails));
    RowChange change(kWorkAlias, txTables);

    const std::string bySlot = SlotFilter(cabinet, slot);
    for (const auto& t : kSlotTables) {
        if (std::find(tables.begin(), tables.end(), t.name) == tables.end()) continue;
        if (std::string_view(t.name) == "KEL_3.DB") {
            const std::string filter = KelSlotFilter(cabinet, slot);
            db::Table& kel = change.Hold(kWorkAlias, t.name);
            const db::CompiledFilter compiled = db::CompileFilter(filter, kel.Def());
            db::Query q(kWorkAlias, "SELECT \"DOV_SEQ_NO\" FROM \"KEL_3.DB\" WHERE " + compiled.sql,
                        change.GetSession());
            BindFilter(q, compiled);
            q.Open();
            // The module numbers are read before their rows go, since KEL_3.DB is what links the
            // slot to the detail rows. With modules 12 and 15 in the slot, the details of 12 go
            // first, then those of 15, then both KEL_3.DB rows.
            std::vector<std::int64_t> modules;
            for (q.First(); !q.Eof(); q.Next()) modules.push_back(q.Fields(0).AsInteger());
            q.Close();
            for (auto seq : modules) DeleteKelModuleDetailsIn(change, static_cast<int>(seq));
            change.DeleteWhere(kWorkAlias, t.name, filter);
            continue;
        }
        const bool modules = std::string_view(t.name) == "MODULE.DB";
        // These two tables belong to the loop devices' removal. Each pass switches on just one of
        // `sensors` and `modules`, so a table is handled at its own place in the order.
        if (modules || std::string_view(t.name) == "SENSOR.DB") {
            DeleteLoopPointRows(
                change, {.cabinet = cabinet,
                         .slot = slot,
                         .wholeSlot = true,
                         .functionFlag = (t.byFlag && !allFlags) ? std::optional<std::string>(functionFlag)
                                                                 : std::nullopt,
                         .sensors = !modules,
                         .modules = modules});
            continue;
        }
        const std::string filter =
            (t.byFlag && !allFlags) ? bySlot + FunctionFlagCondition(functionFlag) : bySlot;
        change.DeleteWhere(kWorkAlias, t.name, filter);
    }
    // Runs after the slot's GUARDDEV.DB rows are gone and covers the whole table, because a route
    // can hold stations from other slots.
    RenumberGuardStationsIn(change);
    change.Commit();
}

void RenumberGuardStations() {
    RowChange change(kWorkAlias, {"GUARDDEV.DB"});
    RenumberGuardStationsIn(change);
    change.Commit();
}

// Moves the stations behind a removed one down by one: after station 3 is deleted, 4 and 5 become
// 3 and 4. Delete the row first. The SQL and parameters of the caller's query are replaced, and
// the update runs in that query's session.
void ShiftGuardStations(db::Query& query, int groupAddress, int routeId, int stationNumber) {
    query.SetSQL(
        "UPDATE \"GUARDDEV.DB\" SET \"Station Number\" = \"Station Number\" - 1 "
        "WHERE \"Group Address\" = ?1 AND \"Route ID\" = ?2 AND \"Station Number\" > ?3");
    query.ClearParams();
    db::BindValues(query, {groupAddress, routeId, stationNumber});
    query.ExecSQL();
}

// Answers from the type's first row in order of "CCU Index". An unknown type or a missing column
// gives false, which UpdateDeviceGroupMemberships treats as not allowed.
bool IsDevTypeFlagSet(std::string_view fieldName, int tavIndex) {
    db::Query q(kGlobalAlias,
                "SELECT * FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 ORDER BY \"CCU Index\"");
    q.SetParam(1, tavIndex);
    q.Open();
    if (q.IsEmpty()) return false;
    db::Field* f = q.FindField(fieldName);
    return f != nullptr && f->AsBoolean();
}

// Fits the group memberships of one device to its new type. Kinds of group the type may not join
// lose their rows; the others keep them, some with a new "Queue Type". A type absent from
// DEV_TYPE.DB therefore loses the memberships of every kind handled here.
void UpdateDeviceGroupMemberships(int cabinet, int slot, int address, std::string_view functionFlag,
                                  int newTavIndex) {
    db::Session& session = db::Session::Default();
    RowChange change(kWorkAlias, {"CHECKDEV.DB", "GUARDDEV.DB", "MATRXDEV.DB", "LOGICDEV.DB"}, false);
    // The upper bound -1 makes the filter match the single address.
    const std::string byDevice =
        DeviceAddressFilter(cabinet, slot, address, -1) + FunctionFlagCondition(functionFlag);
    auto allowed = [&](const char* column) { return IsDevTypeFlagSet(column, newTavIndex); };

    // Sets "Queue Type" of the filtered rows (NULL empties it).
    auto setQueueType = [&](const char* table, const std::string& filter, const db::Value& value) {
        db::Table& t = change.Hold(kWorkAlias, table);
        const db::CompiledFilter compiled = db::CompileFilter(filter, t.Def());
        db::Query q(kWorkAlias, "UPDATE " + FileRef(table) + " SET \"Queue Type\" = ?1 WHERE " + compiled.sql,
                    session);
        q.SetParam(1, value);
        BindFilter(q, compiled, 2);
        q.ExecSQL();
    };

    // 1: check-in groups.
    if (!allowed("Use In CHECK IN")) change.DeleteWhere(kWorkAlias, "CHECKDEV.DB", byDevice);

    // 2: guard patrols: every removed station closes its gap.
    if (!allowed("Use In GUARD")) {
        db::Table& guard = change.Hold(kWorkAlias, "GUARDDEV.DB");
        const db::CompiledFilter compiled = db::CompileFilter(byDevice, guard.Def());
        db::Query rows(
            kWorkAlias,
            "SELECT \"Group Address\", \"Route ID\", \"Station Number\" FROM \"GUARDDEV.DB\" WHERE " +
                compiled.sql,
            session);
        BindFilter(rows, compiled);
        rows.Open();
        // Group, route and station are noted before the delete, because afterwards nothing tells
        // where the removed stations stood.
        std::vector<std::tuple<db::Value, db::Value, db::Value>> stations;
        for (rows.First(); !rows.Eof(); rows.Next())
            stations.emplace_back(rows.Fields(0).AsValue(), rows.Fields(1).AsValue(),
                                  rows.Fields(2).AsValue());
        rows.Close();
        change.DeleteWhere(kWorkAlias, "GUARDDEV.DB", byDevice);
        db::Query shift(kWorkAlias, "", session);
        for (const auto& [group, route, station] : stations) {
            // An unplaced member leaves no gap behind.
            if (station.IsNull() || station.AsInteger() <= 0) continue;
            ShiftGuardStations(shift, static_cast<int>(group.AsInteger()),
                               static_cast<int>(route.AsInteger()), static_cast<int>(station.AsInteger()));
        }
    }

    // 3: matrix groups.
    if (allowed("Use In NON ALARM Logics"))
        setQueueType("MATRXDEV.DB", byDevice, db::Value());
    else
        change.DeleteWhere(kWorkAlias, "MATRXDEV.DB", byDevice);

    // 4 to 8: the logic group kinds.
    struct LogicPass {
        int groupDov;
        const char* column;
        bool emptyQueue;  // a member that stays loses its queue mask
    };
    const LogicPass passes[] = {{27, "Use In NON ALARM Logics", true},
                                {24, "Use In NON ALARM Logics", true},
                                {26, "Use In SERVICE", false},
                                {25, "Use In ALARM Logics", false},
                                {23, "Use In PARTITION", false}};
    for (const auto& p : passes) {
        // Narrows the device's rows to one kind of logic group, so a kind that is not allowed does
        // not affect the rows of the other passes.
        const std::string filter =
            byDevice + " and " + std::string(FilterField(logicdevfield::kGroupDov)) + " = " + Num(p.groupDov);
        if (!allowed(p.column)) {
            change.DeleteWhere(kWorkAlias, "LOGICDEV.DB", filter);
        } else if (p.emptyQueue) {
            setQueueType("LOGICDEV.DB", filter, db::Value());
        } else if (p.groupDov == 23) {
            // Inputs of access-control devices are always in the partition class Standard.
            const std::uint8_t partitionClass = (okind::IsAccessInput(newTavIndex)) ? 2 : 1;
            // The class is stored as a binary value of one byte, 2 for access inputs and 1 for all
            // other types.
            setQueueType("LOGICDEV.DB", filter, db::Value(db::Bytes{partitionClass}));
        }
    }
    change.Commit();
}

// Deletes the rows whose first column is NULL, one table after another. No RowChange ties the
// deletes together; a caller that needs them as one unit has to run its own transaction.
void DeleteBlankKeyRows(std::string_view databaseName, db::Session& session) {
    for (const char* table : {"ACTMOD.DB", "ACTSENS.DB", "ACTVERS.DB", "LPC.DB", "OBJECT.DB"}) {
        db::Table t(databaseName, table, session);
        // A database may lack some of these tables, and those are passed over.
        if (!t.Exists()) continue;
        t.Open();
        const std::string first = t.Def().fields.at(0).name;
        // The table was opened only to learn the name of its first column, and is closed before
        // the statement runs on it.
        t.Close();
        db::ExecBound(databaseName,
                      "DELETE FROM " + db::QuoteIdent(table) + " WHERE " + db::QuoteIdent(first) + " IS NULL",
                      {}, session);
    }
    // With a removal installed, MODULE.DB and SENSOR.DB are left to it. Without one, the loop
    // below only looks for a blank key and throws if it finds one.
    if (PointRemoval().deleteBlankKeyRows) {
        PointRemoval().deleteBlankKeyRows(databaseName, session);
        return;
    }
    for (const char* table : {"MODULE.DB", "SENSOR.DB"}) {
        db::Table t(databaseName, table, session);
        if (!t.Exists()) continue;
        t.Open();
        const std::string first = t.Def().fields.at(0).name;
        t.Close();
        db::Query q(
            databaseName,
            "SELECT 1 FROM " + db::QuoteIdent(table) + " WHERE " + db::QuoteIdent(first) + " IS NULL LIMIT 1",
            session);
        q.Open();
        if (!q.IsEmpty()) NoPointRemoval(table);
    }
}

void DeleteProjectPreventRows(std::string_view projectName, std::string_view version, bool pack) {
    {
        RowChange change(kGlobalAlias, {"PREVENT.DB"});
        change.DeleteWhere(kGlobalAlias, "PREVENT.DB", PreventRowsFilter(projectName, version));
        change.Commit();
    }
    // Packing waits until the block has ended, when the change is committed and has let go of the
    // table.
    if (pack) db::PackTable(db::Session::Default().ResolveTablePath(kGlobalAlias, "PREVENT.DB"));
}

// Deletes the rows of PREVENT.DB whose project and version are not listed in PROJECT.DB. The pair
// counts as a whole: if only version 2 of a project is listed, its rows for version 1 go.
void PurgeOrphanPreventRows() {
    std::set<std::pair<std::string, std::string>> listed;
    {
        db::Query projects(kGlobalAlias, "SELECT \"Project Name\", \"Version Number\" FROM \"PROJECT.DB\"");
        projects.Open();
        for (projects.First(); !projects.Eof(); projects.Next())
            listed.emplace(projects.Fields(0).AsString(), projects.Fields(1).AsString());
    }
    // The orphans are gathered first and both queries end with their blocks, before the change
    // takes hold of PREVENT.DB.
    std::vector<std::pair<std::string, std::string>> orphans;
    {
        db::Query pairs(kGlobalAlias, "SELECT DISTINCT \"Project Name\", \"Version\" FROM \"PREVENT.DB\"");
        pairs.Open();
        for (pairs.First(); !pairs.Eof(); pairs.Next()) {
            std::pair<std::string, std::string> p{pairs.Fields(0).AsString(), pairs.Fields(1).AsString()};
            // Names are compared exactly, so a difference in upper and lower case makes a pair an
            // orphan.
            if (!listed.count(p)) orphans.push_back(std::move(p));
        }
    }
    RowChange change(kGlobalAlias, {"PREVENT.DB"});
    for (const auto& [name, version] : orphans)
        change.DeleteWhere(kGlobalAlias, "PREVENT.DB", PreventRowsFilter(name, version));
    change.DeleteWhere(kGlobalAlias, "PREVENT.DB", PreventRowsFilter("", ""));
    change.Commit();
}

}  // namespace qor::core
