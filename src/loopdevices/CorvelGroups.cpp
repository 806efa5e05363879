/*
 * Keeps the Corvel groups of one loop in step across three tables: the group row, its point in
 * OBJECT.DB, and the group number in the detectors' SENSOR.DB rows. A TCorvelGroups object holds
 * just cabinet, slot and loop, so reads go back to the tables and nothing is cached. Two numbers
 * identify a group: the index places it in the loop and yields its point address, while the unique
 * index is what detectors store. EditGroup and DeleteGroup therefore take an index, but Assign,
 * MoveAll and GroupDevices a unique index. Creating, editing and deleting check first, then open a
 * change, write and commit.
 */
#include "loopdevices/CorvelGroups.h"

#include <cstdio>

#include "core/CorvelLoopGroups.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectPasswordEntry.h"
#include "core/RowMaintenance.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/LoopDevicesInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::loopdevices {

namespace sfield = loopdevices::sensorfield;
namespace ofield = core::objectfield;

namespace {

// Group rows, their points and the detectors' group numbers: a method that writes to a further
// table must add it here, since GroupChange declares this same list for every change.
const std::vector<std::string> kGroupTables = {"CorvelGroups.DB", "OBJECT.DB", "SENSOR.DB"};

core::RowChange GroupChange() { return core::RowChange(kWorkDatabase, kGroupTables, false); }

using detail::WorkQuery;

// Inserts the group's point, or takes over an 'L' row that already sits at the address. Counting
// first keeps a second point from being added for the same cabinet, slot and address.
void WritePoint(int cabinet, int slot, int address, int outputType, std::optional<int> ccu,
                const std::string& label) {
    auto find = WorkQuery("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                          " = ?1 AND " + ofield::kSlotPosition + " = ?2 AND " + ofield::kDeviceAddress +
                          " = ?3 AND " + ofield::kFunctionFlag + " = 'L'");
    db::BindValues(find, {cabinet, slot, address});
    find.Open();
    if (find.Fields(0).AsInteger() == 0) {
        core::NewObjectRow object(cabinet, slot, address, ccu.value_or(0), outputType,
                                  core::FitProjectText(label, 40));
        // With no index known for the output type, the 0 passed above is a mere filler; this flag
        // tells it apart from output type 0, whose index really is 0.
        object.ccuIndexUnknown = !ccu;
        core::InsertObjectRow(kWorkDatabase, object);
        return;
    }
    // A row left at this address may carry settings of an earlier use, so routing, selection and
    // the text-edited mark are reset along with the label and output type.
    core::ChangeObjects(kWorkDatabase,
                        {.cabinet = cabinet, .slot = slot, .address = address, .functionFlag = "L"},
                        {.ccuIndex = ccu ? std::optional<db::Value>(*ccu) : std::nullopt,
                         .tavIndex = outputType,
                         .label = core::FitProjectText(label, 40),
                         .labelEdit = true,
                         .textEdited = 0,
                         .routingIndex = 0,
                         .altRoutingIndex = 0,
                         .annunciationRouteId = 0,
                         .altAnnunciationRouteId = 0,
                         .selected = false});
}

// The object table belongs to core: the group object goes through its deletion, inside the group change.
void DeletePoint(core::RowChange& change, int cabinet, int slot, int address) {
    core::RemoveObjects(
        kWorkDatabase,
        {.cabinet = cabinet, .slot = slot, .address = address, .functionFlag = std::string("L")},
        change.GetSession());
}

}  // namespace

int CorvelGroupAddress(int loop, int index) { return core::CorvelGroupObjectAddress(loop, index); }

// Indexes 0, 1 and 28 to 30 are reserved, which leaves 2 to 27 for added groups. FreeGroupIndex
// has the same bounds written out, so the two must change together.
bool IsDefaultCorvelGroup(int index) { return index == 0 || index == 1 || (index >= 28 && index <= 30); }

// An empty result means the type has no known index, which differs from a result of 0. Type 44
// gives 67 and type 0 gives 0, but type 45 gives none, so callers must test the optional and not
// its number.
std::optional<int> GroupOutputCCUIndex(int outputType) {
    switch (outputType) {
        case 0:
            return 0;
        case 44:
            return 67;
        case 135:
            return 64;
        case 136:
            return 65;
        case 151:
            return 68;
        case 152:
            return 70;
        case 153:
            return 71;
        case 154:
            return 69;
        default:
            return std::nullopt;
    }
}

std::string CorvelGroupNameFilter(const std::string& typed) {
    return core::ProjectPWFilterText(typed, false);
}

// Core does the work; this wrapper and the next one supply the work database and open no group
// change of their own.
void CreateDefaultCorvelGroups(int cabinet, int slot, int loopMode) {
    core::CreateDefaultCorvelGroups(cabinet, slot, loopMode, kWorkDatabase);
}

void DeleteCorvelGroupObjects(int cabinet, int slot, int loop) {
    core::DeleteCorvelGroupObjects(cabinet, slot, loop, kWorkDatabase);
}

TCorvelGroups::TCorvelGroups(int cabinet, int slot, int loop) : cabinet_(cabinet), slot_(slot), loop_(loop) {}

