// The project rows of the response section, read once into keyed maps.
#include "paneldb/cpuimage/ResponseSources.h"

#include <algorithm>
#include <cstring>

#include "core/CorvelLoopGroups.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/LoopDeviceFields.h"
#include "core/ObjectRows.h"
#include "core/RuleCompileOutput.h"
#include "core/SharedTableFields.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "platform/helper/AsciiText.h"

namespace qor::paneldb {

namespace ofield = core::objectfield;
namespace cabinetfield = core::cabinetfield;
namespace logicdevfield = core::logicdevfield;
namespace modulefield = core::modulefield;

namespace {

// Reads the project's tables into vectors of rows and builds lookups over them, so that the parts
// of a cabinet's section find rows by key without querying again. The constructor first brings the
// output table's index and the guard station counts up to date, then reads within one read scope:
// rules and their indexes, objects, members, groups and access controllers. Most lookups hold row
// numbers, so the row vectors must keep their order once they are indexed. Texts and byte fields
// are copied into a shared byte store. Module rows, device types and group codes wait for the
// first request.
const std::vector<std::int32_t> kNoRows;

using RowReader = db::Query::RowReader;

std::int32_t I32(const RowReader& r, int column) { return static_cast<std::int32_t>(r.AsInteger(column)); }

// -1, 0 or 1 as a is before, the same as or after b.
template <class T>
int Compare(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

// Function flags in the order of their upper-case ASCII texts: flags that differ only in case are one.
int CompareFlags(std::string_view a, std::string_view b) {
    // Bytes are compared as unsigned, so those above 127 sort after the ASCII characters. When one
    // text begins the other, the shorter goes first: "ab" against "ABC" agrees for two characters,
    // then 2 < 3 gives -1.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (const int c = Compare(static_cast<unsigned char>(helper::AsciiUpper(a[i])),
                                  static_cast<unsigned char>(helper::AsciiUpper(b[i]))))
            return c;
    return Compare(a.size(), b.size());
}

// The rows sorted by key (`compare(row, row)`, three-way), only the first (table order) of each key kept.
// The rows of a table mostly come in the order of these keys already: then they are only checked.
template <class CompareRows>
void SortFirstOfKey(std::vector<std::int32_t>& rows, const CompareRows& compare) {
    // Equal keys are ordered by row number. That puts the earliest row at the head of its group,
    // where std::unique keeps it, and makes the result independent of std::sort not being stable.
    // If rows 5 and 2 share a key, 2 stays and 5 goes.
    auto less = [&](std::int32_t a, std::int32_t b) {
        const int c = compare(a, b);
        return c != 0 ? c < 0 : a < b;
    };
    if (!std::is_sorted(rows.begin(), rows.end(), less)) std::sort(rows.begin(), rows.end(), less);
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [&](std::int32_t a, std::int32_t b) { return compare(a, b) == 0; }),
               rows.end());
}

// The row of the key among rows sorted by SortFirstOfKey (`compare(row)`: the row's key against the key,
// three-way); -1 when none has it.
template <class CompareToKey>
std::int32_t RowOfKey(const std::vector<std::int32_t>& rows, const CompareToKey& compare) {
    // The 0 is a placeholder that the comparison ignores, as the sought key is held inside
    // `compare`. That function must order rows just as the sort did, or the binary search goes
    // astray.
    auto it = std::lower_bound(rows.begin(), rows.end(), 0,
                               [&](std::int32_t row, int) { return compare(row) < 0; });
    return it != rows.end() && compare(*it) == 0 ? *it : -1;
}

template <class Map, class Key>
const std::vector<std::int32_t>& RowsOf(const Map& map, const Key& key) {
    // A key without rows gives the shared empty list, so callers can loop over the result without
    // a test, and the lookup adds nothing to the map.
    auto it = map.find(key);
    return it == map.end() ? kNoRows : it->second;
}

// The place of an object or member that its row begins with: "Cabinet Number", "Slot Position", "Device
// Address", "Function Flag", "DOV Address".
template <class Row>
void ReadPlace(const RowReader& r, Row& row, TByteStore& store) {
    row.cabinet = I32(r, 0);
    row.slot = I32(r, 1);
    row.device = I32(r, 2);
    row.flag = store.Add(r.AsText(3));
    row.dov = I32(r, 4);
}

// The first byte of a one-byte field ("Queue Type"); 0 when it is empty.
std::int32_t FirstByte(const RowReader& r, int column) {
    if (r.IsNull(column)) return 0;
    if (const auto bytes = r.AsBytes(column); !bytes.empty()) return bytes[0];
    // The field gave no bytes. An empty text or byte value counts as 0, while a number gives its
    // low eight bits, so 258 gives 2.
    const db::Value v = r.Get(column);
    return v.IsText() || v.IsBytes() ? 0 : static_cast<std::int32_t>(v.AsInteger() & 0xFF);
}

// Rows read into `rows` in their table's order (ReadTableRows); `fill` makes one of the statement's row.
template <class Row, class Fill>
void ReadRowsInOrder(db::Session& session, const std::string& table, const std::vector<std::string>& columns,
                     std::vector<Row>& rows, const Fill& fill,
                     const std::vector<std::int32_t>& cabinets = {}) {
    rows.clear();
    // The rows arrive in file order together with the order they should have. If the reader has to
    // start over, the restart callback empties `rows` first, so no row is held twice, and the
    // order then comes back empty and nothing is moved below.
    const auto order = ReadTableRows(
        session, table, columns, [&](const RowReader& r) { fill(r, rows.emplace_back()); },
        [&] { rows.clear(); }, cabinets, [&](std::size_t count) { rows.reserve(count); });
    // Each row moved once to its place, along the cycles of the order.
    std::vector<bool> placed(order.size(), false);
    // order[i] is the present place of the row that belongs at i. With rows A, B, C and order {2,
    // 0, 1}, A is set aside, C moves to 0, B moves to 2, and A goes to 1, giving C, A, B.
    for (std::size_t start = 0; start < order.size(); ++start) {
        // Places filled by an earlier cycle are skipped, since running through the cycle again
        // would move its rows out of place. A row that already lies right needs no move.
        if (placed[start] || order[start] == start) continue;
        Row first = std::move(rows[start]);
        std::size_t at = start;
        // The cycle closes at the place whose row is the one set aside. Its old place was
        // overwritten first, so that last row has to come from `first`.
        while (order[at] != start) {
            rows[at] = std::move(rows[order[at]]);
            placed[at] = true;
            at = order[at];
        }
        rows[at] = std::move(first);
        placed[at] = true;
    }
}

