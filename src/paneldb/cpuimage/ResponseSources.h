// The project rows the response section is built from, read once: the compiled rules (RULE_IN.DB,
// RO_DEV.DB, RO_PATRN.DB), the objects (OBJECT.DB), the memberships (LOGICDEV.DB, MATRXDEV.DB,
// CHECKDEV.DB, GUARDDEV.DB), the group kind rows and the few look-up tables the headers need, each
// table in one read and kept in keyed maps, so that building a cabinet asks no table per row.
//
// A run of the image builder keeps one set for all its cabinets (TCpuRunStore); every cabinet reads the
// same rows. Tables are read in their table order: the compiler's tables, which have no key, in the
// order the compiler wrote them; the keyed tables in key order.
//
// The guard patrols' "Number Of Stations" is brought up to date (the stations of route 1) when the rows
// are read, before the memberships use it, so that every cabinet of a run sees the same count.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::core {
class TDeviceTypeDefinitions;
class TCorvelGroupCodes;
}  // namespace qor::core

namespace qor::paneldb {

struct TRuleInputRow {
    std::int32_t ruleId = 0;
    std::int32_t cabinet = 0;
    std::int32_t dov = 0;
    std::int32_t device = 0;
    std::int32_t mapResponse = 0;      // below CPU database version 0x8000
    std::int32_t profileResponse = 0;  // from 0x8000
};

// The texts, messages and patterns of the rows lie in the sources' own store (TByteStore) for as long as
// the sources live.
struct TOutputRow {
    std::int32_t ruleId = 0, block = 0, command = 0, index = 0, cabinet = 0, dov = 0, device = 0;
    std::int32_t sequence = 0, priority = 0, attribute = 0, modifier = 0, confirm = 0;
    std::string_view text;  // "SEND_MSG_STR": bytes as the compiler stored them
};

// (Rule ID, Block Number) as one number that sorts as the pair.
inline std::uint64_t RuleBlockKey(std::int32_t ruleId, std::int32_t block) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(ruleId)) << 32 |
           static_cast<std::uint32_t>(block);
}

// A run of rows of one (Rule ID, Block Number) of a rule table, in table order.
struct TBlockRun {
    std::int32_t ruleId = 0, block = 0;
    std::uint32_t begin = 0, end = 0;  // rows of the table
};

// The runs of a rule table's rows, and the first run of each (Rule ID, Block Number).
class TBlockRuns {
  public:
    // The next row, in table order.
    void Add(std::int32_t ruleId, std::int32_t block, std::uint32_t row);
    // After the last row: indexes the runs.
    void Finish();
    // The first run of (Rule ID, Block Number); null when none.
    const TBlockRun* Find(std::int32_t ruleId, std::int32_t block) const;

  private:
    std::vector<TBlockRun> runs_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> first_;  // (key, run), sorted
};

struct TPatternRow {
    std::int32_t ruleId = 0, block = 0, command = 0, index = 0, sequence = 0, modifier = 0;
    std::span<const std::uint8_t> pattern;
};

struct TObjectRow {
    std::int32_t cabinet = 0, slot = 0, device = 0, dov = 0, ccu = 0, tav = 0;
    std::string_view flag;  // in the sources' store
    std::string_view label;
    // The row's message among the sources' distinct messages (TResponseSources::Message).
    std::uint32_t message = 0;
    std::int32_t routing = 0, altRouting = 0, annunciationRoute = 0, altAnnunciationRoute = 0;
};

// Bytes that stay where they are put for as long as the store lives: a row keeps a view of its texts
// instead of a string of its own.
class TByteStore {
  public:
    std::span<const std::uint8_t> Add(std::span<const std::uint8_t> bytes);
    std::string_view Add(std::string_view text);

  private:
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t used_ = 0, room_ = 0;
};

// One membership row of LOGICDEV.DB, MATRXDEV.DB, CHECKDEV.DB or GUARDDEV.DB; the fields a table does
// not have stay 0 (queueType -1: no such field).
struct TMemberRow {
    std::int32_t cabinet = 0, slot = 0, device = 0, dov = 0;
    std::string_view flag;  // in the sources' store
    std::int32_t groupDov = 0, group = 0;
    std::int32_t queueType = -1;  // the first byte of "Queue Type"
    std::int32_t x = 0, y = 0;
    std::int32_t route = 0, station = 0, minTime = 0, maxTime = 0;
};

