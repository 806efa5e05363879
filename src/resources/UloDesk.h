// The allocation window's logic: its start (first run, single-company mode, the automatic assignment)
// and close, the company tree with its node kinds and look-ups, the commands each node offers, the door
// grid's quantities and toggles, assigning and removing tree items, and the dialers' translation spaces.
// The window (resources/forms/MainUloWindow) only shows what these classes decide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "resources/CompanyTreeMarks.h"
#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

inline constexpr std::string_view kAutoDisarmSuffix = " *Auto-Disarm on Log-On*";

// --- start and close ---

// A first run is recognised by the missing allocation folder, before the data module makes it.
bool FirstRunDue(const UloContext& ctx);

// Building 1 of the single company with every partition and door, the company's command lists and the
// dialers' translation spaces: the first run's automatic assignment, written in one transaction.
void AutoAssign(TdmULOTables& tables, std::int64_t company, const std::string& buildingLabel,
                const std::string& buildingDesc, ILoadStatus& status);

// The company of the first ULO_COMPANY.DB row (0 when none).
std::int64_t FirstCompany(TdmULOTables& tables);

// Stores the single-company mode (false as soon as a second company exists) in ULO_INFO.DB and, in that
// mode, marks the company changed. Answers the mode.
bool StoreSingleCompanyMode(TdmULOTables& tables, bool mode);
// SINGLE_COMPANY of ULO_INFO.DB.
bool StoredSingleCompanyMode(TdmULOTables& tables);

// Closing the window: CONTENT_VERSION of ULO_INFO.DB handed to the project's "ULO Content Version".
void HandBackContentVersion(TdmULOTables& tables);

// --- company tree ---

enum class UloNodeKind {
    Company,
    Building,
    DialerBuilding,
    Partition,
    Vyro,
    Keypad,
    DialerItem,
    DoorVyro,
    DoorKeypad
};

// A node's keys; 0 where its level has none.
struct TUloNodeData {
    TUloNodeData(std::int64_t company = 0, std::int64_t building = 0, std::int64_t partition = 0,
                 std::int64_t dovSeqNo = 0, std::int64_t devIndex = 0)
        : CompanyIndex(company),
          BuildingIndex(building),
          PartitionIndex(partition),
          DovSeqNo(dovSeqNo),
          DevIndex(devIndex) {}
    std::int64_t CompanyIndex, BuildingIndex, PartitionIndex, DovSeqNo, DevIndex;
};

struct UloNode {
    UloNodeKind kind = UloNodeKind::Company;
    std::string text;
    TUloNodeData data;
    int parent = -1;
    std::vector<int> children;
    bool alive = true;
    int Level() const;
    int Image() const;
    int SelectedImage() const;
};

UloNodeKind PartitionNodeKind(std::int64_t partition);
bool IsDialerBuildingIndex(std::int64_t building);

// The tree as nodes with look-ups by key; the window mirrors it. Node ids stay valid until removed.
class TUloCompanyTree {
  public:
    // Told of each node added, removed (with its subtree, children first) and renamed.
    std::function<void(int)> OnAdded, OnRemoved, OnRenamed;

    // Reads the four tables; rows without a company are deleted.
    void Load(TdmULOTables& tables, ILoadStatus& status);
    void Clear();

    int Add(int parent, UloNodeKind kind, std::string text, TUloNodeData data);
    void Remove(int id);
    void SetText(int id, std::string text);
    const UloNode& Node(int id) const { return nodes_.at(static_cast<std::size_t>(id)); }
    std::vector<int> Roots() const;
    std::size_t Size() const { return nodes_.size(); }

    std::optional<int> CompanyNode(std::int64_t company) const;
    std::optional<int> BuildingNode(std::int64_t company, std::int64_t building) const;
    std::optional<int> PartitionNode(std::int64_t company, std::int64_t partition) const;
    std::optional<int> DoorNode(std::int64_t company, std::int64_t partition, std::int64_t dovSeqNo,
                                std::int64_t devIndex) const;
    // The node that stands for a door row: the partition-level node of a device's own partition, else the
    // door node.
    std::optional<int> DeviceNode(const DoorKey& door) const;