// An output table written before its layout had the builder's index gets it; the rows stay as they are.
void AddCompileIndex(db::Session& session) {
    db::Table t("TAV_WORK", "RO_DEV.DB", session);
    if (!t.Exists()) return;
    t.SetReadOnly(true);
    t.Open();
    db::TableDef def = t.Def();
    t.Close();
    // The index is looked for by its name alone. A table that has it is left untouched, so
    // repeated runs do not rebuild the file.
    if (def.FindIndex("Compile")) return;
    def.indexes.push_back(db::IndexDef{
        "Compile",
        {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number", "DOV Address"},
        false,
        true});
    // The table was opened just to get its layout and is closed again by now; the restructuring
    // works from the file path and the extended definition.
    db::RestructureTable(t.FilePath(), def, session);
}

}  // namespace

// Kinds without a case here give an empty name. ReadGroups asks for the seven kinds that have a
// table, and a new kind with a table of its own needs a case here as well as a read there.
const char* GroupKindTable(std::int32_t kind) {
    switch (kind) {
        case kPartitionDov:
            return "PARTITION.DB";
        case kZoneDov:
            return "ZONE.DB";
        case kAndDov:
            return "AND.DB";
        case kMatrixDov:
            return "MATRX.DB";
        case kCheckInDov:
            return "CHECKIN.DB";
        case kTimeControlDov:
            return "TIMECONT.DB";
        case kGuardDov:
            return "GUARD.DB";
        default:
            return "";
    }
}

const char* GroupKindName(std::int32_t kind) {
    switch (kind) {
        case kCommandListDov:
            return "command list";
        case kPartitionDov:
            return "partition";
        case kTextDov:
            return "instruction text group";
        case kZoneDov:
            return "zone";
        case kServiceDov:
            return "service group";
        case kAndDov:
            return "AND group";
        case kMatrixDov:
            return "matrix group";
        case kCheckInDov:
            return "check-in group";
        case kTimeControlDov:
            return "time control";
        case kGuardDov:
            return "guard patrol";
        default:
            return "group";
    }
}

// Hands out pieces of large blocks one after another. A block is not resized once made, and
// growing the list of blocks moves just the pointers, so a returned span stays valid as long as
// the store does.
std::span<const std::uint8_t> TByteStore::Add(std::span<const std::uint8_t> bytes) {
    // Empty input has to leave early: before the first block is made there is no last block to
    // point into.
    if (bytes.empty()) return {};
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    // used_ does not exceed room_, so the subtraction cannot wrap, whereas adding the size to
    // used_ could overflow for a huge input.
    if (bytes.size() > room_ - used_) {
        // A piece larger than a block gets a block of just its size: 300000 bytes exceed 262144
        // and take 300000. Whatever room the previous block had left stays unused.
        const std::size_t size = std::max(kBlock, bytes.size());
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
        used_ = 0;
        room_ = size;
    }
    std::uint8_t* at = blocks_.back().get() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {at, bytes.size()};
}