// The row of a group in its kind's table (AND.DB, ZONE.DB, MATRX.DB, CHECKIN.DB, TIMECONT.DB, GUARD.DB,
// PARTITION.DB); the fields the kind does not have stay 0.
struct TGroupRow {
    std::int32_t activationNumber = 0, activationEvent = 0, radius = 0;
    bool troubleEnabled = false;
    std::int64_t duration = 0;
    std::int32_t routes = 0, stations = 0;
    std::int32_t exitDelay = 0, entryDelay = 0, maxBypassed = 0;
    std::optional<std::int32_t> exitWatchdog;  // empty field
};

// The group kinds by their DOV Address.
enum GroupKindDov : std::int32_t {
    kLogicalOutputDov = 21,
    kCommandListDov = 22,
    kPartitionDov = 23,
    kTextDov = 24,
    kZoneDov = 25,
    kServiceDov = 26,
    kAndDov = 27,
    kMatrixDov = 28,
    kCheckInDov = 29,
    kTimeControlDov = 30,
    kGuardDov = 31,
};
// The table of a group kind's own rows and the name the kind is called by in messages.
const char* GroupKindTable(std::int32_t kind);
const char* GroupKindName(std::int32_t kind);

class TResponseSources {
  public:
    using Key3 = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    using DeviceKey = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::string>;
    using Key2 = std::pair<std::int32_t, std::int32_t>;
    // The look-ups of every cabinet's build hash their keys: a tree node per object would cost more than
    // the reading.
    struct KeyHash {
        static std::size_t Mix(std::size_t h, std::int64_t v) {
            std::uint64_t x = static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            return static_cast<std::size_t>(h ^ x ^ (x >> 31));
        }
        std::size_t operator()(const Key2& k) const { return Mix(Mix(0, k.first), k.second); }
        std::size_t operator()(const Key3& k) const {
            return Mix(Mix(Mix(0, std::get<0>(k)), std::get<1>(k)), std::get<2>(k));
        }
        std::size_t operator()(const DeviceKey& k) const {
            return Mix(Mix(Mix(Mix(0, std::get<0>(k)), std::get<1>(k)), std::get<2>(k)),
                       static_cast<std::int64_t>(std::hash<std::string>()(std::get<3>(k))));
        }
    };

    explicit TResponseSources(db::Session& session);
    ~TResponseSources();
    TResponseSources(const TResponseSources&) = delete;
    TResponseSources& operator=(const TResponseSources&) = delete;

    db::Session& Session() const { return session_; }
    bool SingleCabinet() const { return cabinetRows_ < 2; }

    // The compiled rules.
    const std::vector<TRuleInputRow>& RuleInputs() const { return ruleInputs_; }
    // The input rows filed under (cabinet, DOV Address, Device Address), in table order; empty when none.
    std::span<const std::int32_t> InputsOf(std::int32_t cabinet, std::int32_t dov, std::int32_t device) const;
    // InputsOf the object row's own (cabinet, DOV Address, Device Address).
    std::span<const std::int32_t> InputsOfRow(std::int32_t objectRow) const {
        return inputsByRow_[static_cast<std::size_t>(objectRow)];
    }
    // The input rows filed under the cabinet, in table order.
    const std::vector<std::int32_t>& InputsOfCabinet(std::int32_t cabinet) const;
    const std::vector<TOutputRow>& Outputs() const { return outputs_; }
    // The first run of output rows of (Rule ID, Block Number); null when none.
    const TBlockRun* FindOutputBlock(std::int32_t ruleId, std::int32_t block) const {
        return outputBlocks_.Find(ruleId, block);
    }
    // The output rows of a rule, in table order; none for a Rule ID outside 1 to core::kMaxRuleId, which
    // no record can have.
    std::span<const std::int32_t> OutputsOfRule(std::int32_t ruleId) const;
    // The output rows filed under cabinet 0 or 255 and those of logical outputs, in table order: the only
    // rows that may give a cabinet a record whatever the inputs of their rules.
    const std::vector<std::int32_t>& OutputsOfAnyCabinet() const { return outputsOfAnyCabinet_; }
    // The lowest and the highest Rule ID of the outputs ({0, 0} without outputs).
    std::pair<std::int32_t, std::int32_t> OutputRuleIds() const { return outputRuleIds_; }
    const std::vector<TPatternRow>& Patterns() const { return patterns_; }
    // The first run of pattern rows of (Rule ID, Block Number); null when none.
    const TBlockRun* FindPatternBlock(std::int32_t ruleId, std::int32_t block) const {
        return patternBlocks_.Find(ruleId, block);
    }