  private:
    // Level, company, then the building (level 1) or partition (levels 2 and 3), then the device.
    using Key = std::tuple<int, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    Key KeyOf(const UloNode& n) const;
    std::vector<UloNode> nodes_;
    std::map<Key, int> lookup_;
};

// The tree's primary-company marks, for the dialogs that change them.
class TreeMarks final : public ICompanyTreeMarks {
  public:
    explicit TreeMarks(TUloCompanyTree& tree) : tree_(tree) {}
    void SetDoorPrimary(const DoorKey& door, bool primary) override;

  private:
    TUloCompanyTree& tree_;
};

// Which commands a node offers: the names of the window's menu items, tool buttons and pop-up items.
struct CommandStates {
    std::set<std::string> visible;  // among the items the rules show or hide
    std::set<std::string> enabled;  // among the items the rules enable or disable
};
// The items whose visibility, and those whose enabled state, the rules decide.
const std::set<std::string>& ControlledVisibility();
const std::set<std::string>& ControlledEnabling();
CommandStates StatesFor(const TUloCompanyTree& tree, int id, TdmULOTables& tables, bool expanded);
// The Delete key removes ordinary buildings and partitions, readers and keypads; nothing else.
bool DeleteKeyRemoves(const TUloCompanyTree& tree, int id);

// --- door grid ---

// The door grid's filter for a node: the rows of its company, building, partition or door.
struct DoorFilter {
    std::int64_t company = 0;
    std::optional<std::int64_t> building, partition, dovSeqNo, devIndex;
};
DoorFilter FilterFor(const TUloNodeData& data, int level);

struct DoorRow {
    DoorKey key;
    std::string companyLabel, buildingLabel, partitionLabel, deviceLabel, deviceType;
    int devType = 0;
    bool primaryCompany = false, manualUpdate = false, primaryPartition = false, muster = false;
    std::int64_t cardholders = 0, schedules = 0, holidays = 0, accessLevel = 0;
    int privileges = 0;
    bool IsKeypad() const { return devType != kVyro && devType != kVyroXm; }
};
std::vector<DoorRow> ReadDoorRows(TdmULOTables& tables, const DoorFilter& filter);

// The sums of the current device over all companies and the status line that shows them.
struct OverallAllocation {
    std::int64_t cardholders = 0, schedules = 0, holidays = 0, accessLevels = 0;
    int cardholderLimit = kVyroXmCardholders;
    std::string statusLine;
};
OverallAllocation OverallFor(TdmULOTables& tables, const DoorRow& row);
int CardholderMaximum(const DoorRow& row);

// The door grid's cursor rules. Each answers the field the cursor goes to, or an empty text where the
// grid's own move stands: on entering a column (a keypad has no primary company; the labels are not
// edited), on Tab or Enter in a column, on releasing a key in a column.
std::string GridColumnEntered(const DoorRow& row, std::string_view field);
std::string GridColumnAfterTab(const DoorRow& row, std::string_view field);
std::string GridColumnAfterKeyRelease(const DoorRow& row, std::string_view field);
// The hint of the quantity editor of `field` on the row: its maximum, or why the value is not used.
std::string EditorHint(const DoorRow& row, std::string_view field);

// The door grid's rules over ULO_BUILDING_DOOR.DB; questions and messages go through the prompt service
// and primary-company marks to the tree.
class TUloDoorGrid {
  public:
    TUloDoorGrid(TdmULOTables& tables, ICompanyTreeMarks& marks) : tables_(tables), marks_(marks) {}

