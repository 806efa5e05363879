// TProjectTables: the read-only cursors through which the comparison reads one project directory. The
// cursors are filtered and chained master to detail (db::Table::SetMasterSource), so positioning a
// parent on a row makes each detail show only that row's children: the modules of a cabinet, the objects
// of a module, the rule inputs of an object, the outputs of a rule, the group rows and members of a group
// object. The comparison objects move the cursors and read their current rows; nothing is written.
//
// InitializeTables opens the group families, then the project pseudo points, then the cabinet chain and
// the look-up cursors, in a fixed order; the first cursor that fails is reported, everything opened so far
// is released again and the answer is false. DestroyTables releases in the reverse order, details before
// their masters.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/FieldText.h"
#include "core/ObjectRows.h"

namespace qor::db {
class RecordSource;
class Table;
class Value;
}  // namespace qor::db

namespace qor::compare {

struct TRuleRows;
class TCabinetRows;
class TStoredWalk;

enum class GroupKind {
    And,
    CheckIn,
    Matrix,
    Guard,
    Service,
    InstrText,
    Partition,
    Zone,
    TimeControl,
    CommandList,
    LogicalOutputs
};
inline constexpr int kGroupKinds = 11;

// The cursors of one kind of logic group, named after their roles. Absent (nullptr) for the roles the
// kind does not have.
struct GroupTables {
    std::unique_ptr<db::Table> ObjectTable;        // the kind's group objects (OBJECT.DB by Tav Index)
    std::unique_ptr<db::Table> GroupsTable;        // the group row of the current group object
    std::unique_ptr<db::Table> DeviceTable;        // the group's member rows
    std::unique_ptr<db::Table> DeviceObjectTable;  // the OBJECT.DB row of the current member
    std::unique_ptr<db::Table> GroupRulesInputTable;
    std::unique_ptr<db::Table> GroupRulesDeviceTable;
    std::unique_ptr<db::Table> GroupRulesPatternTable;
    std::unique_ptr<db::Table> GroupRulesObjectTable;
};

class TProjectTables {
  public:
    TProjectTables();
    ~TProjectTables();
    TProjectTables(const TProjectTables&) = delete;
    TProjectTables& operator=(const TProjectTables&) = delete;

    std::filesystem::path DatabaseName;
    std::uint8_t SyncMode = 0;

    bool InitializeTables(const std::filesystem::path& directory);
    bool DestroyTables();

    bool InitializeGroupTables();
    bool DestroyGroupTables();
    bool InitializeGroupTables(GroupKind kind);
    bool DestroyGroupTables(GroupKind kind);
    bool InitializeProjectPseudoPointTables();
    bool DestroyProjectPseudoPointTables();

    GroupTables& Group(GroupKind kind) { return groups_[static_cast<std::size_t>(kind)]; }

    // The project pseudo points (OBJECT.DB rows of cabinet 255) and their rule chain.
    std::unique_ptr<db::Table> moProjectPseudoPointObjectTable;
    std::unique_ptr<db::Table> moProjectPseudoPointRulesInputTable;
    std::unique_ptr<db::Table> moProjectPseudoPointRulesDeviceTable;
    std::unique_ptr<db::Table> moProjectPseudoPointRulesPatternTable;
    std::unique_ptr<db::Table> moProjectPseudoPointRulesObjectTable;