    // The objects.
    const std::vector<TObjectRow>& Objects() const { return objects_; }
    // The distinct messages of the objects, each kept once: TObjectRow::message is the index of its
    // row's. Rows whose messages are the same byte for byte share one.
    std::span<const std::uint8_t> Message(std::uint32_t message) const { return messages_[message]; }
    std::size_t MessageCount() const { return messages_.size(); }
    // The rows of one cabinet, in table order.
    const std::vector<std::int32_t>& ObjectsOf(std::int32_t cabinet) const;
    // The first row (table order) of (cabinet, DOV Address, Device Address); -1 when none.
    std::int32_t FindObject(std::int32_t cabinet, std::int32_t dov, std::int32_t device) const;
    // The Tav Index of the object (cabinet, slot, device, function flag); 0 without a row.
    std::int32_t TavIndexOf(std::int32_t cabinet, std::int32_t slot, std::int32_t device,
                            std::string_view flag) const;

    // The memberships.
    const std::vector<TMemberRow>& Logic() const { return logic_; }
    const std::vector<TMemberRow>& Matrix() const { return matrix_; }
    const std::vector<TMemberRow>& CheckIns() const { return checkIns_; }
    const std::vector<TMemberRow>& Guards() const { return guards_; }
    // Rows of a group (any cabinet), in table order: logic rows by (Group DOV, Group Address), the others
    // by Group Address.
    const std::vector<std::int32_t>& LogicOfGroup(std::int32_t groupDov, std::int32_t group) const;
    const std::vector<std::int32_t>& MatrixOfGroup(std::int32_t group) const;
    const std::vector<std::int32_t>& CheckInsOfGroup(std::int32_t group) const;
    const std::vector<std::int32_t>& GuardsOfGroup(std::int32_t group) const;
    // Rows of one cabinet, in table order.
    const std::vector<std::int32_t>& LogicOfCabinet(std::int32_t cabinet) const;
    const std::vector<std::int32_t>& MatrixOfCabinet(std::int32_t cabinet) const;
    const std::vector<std::int32_t>& GuardsOfCabinet(std::int32_t cabinet) const;
    // The first guard row (table order) of (group, route, station); null when none.
    const TMemberRow* FindGuardStation(std::int32_t group, std::int32_t route, std::int32_t station) const;

    // The row of a group in its kind's table; null when the group has none.
    const TGroupRow* GroupRow(std::int32_t kind, std::int32_t group) const;
    // The guard's "Number Of Stations" written back: the stations of its route 1.
    std::int32_t RouteOneStations(std::int32_t group) const;

    // The access controller of (cabinet, slot): its DOV_SEQ_NO; nullopt when the slot holds none.
    std::optional<std::int64_t> AccessControllerOf(std::int32_t cabinet, std::int32_t slot) const;
    // Loop 1 or 2 of a card reader (DOV_SEQ_NO, device index): its delay type and type; nullopt without
    // a row.
    std::optional<std::pair<std::int32_t, std::int32_t>> CardReaderLoop(std::int64_t sequence,
                                                                        std::int32_t reader, int loop) const;
    // "Delays" and "Tav Index" of a MODULE.DB row; nullopt without one. The rows of a cabinet are read
    // the first time one of them is asked for.
    std::optional<std::pair<std::int32_t, std::int32_t>> ModuleOf(std::int32_t cabinet, std::int32_t slot,
                                                                  std::int32_t device,
                                                                  std::string_view flag) const;

    const core::TDeviceTypeDefinitions& DeviceTypes() const;
    const core::TCorvelGroupCodes& CorvelCodes() const;