    // Leaving the cardholder editor with `typed`: refused (false) when the total over companies exceeds
    // the device limit; else written (also 0 over 0, which clears the user set), with the keypad's other
    // rows of the company and the full-capacity primary rule.
    bool LeaveCardholders(const DoorRow& row, std::int64_t typed);
    // Leaving the schedule, holiday or access-level editor: refused (false, nothing written) when the
    // device's total over all companies would pass its limit.
    bool LeaveQuantity(const DoorRow& row, std::string_view field, std::int64_t typed);
    // The pop-up "Primary Company" (`click` false) or a click on the PRIMARY cell.
    void TogglePrimary(const DoorRow& row, bool click);
    void ToggleUserSet(const DoorRow& row);
    // "Toggle all User Sets for this company?" over the rows shown; `updating` is told once the user
    // agreed, before the rows are written (the window shows its status window meanwhile).
    bool ToggleAllUserSets(const std::vector<DoorRow>& shown, const std::function<void()>& updating = {});
    // The main window's status line after the last edit: the device's overall allocation with it.
    std::string statusLine;

  private:
    // The entry rules of a posted door row, with `field` (or none) changed to `typed`: the status line
    // takes the device's totals; false when the total of `field` passes the device's limit.
    bool PostingAccepted(const DoorRow& row, const OverallAllocation& overall, std::int64_t cardholders,
                         std::string_view field, std::int64_t typed);
    TdmULOTables& tables_;
    ICompanyTreeMarks& marks_;
};

// --- assigning and removing ---

struct Assignment {
    std::int64_t company = 0, building = 0;
    bool single = false;
};

// Each command writes its rows in one transaction (a failure leaves none) and then adds the nodes.
class TUloAssignments {
  public:
    TUloAssignments(TdmULOTables& tables, TUloCompanyTree& tree) : tables_(tables), tree_(tree) {}
    // Buildings (key BUILDING_INDEX_NO) for each company; a company that has a building keeps it.
    void AssignBuildings(const std::vector<std::int64_t>& companies, const std::vector<sql::Row>& buildings);
    void AssignPartitions(const Assignment& a, const std::vector<sql::Row>& partitions);
    void AssignVyros(const Assignment& a, const std::vector<sql::Row>& devices);
    // Answers the door rows added without users (the privileges dialog opens for them).
    std::vector<DoorKey> AssignKeypads(const Assignment& a, const std::vector<sql::Row>& devices);
    // Removes the node's rows after the question; false when nothing was removed.
    bool Remove(int id);

  private:
    void MarkChanged(std::int64_t company);
    // The tables a partition, reader or keypad assignment writes and reads.
    std::vector<std::filesystem::path> DeviceAssignmentFiles() const;
    TdmULOTables& tables_;
    TUloCompanyTree& tree_;
};

// The first quantities of a new door row.
struct FirstQuantities {
    std::int64_t cardholders = 0, schedules = 0, holidays = 0, accessLevel = 0;
    bool primary = false, manual = false;
    int privileges = 0;
};
FirstQuantities FirstQuantitiesFor(int devType, bool single);

// --- dialer translation spaces ---

inline constexpr const char* kLeadingZerosMessage = "Leading zeros not allowed.";
inline constexpr const char* kTranslationExceeded = "Total Translation Space exceeds 5600 Parlon limit.";

class TUloTranslationEditor {
  public:
    explicit TUloTranslationEditor(TdmULOTables& tables) : tables_(tables) {}
    void Load(std::int64_t company, std::int64_t building);
    std::int64_t Initial() const { return initial_; }
    std::int64_t Total() const { return total_; }
    // The company's translation space as stored now.
    std::int64_t Stored() const { return shown_; }
    // OK with the edit's text; false (after the message) when the limit is passed, nothing written.
    bool Ok(const std::string& text);
    // "Total Translation Space Allocated: " with the total of what is stored.
    std::string StatusLine() const;
    // Leaving the edit: "0" when the text has a leading zero (after the message).
    static std::string CheckLeadingZero(const std::string& text);

  private:
    TdmULOTables& tables_;
    std::int64_t company_ = 0, building_ = 0, initial_ = 0, total_ = 0, shown_ = 0;
};

}  // namespace qor::resources