    // The cursors of InitializeTables, in the order they are opened.
    std::unique_ptr<db::Table> moAndLookupTable;                // 1
    std::unique_ptr<db::Table> moMatrixLookupTable;             // 2
    std::unique_ptr<db::Table> moAsmLookupTable;                // 3
    std::unique_ptr<db::Table> moDovLookupTable;                // 4
    std::unique_ptr<db::Table> moCommandListLookupTable;        // 5
    std::unique_ptr<db::Table> moParlonDovSeqLookupTable;       // 6
    std::unique_ptr<db::Table> moParlonReceiverLookupTable;     // 7
    std::unique_ptr<db::Table> moParlonAccountLookupTable;      // 8
    std::unique_ptr<db::Table> moBaseCabinetTable;              // 9
    std::unique_ptr<db::Table> moCabinetDovTable;               // 10
    std::unique_ptr<db::Table> moEcpTable;                      // 11
    std::unique_ptr<db::Table> moDisplayTable;                  // 12
    std::unique_ptr<db::Table> moLpcTable;                      // 13
    std::unique_ptr<db::Table> moObjectTable;                   // 14
    std::unique_ptr<db::Table> moPseudoPointsObjectTable;       // 15
    std::unique_ptr<db::Table> moPseudoPointRulesInputTable;    // 16
    std::unique_ptr<db::Table> moPseudoPointRulesDeviceTable;   // 17
    std::unique_ptr<db::Table> moPseudoPointRulesPatternTable;  // 18
    std::unique_ptr<db::Table> moPseudoPointRulesObjectTable;   // 19
    std::unique_ptr<db::Table> moObjectRulesInputTable;         // 20
    std::unique_ptr<db::Table> moObjectRulesDeviceTable;        // 21
    std::unique_ptr<db::Table> moObjectRulesPatternTable;       // 22
    std::unique_ptr<db::Table> moObjectRulesObjectTable;        // 23
    std::unique_ptr<db::Table> moResponseGuardObjectTable;      // 24
    std::unique_ptr<db::Table> moModuleTable;                   // 25
    std::unique_ptr<db::Table> moSensorTable;                   // 26
    std::unique_ptr<db::Table> moAsmTable;                      // 27
    std::unique_ptr<db::Table> moSoundMsgTable;                 // 28
    std::unique_ptr<db::Table> moSoundMsgObjectTable;           // 29
    std::unique_ptr<db::Table> moFirePhoneTable;                // 30
    std::unique_ptr<db::Table> moHardZoneTable;                 // 31
    std::unique_ptr<db::Table> moCpuCabinetTable;               // 32
    std::unique_ptr<db::Table> moParlonDovSeqTable;             // 33
    std::unique_ptr<db::Table> moParlonOptionsTable;            // 34
    std::unique_ptr<db::Table> moParlonReceiverTable;           // 35
    std::unique_ptr<db::Table> moParlonAccountTable;            // 36
    std::unique_ptr<db::Table> moParlonAccountObjectTable;      // 37
    std::unique_ptr<db::Table> moParlonDefaultMessageTable;     // 38
    std::unique_ptr<db::Table> moKelTable;                      // 39
    std::unique_ptr<db::Table> moKelDeviceTable;                // 40
    std::unique_ptr<db::Table> moVyroDetailTable;               // 41
    std::unique_ptr<db::Table> moVyroLoopDetailTable;           // 42
    std::unique_ptr<db::Table> moVyroCommandListTable;          // 43
    std::unique_ptr<db::Table> moPlxDetailTable;                // 44

    // Whether a rule input of the project may name the object row of this key. An object that no rule
    // names has no responses, so its rule cursors need not be moved onto it; most points are such. The
    // rule inputs of one cabinet are read at its first question and kept until another cabinet is asked
    // for. Answers true whenever it cannot tell (the inputs cannot be read, or one has an empty key field).
    bool MayHaveRuleInputs(std::int32_t cabinet, std::int32_t slot, std::int32_t address,
                           std::string_view functionFlag, std::int32_t dovAddress);

    // The project's rule rows, read at the first call and kept until the tables are initialized or
    // destroyed again; raises db::EDatabaseError when they cannot be read.
    TRuleRows& RuleRows();
    // Starts reading the rule rows on a thread of their own, beside whatever this thread does until
    // RuleRows first needs them (then it waits for them): the two versions of a comparison read theirs
    // at once. Their tables are opened here first, through the session. `then` runs on that thread on the
    // rows read, for what their first user would work out of them anyway; what it raises is dropped, for
    // that user to meet again.
    void ReadRuleRowsAhead(std::function<void(TRuleRows&)> then = {});

    // The rows of the cabinet of this number (as the cabinet cursor shows it), read at once for its
    // expansion (CabinetRows.h): nullptr when they are left to the cursors, also when they cannot be read
    // here (the cursors then meet and report what stops them).
    TCabinetRows* LoadCabinetRows(const db::Value& cabinet);
    // The rows read last, while they are kept; nullptr when there are none.
    TCabinetRows* CabinetRows();
    void ReleaseCabinetRows();