std::string_view TByteStore::Add(std::string_view text) {
    const auto bytes = Add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Calls `onRow` for the table's rows and returns how to arrange them: entry i is the place, in the
// order of the calls, of the row that belongs at i. An empty result means the rows need no
// rearranging, because they already came in key order, the table has no key, or there are none.
std::vector<std::uint32_t> ReadTableRows(db::Session& session, const std::string& table,
                                         const std::vector<std::string>& columns,
                                         const std::function<void(const RowReader&)>& onRow,
                                         const std::function<void()>& restart,
                                         const std::vector<std::int32_t>& cabinets,
                                         const std::function<void(std::size_t)>& expect) {
    db::Table t("TAV_WORK", table, session);
    // A table that does not exist counts as one without rows, and none of the callbacks is called.
    if (!t.Exists()) return {};
    // The layout as the session has the file attached: a table opened for it would place a cursor too.
    const db::TableDef def = db::AttachedLayout(session, t.FilePath());
    std::string select;
    for (const auto& c : columns) {
        // A column the table's layout lacks is selected as NULL in its place, so the column
        // numbers the callers use stay the same for every layout.
        const db::FieldDef* f = def.FindField(c);
        select += (select.empty() ? "" : ", ") + (f ? db::QuoteIdent(f->name) : std::string("NULL"));
    }
    std::string key;
    // Each key column is followed by a comma because "rowid" is put after the key in every ORDER
    // BY that uses it. It also settles the order of rows whose keys are equal.
    for (const auto& k : def.primaryKey) key += db::QuoteIdent(k) + ", ";
    std::string from = " FROM " + db::QuoteIdent(t.TableName());
    if (!cabinets.empty())
        from += " WHERE " + db::QuoteIdent("Cabinet Number") + " IN (" +
                db::ParameterMarks(1, cabinets.size()) + ")";
    auto run = [&](const std::string& sql, const std::function<void(const RowReader&)>& each) {
        db::Query q("TAV_WORK", sql, session);
        // All statements run here share the same FROM and WHERE text, so each needs the cabinets
        // bound again, to parameters 1 and up.
        for (std::size_t i = 0; i < cabinets.size(); ++i) q.SetParam(static_cast<int>(i + 1), cabinets[i]);
        q.OpenForEachRow(each);
    };
    auto read = [&](const std::string& what, const std::string& order,
                    const std::function<void(const RowReader&)>& each) {
        run("SELECT " + what + from + " ORDER BY " + order, each);
    };
    // The rows as they lie in the file, and their order from the key's index alone: walking the index
    // for the rows would look each of them up in the table on its own.
    const auto rowidColumn = static_cast<int>(columns.size());
    std::vector<std::int64_t> rowids;
    if (expect) {
        // Room for the rows made once: grown row by row, the rows of a large table would be moved
        // again and again, and the memory given anew each time.
        run("SELECT count(*)" + from, [&](const RowReader& r) {
            const auto count = static_cast<std::size_t>(r.AsInteger(0));
            rowids.reserve(count);
            expect(count);
        });
    }
    // The row number goes last, at index columns.size(), so the callback's own columns keep their
    // numbers. Reading by ascending rowid is what allows the density test and the binary search
    // below.
    read(select + ", rowid", "rowid", [&](const RowReader& r) {
        onRow(r);
        rowids.push_back(r.AsInteger(rowidColumn));
    });
    // Without a primary key the rowid order is the final one, and without rows there is nothing to
    // arrange.
    if (key.empty() || rowids.empty()) return {};
    // Ascending distinct numbers have no gaps when their span equals their count. For 5, 6, 7, 8
    // the span is 8 - 5 + 1 = 4, so rowid 7 lies at 7 - 5 = 2 without a search. For 5, 6, 9 the
    // span is 5 against 3 rows, and each place is searched for.
    const bool dense = rowids.back() - rowids.front() + 1 == static_cast<std::int64_t>(rowids.size());
    std::vector<std::uint32_t> order;
    order.reserve(rowids.size());
    bool complete = true, ordered = true;
    read("rowid", key + "rowid", [&](const RowReader& r) {
        const std::int64_t rowid = r.AsInteger(0);
        std::size_t at = 0;
        if (dense) {
            at = static_cast<std::size_t>(rowid - rowids.front());
        } else {
            auto it = std::lower_bound(rowids.begin(), rowids.end(), rowid);
            at = static_cast<std::size_t>(it - rowids.begin());
        }
        // This catches a rowid that the first read did not see. One below the first gives a
        // negative difference, which becomes a huge unsigned place and fails the range test; the
        // size test catches more rows than were read before.
        if (at >= rowids.size() || rowids[at] != rowid || order.size() >= rowids.size()) {
            complete = false;
            return;
        }
        // Stays true while each row of the key order lies at the very place it was read from; one
        // row out of place clears it for good.
        ordered = ordered && at == order.size();
        order.push_back(static_cast<std::uint32_t>(at));
    });
    // The count is checked too, since a row deleted between the reads leaves `complete` true but
    // the order too short. An order that would move nothing is emptied, which spares the caller
    // the work.
    if (complete && order.size() == rowids.size()) {
        if (ordered) order.clear();
        return order;
    }
    // The table changed between the two reads: its rows once more, in the key's order.
    restart();
    // The caller has dropped its rows by now and gets all of them again, sorted by the database.
    // The empty result then tells it to leave them as they come.
    read(select, key + "rowid", onRow);
    return {};
}

namespace {

// The rows filed under one key of a map of row lists; rows come in key order mostly, so the list of
// the last key is kept at hand.
template <class Map>
class RowFiler {
  public:
    explicit RowFiler(Map& map) : map_(map) {}
    void File(const typename Map::key_type& key, std::int32_t row) {
        // The pointer test matters for the first row: lastKey_ starts as the default key, and
        // cabinet 0 would match it while there is no list yet.
        if (!last_ || key != lastKey_) {
            // The address of the list is kept across later insertions, so the map must leave its
            // values in place as it grows, as std::map and std::unordered_map do.
            last_ = &map_[key];
            lastKey_ = key;
        }
        last_->push_back(row);
    }

  private:
    Map& map_;
    std::vector<std::int32_t>* last_ = nullptr;
    typename Map::key_type lastKey_{};
};

}  // namespace

TResponseSources::TResponseSources(db::Session& session) : session_(session) {
    // This and the next call may write to the project's tables, so they come before the read scope
    // opens and the reads below see their results.
    AddCompileIndex(session_);
    UpdateGuardStations();
    session_.BeginReadScope();
    try {
        // The rows are just counted. The restart callback sets the count back to 0, because a
        // second reading would otherwise count the cabinets twice.
        ReadTableRows(
            session_, "CABINET.DB", {cabinetfield::kCabinetNumber}, [&](const RowReader&) { ++cabinetRows_; },
            [&] { cabinetRows_ = 0; });
        ReadRules();
        ReadObjects();
        inputsByRow_.reserve(objects_.size());
        // Entry i belongs to object row i, so an object without inputs still gets an empty entry
        // to keep the places aligned. The inputs must have been indexed already, which ReadRules
        // does.
        for (const TObjectRow& o : objects_) inputsByRow_.push_back(InputsOf(o.cabinet, o.dov, o.device));
        ReadMembers();
        ReadGroups();
        ReadAccessControllers();
    } catch (...) {
        // The scope is closed here by hand, since the destructor does not run for an object whose
        // constructor throws.
        session_.EndReadScope();
        throw;
    }
    session_.EndReadScope();
}

TResponseSources::~TResponseSources() = default;

void TResponseSources::ReadRules() {
    // The compiler's tables have no key: their rows come in the order the compiler wrote them.
    ReadRowsInOrder(session_, "RULE_IN.DB",
                    {"Rule ID", "Cabinet Number", "DOV Address", "Device Address", "Map Response",
                     "Profile Event Response"},
                    ruleInputs_, [](const RowReader& r, TRuleInputRow& row) {
                        row = {I32(r, 0), I32(r, 1), I32(r, 2), I32(r, 3), I32(r, 4), I32(r, 5)};
                    });
    IndexInputs();
    ReadRowsInOrder(session_, "RO_DEV.DB",
                    {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number",
                     "DOV Address", "Device Address", "Sequence Number", "Priority", "Attribute",
                     "OUT_MODIFIER_FLAG", "CONFIRM_CMDLIST_NO", "SEND_MSG_STR"},
                    outputs_, [&](const RowReader& r, TOutputRow& row) {
                        row.ruleId = I32(r, 0);
                        row.block = I32(r, 1);
                        row.command = I32(r, 2);
                        row.index = I32(r, 3);
                        row.cabinet = I32(r, 4);
                        row.dov = I32(r, 5);
                        row.device = I32(r, 6);
                        row.sequence = I32(r, 7);
                        row.priority = I32(r, 8);
                        row.attribute = I32(r, 9);
                        row.modifier = I32(r, 10);
                        row.confirm = I32(r, 11);
                        row.text = bytes_.Add(r.AsText(12));
                    });
    IndexOutputs();
    ReadRowsInOrder(
        session_, "RO_PATRN.DB",
        {"Rule ID", "Block Number", "Object Command", "Object Index", "Sequence Number", "OUT_MODIFIER_FLAG",
         "Pattern"},
        patterns_, [&](const RowReader& r, TPatternRow& row) {
            row = {
                I32(r, 0), I32(r, 1), I32(r, 2), I32(r, 3), I32(r, 4), I32(r, 5), bytes_.Add(r.AsBytes(6))};
        });
    // The runs are built from consecutive row numbers, so the rows go in as they lie in the
    // vector. Finish must follow the last of them, as Find searches the table it makes.
    for (std::size_t i = 0; i < patterns_.size(); ++i)
        patternBlocks_.Add(patterns_[i].ruleId, patterns_[i].block, static_cast<std::uint32_t>(i));
    patternBlocks_.Finish();
}

namespace {

// An input's (cabinet, DOV Address, Device Address) as two numbers that sort as the three: each value's
// sign bit flipped, so that negative values sort first as they do as numbers.
std::pair<std::uint64_t, std::uint32_t> InputKey(std::int32_t cabinet, std::int32_t dov,
                                                 std::int32_t device) {
    // As unsigned bits, -1 would be the largest value. Flipped, -1 becomes 0x7FFFFFFF, 0 becomes
    // 0x80000000 and 1 becomes 0x80000001, which sort in the right order.
    auto bits = [](std::int32_t v) { return static_cast<std::uint32_t>(v) ^ 0x80000000u; };
    // The cabinet fills the upper 32 bits, so it decides before the DOV Address in the lower ones,
    // and the device address decides last.
    return {static_cast<std::uint64_t>(bits(cabinet)) << 32 | bits(dov), bits(device)};
}

}  // namespace

void TResponseSources::IndexInputs() {
    struct Entry {
        std::pair<std::uint64_t, std::uint32_t> key;
        std::int32_t row;
        // Inputs with the same key keep their table order through the row number, so the rows
        // InputsOf returns are ascending.
        bool operator<(const Entry& o) const { return key != o.key ? key < o.key : row < o.row; }
    };
    std::vector<Entry> entries;
    entries.reserve(ruleInputs_.size());
    RowFiler byCabinet(inputsByCabinet_);
    for (std::size_t i = 0; i < ruleInputs_.size(); ++i) {
        const TRuleInputRow& r = ruleInputs_[i];
        entries.push_back({InputKey(r.cabinet, r.dov, r.device), static_cast<std::int32_t>(i)});
        byCabinet.File(r.cabinet, static_cast<std::int32_t>(i));
    }
    if (!std::is_sorted(entries.begin(), entries.end())) std::sort(entries.begin(), entries.end());
    // The sorted entries are split into two vectors with matching places: the search runs over the
    // keys, and the places it finds are then cut out of the row numbers.
    inputRows_.resize(entries.size());
    inputKeys_.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        inputRows_[i] = entries[i].row;
        inputKeys_[i] = entries[i].key;
    }
}

