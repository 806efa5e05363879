// The rule rows of one project directory, read once for the whole comparison: the rule inputs, their device
// and pattern outputs and the objects the device outputs name. Walking the chained rule cursors instead
// costs one read per object and per response, which on a project of 10^5 points is most of the comparison.
//
// Each table keeps only the columns the responses read, grouped by the key the cursor's master binds,
// each group in the order the chained cursor shows it (the row's place in the file, its key fields being
// equal). A group is found by the master's values as the cursor would match them: NULL matches NULL, text
// compares byte for byte unless the cursor's index ignores case.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/Table.h"

namespace qor::compare {

// Rows read from one table, one of them shown as the current record (or none: every field reads NULL).
class TCachedRows final : public db::RecordSource {
  public:
    const std::string& Name() const override { return name_; }

    // Reads `table` (open, in the order of `keyFields`) keeping `fields`; a row whose key `keep` refuses
    // is left out.
    void Load(db::Table& table, const std::vector<std::string>& fields,
              const std::vector<std::string>& keyFields, bool noCase,
              const std::unordered_set<std::string>* keep = nullptr);

    // The rows, in order, whose key matches these values; nullptr: none.
    const std::vector<int>* Find(const std::vector<db::Value>& key) const;
    // The rows whose key matches the current record of `master` in its fields of these indexes.
    const std::vector<int>* FindBy(db::RecordSource& master, const std::vector<int>& fields) const;
    // The key of a master's current record, read from its fields of these names.
    std::string KeyOf(db::RecordSource& master, const std::vector<std::string>& fields) const;
    std::string KeyOf(const std::vector<db::Value>& values) const;

    void Show(int row) { current_ = row; }
    std::size_t RowCount() const { return rowCount_; }

  protected:
    const db::Value& CurrentValue(int index) const override;

  private:
    std::string name_;
    bool noCase_ = false;
    // The kept fields of every row, row after row (in blocks: growing never moves the values read).
    std::deque<db::Value> values_;
    std::size_t width_ = 0;
    std::size_t rowCount_ = 0;
    std::unordered_map<std::string, std::vector<int>> groups_;
    int current_ = -1;
};

// What one compiled output of a rule makes of a response: the output's own fields and those of the object
// it addresses. Two responses with equal outputs and equal input events compare alike.
struct TResponseOutput {
    // 1 from RO_DEV.DB, 0 from RO_PATRN.DB.
    std::uint8_t OutputKind = 1;
    std::int32_t CabinetNumber = 0;
    std::int32_t SlotPosition = 0;
    std::int32_t DeviceAddress = 0;
    std::int32_t DovAddress = 0;
    std::uint8_t FunctionFlag = 0;
    std::string LabelText;
    std::int32_t TavIndex = 0;
    std::int32_t ObjectCommand = 0;
    std::int32_t ObjectIndex = 0;
    std::int32_t Priority = 0;
    std::int32_t Attribute = 0;
    std::int32_t OutModifierFlag = 0;
    std::int32_t ConfirmCmdListNo = 0;
    std::string SendMsgStr;
    std::array<std::uint8_t, 8> Pattern{};

    bool operator==(const TResponseOutput&) const = default;
};

// The outputs a rule input triggers, in the order its responses load. Plain: every one of them loads
// without a report and without moving a cursor, so their responses can be compared from this list alone.
struct TRuleOutputs {
    std::vector<TResponseOutput> Outputs;
    bool Plain = true;
};

// A version's rule rows.
struct TRuleRows {
    TCachedRows Inputs;    // RULE_IN.DB by object
    TCachedRows Devices;   // RO_DEV.DB by rule
    TCachedRows Patterns;  // RO_PATRN.DB by rule
    TCachedRows Objects;   // OBJECT.DB by object, only the objects a device output names

    // The outputs of each rule, worked out once for all the objects its inputs name (Responses.h): by
    // rule input, the index into RuleOutputs (-1: not yet worked out); the rules by their output groups.
    // An entry of RuleOutputs stays where it is while others are added.
    std::vector<int> OutputsOfInput;
    std::deque<TRuleOutputs> RuleOutputs;
    std::map<std::pair<const std::vector<int>*, const std::vector<int>*>, int> RuleOfGroups;

    // Reads the four tables of the project in `directory`; raises db::EDatabaseError when one cannot be read.
    void Load(const std::filesystem::path& directory);
};

// The fields by which a rule input or output names an OBJECT.DB row, and a rule its outputs.
const std::vector<std::string>& ObjectKeyFieldList();
const std::vector<std::string>& RuleKeyFieldList();

}  // namespace qor::compare
