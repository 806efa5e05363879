// What the compiler reads, read once per compile into keyed memory: the scratch objects by label and by
// device type, the keyword rows of the library, the channels, routings, cabinets and modules of the
// scratch copies. A project of 100,000 objects and 10,000 rules then costs one read of each table and a
// keyed look-up per rule instead of a table scan per rule.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/db/Session.h"

namespace qor::rules {

struct ObjectRow {
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string flag;
    int dov = 0;
    int tavIndex = 0;
    std::string label;  // as the scratch table stores it: upper case, "#" for "_"
    // What the pre-compile run found and the analyses mark (the analyses read them with the rest).
    bool isAlarm = false, isSup = false, isTrouble = false, isOutput = false, caoCoverage = false;
    std::array<bool, 6> marks{};  // Activates Signal ... Account Is Used, as stored
    std::int64_t rowId = 0;
    auto Key() const { return std::tie(cabinet, slot, address, flag, dov); }
};

// A label pattern as the rule language means it: "%" matches any run of characters and is the only
// wildcard; letters compare without regard to case (the pattern match of the table engine).
bool LabelMatches(std::string_view pattern, std::string_view label);

class ObjectIndex {
  public:
    ObjectIndex() = default;
    // The label index points into the rows: a copy builds its own.
    ObjectIndex(const ObjectIndex& other) : rows_(other.rows_) {}
    ObjectIndex& operator=(const ObjectIndex& other) {
        if (this != &other) {
            rows_ = other.rows_;
            indexed_ = false;
        }
        return *this;
    }
    ObjectIndex(ObjectIndex&&) = default;
    ObjectIndex& operator=(ObjectIndex&&) = default;
    // `tick`, when given, is called every few hundred rows read: the window repaints and answers Cancel.
    void Load(std::string_view tempDatabase, db::Session& session, const std::function<void()>& tick = {});
    void Add(ObjectRow row);  // rows must come in key order
    const std::vector<ObjectRow>& Rows() const { return rows_; }
    const ObjectRow& Row(std::size_t i) const { return rows_[i]; }
    // Row numbers in key order.
    std::vector<std::size_t> Like(std::string_view pattern) const;
    std::vector<std::size_t> Exact(std::string_view label) const;
    std::vector<std::size_t> ByTavIndex(const std::vector<int>& tavIndexes) const;
    bool LabelExists(std::string_view pattern) const { return !Like(pattern).empty(); }

  private:
    void BuildIndex() const;
    std::vector<ObjectRow> rows_;
    mutable bool indexed_ = false;
    mutable std::vector<std::pair<std::string_view, std::size_t>> byLabel_;  // upper-cased label, row
    mutable std::deque<std::string> upperLabels_;  // labels that were not upper case already
    mutable std::map<int, std::vector<std::size_t>> byTav_;
};

struct InpStateRow {
    std::string eventType, deviceType, eventAbbr, deviceAbbr;  // upper case
    int tavIndex = 0, type2Bin = 0, mapResponse = 0, profileEventType = 0, inputSyntax = 0, restrictions = 0;
};

struct OCommandRow {
    std::string deviceType, command, deviceAbbr, commandAbbr;  // upper case
    int tavIndex = 0, objectCommand = 0, objectIndex = 0, syntax = 0, restrictions = 0;
    bool outputDevice = false;
};

// A word of more than 15 characters matches the full word only; a shorter one also the abbreviation.
bool KeywordMatches(std::string_view word, std::string_view full, std::string_view abbreviation);

struct ChannelRow {
    int cabinet = 0, number = 0, type = 0;
    std::string label;
};

struct RoutingRow {
    std::string label;
    std::vector<std::uint8_t> matrix;
};

struct CabinetRow {
    int number = 0;
    std::string label;
};

// The compiled rows: one row of RULE_IN.DB and of RO_DEV.DB.
struct RuleInRow {
    int sequence = 0, ruleId = 0, nValue = 0, cabinet = 0, slot = 0, address = 0;
    std::string flag;
    int dov = 0, mapResponse = 0, profileResponse = 0;
    bool activatesSignal = false, activatesAccount = false;
};

struct RoDevRow {
    int sequence = 0, ruleId = 0, number = 0, block = 0, objectCommand = 0;
    bool outputDevice = false;
    int objectIndex = 0, cabinet = 0, slot = 0, address = 0;
    std::string flag;
    int dov = 0, priority = 0, attribute = 0;
    std::optional<int> modifier;
    std::optional<std::string> message;
    std::optional<int> confirmList;
};

// The library and scratch tables of one compile.
struct CompileData {
    ObjectIndex objects;
    std::vector<InpStateRow> inpState;
    std::vector<OCommandRow> oCommand;
    std::vector<ChannelRow> channels;  // key order: cabinet, channel number
    std::vector<RoutingRow> routings;
    std::vector<CabinetRow> cabinets;
    // DOV.DB "Param 2" by (cabinet, slot, function flag).
    std::map<std::tuple<int, int, std::string>, int, std::less<>> dovParam2;

    void Load(std::string_view globalDatabase, std::string_view tempDatabase, db::Session& session,
              const std::function<void()>& tick = {});
};

}  // namespace qor::rules