// Extends the last run while rule and block stay the same, otherwise opens a new one. Rows 0 and 1
// of rule 7 block 1, row 2 of block 2 and row 3 of block 1 again give the runs 0 to 2, 2 to 3 and
// 3 to 4, each end exclusive.
void TBlockRuns::Add(std::int32_t ruleId, std::int32_t block, std::uint32_t row) {
    if (runs_.empty() || runs_.back().ruleId != ruleId || runs_.back().block != block)
        runs_.push_back({ruleId, block, row, row});
    runs_.back().end = row + 1;
}

void TBlockRuns::Finish() {
    first_.clear();
    first_.reserve(runs_.size());
    for (std::size_t b = 0; b < runs_.size(); ++b)
        first_.emplace_back(RuleBlockKey(runs_[b].ruleId, runs_[b].block), static_cast<std::uint32_t>(b));
    // The pairs sort with their runs' places, so the first of each key is its first run.
    std::sort(first_.begin(), first_.end());
    // Later runs of a key lose their entry here but stay in runs_. If rule 7 block 1 has the runs
    // 0 to 2 and 3 to 4, Find answers with 0 to 2.
    first_.erase(std::unique(first_.begin(), first_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 first_.end());
}

const TBlockRun* TBlockRuns::Find(std::int32_t ruleId, std::int32_t block) const {
    const std::uint64_t key = RuleBlockKey(ruleId, block);
    // Place 0 is the smallest second value a pair can have, so the search stops at the key's entry
    // whichever run it names.
    auto it = std::lower_bound(first_.begin(), first_.end(), std::pair{key, 0u});
    return it == first_.end() || it->first != key ? nullptr : &runs_[it->second];
}

void TResponseSources::IndexOutputs() {
    outputsOfAnyCabinet_.clear();
    outputRuleIds_ = {0, 0};
    auto listed = [](std::int32_t ruleId) { return ruleId >= 1 && ruleId <= core::kMaxRuleId; };
    // Counts are stored one place after their rule, so that the sums below turn them into starts.
    // With two outputs of rule 1 and three of rule 2, rule 1 starts at 0, rule 2 at 2 and rule 3
    // at 5. The end of a rule is the start of the next, so the highest rule needs one more place:
    // hence kMaxRuleId + 2.
    ruleOutputStart_.assign(static_cast<std::size_t>(core::kMaxRuleId) + 2, 0);
    for (const TOutputRow& o : outputs_)
        if (listed(o.ruleId)) ++ruleOutputStart_[static_cast<std::size_t>(o.ruleId) + 1];
    for (std::size_t r = 1; r < ruleOutputStart_.size(); ++r) ruleOutputStart_[r] += ruleOutputStart_[r - 1];
    outputsByRule_.resize(ruleOutputStart_.back());
    // A write position for each rule, kept apart from the starts, which OutputsOfRule still needs.
    // Filling in row order keeps each rule's outputs in table order.
    std::vector<std::uint32_t> next(ruleOutputStart_.begin(), ruleOutputStart_.end() - 1);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        const TOutputRow& o = outputs_[i];
        const auto row = static_cast<std::int32_t>(i);
        outputBlocks_.Add(o.ruleId, o.block, static_cast<std::uint32_t>(i));
        // Outputs with a Rule ID outside 1 to kMaxRuleId are left out of this index, which has no
        // place for them, but they still count in the block runs and in the range of rule IDs.
        if (listed(o.ruleId)) outputsByRule_[next[static_cast<std::size_t>(o.ruleId)]++] = row;
        if (o.cabinet == 0 || o.cabinet == 255 || o.dov == kLogicalOutputDov)
            outputsOfAnyCabinet_.push_back(row);
        // The first row sets both ends. Starting from the {0, 0} above would hold the lower end at
        // 0 even if the IDs ran from 5 to 9; that pair remains when there are no outputs.
        outputRuleIds_ = i == 0 ? std::pair{o.ruleId, o.ruleId}
                                : std::pair{std::min(outputRuleIds_.first, o.ruleId),
                                            std::max(outputRuleIds_.second, o.ruleId)};
    }
    outputBlocks_.Finish();
}