std::vector<CorvelGroup> TCorvelGroups::Groups() const {
    auto q = WorkQuery(
        "SELECT \"Group_Index_no\", \"Group_name\", \"Output_Type\", \"UniqueIndex\", \"Stand_alone\" "
        "FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Loop\" = ?3 "
        "ORDER BY \"Group_Index_no\"");
    db::BindValues(q, {cabinet_, slot_, loop_});
    q.Open();
    std::vector<CorvelGroup> result;
    for (q.First(); !q.Eof(); q.Next())
        result.push_back(CorvelGroup{static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(),
                                     static_cast<int>(q.Fields(2).AsInteger()),
                                     static_cast<int>(q.Fields(3).AsInteger()), q.Fields(4).AsBoolean()});
    return result;
}

std::optional<CorvelGroup> TCorvelGroups::Find(int index) const {
    for (auto& g : Groups())
        if (g.index == index) return g;
    return std::nullopt;
}

// Gaps are filled before higher numbers are used: with 0, 1, 2, 3, 5 and 28 to 30 taken, the
// answer is 4.
int TCorvelGroups::FreeGroupIndex() const {
    bool used[31] = {};
    // The range test guards the array, as a stored index outside 0 to 30 would otherwise write
    // past its 31 entries.
    for (const auto& g : Groups())
        if (g.index >= 0 && g.index <= 30) used[g.index] = true;
    for (int i = 2; i <= 27; ++i)
        if (!used[i]) return i;
    return -1;
}