  private:
    // The object's key against the one given, three-way.
    static int CompareObjectKey(const TObjectRow& o, std::int32_t cabinet, std::int32_t dov,
                                std::int32_t device);
    static int CompareDeviceKey(const TObjectRow& o, std::int32_t cabinet, std::int32_t slot,
                                std::int32_t device, std::string_view flag);
    void ReadRules();
    void IndexInputs();
    void IndexOutputs();
    void ReadObjects();
    void ReadMembers();
    void ReadGroups();
    void ReadAccessControllers();
    void UpdateGuardStations();

    db::Session& session_;
    TByteStore bytes_;
    std::vector<std::span<const std::uint8_t>> messages_;
    std::int64_t cabinetRows_ = 0;
    std::vector<TRuleInputRow> ruleInputs_;
    // The input rows in the order of their (cabinet, DOV Address, Device Address), table order within a
    // key, and each one's key packed for the search (InputKey): a sorted index instead of a node and a
    // list per object.
    std::vector<std::int32_t> inputRows_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> inputKeys_;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> inputsByCabinet_;
    std::vector<TOutputRow> outputs_;
    // Every cabinet's records look the outputs up by rule and by block: indexed once for the run.
    TBlockRuns outputBlocks_, patternBlocks_;
    // OutputsOfRule: the rows of rule r are outputsByRule_[ruleOutputStart_[r] .. ruleOutputStart_[r + 1]).
    // Every cabinet asks for every rule with inputs: an index, not a hash.
    std::vector<std::uint32_t> ruleOutputStart_;
    std::vector<std::int32_t> outputsByRule_;
    std::vector<std::int32_t> outputsOfAnyCabinet_;
    std::pair<std::int32_t, std::int32_t> outputRuleIds_{0, 0};
    std::vector<TPatternRow> patterns_;

    std::vector<TObjectRow> objects_;
    std::vector<std::span<const std::int32_t>> inputsByRow_;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> objectsByCabinet_;
    // The object rows sorted by (cabinet, DOV Address, Device Address) and by (cabinet, slot, Device
    // Address, function flag in any case), the first row (table order) of each key only: an index of
    // rows, cheaper than a node or a copy of the key per row.
    std::vector<std::int32_t> firstObject_, tavByKey_;

    std::vector<TMemberRow> logic_, matrix_, checkIns_, guards_;
    std::unordered_map<Key2, std::vector<std::int32_t>, KeyHash> logicByGroup_;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> matrixByGroup_, checkInsByGroup_,
        guardsByGroup_;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> logicByCabinet_, matrixByCabinet_,
        guardsByCabinet_;
    std::unordered_map<Key3, std::int32_t, KeyHash> guardStation_;

    std::unordered_map<Key2, TGroupRow, KeyHash> groups_;  // (kind, group)
    std::unordered_map<std::int32_t, std::int32_t> routeOneStations_;

    std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> accessControllers_;
    std::map<std::pair<std::int64_t, std::int32_t>, std::array<std::int32_t, 4>> cardReaderLoops_;
    mutable std::map<DeviceKey, std::pair<std::int32_t, std::int32_t>> modules_;
    mutable std::vector<std::int32_t> modulesRead_;

    mutable std::unique_ptr<core::TDeviceTypeDefinitions> deviceTypes_;
    mutable std::unique_ptr<core::TCorvelGroupCodes> corvelCodes_;
};

// Reads the named columns of every row of a table of TAV_WORK, optionally only the rows of `cabinets`
// (its "Cabinet Number"), and hands each row over through the statement's reader, its i-th column the i-th
// named (NULL for a column the table does not have). The rows come as they lie in the file; the answer is
// their table order (the key, then entry order; entry order for a table without a key) as the positions
// of the rows handed over, or empty when that is the order they came in. A table that does not exist has
// no rows. Should the table change while it is read, `restart` is called and the rows come again, in
// table order. `expect`, when given, is told first how many rows the table has.
std::vector<std::uint32_t> ReadTableRows(db::Session& session, const std::string& table,
                                         const std::vector<std::string>& columns,
                                         const std::function<void(const db::Query::RowReader&)>& onRow,
                                         const std::function<void()>& restart,
                                         const std::vector<std::int32_t>& cabinets = {},
                                         const std::function<void(std::size_t)>& expect = {});

}  // namespace qor::paneldb