std::span<const std::int32_t> TResponseSources::OutputsOfRule(std::int32_t ruleId) const {
    // The check has to come before the ID is used as an index, and it makes an impossible rule
    // look like one without outputs.
    if (ruleId < 1 || ruleId > core::kMaxRuleId) return {};
    const auto r = static_cast<std::size_t>(ruleId);
    return std::span(outputsByRule_)
        .subspan(ruleOutputStart_[r], ruleOutputStart_[r + 1] - ruleOutputStart_[r]);
}

namespace {

// The distinct messages of the objects, each kept once; a message is found again by its bytes. A slot
// holds a message's number and the upper half of its hash, so that a probe compares the bytes only of a
// message whose hash is the same.
class MessageIndex {
  public:
    MessageIndex(TByteStore& bytes, std::vector<std::span<const std::uint8_t>>& messages)
        : bytes_(bytes), messages_(messages), slots_(1024, 0) {
        // Since real messages are numbered from 1, a used slot is not 0, and 0 can mark a free
        // one.
        messages_.assign(1, {});  // message 0: none (an empty or missing message)
    }
    std::uint32_t Find(std::span<const std::uint8_t> message) {
        if (message.empty()) return 0;
        // Growing at half full leaves free slots, so a probe for an unknown message comes to an
        // end. From 1024 slots the table goes to 2048 once 512 entries are held, message 0
        // included. It must happen before the probe, as the starting slot depends on the table's
        // size.
        if (2 * messages_.size() >= slots_.size()) Grow();
        const std::size_t hash = Hash(message);
        const std::uint64_t tag = static_cast<std::uint64_t>(hash >> 32) << 32;
        // The mask stands in for a remainder, which works because the number of slots is a power
        // of two. The lower hash bits choose the starting slot, and a taken slot sends the probe
        // to the next, wrapping at the end.
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            std::uint64_t& slot = slots_[i];
            if (slot == 0) {
                const auto m = static_cast<std::uint32_t>(messages_.size());
                slot = tag | m;
                // The bytes are copied into the store because the kept span must outlive the row
                // being read.
                messages_.push_back(bytes_.Add(message));
                return m;
            }
            if ((slot & ~std::uint64_t{0xFFFFFFFF}) != tag) continue;
            // The cast drops the hash half of the slot and leaves the message's number.
            const auto m = static_cast<std::uint32_t>(slot);
            const auto kept = messages_[m];
            if (kept.size() == message.size() && std::equal(kept.begin(), kept.end(), message.begin()))
                return m;
        }
    }

  private:
    static std::size_t Hash(std::span<const std::uint8_t> b) {
        return std::hash<std::string_view>()({reinterpret_cast<const char*>(b.data()), b.size()});
    }
    void Grow() {
        slots_.assign(slots_.size() * 2, 0);
        for (std::uint32_t m = 1; m < messages_.size(); ++m) {
            const std::size_t hash = Hash(messages_[m]);
            // The kept messages are known to differ, so each takes the first free slot without
            // comparing bytes. Their numbers stay as they are, since object rows refer to them.
            for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1))
                if (slots_[i] == 0) {
                    slots_[i] = static_cast<std::uint64_t>(hash >> 32) << 32 | m;
                    break;
                }
        }
    }

    TByteStore& bytes_;
    std::vector<std::span<const std::uint8_t>>& messages_;
    std::vector<std::uint64_t> slots_;
};

}  // namespace

void TResponseSources::ReadObjects() {
    // The index is needed just while the objects are read. What remains is messages_, with each
    // object holding a number into it, so equal messages are stored once.
    MessageIndex messages(bytes_, messages_);
    ReadRowsInOrder(session_, "OBJECT.DB",
                    {ofield::kCabinetNumber, ofield::kSlotPosition, ofield::kDeviceAddress,
                     ofield::kFunctionFlag, ofield::kDovAddress, ofield::kCcuIndex, ofield::kTavIndex,
                     ofield::kLabelText, ofield::kMessage, ofield::kRoutingIndex, ofield::kAltRoutingIndex,
                     ofield::kAnnunciationRouteId, ofield::kAltAnnunciationRouteId},
                    objects_, [&](const RowReader& r, TObjectRow& o) {
                        ReadPlace(r, o, bytes_);
                        o.ccu = I32(r, 5);
                        o.tav = I32(r, 6);
                        o.label = bytes_.Add(r.AsText(7));
                        o.message = messages.Find(r.AsBytes(8));
                        o.routing = I32(r, 9);
                        o.altRouting = I32(r, 10);
                        o.annunciationRoute = I32(r, 11);
                        o.altAnnunciationRoute = I32(r, 12);
                    });
    RowFiler byCabinet(objectsByCabinet_);
    for (std::size_t i = 0; i < objects_.size(); ++i)
        byCabinet.File(objects_[i].cabinet, static_cast<std::int32_t>(i));
    firstObject_.resize(objects_.size());
    for (std::size_t i = 0; i < objects_.size(); ++i) firstObject_[i] = static_cast<std::int32_t>(i);
    // The copy is taken while the list still names every object. The sort below drops rows that
    // repeat a (cabinet, DOV Address, device) key, and those rows may have device keys of their
    // own.
    tavByKey_ = firstObject_;
    SortFirstOfKey(firstObject_, [&](std::int32_t a, std::int32_t b) {
        return CompareObjectKey(
            objects_[static_cast<std::size_t>(a)], objects_[static_cast<std::size_t>(b)].cabinet,
            objects_[static_cast<std::size_t>(b)].dov, objects_[static_cast<std::size_t>(b)].device);
    });
    SortFirstOfKey(tavByKey_, [&](std::int32_t a, std::int32_t b) {
        const TObjectRow& o = objects_[static_cast<std::size_t>(b)];
        return CompareDeviceKey(objects_[static_cast<std::size_t>(a)], o.cabinet, o.slot, o.device, o.flag);
    });
}