    // While a walk over stored rows stands in for `cursor` (TStoredWalk), the row it shows, which the
    // readers of the cursor's row read instead; nullptr otherwise.
    db::RecordSource* StoredRowOf(const db::Table* cursor);
    // The walk standing in for `cursor`; nullptr when none does.
    TStoredWalk* StoredWalkOf(const db::Table* cursor);
    // The row the loop-device or hard-zone cursor `detail` (moSensorTable, moModuleTable, moHardZoneTable)
    // shows for the object row read: the stored one while a walk stands in for the object cursor, else its
    // own. nullptr when it shows none.
    db::RecordSource* DetailRow(db::Table& detail);

  private:
    friend class TStoredWalk;
    struct CursorSpec;
    bool OpenCursor(std::unique_ptr<db::Table>& cursor, const CursorSpec& spec);
    static void Release(std::unique_ptr<db::Table>& cursor);

    std::array<GroupTables, kGroupKinds> groups_;

    // The rule inputs' object keys of one cabinet (slot, address, upper-case flag, DOV address).
    using RuleInputKey = std::tuple<std::int32_t, std::int32_t, std::string, std::int32_t>;
    struct RuleInputKeyHash {
        std::size_t operator()(const RuleInputKey& k) const noexcept;
    };
    struct CabinetRuleInputs {
        std::int32_t cabinet = 0;
        bool unknown = false;  // every object of the cabinet may have rules
        std::unordered_set<RuleInputKey, RuleInputKeyHash> keys;
    };
    std::optional<CabinetRuleInputs> ruleInputs_;
    std::unique_ptr<db::Table> ruleInputCursor_;  // the cursor the cabinets' rule inputs are read through
    std::unique_ptr<TRuleRows> ruleRows_;
    struct RuleRowsAhead;
    std::unique_ptr<RuleRowsAhead> ruleRowsAhead_;
    void DropRuleRows();
    std::unique_ptr<TCabinetRows> cabinetRows_;
    TStoredWalk* walk_ = nullptr;
};

// A walk over stored object rows in the place of `cursor` (the object cursor under a rail module, or its
// pseudo points): while it lasts, the rows it shows are read as the cursor's current rows, and with them
// their loop-device and hard-zone rows.
class TStoredWalk {
  public:
    // `rows` of `stored` pass `filter`, the filter text of the cursor the walk stands in for.
    TStoredWalk(TProjectTables& tables, TCabinetRows& stored, db::Table* cursor, std::vector<int> rows,
                std::string filter);
    ~TStoredWalk();
    TStoredWalk(const TStoredWalk&) = delete;
    TStoredWalk& operator=(const TStoredWalk&) = delete;

    std::size_t Count() const { return rows_.size(); }
    // Shows the walk's row `i` (none past its end).
    void Show(std::size_t i);
    db::RecordSource& Row();
    db::Table* Cursor() const { return cursor_; }
    const std::string& Filter() const { return filter_; }
    TCabinetRows& Stored() { return stored_; }

  private:
    TProjectTables& tables_;
    TCabinetRows& stored_;
    db::Table* cursor_;
    std::vector<int> rows_;
    std::string filter_;
    TStoredWalk* outer_;
};

// The filter text of the pseudo points of a rail module and of the project.
std::string_view PseudoPointFilter();

// The five fields by which a rule input or output names an OBJECT.DB row.
inline constexpr auto kObjectKeyFieldList = core::FieldList(
    core::objectfield::kCabinetNumber, core::objectfield::kSlotPosition, core::objectfield::kDeviceAddress,
    core::objectfield::kFunctionFlag, core::objectfield::kDovAddress);
inline constexpr const char* kObjectKeyFields = kObjectKeyFieldList.c_str();

// Shows `cursor`'s rows through `filter`: the filter set and turned on, the cursor on its first row.
void SwitchFilter(db::Table& cursor, const std::string& filter);

// The cursor, open; raises db::EDatabaseError naming `table` when it is not.
db::Table& OpenedCursor(const std::unique_ptr<db::Table>& cursor, const char* table);

}  // namespace qor::compare
