// The object and group tables.
#include "objects/ObjectTables.h"

#include <stdexcept>

#include "core/CommonRoutines.h"
#include "core/FieldText.h"
#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "core/Subsystems.h"
#include "core/market/MarketDefinition.h"
#include "platform/helper/AsciiText.h"

namespace qor::objects {

namespace okind = core::objectkind;
namespace objectfield = core::objectfield;

using db::Logical;
using db::Long;
using db::MakeTable;
using db::Memo;
using db::Short;

// The table drives the rest of the code here: group creation takes its address limit, kind table
// and label prefix from an entry, and member listing takes its member table. Five kinds share
// LOGICDEV.DB, so their member rows need the kind code as well as the group address to be told
// apart. The list is a function-local static, built on the first call and then unchanged, so
// pointers and references into it stay valid while the program runs.
const std::vector<GroupKind>& GroupKinds() {
    static const std::vector<GroupKind> kinds = {
        {kPartitionCode, "PARTITION", kPartitionTav, "Partition.DB", "LOGICDEV.DB", "Partition_", "Partition",
         "PARTITION", 255, 65535, 255},
        {kTextCode, "TEXT", kTextTav, "TEXT.DB", "LOGICDEV.DB", "TEXT_Group", "Instruction Text Group",
         "TEXT", 999, 65535, 4},
        {kZoneCode, "ZONE", kZoneTav, "ZONE.DB", "LOGICDEV.DB", "ZONE_Group", "Zone Group", "ZONE", 999,
         65535, 1},
        {kServiceCode, "SERVICEGROUP", kServiceTav, "SERVICE.DB", "LOGICDEV.DB", "SERVICE_Group",
         "Service Group", "SERVICE", 255, 65535, 1},
        {kAndCode, "AND", kAndTav, "AND.DB", "LOGICDEV.DB", "AND_Group", "And Group", "AND", 999, 65535, 100},
        {kMatrixCode, "MATRIX", kMatrixTav, "MATRX.DB", "MATRXDEV.DB", "MATRIX_Group", "Matrix Group",
         "MATRIX", 255, 65535, 100},
        {kCheckInCode, "CHECKIN", kCheckInTav, "CHECKIN.DB", "CHECKDEV.DB", "CHECK_IN_Group",
         "Check In Group", "CHECK IN", 255, 255, 1},
        {kGuardPatrolCode, "GUARDPATROL", kGuardPatrolTav, "GUARD.DB", "GUARDDEV.DB", "GUARD_PATROL_Group",
         "Guard Patrol Group", "GUARD PATROL", 255, 63, 1},
    };
    return kinds;
}

// Searches the list in order and returns a pointer into the static table, which the caller must
// not delete. An unknown code gives null, so callers have to test the result before using it.
const GroupKind* FindGroupKind(int code) {
    for (const GroupKind& k : GroupKinds())
        if (k.code == code) return &k;
    return nullptr;
}

// Partitions are the one kind where the object's type matters: a card reader or an access input
// may be in one partition, whatever the limit in the kind's entry says. Other combinations use
// that entry's limit.
int MaxGroupsPerObject(const GroupKind& kind, int tavIndex) {
    if (kind.code == kPartitionCode && (tavIndex == kCardReaderTav || (okind::IsAccessInput(tavIndex))))
        return 1;
    return kind.maxGroupsPerObject;
}

// Entries count from 1, not 0. An entry outside 1 to 4 yields an empty mask instead of an error.
std::uint8_t QueueMaskOfEntry(int entry) {
    switch (entry) {
        case 1:
            return kQueue1;
        case 2:
            return kQueue2;
        case 3:
            return kQueue3;
        case 4:
            return kQueue4;
        default:
            return 0;
    }
}

// A zero mask from the market definition is read as "nothing set for this type" and replaced by
// the market's default, so a type cannot be given an empty mask on purpose.
std::uint8_t DefaultMemberQueueMask(int tavIndex, core::TMarketPlaceDefinition& market) {
    const std::uint8_t mask = market.GetTypeBinMask(tavIndex);
    return mask != 0 ? mask : market.DefaultBinMask();
}

int NewPartitionClass(int tavIndex) {
    return okind::IsAccessInput(tavIndex) ? kClassStandard : kClassWarning;
}

// The number is appended without padding or a separator, so any underscore has to be part of the
// prefix: prefix "X_" with address 7 gives "X_7".
std::string NewGroupLabel(const GroupKind& kind, int groupAddress) {
    return std::string(kind.labelPrefix) + std::to_string(groupAddress);
}

// Each of these tables is keyed on the group address, the same number CreateGroup writes to the
// group's object row. AND.DB and MATRX.DB are not defined in this list.
std::vector<db::TableDef> KindTableDefs() {
    const auto key = std::vector<std::string>{"Group Address"};
    return {
        MakeTable("CHECKIN.DB", {Short("Group Address"), Short("Duration"), Memo("Description", 240)}, key),
        MakeTable("GUARD.DB",
                  {Short("Group Address"), Short("Number of Stations"), Short("Number of Routes"),
                   Memo("Description", 240)},
                  key),
        MakeTable("TEXT.DB", {Short("Group Address"), Memo("Description", 240)}, key),
        MakeTable("Partition.DB",
                  {Short("Group Address"), Short("Entry Delay Timer"), Short("Exit Delay Timer"),
                   Short("Max Bypassed"), Memo("Description", 240)},
                  key),
        MakeTable("SERVICE.DB", {Short("Group Address"), Memo("Description", 240)}, key),
        MakeTable("ZONE.DB", {Short("Group Address"), Logical("Trouble Enabled"), Memo("Description", 240)},
                  key),
    };
}

void RegisterObjectTables(db::TableRegistry& registry) {
    // The returned vector lives until the loop ends, so its definitions can be moved into the
    // registry instead of copied.
    for (auto& def : KindTableDefs()) registry.Add(db::TableHome::Skeleton, std::move(def));
    // The time controls: the minute, hour, date, month and weekday bit sets of each, how long it stays
    // active (seconds) and its holiday rule (weekday bits 7 and 8).
    registry.Add(
        db::TableHome::Skeleton,
        MakeTable("TIMECONT.DB",
                  {Short("Group Address"), Short("Minute"), db::Long("Hour"), db::Long("Day"), Short("Month"),
                   Short("Day of Week"), db::Long("Duration"), Memo("Description", 240)},
                  {"Group Address"}));
    // The library's pre-fabricated texts, kept in the order the user gives them: labels, and two-line
    // messages (Type 1) and abbreviations (Type 2) as their bytes.
    registry.Add(db::TableHome::Global, MakeTable("LABEL.DB", {db::Alpha("Label", 30)}));
    registry.Add(db::TableHome::Global,
                 MakeTable("PREFAB.DB", {db::MakeField("Line 1", db::FieldType::Blob),
                                         db::MakeField("Line 2", db::FieldType::Blob), Short("Type")}));
}

namespace {

// A field the table lacks is skipped silently, so a new group can still be created in a table
// without that column. A misspelt field name would go unnoticed for the same reason.
void SetIfPresent(db::Table& t, std::string_view field, const db::Value& value) {
    if (db::Field* f = t.FindField(field)) f->SetValue(value);
}

// The values of a new group's kind table row.
void SetNewGroupValues(db::Table& t, int code, bool troubleEnabled) {
    // Text and service groups fall through to the default and get no values beyond their address.
    // The trouble flag is used for zones alone.
    switch (code) {
        case kAndCode:
            SetIfPresent(t, "Activation Number", 1);
            SetIfPresent(t, "Activation Event", 0);
            break;
        case kCheckInCode:
            SetIfPresent(t, "Duration", 60);
            break;
        case kGuardPatrolCode:
            SetIfPresent(t, "Number of Stations", 0);
            SetIfPresent(t, "Number of Routes", 1);
            break;
        case kMatrixCode:
            SetIfPresent(t, "Activation Number", 3);
            SetIfPresent(t, "Radius", 1);
            SetIfPresent(t, "Activation Event", 0);
            break;
        case kPartitionCode:
            SetIfPresent(t, "Entry Delay Timer", 45);
            SetIfPresent(t, "Exit Delay Timer", 60);
            SetIfPresent(t, "Max Bypassed", 1);
            break;
        case kZoneCode:
            SetIfPresent(t, "Trouble Enabled", troubleEnabled);
            break;
        default:
            break;
    }
}

}  // namespace

// Adds a group as two rows, one in OBJECT.DB and one in the kind's own table, linked by the
// address. For a zone at address 5, the object row carries address 5 and the zone code, and the
// ZONE.DB row carries address 5 and the trouble flag.
void CreateGroup(const GroupKind& kind, int groupAddress, int tavIndex, int ccuIndex, bool troubleEnabled,
                 std::string_view database, db::Session& session) {
    // The range is checked before a table is opened or a transaction begun, so a bad address
    // leaves both tables untouched.
    if (groupAddress < 1 || groupAddress > kind.maxAddress)
        throw std::out_of_range("group address " + std::to_string(groupAddress) + " outside 1 to " +
                                std::to_string(kind.maxAddress));
    db::Table objects(database, "OBJECT.DB", session);
    db::Table groups(database, kind.kindTable, session);
    // Both files belong to one transaction, and the commit comes after both posts, so the object
    // row and the kind row are committed together.
    db::Transaction tx(session, {objects.FilePath(), groups.FilePath()});
    // The guard must be in place before the object row is posted, or the label would be stored
    // without being sanitized.
    GuardObjectLabels(objects);
    objects.Open();
    AppendGroupObject(objects, groupAddress, kind.code, tavIndex, ccuIndex,
                      NewGroupLabel(kind, groupAddress));
    objects.Post();
    groups.Open();
    groups.Append();
    groups.FieldByName("Group Address").SetAsInteger(groupAddress);
    SetNewGroupValues(groups, kind.code, troubleEnabled);
    groups.Post();
    objects.Close();
    groups.Close();
    tx.Commit();
}

// The group's kind code travels in the dovAddress field, set separately because the constructor
// call does not take it. CreateGroup calls Post itself after this returns.
void AppendGroupObject(db::Table& objects, int address, int dovAddress, int tavIndex, int ccuIndex,
                       std::string_view label) {
    core::NewObjectRow row(0, 0, address, ccuIndex, tavIndex, std::string(label), "G");
    row.dovAddress = dovAddress;
    core::AppendObjectRow(objects, row);
}

// Chains onto an existing BeforePost handler instead of replacing it. The label is sanitized
// first, so the earlier handler sees the text that will be stored. A missing or null label is left
// alone. Calling this twice on one table nests the handlers, and the label is then sanitized
// twice.
void GuardObjectLabels(db::Table& objects) {
    auto previous = std::move(objects.BeforePost);
    objects.BeforePost = [previous = std::move(previous)](db::Table& t) {
        if (db::Field* label = t.FindField(objectfield::kLabelText); label && !label->IsNull())
            core::SanitizeStringField(*label);
        if (previous) previous(t);
    };
}

std::string GuardedObjectLabel(std::string_view label) {
    std::string safe = core::MakeSafeName(std::string(label));
    // A difference in letter case alone does not count as a change: if the safe form of "Pump_a"
    // were "PUMP_A", "Pump_a" would be returned. Any other difference returns the safe form.
    return helper::EqualsNoCase(safe, label) ? std::string(label) : safe;
}

TTempGroupTable::~TTempGroupTable() { Close(); }

// Points this table at the members of one group and leaves it on the first row. An unknown kind
// throws before the close, so a listing that is already open survives. The close then lets the
// same object be reused, with database, table and filter set before it opens again.
void TTempGroupTable::OpenMembers(int kindCode, int groupAddress, std::string_view database) {
    const GroupKind* kind = FindGroupKind(kindCode);
    if (!kind) throw std::invalid_argument("no group kind " + std::to_string(kindCode));
    Close();
    SetDatabaseName(database);
    SetTableName(kind->memberTable);
    // Numbers only: the filter text holds nothing typed by a user.
    std::string filter = "[Group Address] = " + std::to_string(groupAddress);
    // Guard patrol members are narrowed to route 1, so members on other routes do not appear in
    // the listing.
    if (kindCode == kGuardPatrolCode) filter += " and [Route ID] = 1";
    // Kinds sharing LOGICDEV.DB can use the same group address, so the kind code joins the filter.
    // The test is a range of codes: a new kind stored in that table needs a code inside it.
    if (kindCode >= kPartitionCode && kindCode <= kAndCode)
        filter += " and " + std::string(core::FilterField(core::logicdevfield::kGroupDov)) + " = " +
                  std::to_string(kindCode);
    SetFilter(filter);
    SetFiltered(true);
    Open();
    First();
}

// Cabinet and slot lead to a module's sequence number, which with the device index finds the row
// to change. When a row is not found at any step, the function returns silently with nothing
// written.
void SetKelPartition(int cabinet, int slot, int deviceAddress, int tavIndex, int partition,
                     std::string_view database, db::Session& session) {
    if (tavIndex == kKeypadTav) return;  // a keypad display never gets a partition
    db::Table modules(database, "KEL_3.DB", session);
    modules.SetReadOnly(true);
    modules.Open();
    if (!modules.FindKey({db::Value(cabinet), db::Value(slot)})) return;
    const std::int64_t seq = modules.FieldByName("DOV_SEQ_NO").AsInteger();
    modules.Close();
    // The hundreds are the device index and the remainder tells a device from a loop: 300 is
    // device 3 itself, updated in KEL_DEVICE.DB, while 302 is a loop of device 3, updated in
    // KEL_VYRO_LOOP_DTL.DB.
    const int deviceIndex = deviceAddress / 100;
    if (deviceAddress % 100 == 0) {
        db::Table devices(database, "KEL_DEVICE.DB", session);
        devices.Open();
        if (!devices.FindKey({db::Value(seq), db::Value(deviceIndex)})) return;
        devices.Edit();
        devices.FieldByName("DEV_PARTITION_INDEX_NO").SetAsInteger(partition);
        devices.Post();
        return;
    }
    db::Table loops(database, "KEL_VYRO_LOOP_DTL.DB", session);
    loops.Open();
    if (!loops.FindKey({db::Value(seq), db::Value(deviceIndex)})) return;
    const std::string loop = deviceAddress % 2 == 0 ? "LOOP_1_" : "LOOP_2_";
    loops.Edit();
    loops.FieldByName(loop + "PARTITION_INDEX_NO").SetAsInteger(partition);
    // Partition 0 also clears the loop's restore count and delay type, so no settings from the
    // former partition remain. A nonzero partition leaves both as they were.
    if (partition == 0) {
        loops.FieldByName(loop + "RESTORE_COUNT").SetAsInteger(0);
        loops.FieldByName(loop + "DELAYS_TYPE").SetAsInteger(0);
    }
    loops.Post();
}

}  // namespace qor::objects
