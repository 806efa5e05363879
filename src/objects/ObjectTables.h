// The object and group tables: the eight group kinds with their kind and member tables, the group
// pseudo objects, queue bits and partition classes, membership limits, the reader of one group's
// members and the access-control partition link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ObjectKinds.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

namespace qor::core {
class TMarketPlaceDefinition;
}  // namespace qor::core

namespace qor::objects {

// Kind codes ("DOV Address" of a group object).
inline constexpr int kLogicalOutputCode = 21;
inline constexpr int kCommandListCode = 22;
inline constexpr int kPartitionCode = 23;
inline constexpr int kTextCode = 24;
inline constexpr int kZoneCode = 25;
inline constexpr int kServiceCode = 26;
inline constexpr int kAndCode = 27;
inline constexpr int kMatrixCode = 28;
inline constexpr int kCheckInCode = 29;
inline constexpr int kTimeControlCode = 30;
inline constexpr int kGuardPatrolCode = 31;

// Tav Indexes treated specially.
inline constexpr int kAndTav = core::objectkind::kAnd, kCheckInTav = core::objectkind::kCheckIn,
                     kGuardPatrolTav = core::objectkind::kGuardPatrol, kMatrixTav = core::objectkind::kMatrix,
                     kServiceTav = core::objectkind::kService, kZoneTav = core::objectkind::kZone,
                     kTimeControlTav = core::objectkind::kTimeControl, kTextTav = core::objectkind::kText,
                     kPartitionTav = core::objectkind::kPartition,
                     kCommandListTav = core::objectkind::kCommandList,
                     kLogicalOutputTav = core::objectkind::kLogicalOutput,
                     kCardReaderTav = core::objectkind::kCardReader,
                     kKeypadTav = core::objectkind::kKeypadDisplay;

struct GroupKind {
    int code;                      // kind code 23 to 31
    std::string_view catalogName;  // "Device Type" of DEV_TYPE.DB
    int tavIndex;
    std::string_view kindTable;
    std::string_view memberTable;
    std::string_view labelPrefix;
    std::string_view name;       // in questions: "Zone Group"
    std::string_view upperName;  // in limit messages: "ZONE"
    int maxAddress;              // group addresses 1 to this
    int maxMembers;              // members of one group
    int maxGroupsPerObject;      // groups of this kind one object may belong to
};

const std::vector<GroupKind>& GroupKinds();
// nullptr for a code that is no group kind.
const GroupKind* FindGroupKind(int code);

// Groups of a kind one object may belong to; partitions allow one for a card-reader controller and
// the access-control inputs, 255 for any other device.
int MaxGroupsPerObject(const GroupKind& kind, int tavIndex);

// Event queue bits of "Queue Type" (AND, instruction text and matrix members).
inline constexpr std::uint8_t kQueue1 = 8, kQueue2 = 4, kQueue3 = 2, kQueue4 = 1, kQueueNotActive = 16;
// The queue bit of a device-type table entry 1 to 4; 0 for any other entry.
std::uint8_t QueueMaskOfEntry(int entry);
// The queue mask a new member gets: its device type's, else the market's default mask.
std::uint8_t DefaultMemberQueueMask(int tavIndex, core::TMarketPlaceDefinition& market);

// Partition classes ("Queue Type" of partition members).
inline constexpr int kClassWarning = 1, kClassStandard = 2, kClassError = 3;
int NewPartitionClass(int tavIndex);

// A new group's label: the kind's prefix and the address without padding.
std::string NewGroupLabel(const GroupKind& kind, int groupAddress);

// The layouts of the kind tables this subsystem owns (AND.DB and MATRX.DB are the core's).
std::vector<db::TableDef> KindTableDefs();
void RegisterObjectTables(db::TableRegistry& registry);

// Every label posted through `objects` (an OBJECT.DB table) first passes the shared safe-name conversion
// (blank to "_", "#" "%" "*" to "@", "<" "{" to "(", ">" "}" to ")"), so no stored label holds a blank or a
// character of the rule language. A BeforePost handler already set still runs, after it.
void GuardObjectLabels(db::Table& objects);
// The label as GuardObjectLabels stores it, for a change made through core's routines.
std::string GuardedObjectLabel(std::string_view label);

// Appends (without posting) a group pseudo object: Cabinet 0, Slot 0, the address, "G", the kind code as
// its DOV Address, the Tav and CCU Index, the label, and every other field as core gives a new object.
void AppendGroupObject(db::Table& objects, int address, int dovAddress, int tavIndex, int ccuIndex,
                       std::string_view label);

// Creates a group: its object (Cabinet 0, Slot 0, the address, "G", the kind code, the catalogue's Tav and
// CCU Index, the new label) and its kind table row with the new group's values, in one transaction.
// `troubleEnabled` is the zone's "Trouble Enabled". Raises the engine's errors (a key violation when the
// address is taken) and leaves nothing behind when it does.
void CreateGroup(const GroupKind& kind, int groupAddress, int tavIndex, int ccuIndex,
                 bool troubleEnabled = false, std::string_view database = "TAV_WORK",
                 db::Session& session = db::Session::Default());

// The member rows of one group of any kind: LOGICDEV.DB for codes 23 to 27 (narrowed to the kind),
// MATRXDEV.DB, CHECKDEV.DB, GUARDDEV.DB (route 1 only, so each member comes once).
class TTempGroupTable : public db::Table {
  public:
    explicit TTempGroupTable(db::Session& session = db::Session::Default()) : db::Table(session) {}
    ~TTempGroupTable() override;
    // Opens the member table on `database` with the group's filter and goes to the first member.
    void OpenMembers(int kindCode, int groupAddress, std::string_view database = "TAV_WORK");
};

// Keeps an access-control module's own tables in step when one of its points joins a partition
// (`partition` its group address) or leaves it (`partition` 0). Nothing for a point of no such module
// or a keypad display.
void SetKelPartition(int cabinet, int slot, int deviceAddress, int tavIndex, int partition,
                     std::string_view database = "TAV_WORK", db::Session& session = db::Session::Default());

}  // namespace qor::objects