// Both the sort in ReadObjects and the search in FindObject go through this one function, which
// keeps their orders the same. A change to the order of the fields then reaches both.
int TResponseSources::CompareObjectKey(const TObjectRow& o, std::int32_t cabinet, std::int32_t dov,
                                       std::int32_t device) {
    if (const int c = Compare(o.cabinet, cabinet)) return c;
    if (const int c = Compare(o.dov, dov)) return c;
    return Compare(o.device, device);
}

// Serves the sort and the search by device in the same way. The flag is compared without regard to
// case, so objects whose flags differ just in case share a key and the first of them is found.
int TResponseSources::CompareDeviceKey(const TObjectRow& o, std::int32_t cabinet, std::int32_t slot,
                                       std::int32_t device, std::string_view flag) {
    if (const int c = Compare(o.cabinet, cabinet)) return c;
    if (const int c = Compare(o.slot, slot)) return c;
    if (const int c = Compare(o.device, device)) return c;
    return CompareFlags(o.flag, flag);
}

void TResponseSources::ReadMembers() {
    // Reads the six columns that the member tables have in common, 0 to 5. The columns a table
    // adds therefore begin at 6, and the fill functions below count on that.
    auto member = [&](const RowReader& r, TMemberRow& m) {
        ReadPlace(r, m, bytes_);
        m.group = I32(r, 5);
    };
    const std::vector<std::string> key = {"Cabinet Number", "Slot Position", "Device Address",
                                          "Function Flag",  "DOV Address",   "Group Address"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> c = key;
        c.insert(c.end(), more.begin(), more.end());
        return c;
    };
    ReadRowsInOrder(session_, "LOGICDEV.DB",
                    {logicdevfield::kCabinetNumber, logicdevfield::kSlotPosition,
                     logicdevfield::kDeviceAddress, logicdevfield::kFunctionFlag, logicdevfield::kDovAddress,
                     logicdevfield::kGroupAddress, logicdevfield::kGroupDov, logicdevfield::kQueueType},
                    logic_, [&](const RowReader& r, TMemberRow& m) {
                        member(r, m);
                        m.groupDov = I32(r, 6);
                        m.queueType = FirstByte(r, 7);
                    });
    RowFiler logicByCabinet(logicByCabinet_);
    for (std::size_t i = 0; i < logic_.size(); ++i) {
        const TMemberRow& m = logic_[i];
        const auto row = static_cast<std::int32_t>(i);
        // Logic members of several kinds share one table, so the group's DOV belongs to the key:
        // group 3 of one kind and group 3 of another get separate lists. The other member tables
        // are filed by group number alone.
        logicByGroup_[{m.groupDov, m.group}].push_back(row);
        logicByCabinet.File(m.cabinet, row);
    }
    ReadRowsInOrder(session_, "MATRXDEV.DB", with({"X", "Y", "Queue Type"}), matrix_,
                    [&](const RowReader& r, TMemberRow& m) {
                        member(r, m);
                        m.x = I32(r, 6);
                        m.y = I32(r, 7);
                        m.queueType = FirstByte(r, 8);
                    });
    for (std::size_t i = 0; i < matrix_.size(); ++i) {
        matrixByGroup_[matrix_[i].group].push_back(static_cast<std::int32_t>(i));
        matrixByCabinet_[matrix_[i].cabinet].push_back(static_cast<std::int32_t>(i));
    }
    ReadRowsInOrder(session_, "CHECKDEV.DB", key, checkIns_, member);
    for (std::size_t i = 0; i < checkIns_.size(); ++i)
        checkInsByGroup_[checkIns_[i].group].push_back(static_cast<std::int32_t>(i));
    ReadRowsInOrder(session_, "GUARDDEV.DB", with({"Route ID", "Station Number", "Min Time", "Max Time"}),
                    guards_, [&](const RowReader& r, TMemberRow& m) {
                        member(r, m);
                        m.route = I32(r, 6);
                        m.station = I32(r, 7);
                        m.minTime = I32(r, 8);
                        m.maxTime = I32(r, 9);
                    });
    for (std::size_t i = 0; i < guards_.size(); ++i) {
        const TMemberRow& m = guards_[i];
        const auto row = static_cast<std::int32_t>(i);
        guardsByGroup_[m.group].push_back(row);
        guardsByCabinet_[m.cabinet].push_back(row);
        // The first row of a (group, route, station) is the one FindGuardStation returns; a
        // repeated station still appears in the lists by group and by cabinet.
        guardStation_.try_emplace({m.group, m.route, m.station}, row);
    }
}

void TResponseSources::ReadGroups() {
    auto read = [&](std::int32_t kind, std::vector<std::string> columns,
                    const std::function<void(const RowReader&, TGroupRow&)>& fill) {
        // The group number is put in front, so the columns each call names begin at 1 in its fill
        // function.
        columns.insert(columns.begin(), "Group Address");
        std::vector<std::pair<std::int32_t, TGroupRow>> rows;
        ReadRowsInOrder(session_, GroupKindTable(kind), columns, rows,
                        [&](const RowReader& r, std::pair<std::int32_t, TGroupRow>& row) {
                            row.first = I32(r, 0);
                            fill(r, row.second);
                        });
        // The kind is part of the key because each table numbers its groups for itself. If a group
        // number comes twice in a table, its first row stands.
        for (const auto& [group, row] : rows) groups_.try_emplace({kind, group}, row);
    };
    read(kAndDov, {"Activation Number", "Activation Event"}, [](const RowReader& r, TGroupRow& g) {
        g.activationNumber = I32(r, 1);
        g.activationEvent = I32(r, 2);
    });
    read(kMatrixDov, {"Radius", "Activation Number", "Activation Event"},
         [](const RowReader& r, TGroupRow& g) {
             g.radius = I32(r, 1);
             g.activationNumber = I32(r, 2);
             g.activationEvent = I32(r, 3);
         });
    read(kZoneDov, {"Trouble Enabled"},
         [](const RowReader& r, TGroupRow& g) { g.troubleEnabled = r.Get(1).AsBool(); });
    read(kCheckInDov, {"Duration"}, [](const RowReader& r, TGroupRow& g) { g.duration = r.AsInteger(1); });
    read(kTimeControlDov, {"Duration"},
         [](const RowReader& r, TGroupRow& g) { g.duration = r.AsInteger(1); });
    read(kGuardDov, {"Number Of Routes", "Number Of Stations"}, [](const RowReader& r, TGroupRow& g) {
        g.routes = I32(r, 1);
        g.stations = I32(r, 2);
    });
    read(kPartitionDov, {"Exit Delay Timer", "Exit Watchdog Timer", "Entry Delay Timer", "Max Bypassed"},
         [](const RowReader& r, TGroupRow& g) {
             g.exitDelay = I32(r, 1);
             // An empty watchdog leaves the field at the value a new TGroupRow starts with instead
             // of overwriting it.
             if (!r.IsNull(2)) g.exitWatchdog = I32(r, 2);
             g.entryDelay = I32(r, 3);
             g.maxBypassed = I32(r, 4);
         });
}