// Searches the whole table without cabinet, slot or loop, so a group on another card also counts
// as a match. Both sides are upper-cased: "Hall" finds "HALL".
std::vector<std::string> TCorvelGroups::RowsNamed(const std::string& name) const {
    auto q = WorkQuery("SELECT Group_name FROM \"CorvelGroups.DB\" WHERE (UPPER(Group_name) = :Grp_NAME)");
    q.SetParam("Grp_NAME", helper::UpperAscii(name));
    q.Open();
    std::vector<std::string> names;
    for (q.First(); !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
    return names;
}

CorvelGroup TCorvelGroups::CreateGroup(const std::string& typed, int outputType, bool standalone) {
    // Filtering and fitting come before the checks, so the empty test and the name search see the
    // very text that will be stored.
    const std::string name = core::FitProjectText(CorvelGroupNameFilter(typed), 40);
    if (name.empty()) throw ECorvelGroupError("A group needs a name.");
    const int index = FreeGroupIndex();
    if (index < 0) throw ECorvelGroupError(kGroupLimitMessage);
    if (!RowsNamed(name).empty()) throw ECorvelGroupError(kGroupNameTakenMessage);
    // Every refusal above is thrown before this point, so a rejected name or a full loop leaves
    // the tables untouched.
    auto change = GroupChange();
    db::Table groups(kWorkDatabase, "CorvelGroups.DB");
    groups.Open();
    groups.Append();
    groups.FieldByName("Cabinet Number").SetAsInteger(cabinet_);
    groups.FieldByName("Slot Position").SetAsInteger(slot_);
    groups.FieldByName("Loop").SetAsInteger(loop_);
    groups.FieldByName("Group_Index_no").SetAsInteger(index);
    groups.FieldByName("Group_name").SetAsString(name);
    groups.FieldByName("Output_Type").SetAsInteger(outputType);
    groups.FieldByName("Stand_alone").SetAsBoolean(standalone);
    groups.Post();
    // The unique index is never set here; it is read back from the posted row, after Post and
    // before Close, because the caller needs it to assign detectors.
    const int unique = static_cast<int>(groups.FieldByName("UniqueIndex").AsInteger());
    groups.Close();
    WritePoint(cabinet_, slot_, CorvelGroupAddress(loop_, index), outputType, GroupOutputCCUIndex(outputType),
               name);
    change.Commit();
    return CorvelGroup{index, name, outputType, unique, standalone};
}

void TCorvelGroups::EditGroup(int index, const std::string& typed, const std::string& shownName,
                              int outputType, bool standalone) {
    const std::string name = core::FitProjectText(CorvelGroupNameFilter(typed), 40);
    if (name.empty()) throw ECorvelGroupError("A group needs a name.");
    const auto rows = RowsNamed(name);
    // A single match is accepted only if the name still equals the one the dialog started with,
    // which lets an edit of just the output or the standalone flag through. Two or more matches
    // are refused even then.
    if (rows.size() > 1 || (rows.size() == 1 && name != shownName))
        throw ECorvelGroupError(kGroupNameTakenMessage);
    if (!Find(index)) throw ECorvelGroupError("The group no longer exists.");
    auto change = GroupChange();
    auto q = WorkQuery(
        "UPDATE \"CorvelGroups.DB\" SET \"Group_name\" = ?5, \"Output_Type\" = ?6, \"Stand_alone\" = ?7 "
        "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Loop\" = ?3 AND \"Group_Index_no\" = "
        "?4");
    // Values bind by number, not by their place in the text: the first four select the row and the
    // last three are the new contents.
    db::BindValues(q, {cabinet_, slot_, loop_, index, name, outputType, standalone});
    q.ExecSQL();
    const auto ccu = GroupOutputCCUIndex(outputType);
    // The point repeats the group's name and output type, so it changes in the same transaction.
    // Unlike WritePoint, this names no routing fields.
    core::ChangeObjects(kWorkDatabase,
                        {.cabinet = cabinet_,
                         .slot = slot_,
                         .address = CorvelGroupAddress(loop_, index),
                         .functionFlag = "L"},
                        {.ccuIndex = ccu ? std::optional<db::Value>(*ccu) : std::nullopt,
                         .tavIndex = outputType,
                         .label = name});
    change.Commit();
}

void TCorvelGroups::DeleteGroup(int index) {
    if (IsDefaultCorvelGroup(index)) throw ECorvelGroupError("A default group cannot be deleted.");
    // Read before the row is deleted, because the unique index needed to find the group's
    // detectors is lost with it. An index that no group has ends the call quietly.
    const auto group = Find(index);
    if (!group) return;
    // Group 0 receives the detectors; if the loop has no such row, their group number becomes 0.
    const auto none = Find(0);
    auto change = GroupChange();
    auto d = WorkQuery(
        "DELETE FROM \"CorvelGroups.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
        "\"Loop\" = ?3 AND \"Group_Index_no\" = ?4");
    db::BindValues(d, {cabinet_, slot_, loop_, index});
    d.ExecSQL();
    DeletePoint(change, cabinet_, slot_, CorvelGroupAddress(loop_, index));
    // MoveAll opens and commits a change of its own while this one is still open, so RowChange has
    // to allow nesting here.
    MoveAll(group->uniqueIndex, none ? none->uniqueIndex : 0);
    change.Commit();
}

// Does not check that the group exists. One query is bound again for each address, and a single
// commit covers them all; an address without a sensor row on this loop updates nothing.
void TCorvelGroups::Assign(const std::vector<int>& addresses, int uniqueIndex) {
    auto change = GroupChange();
    auto q = WorkQuery("UPDATE \"SENSOR.DB\" SET " + sfield::kGroupNumber + " = ?5 WHERE " +
                       sfield::kCabinetNumber + " = ?1 AND " + sfield::kSlotPosition + " = ?2 AND " +
                       sfield::kLoopNumber + " = ?3 AND " + sfield::kDeviceAddress + " = ?4");
    for (int address : addresses) {
        db::BindValues(q, {cabinet_, slot_, loop_, address, uniqueIndex});
        q.ExecSQL();
    }
    change.Commit();
}

// The old group number is part of the row selection, so detectors in other groups of the loop stay
// where they are.
void TCorvelGroups::MoveAll(int fromUniqueIndex, int toUniqueIndex) {
    auto change = GroupChange();
    auto q = WorkQuery("UPDATE \"SENSOR.DB\" SET " + sfield::kGroupNumber + " = ?5 WHERE " +
                       sfield::kCabinetNumber + " = ?1 AND " + sfield::kSlotPosition + " = ?2 AND " +
                       sfield::kLoopNumber + " = ?3 AND " + sfield::kGroupNumber + " = ?4");
    db::BindValues(q, {cabinet_, slot_, loop_, fromUniqueIndex, toUniqueIndex});
    q.ExecSQL();
    change.Commit();
}

std::vector<std::pair<int, std::string>> TCorvelGroups::GroupDevices(int uniqueIndex) const {
    // The left join keeps detectors that have no object row. The 'L' test belongs to the join
    // condition for the same reason: in the WHERE clause it would drop those detectors from the
    // list.
    auto q = WorkQuery("SELECT s." + sfield::kDeviceAddress + ", o." + ofield::kLabelText +
                       " FROM \"SENSOR.DB\" s LEFT JOIN \"OBJECT.DB\" o ON o." + ofield::kCabinetNumber +
                       " = s." + sfield::kCabinetNumber + " AND o." + ofield::kSlotPosition + " = s." +
                       sfield::kSlotPosition + " AND o." + ofield::kDeviceAddress + " = s." +
                       sfield::kDeviceAddress + " AND o." + ofield::kFunctionFlag + " = 'L' WHERE s." +
                       sfield::kCabinetNumber + " = ?1 AND s." + sfield::kSlotPosition + " = ?2 AND s." +
                       sfield::kLoopNumber +
                       " "
                       "= ?3 AND s." +
                       sfield::kGroupNumber + " = ?4 ORDER BY s." + sfield::kDeviceAddress);
    db::BindValues(q, {cabinet_, slot_, loop_, uniqueIndex});
    q.Open();
    std::vector<std::pair<int, std::string>> result;
    for (q.First(); !q.Eof(); q.Next()) {
        const int address = static_cast<int>(q.Fields(0).AsInteger());
        char buf[64];
        // Pads to at least four digits, so address 7 starts its line with "0007 - "; the 64 bytes
        // hold any int. The bare address goes along in the pair, sparing callers from parsing the
        // text.
        std::snprintf(buf, sizeof buf, "%04d - ", address);
        result.emplace_back(address, buf + q.Fields(1).AsString());
    }
    return result;
}

}  // namespace qor::loopdevices