void TResponseSources::UpdateGuardStations() {
    // The stations of route 1 of every guard patrol that has an object, written back where the table
    // holds another count: the count the guard headers and the last-station flags go by.
    db::Table guard("TAV_WORK", "GUARD.DB", session_);
    // Without both tables nothing is counted or written, and RouteOneStations then answers 0 for
    // every group.
    if (!guard.Exists() || !db::Table("TAV_WORK", "GUARDDEV.DB", session_).Exists()) return;
    std::map<std::int32_t, std::int32_t> counts;
    {
        db::Query q("TAV_WORK",
                    "SELECT \"Group Address\", COUNT(*) FROM \"GUARDDEV.DB\" WHERE \"Route ID\" = 1 GROUP BY "
                    "\"Group Address\"",
                    session_);
        q.OpenForEach([&] {
            counts[static_cast<std::int32_t>(q.Fields(0).AsInteger())] =
                static_cast<std::int32_t>(q.Fields(1).AsInteger());
        });
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> changes;
    {
        db::Query q("TAV_WORK",
                    "SELECT g.\"Group Address\", g.\"Number Of Stations\" FROM \"GUARD.DB\" g WHERE EXISTS "
                    "(SELECT 1 FROM \"OBJECT.DB\" o WHERE o." +
                        ofield::kDovAddress + " = ?1 AND o." + ofield::kDeviceAddress +
                        " = g.\"Group Address\")",
                    session_);
        q.SetParam(1, static_cast<std::int64_t>(kGuardDov));
        q.OpenForEach([&] {
            const auto group = static_cast<std::int32_t>(q.Fields(0).AsInteger());
            auto it = counts.find(group);
            // A patrol without stations on route 1 has no row in the grouped count, so it gets 0
            // here.
            const std::int32_t stations = it == counts.end() ? 0 : it->second;
            // The count is kept for each patrol the query returns, changed or not, so
            // RouteOneStations does not depend on what had to be written.
            routeOneStations_[group] = stations;
            // NULL counts as a difference even when the count is 0, so the table ends up with a
            // number. A patrol stored with 4 stations but having 3 rows on route 1 gives the
            // change (group, 3).
            if (q.Fields(1).IsNull() || q.Fields(1).AsInteger() != stations)
                changes.emplace_back(group, stations);
        });
    }
    // When all counts agree, no transaction is opened and the table is not written.
    if (changes.empty()) return;
    db::Transaction tx(session_, {guard.FilePath()});
    db::Query u("TAV_WORK",
                "UPDATE \"GUARD.DB\" SET \"Number Of Stations\" = ?1 WHERE \"Group Address\" = ?2", session_);
    u.ExecSQLForEach(changes.size(), [&](std::size_t i, std::vector<db::Value>& values) {
        // The order follows the statement's parameters: ?1 is the new count and ?2 the group, the
        // reverse of how the pair holds them.
        values[0] = changes[i].second;
        values[1] = changes[i].first;
    });
    tx.Commit();
}

std::int32_t TResponseSources::RouteOneStations(std::int32_t group) const {
    auto it = routeOneStations_.find(group);
    return it == routeOneStations_.end() ? 0 : it->second;
}

void TResponseSources::ReadAccessControllers() {
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int64_t>> controllers;
    ReadRowsInOrder(session_, "KEL_3.DB", {"CABINET_NO", "SLOT_NO", "DOV_SEQ_NO"}, controllers,
                    [](const RowReader& r, std::tuple<std::int32_t, std::int32_t, std::int64_t>& row) {
                        row = {I32(r, 0), I32(r, 1), r.AsInteger(2)};
                    });
    // The sequence number found here by cabinet and slot is what CardReaderLoop takes, with the
    // reader's index, to find the loops read below. Of repeated cabinet and slot pairs the first
    // row stands.
    for (const auto& [cabinet, slot, sequence] : controllers)
        accessControllers_.try_emplace({cabinet, slot}, sequence);
    using Loops = std::pair<std::pair<std::int64_t, std::int32_t>, std::array<std::int32_t, 4>>;
    std::vector<Loops> loops;
    ReadRowsInOrder(session_, "KEL_VYRO_LOOP_DTL.DB",
                    {"DOV_SEQ_NO", "DEV_INDEX_NO", "LOOP_1_DELAYS_TYPE", "LOOP_1_TYPE", "LOOP_2_DELAYS_TYPE",
                     "LOOP_2_TYPE"},
                    loops, [](const RowReader& r, Loops& row) {
                        // The four values lie as delay and type of loop 1, then delay and type of
                        // loop 2; CardReaderLoop picks them by these places.
                        row = {{r.AsInteger(0), I32(r, 1)}, {I32(r, 2), I32(r, 3), I32(r, 4), I32(r, 5)}};
                    });
    for (const auto& [key, types] : loops) cardReaderLoops_.try_emplace(key, types);
}

std::span<const std::int32_t> TResponseSources::InputsOf(std::int32_t cabinet, std::int32_t dov,
                                                         std::int32_t device) const {
    const auto key = InputKey(cabinet, dov, device);
    // Keys and row numbers share their places, so the bounds found among the keys cut out the
    // rows. The result points into inputRows_ and is empty when no input has the key.
    const auto [first, last] = std::equal_range(inputKeys_.begin(), inputKeys_.end(), key);
    return std::span(inputRows_)
        .subspan(static_cast<std::size_t>(first - inputKeys_.begin()),
                 static_cast<std::size_t>(last - first));
}

const std::vector<std::int32_t>& TResponseSources::InputsOfCabinet(std::int32_t cabinet) const {
    return RowsOf(inputsByCabinet_, cabinet);
}

const std::vector<std::int32_t>& TResponseSources::ObjectsOf(std::int32_t cabinet) const {
    return RowsOf(objectsByCabinet_, cabinet);
}

// Returns a row number into the objects, the first in table order if several have the key, or -1
// when there is none, so the result needs a test before it is used as an index.
std::int32_t TResponseSources::FindObject(std::int32_t cabinet, std::int32_t dov, std::int32_t device) const {
    return RowOfKey(firstObject_, [&](std::int32_t row) {
        return CompareObjectKey(objects_[static_cast<std::size_t>(row)], cabinet, dov, device);
    });
}

std::int32_t TResponseSources::TavIndexOf(std::int32_t cabinet, std::int32_t slot, std::int32_t device,
                                          std::string_view flag) const {
    const std::int32_t row = RowOfKey(tavByKey_, [&](std::int32_t r) {
        return CompareDeviceKey(objects_[static_cast<std::size_t>(r)], cabinet, slot, device, flag);
    });
    // 0 stands both for a device without an object and for an object whose index is 0; a caller
    // cannot tell them apart from this result.
    return row < 0 ? 0 : objects_[static_cast<std::size_t>(row)].tav;
}

const std::vector<std::int32_t>& TResponseSources::LogicOfGroup(std::int32_t groupDov,
                                                                std::int32_t group) const {
    return RowsOf(logicByGroup_, std::pair{groupDov, group});
}
const std::vector<std::int32_t>& TResponseSources::MatrixOfGroup(std::int32_t group) const {
    return RowsOf(matrixByGroup_, group);
}
const std::vector<std::int32_t>& TResponseSources::CheckInsOfGroup(std::int32_t group) const {
    return RowsOf(checkInsByGroup_, group);
}
const std::vector<std::int32_t>& TResponseSources::GuardsOfGroup(std::int32_t group) const {
    return RowsOf(guardsByGroup_, group);
}
const std::vector<std::int32_t>& TResponseSources::LogicOfCabinet(std::int32_t cabinet) const {
    return RowsOf(logicByCabinet_, cabinet);
}
const std::vector<std::int32_t>& TResponseSources::MatrixOfCabinet(std::int32_t cabinet) const {
    return RowsOf(matrixByCabinet_, cabinet);
}
const std::vector<std::int32_t>& TResponseSources::GuardsOfCabinet(std::int32_t cabinet) const {
    return RowsOf(guardsByCabinet_, cabinet);
}

const TMemberRow* TResponseSources::FindGuardStation(std::int32_t group, std::int32_t route,
                                                     std::int32_t station) const {
    // The result points into guards_ and is null when the route has no such station.
    auto it = guardStation_.find({group, route, station});
    return it == guardStation_.end() ? nullptr : &guards_[static_cast<std::size_t>(it->second)];
}

const TGroupRow* TResponseSources::GroupRow(std::int32_t kind, std::int32_t group) const {
    // A kind that ReadGroups does not read has no entries, so it gives null just as an unknown
    // group does.
    auto it = groups_.find({kind, group});
    return it == groups_.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> TResponseSources::AccessControllerOf(std::int32_t cabinet,
                                                                 std::int32_t slot) const {
    auto it = accessControllers_.find({cabinet, slot});
    // The empty optional keeps "no controller in this slot" apart from a controller whose sequence
    // number is 0.
    if (it == accessControllers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::pair<std::int32_t, std::int32_t>> TResponseSources::CardReaderLoop(std::int64_t sequence,
                                                                                      std::int32_t reader,
                                                                                      int loop) const {
    auto it = cardReaderLoops_.find({sequence, reader});
    if (it == cardReaderLoops_.end()) return std::nullopt;
    const auto& l = it->second;
    // Any loop number other than 2 gives loop 1. For stored values {10, 1, 20, 2}, loop 2 gives
    // (20, 2) and loop 1 gives (10, 1).
    return loop == 2 ? std::pair{l[2], l[3]} : std::pair{l[0], l[1]};
}

std::optional<std::pair<std::int32_t, std::int32_t>> TResponseSources::ModuleOf(std::int32_t cabinet,
                                                                                std::int32_t slot,
                                                                                std::int32_t device,
                                                                                std::string_view flag) const {
    // Modules are read one cabinet at a time, when first asked for, and this const method fills
    // its caches as it goes. The cabinet is noted as well as its rows, so one without modules is
    // not queried again on each call.
    if (std::find(modulesRead_.begin(), modulesRead_.end(), cabinet) == modulesRead_.end()) {
        modulesRead_.push_back(cabinet);
        using Module = std::pair<DeviceKey, std::pair<std::int32_t, std::int32_t>>;
        std::vector<Module> rows;
        ReadRowsInOrder(session_, "MODULE.DB",
                        {modulefield::kCabinetNumber, modulefield::kSlotPosition, modulefield::kDeviceAddress,
                         modulefield::kFunctionFlag, modulefield::kDelays, modulefield::kTavIndex},
                        rows,
                        [](const RowReader& r, Module& row) {
                            row = {{I32(r, 0), I32(r, 1), I32(r, 2), helper::UpperAscii(r.AsText(3))},
                                   {I32(r, 4), I32(r, 5)}};
                        },
                        {cabinet});
        // Rows of further cabinets join the same map, where the cabinet in the key keeps them
        // apart. The first row of a key in table order stands.
        for (auto& [key, value] : rows) modules_.try_emplace(std::move(key), value);
    }
    // The flag is put in upper case here as it was when the rows were stored; without that, a flag
    // given in lower case would find nothing.
    auto it = modules_.find({cabinet, slot, device, helper::UpperAscii(flag)});
    if (it == modules_.end()) return std::nullopt;
    return it->second;
}

const core::TDeviceTypeDefinitions& TResponseSources::DeviceTypes() const {
    // Built at the first request and kept, so later calls return the same object, and the
    // reference is good as long as these sources live.
    if (!deviceTypes_) deviceTypes_ = std::make_unique<core::TDeviceTypeDefinitions>(session_);
    return *deviceTypes_;
}

const core::TCorvelGroupCodes& TResponseSources::CorvelCodes() const {
    if (!corvelCodes_) corvelCodes_ = std::make_unique<core::TCorvelGroupCodes>("TAV_WORK", session_);
    return *corvelCodes_;
}

}  // namespace qor::paneldb
