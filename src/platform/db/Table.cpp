#include "platform/db/Table.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <unordered_map>

#include "platform/db/FileLocks.h"
#include "platform/db/SessionInternal.h"
#include "platform/db/Sqlite.h"
#include "platform/log/Log.h"

namespace qor::db {

void NormalizeInPlace(const std::string& table, const FieldDef& f, Value& v);

namespace fs = std::filesystem;
using detail::FileSlot;

// Table::Impl holds these, so they need linkage: in a unity batch a member of a type from an anonymous
// namespace is refused.
namespace detail {

struct TableRow {
    std::int64_t rowid = 0;
    std::vector<Value> values;
};

enum class ScanDirection { Forward, Backward };

}  // namespace detail

using detail::ScanDirection;
using detail::TableRow;

namespace {

// sql::Fail for a statement on one table's file: a damaged table's error carries the file, whose directory
// tells whose table it is.
[[noreturn]] void FailOnFile(sqlite3* db, int rc, const std::string& label, const char* what,
                             const std::filesystem::path& file) {
    try {
        sql::Fail(db, rc, label, what);
    } catch (const EDamagedTable& e) {
        throw EDamagedTable(e.Table(), e.Detail(), e.SqliteCode(), file);
    }
}

std::vector<std::string> SplitFieldList(std::string_view list) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : list) {
        if (c == ';' || c == ',') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    for (auto& s : out) {
        while (!s.empty() && s.front() == ' ') s.erase(s.begin());
        while (!s.empty() && s.back() == ' ') s.pop_back();
    }
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

constexpr std::size_t kFirstBatch = 16;
constexpr std::size_t kMaxBatch = 1024;

// A shared table's rows change only through its owner (TableOwners.h); the table's own statements are
// kept on its file for every table object, so the rule is asked at each change rather than when they are
// compiled.
void RequireOwner(const detail::FileSlot& slot, RowWrite kind, const WriterSite& site) {
    if (auto why = HoldRowWrite(slot.tableName, kind, site))
        throw EDatabaseError(slot.label, *why, SQLITE_AUTH);
}
constexpr std::size_t kFirstWindow = 2;
constexpr std::size_t kMaxWindowPause = 64;

// Values in SQLite's order for the BINARY collation: NULL, numbers (by value), text, bytes.
int StorageRank(const Value& v) {
    if (v.IsNull()) return 0;
    if (v.IsInteger() || v.IsFloat()) return 1;
    return v.IsText() ? 2 : 3;
}

int CompareStored(const Value& a, const Value& b) {
    const int ra = StorageRank(a), rb = StorageRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case 0:
            return 0;
        case 1:
            if (a.IsInteger() && b.IsInteger()) {
                const auto x = a.AsInteger(), y = b.AsInteger();
                return x < y ? -1 : x > y;
            } else {
                const double x = a.AsFloat(), y = b.AsFloat();
                return x < y ? -1 : x > y;
            }
        case 2: {
            const int c = a.TextPtr()->compare(*b.TextPtr());
            return c < 0 ? -1 : c > 0;
        }
        default: {
            const Bytes& x = *a.BytesPtr();
            const Bytes& y = *b.BytesPtr();
            if (x == y) return 0;
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1 : 1;
        }
    }
}

}  // namespace

struct Table::Impl {
    Table& t;
    FileSlot* slot = nullptr;
    detail::FileLock lock;  // the table's "in use" lock, shared or exclusive
    bool effectiveReadOnly = false;

    // Order
    std::string indexName;
    std::vector<std::string> indexFieldNames;  // when ordering by fields
    std::vector<int> keyFields;
    bool noCase = false;
    bool descending = false;

    // Conditions
    FilterOptions filterOptions;
    CompiledFilter filter;
    bool filterCompiled = false;
    std::function<bool(Table&)> predicate;
    bool hasRange = false;
    std::vector<Value> rangeStart, rangeEnd;
    Table* master = nullptr;
    std::vector<std::string> masterFields;
    std::vector<Table*> details;

    // Built from the above
    bool configDirty = true;
    // Only the master's current row changed: the statements stay, the master's values are bound anew.
    bool masterDirty = false;
    // The master moved and this detail has not read the rows that follow it yet, or the table was opened
    // and has read none: the first use does.
    bool pending = false;
    bool builtWithMasterActive = false;
    std::size_t masterBindStart = 0;
    std::vector<int> masterFieldIndexes;
    std::string selectList;
    std::string baseWhere;
    std::vector<Value> baseBinds;
    std::vector<std::string> keyExpr;  // "\"k\"" or "\"k\" COLLATE NOCASE"
    std::string orderForward, orderBackward, orderSorted;

    // Cursor
    std::vector<TableRow> buffer;
    std::vector<TableRow> scratch;  // the next batch is read into this, then swapped with buffer
    std::size_t pos = 0;
    bool hasCurrent = false;
    std::uint64_t bufferGeneration = 0;
    std::uint64_t bufferEpoch = 0;
    bool bufferReachesEnd = false;    // no rows after the buffer (in the fetch direction Forward)
    bool bufferReachesStart = false;  // no rows before the buffer
    std::size_t nextBatch = kFirstBatch;

    // A filtered pass: the rowids of every row that passes, in the order, collected by one statement
    // that lets SQLite find them by its best plan for the filter (a scan or an index) and sort only
    // them, instead of walking the key index over every row of the table. Rows are then read by rowid a
    // batch at a time; buffer[0] is the row of ids[idsStart]. The pass falls back to paging by key from
    // the current row as soon as the file changes under it.
    bool collected = false;
    std::vector<std::int64_t> ids;
    std::size_t idsStart = 0;
    std::vector<Value> keyScratch;
    // The bound values (a detail's master key among them) the buffered rows were read with.
    std::vector<Value> bufferBinds;
    std::uint64_t builds = 0, bufferBuild = 0;

    // Read-ahead for a detail whose master walks forward (a walk of the modules of a cabinet, of the points
    // of a module): instead of one query per master row, one query reads the rows of the master's current
    // key and of the keys after it, and the next master rows take theirs from there while the file is
    // unchanged. The read-ahead starts small and grows only while its rows are used.
    struct Window {
        bool valid = false;
        std::vector<TableRow> rows;
        std::vector<Value> from;  // the master key it starts at
        bool reachesEnd = false;  // no rows after the last one
        std::uint64_t generation = 0, epoch = 0;
        std::size_t served = 0;        // rows handed out from it
        std::size_t keys = 0;          // master keys whose rows it handed out
        bool judged = false;           // whether it paid was weighed when it stopped covering the walk
        bool missed = false;           // it saved no query and read rows nobody was given
        std::size_t taken = 0;         // rows before this one were moved out, not copied
        std::vector<Value> last;       // the master key of the last row
        std::vector<Value> lastTaken;  // the master key of the last row moved out
    } window;
    std::size_t windowSize = 0;     // 0: no read-ahead, one query per master row
    std::size_t windowPause = 0;    // forward moves left that read their master key alone
    std::size_t windowBackoff = 0;  // the length of the last such pause
    std::vector<Value> lastMasterKey;
    bool bufferIsRun = false;  // the buffer holds every row of the master key lastMasterKey
    std::vector<Value> windowKeyScratch;
    std::string filterWhere;  // the filter alone, without the master's key

    // Editing
    sqlite3_stmt* insertStatement = nullptr;
    std::uint64_t insertEpoch = 0;
    sqlite3_stmt* batchStatement = nullptr;  // the insert of several rows AppendRows uses
    std::uint64_t batchEpoch = 0;
    std::size_t batchRows = 0;
    TableRow edit;
    std::vector<bool> changed;

    explicit Impl(Table& owner) : t(owner) {}

    const std::string& Label() const { return t.tableName_; }

    [[noreturn]] void Fail(const std::string& msg) const { throw EDatabaseError(t.tableName_, msg); }

    void RequireActive() const {
        if (t.state_ == DataSetState::Inactive) Fail("Cannot perform this operation on a closed dataset");
    }

    const TableDef& Def() const { return slot->def; }

    const TableRow* Current() const { return hasCurrent && pos < buffer.size() ? &buffer[pos] : nullptr; }

    // --- configuration ---

    void ResolveOrder() {
        keyFields.clear();
        noCase = false;
        descending = false;
        std::vector<std::string> names;
        if (!indexFieldNames.empty()) {
            names = indexFieldNames;
        } else if (!indexName.empty()) {
            const IndexDef* ix = Def().FindIndex(indexName);
            if (!ix) {
                // The old engine also took the primary key's fields under the name of the primary index.
                Fail("Index '" + indexName + "' not found");
            }
            names = ix->fields;
            noCase = ix->caseInsensitive;
            descending = ix->descending;
        } else {
            names = Def().primaryKey;
        }
        for (const auto& n : names) {
            int i = Def().FieldIndex(n);
            if (i < 0) Fail("Field '" + n + "' not found");
            keyFields.push_back(i);
        }
    }

    std::string Col(int field) const {
        return QuoteIdent(Def().fields[static_cast<std::size_t>(field)].name);
    }

    // Equality that treats NULL as a value, in the order's collation.
    std::string KeyIs(std::size_t k) const { return keyExpr[k] + " IS ?"; }

    void Build() {
        if (!configDirty) {
            if (masterDirty) RebindMaster();
            return;
        }
        masterDirty = false;
        ResolveOrder();
        const TableDef& def = Def();
        selectList = "rowid";
        for (const auto& f : def.fields) selectList += ", " + QuoteIdent(f.name);
        keyExpr.clear();
        for (int k : keyFields) keyExpr.push_back(Col(k) + (noCase ? " COLLATE NOCASE" : ""));
        orderForward.clear();
        orderBackward.clear();
        for (const auto& e : keyExpr) {
            orderForward += e + (descending ? " DESC, " : ", ");
            orderBackward += e + (descending ? ", " : " DESC, ");
        }
        orderForward += "rowid";
        orderBackward += "rowid DESC";
        // The same order, which no index may serve: SQLite then reads the rows its plan for the
        // condition finds and sorts those.
        orderSorted.clear();
        for (const auto& e : keyExpr) orderSorted += "+" + e + (descending ? " DESC, " : ", ");
        orderSorted += "rowid";

        std::vector<std::string> conds;
        baseBinds.clear();
        window.valid = false;
        windowSize = 0;
        windowPause = 0;
        windowBackoff = 0;
        lastMasterKey.clear();
        bufferIsRun = false;
        filterWhere = "1";
        if (t.filtered_ && !t.filterText_.empty()) {
            if (!filterCompiled) {
                filter = CompileFilter(t.filterText_, def, filterOptions);
                filterCompiled = true;
            }
            // A detail's rows are found by its master's key through the index; a filter on a field of the
            // order kept in the plan would make SQLite sort every run it reads anew.
            conds.push_back(master ? "((" + filter.sql + ") IS TRUE)" : "(" + filter.sql + ")");
            filterWhere = conds.back();
            baseBinds.insert(baseBinds.end(), filter.binds.begin(), filter.binds.end());
        }
        builtWithMasterActive = master && master->Active();
        masterFieldIndexes.clear();
        if (master) {
            if (!master->Active()) {
                conds.push_back("0");
            } else {
                masterBindStart = baseBinds.size();
                for (std::size_t i = 0; i < masterFields.size() && i < keyFields.size(); ++i) {
                    conds.push_back(KeyIs(i));
                    Field& f = master->FieldByName(masterFields[i]);
                    masterFieldIndexes.push_back(f.Index());
                    baseBinds.push_back(f.AsValue());
                }
            }
        }
        if (hasRange) AddRange(conds);
        baseWhere.clear();
        for (std::size_t i = 0; i < conds.size(); ++i) baseWhere += (i ? " AND " : "") + conds[i];
        if (baseWhere.empty()) baseWhere = "1";
        levelStatements.clear();
        configDirty = false;
        ++builds;
    }

    // The master moved: its new key values take the place of the old ones in the bound values. A master
    // opened or closed since changes the statement itself, which is then built anew.
    void RebindMaster() {
        masterDirty = false;
        if (!master || (master->Active()) != builtWithMasterActive) {
            configDirty = true;
            Build();
            return;
        }
        if (!builtWithMasterActive) return;
        for (std::size_t i = 0; i < masterFieldIndexes.size(); ++i)
            baseBinds[masterBindStart + i] = master->Fields(masterFieldIndexes[i]).AsValue();
    }

    // A range over the order's leading fields. Its common prefix becomes equalities, which the index
    // serves; what follows compares as a tuple in the index's collation, blanks first.
    void AddRange(std::vector<std::string>& conds) {
        std::size_t n = std::min({rangeStart.size(), rangeEnd.size(), keyFields.size()});
        std::size_t eq = 0;
        while (eq < n && rangeStart[eq] == rangeEnd[eq]) {
            conds.push_back(KeyIs(eq));
            baseBinds.push_back(Normalize(eq, rangeStart[eq]));
            ++eq;
        }
        auto bound = [&](const std::vector<Value>& vals, std::size_t count, bool lower) {
            // lower: (k_eq..k_count) >= vals ; upper: <= vals
            std::string expr;
            std::string close;
            for (std::size_t i = eq; i < count; ++i) {
                Value v = Normalize(i, vals[i]);
                bool last = i + 1 == count;
                std::string cmpStrict, cmpLast;
                bool asc = !descending;
                bool greater = lower == asc;  // in storage order
                if (v.IsNull()) {
                    // Blank sorts first: everything is >= blank; only blank is <= blank.
                    if (greater) {
                        cmpStrict = keyExpr[i] + " IS NOT NULL";
                        cmpLast = "1";
                    } else {
                        cmpStrict = "0";
                        cmpLast = keyExpr[i] + " IS NULL";
                    }
                    expr += "(" + (last ? cmpLast : cmpStrict + " OR (" + keyExpr[i] + " IS NULL AND ");
                    if (last) expr += ")";
                } else {
                    std::string op = greater ? ">" : "<";
                    std::string nullPart = greater ? "" : " OR " + keyExpr[i] + " IS NULL";
                    cmpStrict = keyExpr[i] + " " + op + " ?" + nullPart;
                    cmpLast = keyExpr[i] + " " + op + "= ?" + nullPart;
                    baseBinds.push_back(v);
                    if (last) {
                        expr += "(" + cmpLast + ")";
                    } else {
                        baseBinds.push_back(v);
                        expr += "((" + cmpStrict + ") OR (" + KeyIs(i) + " AND ";
                    }
                }
                if (!last) close += "))";
            }
            if (!expr.empty()) conds.push_back(expr + close);
        };
        std::size_t ns = std::min(rangeStart.size(), keyFields.size());
        std::size_t ne = std::min(rangeEnd.size(), keyFields.size());
        if (ns > eq) bound(rangeStart, ns, true);
        if (ne > eq) bound(rangeEnd, ne, false);
    }

    Value Normalize(std::size_t k, const Value& v) const {
        const FieldDef& f = Def().fields[static_cast<std::size_t>(keyFields[k])];
        return NormalizeForField(Label(), f, v);
    }

    // --- fetching ---

    void ReadRow(sqlite3_stmt* s, TableRow& row) const {
        row.rowid = sqlite3_column_int64(s, 0);
        std::size_t n = Def().fields.size();
        row.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) sql::ColumnInto(s, static_cast<int>(i + 1), row.values[i]);
    }

    // Prepared level statements of the current configuration, by a code of their shape.
    std::unordered_map<int, sqlite3_stmt*> levelStatements;
    std::uint64_t levelEpoch = 0;

    // The statement of shape `code`, prepared from `makeSql()` the first time the configuration asks for it.
    template <typename MakeSql>
    sqlite3_stmt* CachedStatement(int code, MakeSql&& makeSql) {
        if (levelEpoch != slot->epoch) {
            levelStatements.clear();
            levelEpoch = slot->epoch;
        }
        if (auto it = levelStatements.find(code); it != levelStatements.end()) return it->second;
        sqlite3_stmt* s = slot->Statement(makeSql());
        levelStatements.emplace(code, s);
        return s;
    }

    sqlite3_stmt* LevelStatement(int code, const std::string& cond, ScanDirection dir) {
        return CachedStatement(code, [&] {
            std::string sqlText = "SELECT " + selectList + " FROM " + slot->qualified + " WHERE " + baseWhere;
            if (!cond.empty()) sqlText += " AND " + cond;
            sqlText +=
                " ORDER BY " + (dir == ScanDirection::Forward ? orderForward : orderBackward) + " LIMIT ?";
            return sqlText;
        });
    }

    // Runs one level query and appends passing rows; returns the number of rows SQLite gave. `code`
    // names the shape of `cond` (built only when the shape is new). Without a predicate SQLite gives at
    // most `limit` rows; with one, rows are read until `used` reaches `passing`, as a stretch of rows the
    // predicate refuses may be longer than any batch.
    template <typename MakeCond>
    std::size_t RunLevel(int code, MakeCond&& makeCond, const std::vector<Value>& condBinds,
                         ScanDirection dir, std::size_t limit, std::vector<TableRow>& out, std::size_t& used,
                         std::size_t passing) {
        code = code * 2 + (dir == ScanDirection::Forward ? 0 : 1);
        sqlite3_stmt* s = levelStatements.count(code) && levelEpoch == slot->epoch
                              ? levelStatements[code]
                              : LevelStatement(code, makeCond(), dir);
        detail::ReadBatch join(t.session_, slot->conn, true);
        sql::ResetGuard guard(s);
        int b = 1;
        for (const auto& v : baseBinds) sql::Bind(s, b++, v);
        for (const auto& v : condBinds) sql::Bind(s, b++, v);
        sqlite3_bind_int64(s, b, predicate ? sqlite3_int64{-1} : static_cast<sqlite3_int64>(limit));
        std::size_t got = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++got;
            // Rows already in `out` are overwritten in place, so a refill reuses their storage.
            if (used == out.size()) out.emplace_back();
            TableRow& row = out[used];
            ReadRow(s, row);
            if (!predicate || PassesPredicate(row)) ++used;
            if (predicate && used >= passing) return got;
        }
        if (rc != SQLITE_DONE) FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
        return got;
    }

    bool PassesPredicate(const TableRow& row) {
        // The predicate reads fields through the table, so show it the candidate row.
        std::vector<TableRow> saved;
        saved.swap(buffer);
        std::size_t savedPos = pos;
        bool savedHas = hasCurrent;
        buffer.push_back(row);
        pos = 0;
        hasCurrent = true;
        bool ok = false;
        try {
            ok = predicate(t);
        } catch (...) {
            buffer.swap(saved);
            pos = savedPos;
            hasCurrent = savedHas;
            throw;
        }
        buffer.swap(saved);
        pos = savedPos;
        hasCurrent = savedHas;
        return ok;
    }

    // Rows after (or before) a position given by key values (and optionally a rowid), in the order.
    // The seek is split into levels, each an index range with equalities on a prefix, so blanks in keys
    // are ordered correctly and every level is served by the index.
    void Seek(const std::vector<Value>& key, const std::int64_t* rowid, bool inclusive, ScanDirection dir,
              std::size_t limit, std::vector<TableRow>& out, bool& reachedEnd) {
        Build();
        detail::ReadBatch batch(t.session_, slot->conn);
        std::size_t used = 0;
        struct Trim {
            std::vector<TableRow>& out;
            std::size_t& used;
            ~Trim() { out.resize(used); }
        } trim{out, used};
        std::size_t m = std::min(key.size(), keyFields.size());
        std::size_t wanted = limit;
        auto run = [&](int code, auto&& makeCond, const std::vector<Value>& binds) {
            std::size_t got = RunLevel(code, makeCond, binds, dir, wanted, out, used, limit);
            // With a predicate the batch is full when enough rows passed, however many were read.
            if (predicate ? used >= limit : got >= wanted) {
                wanted = 0;
                return true;
            }
            if (!predicate) wanted -= got;
            return false;
        };
        reachedEnd = false;
        std::vector<Value> binds;
        auto prefixFor = [&](std::size_t j) {
            binds.assign(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(j));
        };
        auto prefixText = [&](std::size_t j) {
            std::string prefix;
            for (std::size_t i = 0; i < j; ++i) prefix += (i ? " AND " : "") + KeyIs(i);
            return prefix;
        };
        // Shape codes: (m, kind) where kind 0 = rowid seek, 1 = equal prefix, 2.. = level j.
        const int base = static_cast<int>(m) * 64 + (inclusive ? 32 : 0);
        // Deepest level: all given key fields equal.
        if (rowid) {
            prefixFor(m);
            binds.push_back(Value(*rowid));
            if (run(
                    base + 0,
                    [&] {
                        std::string p = prefixText(m);
                        return p + (p.empty() ? "" : " AND ") + "rowid " +
                               (dir == ScanDirection::Forward ? (inclusive ? ">=" : ">")
                                                              : (inclusive ? "<=" : "<")) +
                               " ?";
                    },
                    binds))
                return;
        } else if (inclusive) {
            prefixFor(m);
            if (run(
                    base + 1, [&] { return prefixText(m); }, binds))
                return;
            if (m == 0) {
                reachedEnd = true;
                return;
            }
        } else if (m == 0) {
            reachedEnd = true;
            return;
        }
        for (std::size_t j = m; j-- > 0;) {
            prefixFor(j);
            const Value& c = key[j];
            bool up = (dir == ScanDirection::Forward) != descending;  // towards larger stored values
            if (c.IsNull() && !up) continue;                          // nothing sorts before a blank
            if (!c.IsNull()) binds.push_back(c);
            int code = base + 2 + static_cast<int>(j) * 2 + (c.IsNull() ? 1 : 0);
            if (run(
                    code,
                    [&] {
                        std::string cond;
                        if (c.IsNull())
                            cond = keyExpr[j] + " IS NOT NULL";
                        else
                            cond = up ? keyExpr[j] + " > ?"
                                      : "(" + keyExpr[j] + " < ? OR " + keyExpr[j] + " IS NULL)";
                        std::string p = prefixText(j);
                        return p + (p.empty() ? "" : " AND ") + cond;
                    },
                    binds))
                return;
        }
        reachedEnd = true;
    }

    std::vector<Value> KeyOf(const TableRow& r) const {
        std::vector<Value> k;
        k.reserve(keyFields.size());
        for (int f : keyFields) k.push_back(r.values[static_cast<std::size_t>(f)]);
        return k;
    }

    void MarkFresh() {
        bufferIsRun = false;
        bufferGeneration = slot->generation;
        bufferEpoch = slot->epoch;
        bufferBinds = baseBinds;
        bufferBuild = builds;
    }

    bool Stale() const { return bufferGeneration != slot->generation || bufferEpoch != slot->epoch; }

    void PollOthers() { slot->PollDataVersion(); }

    // A detail pages by key through its master's rows, which the key index finds; collecting first pays
    // only where the filter must pass over the whole table.
    bool CanCollect() const { return t.filtered_ && !t.filterText_.empty() && !predicate && !master; }

    // A master in browse mode without a current row leaves its details empty: no key to look for.
    bool MasterWithoutRow() const {
        if (master) master->impl_->Settle();
        return master && master->Active() && master->State() == DataSetState::Browse &&
               !master->impl_->hasCurrent;
    }

    // Reads the rows of ids[from, from + count) into `out`; rows gone since (a change of this session
    // that has not been noticed yet) are dropped from ids.
    void FetchIds(std::size_t from, std::size_t count, std::vector<TableRow>& out) {
        sqlite3_stmt* s =
            slot->Statement("SELECT " + selectList + " FROM " + slot->qualified + " WHERE rowid = ?");
        std::size_t used = 0;
        std::size_t i = from;
        while (used < count && i < ids.size()) {
            sql::ResetGuard guard(s);
            sqlite3_bind_int64(s, 1, ids[i]);
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                if (used == out.size()) out.emplace_back();
                ReadRow(s, out[used++]);
                ++i;
            } else if (rc == SQLITE_DONE) {
                ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
            }
        }
        out.resize(used);
    }

    // The rows at the start of a filtered pass that are read whole while it is collected; a small result is
    // then read by one statement, as a hand-written loop would.
    static constexpr std::size_t kCollectedRows = 4 * kMaxBatch;

    sqlite3_stmt* CollectStatement() {
        constexpr int kCode = -2;  // level codes are never negative
        return CachedStatement(kCode, [&] {
            return "SELECT " + selectList + " FROM " + slot->qualified + " WHERE " + baseWhere +
                   " ORDER BY " + orderSorted;
        });
    }

    // Collects the ids of a filtered pass with its first rows, or its last batch.
    void CollectFromEdge(ScanDirection dir) {
        detail::ReadBatch batch(t.session_, slot->conn);
        PollOthers();
        sqlite3_stmt* s = CollectStatement();
        std::size_t used = 0;
        {
            sql::ResetGuard guard(s);
            int b = 1;
            for (const auto& v : baseBinds) sql::Bind(s, b++, v);
            ids.clear();
            const bool decode = dir == ScanDirection::Forward;
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                ids.push_back(sqlite3_column_int64(s, 0));
                if (decode && used < kCollectedRows) {
                    if (used == scratch.size()) scratch.emplace_back();
                    ReadRow(s, scratch[used++]);
                }
            }
            if (rc != SQLITE_DONE) FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
        }
        nextBatch = kFirstBatch * 4;
        std::size_t from = 0;
        if (dir == ScanDirection::Forward) {
            scratch.resize(used);
        } else {
            from = ids.size() - std::min(ids.size(), nextBatch);
            FetchIds(from, nextBatch, scratch);
        }
        buffer.swap(scratch);
        idsStart = from;
        collected = true;
        MarkFresh();
        bufferReachesStart = idsStart == 0;
        bufferReachesEnd = idsStart + buffer.size() == ids.size();
        pos = dir == ScanDirection::Forward || buffer.empty() ? 0 : buffer.size() - 1;
        hasCurrent = !buffer.empty();
    }

    // Moves a collected pass past its buffer; false when the pass must go on by key instead.
    bool CollectedStep(ScanDirection dir, bool& moved) {
        moved = false;
        detail::ReadBatch batch(t.session_, slot->conn);
        PollOthers();
        if (Stale()) return false;
        nextBatch = std::min(nextBatch * 2, kMaxBatch);
        std::size_t from;
        if (dir == ScanDirection::Forward) {
            from = idsStart + buffer.size();
            if (from >= ids.size()) return true;
        } else {
            if (idsStart == 0) return true;
            from = idsStart - std::min(idsStart, nextBatch);
        }
        std::size_t count = dir == ScanDirection::Forward ? nextBatch : idsStart - from;
        FetchIds(from, count, scratch);
        if (scratch.empty()) return true;
        buffer.swap(scratch);
        idsStart = from;
        bufferReachesStart = idsStart == 0;
        bufferReachesEnd = idsStart + buffer.size() == ids.size();
        pos = dir == ScanDirection::Forward ? 0 : buffer.size() - 1;
        moved = true;
        return true;
    }

    // --- read-ahead of a detail ---

    // The master's key as this detail's rows hold it, when the read-ahead can find its rows by comparing
    // values as SQLite does: no collation, no range, no record filter, the key's values of the columns'
    // own kind.
    bool WindowKey(std::vector<Value>& key) const {
        if (!master || !builtWithMasterActive || masterFieldIndexes.empty() || predicate || hasRange ||
            noCase || descending)
            return false;
        key.assign(
            baseBinds.begin() + static_cast<std::ptrdiff_t>(masterBindStart),
            baseBinds.begin() + static_cast<std::ptrdiff_t>(masterBindStart + masterFieldIndexes.size()));
        return KeyOfColumnKinds(key);
    }

    // Row-value comparisons order as the index does only for values of each key column's own kind.
    bool KeyOfColumnKinds(const std::vector<Value>& key) const {
        for (std::size_t i = 0; i < key.size(); ++i) {
            const StorageClass storage = StorageOf(Def().fields[static_cast<std::size_t>(keyFields[i])].type);
            const Value& v = key[i];
            const bool numeric = storage == StorageClass::Integer || storage == StorageClass::Real;
            if (!(numeric && (v.IsInteger() || v.IsFloat())) &&
                !(storage == StorageClass::Text && v.IsText()))
                return false;
        }
        return true;
    }

    int CompareKey(const TableRow& row, const std::vector<Value>& key) const {
        for (std::size_t i = 0; i < key.size(); ++i)
            if (int c = CompareStored(row.values[static_cast<std::size_t>(keyFields[i])], key[i])) return c;
        return 0;
    }

    static int CompareKeys(const std::vector<Value>& a, const std::vector<Value>& b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (int c = CompareStored(a[i], b[i])) return c;
        return 0;
    }

    bool WindowCovers(const std::vector<Value>& key) const {
        if (!window.valid || window.generation != slot->generation || window.epoch != slot->epoch)
            return false;
        if (CompareKeys(window.from, key) > 0) return false;
        if (window.taken > 0 && CompareKeys(window.lastTaken, key) >= 0) return false;
        return window.reachesEnd || (!window.rows.empty() && CompareKeys(window.last, key) > 0);
    }

    void ReadWindow(const std::vector<Value>& key, std::size_t size) {
        constexpr int kCode = -3;  // level codes are never negative
        sqlite3_stmt* s = CachedStatement(kCode, [&] {
            std::string columns, marks;
            for (std::size_t i = 0; i < key.size(); ++i) {
                columns += (i ? ", " : "") + keyExpr[i];
                marks += i ? ", ?" : "?";
            }
            return "SELECT " + selectList + " FROM " + slot->qualified + " WHERE " + filterWhere + " AND (" +
                   columns + ") >= (" + marks + ") ORDER BY " + orderForward + " LIMIT ?";
        });
        detail::ReadBatch join(t.session_, slot->conn, true);
        sql::ResetGuard guard(s);
        int b = 1;
        for (std::size_t i = 0; i < masterBindStart; ++i) sql::Bind(s, b++, baseBinds[i]);
        for (const auto& v : key) sql::Bind(s, b++, v);
        sqlite3_bind_int64(s, b, static_cast<sqlite3_int64>(size));
        std::size_t used = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (used == window.rows.size()) window.rows.emplace_back();
            ReadRow(s, window.rows[used++]);
        }
        if (rc != SQLITE_DONE) FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
        window.rows.resize(used);
        window.valid = true;
        window.from = key;
        window.reachesEnd = used < size;
        window.generation = slot->generation;
        window.epoch = slot->epoch;
        window.served = 0;
        window.keys = 0;
        window.judged = false;
        window.missed = false;
        window.taken = 0;
        window.last.clear();
        if (used > 0) KeyOfRow(window.rows.back(), key.size(), window.last);
    }

    void KeyOfRow(const TableRow& row, std::size_t fields, std::vector<Value>& out) const {
        out.resize(fields);
        for (std::size_t i = 0; i < fields; ++i) out[i] = row.values[static_cast<std::size_t>(keyFields[i])];
    }

    // The first row at or after `key` in rows ordered by key. A walk forward mostly asks for the key of
    // the next rows, or of the rows a few places on: those are looked at one by one before halving.
    using RowIt = std::vector<TableRow>::iterator;
    RowIt RunStart(RowIt from, RowIt end, const std::vector<Value>& key) const {
        for (int near = 0; near < 4 && from != end; ++near, ++from)
            if (CompareKey(*from, key) >= 0) return from;
        return std::partition_point(from, end, [&](const TableRow& r) { return CompareKey(r, key) < 0; });
    }
    // The end of the run of `key` that starts at `from`; runs are mostly a row or a few.
    RowIt RunEnd(RowIt from, RowIt end, const std::vector<Value>& key) const {
        for (int near = 0; near < 4 && from != end; ++near, ++from)
            if (CompareKey(*from, key) != 0) return from;
        return std::partition_point(from, end, [&](const TableRow& r) { return CompareKey(r, key) == 0; });
    }

    // The detail's rows for the master's current key from the read-ahead, read anew where it has
    // none; false where one query for this key is the better read.
    bool ServeFromWindow(ScanDirection dir) {
        std::vector<Value>& key = windowKeyScratch;
        if (!WindowKey(key)) return false;
        auto sameRun = [&] { return bufferIsRun && !Stale() && CompareKeys(key, lastMasterKey) == 0; };
        // Rows read before serve only while no other process changed the file since, as a read anew
        // would show; inside a read scope the snapshot holds anyway.
        if ((sameRun() || WindowCovers(key)) && !t.session_.InReadScope()) PollOthers();
        if (sameRun()) {
            // Asked again for the rows it shows (First twice over one master row).
            pos = dir == ScanDirection::Forward || buffer.empty() ? 0 : buffer.size() - 1;
            hasCurrent = !buffer.empty();
            return true;
        }
        if (WindowCovers(key)) {
            // A query saved: the read-ahead pays on this walk.
            windowBackoff = 0;
            windowPause = 0;
        } else {
            const bool forward = !lastMasterKey.empty() && CompareKeys(key, lastMasterKey) > 0;
            lastMasterKey = key;
            if (!forward) return false;
            // A read-ahead that saved no query and read rows nobody was given cost more than one query
            // for the key alone would have (the members of a group, the outputs of a group's rules: keys
            // far apart). The next forward moves then read their key alone, twice as many after each
            // further such read-ahead, so a scattered walk costs about what one query per key costs
            // while a walk that finds its next keys in the read-ahead keeps it.
            // A key the read-ahead ends on was foreseen, only its run may go on past the last row read
            // (one row per key: each read-ahead ends on the next key); that walk is no scattered one.
            const bool reached = window.valid && !window.rows.empty() && CompareKeys(window.last, key) == 0;
            if (window.valid && !window.judged) {
                window.judged = true;
                window.missed = !reached && window.keys <= 1 && window.served < window.rows.size();
                if (window.missed) {
                    windowBackoff = std::min(std::max<std::size_t>(1, 2 * windowBackoff), kMaxWindowPause);
                    windowPause = windowBackoff;
                }
            }
            if (windowPause > 0) {
                --windowPause;
                return false;
            }
            // The read-ahead grows while the walk uses most of what it read and shrinks to a few rows
            // when the master jumps past most of it, so a scattered walk reads hardly more than it needs.
            if (windowSize == 0 || !window.valid || window.missed) {
                windowSize = kFirstWindow;
            } else if (reached || 4 * window.served >= 3 * window.rows.size()) {
                windowSize = std::min(2 * std::max(windowSize, window.served), kMaxBatch);
            } else if (4 * window.served < window.rows.size()) {
                windowSize = std::max(windowSize / 4, kFirstWindow);
            }
            ReadWindow(key, windowSize);
        }
        lastMasterKey = key;
        // The key's rows are a run in the order; a walk forward takes them over, as nothing before them
        // is asked for again but by a move back, which reads anew.
        const auto start = window.rows.begin() + static_cast<std::ptrdiff_t>(window.taken);
        const auto first = RunStart(start, window.rows.end(), key);
        const auto last = RunEnd(first, window.rows.end(), key);
        // A run longer than the read-ahead is its first rows; the rest is read on as the detail moves.
        const bool cut = last == window.rows.end() && !window.reachesEnd;
        if (cut && dir == ScanDirection::Backward) return false;
        window.served += static_cast<std::size_t>(last - first);
        ++window.keys;
        if (last != first) KeyOfRow(*(last - 1), key.size(), window.lastTaken);
        // Swapped, not moved: the window's next read refills the rows' storage the buffer gives back.
        buffer.resize(static_cast<std::size_t>(last - first));
        std::swap_ranges(first, last, buffer.begin());
        window.taken = static_cast<std::size_t>(last - window.rows.begin());
        MarkFresh();
        bufferIsRun = !cut;
        bufferReachesStart = true;
        bufferReachesEnd = !cut;
        pos = dir == ScanDirection::Forward || buffer.empty() ? 0 : buffer.size() - 1;
        hasCurrent = !buffer.empty();
        return true;
    }

    // Whether the order's fields identify one row: the primary key or a unique index, all of it.
    bool UniqueOrder() const {
        if (noCase) return false;
        if (!indexName.empty()) {
            const IndexDef* ix = Def().FindIndex(indexName);
            return ix && ix->unique && keyFields.size() == ix->fields.size();
        }
        if (Def().primaryKey.size() != keyFields.size()) return false;
        for (std::size_t i = 0; i < keyFields.size(); ++i)
            if (Def().FieldIndex(Def().primaryKey[i]) != keyFields[i]) return false;
        return true;
    }

    // A detail about to be looked up in follows its master first where the read-ahead has the rows, so
    // a look-up among them needs no query.
    void SettleFromWindow() {
        if (!pending || !t.Active() || t.state_ != DataSetState::Browse) return;
        std::vector<Value>& key = windowKeyScratch;
        if (!WindowKey(key)) return;
        if ((bufferIsRun && !Stale() && CompareKeys(key, lastMasterKey) == 0) || WindowCovers(key)) Settle();
    }

    // Positions on the row of a whole unique key among the rows of the master's key the buffer holds;
    // false where a query must look (not all of them held, or not this one).
    bool FindInRun(const std::vector<Value>& key) {
        if (pending || key.size() != keyFields.size() || !UniqueOrder() || predicate || descending)
            return false;
        for (const Value& v : key)
            if (v.IsNull()) return false;
        // The buffer is a stretch of the order as read with the current bound values: a row of the whole
        // unique key found in it is the one a query would find. Not found, only a query can tell.
        if (Stale() || bufferBuild != builds || baseBinds != bufferBinds) return false;
        const auto it = std::partition_point(buffer.begin(), buffer.end(),
                                             [&](const TableRow& r) { return CompareKey(r, key) < 0; });
        if (it == buffer.end() || CompareKey(*it, key) != 0) return false;
        // A row read before serves only while no other process changed the file since, as a query would
        // show; asked only once the buffer has the row, since asking outside a read scope costs a lock.
        if (!t.session_.InReadScope()) {
            PollOthers();
            if (Stale()) return false;
        }
        pos = static_cast<std::size_t>(it - buffer.begin());
        hasCurrent = true;
        return true;
    }

    // A detail looked up by whole unique keys is mostly looked up in its order (each object of a module in
    // turn): the look-up reads its row with the rows after it, among which the next look-ups find theirs.
    // Returns false (the cursor unchanged) when the key has no row or the read-ahead cannot serve it.
    bool FindAhead(const std::vector<Value>& key) {
        // The master's key fields lead the order and are bound already; the rest of the key is a range.
        const std::size_t from = masterFieldIndexes.size();
        if (!master || !builtWithMasterActive || hasRange || predicate || descending || noCase ||
            key.size() != keyFields.size() || from >= key.size() || !UniqueOrder())
            return false;
        if (!KeyOfColumnKinds(key)) return false;
        constexpr int kCode = -4;  // level codes are never negative
        sqlite3_stmt* s = CachedStatement(kCode, [&] {
            std::string columns, marks;
            for (std::size_t i = from; i < key.size(); ++i) {
                columns += (i > from ? ", " : "") + keyExpr[i];
                marks += i > from ? ", ?" : "?";
            }
            return "SELECT " + selectList + " FROM " + slot->qualified + " WHERE " + baseWhere + " AND (" +
                   columns + ") >= (" + marks + ") ORDER BY " + orderForward + " LIMIT ?";
        });
        const std::size_t limit = kFirstBatch * 4;
        std::size_t used = 0;
        {
            detail::ReadBatch join(t.session_, slot->conn, true);
            sql::ResetGuard guard(s);
            int b = 1;
            for (const auto& v : baseBinds) sql::Bind(s, b++, v);
            for (std::size_t i = from; i < key.size(); ++i) sql::Bind(s, b++, key[i]);
            sqlite3_bind_int64(s, b, static_cast<sqlite3_int64>(limit));
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                if (used == scratch.size()) scratch.emplace_back();
                ReadRow(s, scratch[used++]);
            }
            if (rc != SQLITE_DONE) FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
        }
        // A failed look-up leaves the cursor where it was, a detail still to follow its master included.
        if (used == 0 || CompareKey(scratch[0], key) != 0) return false;
        pending = false;
        scratch.resize(used);
        buffer.swap(scratch);
        collected = false;
        pos = 0;
        hasCurrent = true;
        bufferReachesStart = false;
        bufferReachesEnd = used < limit;
        nextBatch = limit;
        MarkFresh();
        return true;
    }

    // Fills the buffer from the start (or end) of the order.
    void FromEdge(ScanDirection dir) {
        pending = false;
        if (MasterWithoutRow()) {
            collected = false;
            buffer.clear();
            MarkFresh();
            bufferReachesStart = bufferReachesEnd = true;
            pos = 0;
            hasCurrent = false;
            return;
        }
        if (CanCollect()) return CollectFromEdge(dir);
        collected = false;
        if (ServeFromWindow(dir)) return;
        nextBatch = kFirstBatch * 4;
        bool end = false;
        Seek({}, nullptr, true, dir, nextBatch, scratch, end);
        buffer.swap(scratch);
        if (dir == ScanDirection::Backward) std::reverse(buffer.begin(), buffer.end());
        MarkFresh();
        if (dir == ScanDirection::Forward) {
            bufferReachesStart = true;
            bufferReachesEnd = end;
            pos = 0;
        } else {
            bufferReachesEnd = true;
            bufferReachesStart = end;
            pos = buffer.empty() ? 0 : buffer.size() - 1;
        }
        hasCurrent = !buffer.empty();
    }

    // Moves one row; false at the edge (the current row stays).
    bool Step(ScanDirection dir) {
        if (!hasCurrent) return false;
        bool fresh = !Stale();
        if (fresh) {
            if (dir == ScanDirection::Forward && pos + 1 < buffer.size()) {
                ++pos;
                return true;
            }
            if (dir == ScanDirection::Backward && pos > 0) {
                --pos;
                return true;
            }
            if (dir == ScanDirection::Forward && bufferReachesEnd) return false;
            if (dir == ScanDirection::Backward && bufferReachesStart) return false;
            if (collected) {
                bool moved = false;
                if (CollectedStep(dir, moved)) return moved;
                fresh = false;
            }
        }
        collected = false;
        const TableRow& cur = buffer[pos];
        std::vector<TableRow>& rows = scratch;
        bool end = false;
        nextBatch = fresh ? std::min(nextBatch * 2, kMaxBatch) : kFirstBatch;
        Seek(KeyOf(cur), &cur.rowid, false, dir, nextBatch, rows, end);
        MarkFresh();
        if (rows.empty()) {
            // Keep the current row as the only buffered one.
            if (pos != 0) std::swap(buffer[0], buffer[pos]);
            buffer.resize(1);
            pos = 0;
            bufferReachesEnd = dir == ScanDirection::Forward || bufferReachesEnd;
            bufferReachesStart = dir == ScanDirection::Backward || bufferReachesStart;
            if (dir == ScanDirection::Forward)
                bufferReachesStart = false;
            else
                bufferReachesEnd = false;
            return false;
        }
        if (dir == ScanDirection::Backward) std::reverse(rows.begin(), rows.end());
        buffer.swap(rows);
        if (dir == ScanDirection::Forward) {
            pos = 0;
            bufferReachesEnd = end;
            bufferReachesStart = false;
        } else {
            pos = buffer.size() - 1;
            bufferReachesStart = end;
            bufferReachesEnd = false;
        }
        return true;
    }

    // Positions on the first row at or after the key (prefix), or before, per the direction.
    void PositionAt(const std::vector<Value>& key, const std::int64_t* rowid) {
        std::vector<TableRow> rows;
        bool end = false;
        nextBatch = kFirstBatch;
        collected = false;
        Seek(key, rowid, true, ScanDirection::Forward, nextBatch, rows, end);
        MarkFresh();
        if (!rows.empty()) {
            buffer = std::move(rows);
            pos = 0;
            bufferReachesEnd = end;
            bufferReachesStart = false;
            hasCurrent = true;
            return;
        }
        // Nothing at or after: the last row.
        FromEdge(ScanDirection::Backward);
    }

    // The posted row becomes the current one; the edit buffer takes over the old row's storage.
    // Inserts one edited row through the table's prepared insert; its row id and the auto-increment
    // counters follow.
    void InsertRow(TableRow& row) {
        auto& im = *this;
        auto& slot = *im.slot;
        const TableDef& def = slot.def;
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            if (def.fields[i].type == FieldType::AutoInc && row.values[i].IsNull())
                row.values[i] = Value(im.NextAutoInc(static_cast<int>(i)));
        if (im.insertEpoch != slot.epoch || !im.insertStatement) {
            std::string cols, qs;
            for (std::size_t i = 0; i < def.fields.size(); ++i) {
                cols += (i ? ", " : "") + QuoteIdent(def.fields[i].name);
                qs += i ? ", ?" : "?";
            }
            im.insertStatement =
                slot.Statement("INSERT INTO " + slot.qualified + " (" + cols + ") VALUES (" + qs + ")");
            im.insertEpoch = slot.epoch;
        }
        sqlite3_stmt* s = im.insertStatement;
        sql::ResetGuard guard(s);
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            sql::Bind(s, static_cast<int>(i + 1), row.values[i]);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) FailOnFile(slot.conn->db, rc, t.tableName_, "cannot post", slot.path);
        row.rowid = sqlite3_last_insert_rowid(slot.conn->db);
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            if (def.fields[i].type == FieldType::AutoInc && !row.values[i].IsNull()) {
                auto& next = slot.autoIncNext[static_cast<int>(i)];
                next = std::max(next, row.values[i].AsInteger() + 1);
            }
    }

    // Inserts rows[0..n) through one statement of n rows, which SQLite runs as n inserts in that order
    // (the same row ids, the same pages) without the cost of a statement per row. A constraint failure
    // undoes the statement alone; the rows are then inserted one by one, so the rows before the one at
    // fault stay and its error is the one raised, as a row-by-row insert leaves them. Tables with an
    // auto-increment field take the row-by-row path, whose counters are taken row by row.
    void InsertRows(std::vector<TableRow>& rows, std::size_t n) {
        auto& slot = *this->slot;
        const TableDef& def = slot.def;
        const std::size_t fields = def.fields.size();
        if (n < 2) {
            for (std::size_t r = 0; r < n; ++r) InsertRow(rows[r]);
            return;
        }
        if (batchEpoch != slot.epoch || !batchStatement || batchRows != n) {
            std::string cols, one = "(";
            for (std::size_t i = 0; i < fields; ++i) {
                cols += (i ? ", " : "") + QuoteIdent(def.fields[i].name);
                one += i ? ", ?" : "?";
            }
            one += ")";
            std::string text = "INSERT INTO " + slot.qualified + " (" + cols + ") VALUES ";
            for (std::size_t r = 0; r < n; ++r) text += (r ? ", " : "") + one;
            batchStatement = slot.Statement(text);
            batchEpoch = slot.epoch;
            batchRows = n;
        }
        sqlite3_stmt* s = batchStatement;
        const bool inTransaction = !sqlite3_get_autocommit(slot.conn->db);
        int rc;
        {
            sql::ResetGuard guard(s);
            int index = 1;
            for (std::size_t r = 0; r < n; ++r)
                for (std::size_t i = 0; i < fields; ++i) sql::BindBorrowed(s, index++, rows[r].values[i]);
            rc = sqlite3_step(s);
        }
        if (rc == SQLITE_DONE) {
            rows[n - 1].rowid = sqlite3_last_insert_rowid(slot.conn->db);
            return;
        }
        const bool statementUndone =
            (rc & 0xff) == SQLITE_CONSTRAINT && inTransaction == !sqlite3_get_autocommit(slot.conn->db);
        if (!statementUndone) FailOnFile(slot.conn->db, rc, t.tableName_, "cannot post", slot.path);
        for (std::size_t r = 0; r < n; ++r) InsertRow(rows[r]);
    }

    void AdoptEdited() {
        pending = false;
        buffer.resize(1);
        std::swap(buffer[0], edit);
        pos = 0;
        hasCurrent = true;
        collected = false;
        bufferReachesEnd = false;
        bufferReachesStart = false;
        MarkFresh();
    }

    void SetCurrentRow(TableRow row) {
        pending = false;
        collected = false;
        buffer.assign(1, std::move(row));
        pos = 0;
        hasCurrent = true;
        bufferReachesEnd = false;
        bufferReachesStart = false;
        MarkFresh();
    }

    bool ReadByRowid(std::int64_t rowid, TableRow& out) {
        sqlite3_stmt* s =
            slot->Statement("SELECT " + selectList + " FROM " + slot->qualified + " WHERE rowid = ?");
        detail::ReadBatch join(t.session_, slot->conn, true);
        sql::ResetGuard guard(s);
        sqlite3_bind_int64(s, 1, rowid);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            ReadRow(s, out);
            return true;
        }
        if (rc != SQLITE_DONE) FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
        return false;
    }

    void Scrolled() {
        for (Table* d : details) d->impl_->MasterMoved();
        if (t.AfterScroll) t.AfterScroll(t);
    }

    // The master moved (or opened or closed). A detail that nobody watches scroll reads its rows when it
    // is next used, so a walk of the master does not read the details it never looks at; the details
    // chained to it wait with it.
    void MasterMoved() {
        masterDirty = true;
        if (!t.Active() || t.state_ != DataSetState::Browse) return;
        if (WatchesScrolling()) {
            pending = false;
            t.First();
            return;
        }
        pending = true;
        for (Table* d : details) d->impl_->MasterMoved();
    }

    bool WatchesScrolling() const {
        if (t.AfterScroll) return true;
        for (const Table* d : details)
            if (d->impl_->WatchesScrolling()) return true;
        return false;
    }

    // Reads the rows the master's last move calls for, if that is still to be done.
    void Settle() {
        if (!pending) return;
        pending = false;
        if (!t.Active() || t.state_ != DataSetState::Browse) return;
        try {
            t.First();
        } catch (...) {
            pending = true;
            throw;
        }
    }

    // Before a master's row is edited, its details show the rows of the row as it was read.
    void SettleDetails() {
        for (Table* d : details) {
            d->impl_->Settle();
            d->impl_->SettleDetails();
        }
    }

    void Invalidate() {
        configDirty = true;
        if (t.Active() && t.state_ == DataSetState::Browse) {
            pending = false;
            Build();
            FromEdge(ScanDirection::Forward);
            t.bof_ = true;
            t.eof_ = !hasCurrent;
            Scrolled();
        }
    }

    void EnterTransaction() { t.session_.EnterTransaction(slot->conn); }

    void CheckWritable() const {
        if (t.readOnly_ || effectiveReadOnly)
            throw EDatabaseError(Label(), "Cannot modify a read-only dataset");
    }

    std::int64_t NextAutoInc(int field) {
        auto it = slot->autoIncNext.find(field);
        if (it == slot->autoIncNext.end()) {
            sqlite3_stmt* s =
                slot->Statement("SELECT coalesce(max(" + Col(field) + "), 0) FROM " + slot->qualified);
            sql::ResetGuard guard(s);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW) FailOnFile(slot->conn->db, rc, Label(), "cannot read", slot->path);
            it = slot->autoIncNext.emplace(field, sqlite3_column_int64(s, 0) + 1).first;
        }
        return it->second++;
    }
};

// --- Table ---

Table::Table(Session& session) : impl_(std::make_unique<Impl>(*this)), session_(session) {}

Table::Table(std::string_view databaseName, std::string_view tableName, Session& session) : Table(session) {
    databaseName_ = std::string(databaseName);
    tableName_ = std::string(tableName);
}

Table::~Table() {
    // Closing gives up the lock and the file; only the detail tables that follow this one can fail to
    // read their first rows, and a destructor must not raise.
    try {
        Close();
    } catch (const std::exception& e) {
        log::Warning("Table " + tableName_ + ": closing it failed: " + e.what());
    }
    if (impl_->master) {
        auto& d = impl_->master->impl_->details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    // A detail still to follow the close shows it (no rows) before it loses its master.
    for (Table* d : impl_->details) {
        try {
            d->impl_->Settle();
        } catch (const std::exception& e) {
            log::Warning("Table " + d->tableName_ + ": following its master's close failed: " + e.what());
        }
        d->impl_->master = nullptr;
    }
}

void Table::SetDatabaseName(std::string_view aliasOrDirectory) {
    if (Active()) throw EDatabaseError(tableName_, "Cannot perform this operation on an open dataset");
    databaseName_ = std::string(aliasOrDirectory);
}

void Table::SetTableName(std::string_view fileName) {
    if (Active()) throw EDatabaseError(tableName_, "Cannot perform this operation on an open dataset");
    tableName_ = std::string(fileName);
}

void Table::SetReadOnly(bool readOnly) {
    if (Active()) throw EDatabaseError(tableName_, "Cannot perform this operation on an open dataset");
    readOnly_ = readOnly;
}

void Table::SetExclusive(bool exclusive) {
    if (Active()) throw EDatabaseError(tableName_, "Cannot perform this operation on an open dataset");
    exclusive_ = exclusive;
}

fs::path Table::FilePath() const { return session_.ResolveTablePath(databaseName_, tableName_); }

bool Table::Exists() const {
    std::error_code ec;
    return fs::is_regular_file(FilePath(), ec);
}

bool Table::OpenReadOnlyIfExists() {
    if (!Exists()) return false;
    SetReadOnly(true);
    Open();
    return true;
}

const std::string& Table::Name() const { return tableName_; }

const TableDef& Table::Def() const {
    impl_->RequireActive();
    return impl_->slot->def;
}

void Table::Open() {
    if (Active()) return;
    fs::path path = FilePath();
    auto lock = detail::FileLock::Take(
        path, exclusive_ ? detail::FileLockKind::Exclusive : detail::FileLockKind::Shared, tableName_);
    FileSlot* slot = session_.AcquireFile(path);
    impl_->slot = slot;
    impl_->lock = std::move(lock);
    impl_->effectiveReadOnly = ::access(path.c_str(), W_OK) != 0;
    BuildFields(slot->def.fields);
    state_ = DataSetState::Browse;
    impl_->configDirty = true;
    impl_->filterCompiled = false;
    impl_->insertStatement = nullptr;
    impl_->batchStatement = nullptr;
    impl_->levelStatements.clear();
    impl_->pending = false;
    impl_->hasCurrent = false;
    try {
        impl_->Build();
        // The rows are read by the first use that needs them (a field, Eof, a move), as a detail's are
        // once its master moved: read here as well, an open followed by First read them twice, and a
        // table opened for its layout alone read them for nothing. A table whose scrolling someone
        // watches reads them at once, as a move does.
        if (impl_->WatchesScrolling()) impl_->FromEdge(ScanDirection::Forward);
    } catch (...) {
        Close();
        throw;
    }
    bof_ = true;
    eof_ = !impl_->hasCurrent;
    if (impl_->hasCurrent || impl_->WatchesScrolling()) {
        impl_->Scrolled();
    } else {
        impl_->pending = true;
        for (Table* d : impl_->details) d->impl_->MasterMoved();
    }
}

void Table::Close() {
    if (!Active()) return;
    state_ = DataSetState::Inactive;
    impl_->pending = false;
    impl_->buffer.clear();
    impl_->hasCurrent = false;
    session_.ReleaseFileRef(impl_->slot);
    impl_->slot = nullptr;
    impl_->lock.Release();
    eof_ = bof_ = true;
    for (Table* d : impl_->details) d->impl_->MasterMoved();
}

void Table::SetIndexName(std::string_view indexName) {
    impl_->indexName = std::string(indexName);
    impl_->indexFieldNames.clear();
    impl_->Invalidate();
}

void Table::SetIndexFieldNames(std::string_view fieldNames) {
    impl_->indexFieldNames = SplitFieldList(fieldNames);
    impl_->indexName.clear();
    impl_->Invalidate();
}

std::vector<std::string> Table::IndexFields() const {
    std::vector<std::string> r;
    if (!Active()) return impl_->indexFieldNames;
    impl_->Build();
    for (int f : impl_->keyFields) r.push_back(impl_->Def().fields[static_cast<std::size_t>(f)].name);
    return r;
}

namespace {
void RequireBrowse(Table& t, const std::string& name) {
    if (t.State() == DataSetState::Inactive)
        throw EDatabaseError(name, "Cannot perform this operation on a closed dataset");
    if (t.State() != DataSetState::Browse) t.Post();
}
}  // namespace

bool Table::Eof() const {
    impl_->Settle();
    return eof_;
}

bool Table::Bof() const {
    impl_->Settle();
    return bof_;
}

void Table::First() {
    impl_->pending = false;
    RequireBrowse(*this, tableName_);
    impl_->Build();
    impl_->FromEdge(ScanDirection::Forward);
    bof_ = true;
    eof_ = !impl_->hasCurrent;
    impl_->Scrolled();
}

void Table::Last() {
    impl_->pending = false;
    RequireBrowse(*this, tableName_);
    impl_->Build();
    impl_->FromEdge(ScanDirection::Backward);
    eof_ = true;
    bof_ = !impl_->hasCurrent;
    impl_->Scrolled();
}

void Table::Next() {
    impl_->Settle();
    RequireBrowse(*this, tableName_);
    impl_->Build();
    if (!impl_->hasCurrent) {
        eof_ = true;
        return;
    }
    if (impl_->Step(ScanDirection::Forward)) {
        bof_ = false;
        eof_ = false;
        impl_->Scrolled();
    } else {
        eof_ = true;
    }
}

void Table::Prior() {
    impl_->Settle();
    RequireBrowse(*this, tableName_);
    impl_->Build();
    if (!impl_->hasCurrent) {
        bof_ = true;
        return;
    }
    if (impl_->Step(ScanDirection::Backward)) {
        bof_ = false;
        eof_ = false;
        impl_->Scrolled();
    } else {
        bof_ = true;
    }
}

int Table::MoveBy(int distance) {
    impl_->Settle();
    int moved = 0;
    while (distance > 0 && !eof_) {
        Next();
        if (!eof_) ++moved, --distance;
    }
    while (distance < 0 && !bof_) {
        Prior();
        if (!bof_) --moved, ++distance;
    }
    return moved;
}

bool Table::IsEmpty() {
    impl_->RequireActive();
    return RecordCount() == 0;
}

std::int64_t Table::RecordCount() {
    impl_->RequireActive();
    impl_->Build();
    if (impl_->predicate) {
        std::vector<TableRow> rows;
        bool end = false;
        impl_->Seek({}, nullptr, true, ScanDirection::Forward, static_cast<std::size_t>(INT64_MAX), rows,
                    end);
        return static_cast<std::int64_t>(rows.size());
    }
    auto& s = *impl_->slot;
    if (impl_->collected && !impl_->Stale()) return static_cast<std::int64_t>(impl_->ids.size());
    sqlite3_stmt* st = s.Statement("SELECT count(*) FROM " + s.qualified + " WHERE " + impl_->baseWhere);
    detail::ReadBatch join(session_, s.conn, true);
    sql::ResetGuard guard(st);
    int b = 1;
    for (const auto& v : impl_->baseBinds) sql::Bind(st, b++, v);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) sql::Fail(s.conn->db, rc, tableName_, "cannot count");
    return sqlite3_column_int64(st, 0);
}

void Table::Refresh() {
    impl_->Settle();
    RequireBrowse(*this, tableName_);
    impl_->Build();
    impl_->PollOthers();
    if (auto cur = impl_->Current()) {
        TableRow r = *cur;
        impl_->PositionAt(impl_->KeyOf(r), &r.rowid);
    } else {
        impl_->FromEdge(ScanDirection::Forward);
    }
    eof_ = !impl_->hasCurrent;
    bof_ = !impl_->hasCurrent;
    impl_->Scrolled();
}

bool Table::FindKey(const std::vector<Value>& keyValues) {
    RequireBrowse(*this, tableName_);
    impl_->Build();
    if (keyValues.size() > impl_->keyFields.size())
        throw EDatabaseError(tableName_, "more key values than fields in the index");
    auto& im = *impl_;
    std::vector<Value>& key = im.keyScratch;
    key.resize(keyValues.size());
    try {
        for (std::size_t i = 0; i < keyValues.size(); ++i) key[i] = im.Normalize(i, keyValues[i]);
    } catch (const EFieldValueError&) {
        return false;  // a key that cannot be stored cannot be found
    }
    im.SettleFromWindow();
    if (im.FindInRun(key)) {
        eof_ = bof_ = false;
        im.Scrolled();
        return true;
    }
    if (im.FindAhead(key)) {
        eof_ = bof_ = false;
        im.Scrolled();
        return true;
    }
    // Only rows equal on the given fields; read into the spare buffer, whose rows are reused.
    std::size_t used = 0;
    im.RunLevel(
        10000 + static_cast<int>(key.size()),
        [&] {
            std::string cond;
            for (std::size_t i = 0; i < key.size(); ++i) cond += (i ? " AND " : "") + im.KeyIs(i);
            return cond;
        },
        key, ScanDirection::Forward, kFirstBatch / 2, im.scratch, used, kFirstBatch / 2);
    // A failed look-up leaves the cursor where it was, a detail still to follow its master included.
    if (used == 0) return false;
    im.pending = false;
    im.scratch.resize(used);
    im.buffer.swap(im.scratch);
    im.collected = false;
    impl_->pos = 0;
    impl_->hasCurrent = true;
    impl_->bufferReachesStart = false;
    impl_->bufferReachesEnd = false;
    impl_->nextBatch = kFirstBatch;
    impl_->MarkFresh();
    eof_ = bof_ = false;
    impl_->Scrolled();
    return true;
}

void Table::FindNearest(const std::vector<Value>& keyValues) {
    impl_->pending = false;
    RequireBrowse(*this, tableName_);
    impl_->Build();
    if (keyValues.size() > impl_->keyFields.size())
        throw EDatabaseError(tableName_, "more key values than fields in the index");
    std::vector<Value> key;
    for (std::size_t i = 0; i < keyValues.size(); ++i) key.push_back(impl_->Normalize(i, keyValues[i]));
    impl_->PositionAt(key, nullptr);
    eof_ = !impl_->hasCurrent;
    bof_ = false;
    impl_->Scrolled();
}

bool Table::Locate(std::string_view fieldNames, const std::vector<Value>& values, LocateOptions options) {
    RequireBrowse(*this, tableName_);
    impl_->Build();
    auto names = SplitFieldList(fieldNames);
    if (names.size() != values.size()) throw EDatabaseError(tableName_, "Locate needs one value per field");
    std::string cond;
    std::vector<Value> binds;
    for (std::size_t i = 0; i < names.size(); ++i) {
        int fi = impl_->Def().FieldIndex(names[i]);
        if (fi < 0) throw EDatabaseError(tableName_, "Field '" + names[i] + "' not found");
        const FieldDef& f = impl_->Def().fields[static_cast<std::size_t>(fi)];
        std::string col = QuoteIdent(f.name);
        bool text = StorageOf(f.type) == StorageClass::Text && f.type != FieldType::Date &&
                    f.type != FieldType::Time && f.type != FieldType::Timestamp;
        if (i) cond += " AND ";
        if (values[i].IsNull()) {
            cond += col + " IS NULL";
            continue;
        }
        if (text && options.partialKey) {
            std::string v = values[i].AsText();
            cond += "substr(" + col + ", 1, ?) = ?" + (options.caseInsensitive ? " COLLATE NOCASE" : "");
            binds.push_back(Value(static_cast<std::int64_t>(v.size())));
            binds.push_back(Value(v));
        } else {
            cond += col + (text && options.caseInsensitive ? " COLLATE NOCASE" : "") + " = ?";
            try {
                binds.push_back(NormalizeForField(tableName_, f, values[i]));
            } catch (const EFieldValueError&) {
                return false;
            }
        }
    }
    std::vector<TableRow> rows;
    // Locate conditions vary with the call; they are not kept among the level statements.
    impl_->levelStatements.erase(2 * 20000);
    std::size_t used = 0;
    impl_->RunLevel(
        20000, [&] { return cond; }, binds, ScanDirection::Forward, 1, rows, used, 1);
    rows.resize(used);
    impl_->levelStatements.erase(2 * 20000);
    if (rows.empty()) return false;
    impl_->pending = false;
    impl_->SetCurrentRow(std::move(rows.front()));
    eof_ = bof_ = false;
    impl_->Scrolled();
    return true;
}

void Table::SetRange(const std::vector<Value>& start, const std::vector<Value>& end) {
    impl_->rangeStart = start;
    impl_->rangeEnd = end;
    impl_->hasRange = true;
    impl_->Invalidate();
}

void Table::CancelRange() {
    impl_->hasRange = false;
    impl_->rangeStart.clear();
    impl_->rangeEnd.clear();
    impl_->Invalidate();
}

void Table::SetFilter(std::string_view filterText) {
    filterText_ = std::string(filterText);
    impl_->filterCompiled = false;
    if (filtered_) impl_->Invalidate();
}

void Table::SetFiltered(bool filtered) {
    if (filtered_ == filtered) return;
    filtered_ = filtered;
    impl_->Invalidate();
}

void Table::SetFilterOptions(FilterOptions options) {
    impl_->filterOptions = options;
    impl_->filterCompiled = false;
    if (filtered_) impl_->Invalidate();
}

void Table::SetOnFilterRecord(std::function<bool(Table&)> predicate) {
    impl_->predicate = std::move(predicate);
    impl_->Invalidate();
}

Table* Table::MasterSource() const { return impl_->master; }

void Table::SetMasterSource(Table* master, std::string_view masterFields) {
    if (impl_->master) {
        auto& d = impl_->master->impl_->details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    impl_->master = master;
    impl_->masterFields = master ? SplitFieldList(masterFields) : std::vector<std::string>{};
    if (master) master->impl_->details.push_back(this);
    impl_->Invalidate();
}

// --- editing ---

void Table::Append(WriterSite site) { Insert(site); }

void Table::Insert(WriterSite site) {
    impl_->RequireActive();
    impl_->CheckWritable();
    impl_->Settle();
    impl_->SettleDetails();
    if (state_ != DataSetState::Browse) Post();
    state_ = DataSetState::Insert;
    editSite_ = site;
    impl_->edit.rowid = 0;
    impl_->edit.values.assign(fieldDefs_.size(), Value());
    impl_->changed.assign(fieldDefs_.size(), false);
    // Detail rows start with the master's key, as the old engine filled them in.
    if (impl_->master && impl_->master->Active()) {
        impl_->Build();
        for (std::size_t i = 0; i < impl_->masterFields.size() && i < impl_->keyFields.size(); ++i) {
            auto k = static_cast<std::size_t>(impl_->keyFields[i]);
            impl_->edit.values[k] = impl_->master->FieldByName(impl_->masterFields[i]).AsValue();
            impl_->changed[k] = true;
        }
    }
    try {
        if (OnNewRecord) OnNewRecord(*this);
    } catch (...) {
        state_ = DataSetState::Browse;
        throw;
    }
}

void Table::Edit(WriterSite site) {
    impl_->RequireActive();
    impl_->CheckWritable();
    impl_->Settle();
    impl_->SettleDetails();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    const TableRow* cur = impl_->Current();
    if (!cur) throw EDatabaseError(tableName_, "Cannot edit: the dataset is empty");
    TableRow fresh;
    if (!impl_->ReadByRowid(cur->rowid, fresh))
        throw EDatabaseError(tableName_, "Record deleted by another user");
    impl_->buffer[impl_->pos] = fresh;
    impl_->edit = std::move(fresh);
    impl_->changed.assign(fieldDefs_.size(), false);
    state_ = DataSetState::Edit;
    editSite_ = site;
}

void Table::Cancel() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        state_ = DataSetState::Browse;
        impl_->Scrolled();
    }
}

void Table::AppendRows(std::size_t count,
                       const std::function<void(std::size_t row, std::vector<Value>& values)>& fill,
                       WriterSite site) {
    impl_->RequireActive();
    impl_->CheckWritable();
    if (state_ != DataSetState::Browse) Post();
    if (impl_->master) throw EDatabaseError(tableName_, "rows of a detail table are appended one at a time");
    if (count == 0) return;
    auto& im = *impl_;
    const TableDef& def = im.slot->def;
    const std::size_t fields = def.fields.size();
    RequireOwner(*im.slot, RowWrite::Insert, site);
    im.EnterTransaction();
    const bool autoInc = std::any_of(def.fields.begin(), def.fields.end(),
                                     [](const FieldDef& f) { return f.type == FieldType::AutoInc; });
    // Rows go to SQLite a few at a time; 999 is the fewest parameters a statement may always take.
    constexpr std::size_t kRowsPerInsert = 16;
    const std::size_t perInsert =
        autoInc ? 1
                : std::max<std::size_t>(1, std::min(kRowsPerInsert, 999 / std::max<std::size_t>(fields, 1)));
    std::vector<TableRow> pending(perInsert);
    std::size_t held = 0;
    for (std::size_t r = 0; r < count; ++r) {
        TableRow& row = pending[held];
        row.rowid = 0;
        row.values.assign(fields, Value());
        try {
            fill(r, row.values);
            for (std::size_t i = 0; i < fields; ++i) {
                const FieldDef& f = def.fields[i];
                NormalizeInPlace(tableName_, f, row.values[i]);
                if (f.required && row.values[i].IsNull() && f.type != FieldType::AutoInc)
                    throw EDatabaseError(tableName_, "Field '" + f.name + "' must have a value.");
            }
        } catch (...) {
            // The rows before this one are in the table, as when each is inserted as it is filled.
            for (std::size_t i = 0; i < held; ++i) im.InsertRow(pending[i]);
            if (r > 0) session_.NotifyChanged(im.slot);
            throw;
        }
        if (++held == perInsert) {
            im.InsertRows(pending, held);
            if (r + 1 < count) held = 0;
        }
    }
    // The last few rows one by one: a statement for each possible remainder is not worth keeping.
    if (held < perInsert)
        for (std::size_t i = 0; i < held; ++i) im.InsertRow(pending[i]);
    std::swap(im.edit, pending[held - 1]);
    session_.NotifyChanged(im.slot);
    im.AdoptEdited();
    eof_ = bof_ = false;
    im.Scrolled();
}

void Table::Post() {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        impl_->RequireActive();
        return;
    }
    if (BeforePost) BeforePost(*this);
    auto& im = *impl_;
    auto& slot = *im.slot;
    const TableDef& def = slot.def;
    bool inserting = state_ == DataSetState::Insert;
    TableRow& row = im.edit;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const FieldDef& f = def.fields[i];
        if (f.type == FieldType::AutoInc && inserting && row.values[i].IsNull()) continue;
        if (f.required && row.values[i].IsNull())
            throw EDatabaseError(tableName_, "Field '" + f.name + "' must have a value.");
    }
    if (inserting || std::find(im.changed.begin(), im.changed.end(), true) != im.changed.end())
        RequireOwner(slot, inserting ? RowWrite::Insert : RowWrite::Update, editSite_);
    im.EnterTransaction();
    if (inserting) {
        im.InsertRow(row);
    } else {
        std::string sets;
        std::vector<std::size_t> idx;
        for (std::size_t i = 0; i < def.fields.size(); ++i)
            if (im.changed[i]) {
                sets += (idx.empty() ? "" : ", ") + QuoteIdent(def.fields[i].name) + " = ?";
                idx.push_back(i);
            }
        if (!idx.empty()) {
            sqlite3_stmt* s =
                slot.Statement("UPDATE " + slot.qualified + " SET " + sets + " WHERE rowid = ?");
            sql::ResetGuard guard(s);
            int b = 1;
            for (auto i : idx) sql::Bind(s, b++, row.values[i]);
            sqlite3_bind_int64(s, b, row.rowid);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) FailOnFile(slot.conn->db, rc, tableName_, "cannot post", slot.path);
        }
    }
    state_ = DataSetState::Browse;
    session_.NotifyChanged(&slot);
    im.AdoptEdited();
    eof_ = bof_ = false;
    if (AfterPost) AfterPost(*this);
    im.Scrolled();
}

void Table::Delete(WriterSite site) {
    impl_->RequireActive();
    impl_->CheckWritable();
    impl_->Settle();
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == DataSetState::Edit) state_ = DataSetState::Browse;
    const TableRow* cur = impl_->Current();
    if (!cur) throw EDatabaseError(tableName_, "Cannot delete: the dataset is empty");
    if (BeforeDelete) BeforeDelete(*this);
    TableRow gone = *cur;
    auto& slot = *impl_->slot;
    RequireOwner(slot, RowWrite::Delete, site);
    impl_->EnterTransaction();
    sqlite3_stmt* s = slot.Statement("DELETE FROM " + slot.qualified + " WHERE rowid = ?");
    {
        sql::ResetGuard guard(s);
        sqlite3_bind_int64(s, 1, gone.rowid);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) FailOnFile(slot.conn->db, rc, tableName_, "cannot delete", slot.path);
    }
    session_.NotifyChanged(&slot);
    // The next row becomes current; at the end, the one before.
    std::vector<TableRow> rows;
    bool end = false;
    impl_->Build();
    impl_->Seek(impl_->KeyOf(gone), &gone.rowid, false, ScanDirection::Forward, kFirstBatch, rows, end);
    impl_->MarkFresh();
    impl_->collected = false;
    if (!rows.empty()) {
        impl_->buffer = std::move(rows);
        impl_->pos = 0;
        impl_->hasCurrent = true;
        impl_->bufferReachesEnd = end;
        impl_->bufferReachesStart = false;
        eof_ = false;
    } else {
        impl_->FromEdge(ScanDirection::Backward);
        eof_ = !impl_->hasCurrent;
    }
    bof_ = !impl_->hasCurrent;
    if (AfterDelete) AfterDelete(*this);
    impl_->Scrolled();
}

void Table::EmptyTable(WriterSite site) {
    impl_->RequireActive();
    impl_->CheckWritable();
    if (state_ != DataSetState::Browse) Cancel();
    impl_->Build();
    auto& slot = *impl_->slot;
    RequireOwner(slot, RowWrite::Delete, site);
    impl_->EnterTransaction();
    sqlite3_stmt* s = slot.Statement("DELETE FROM " + slot.qualified);
    {
        sql::ResetGuard guard(s);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) FailOnFile(slot.conn->db, rc, tableName_, "cannot empty the table", slot.path);
    }
    session_.NotifyChanged(&slot);
    impl_->FromEdge(ScanDirection::Forward);
    eof_ = bof_ = true;
    impl_->Scrolled();
}

Bookmark Table::GetBookmark() const {
    impl_->Settle();
    const TableRow* cur = impl_->Current();
    return cur ? cur->rowid : 0;
}

void Table::GotoBookmark(Bookmark bookmark) {
    RequireBrowse(*this, tableName_);
    impl_->Build();
    TableRow r;
    if (bookmark == 0 || !impl_->ReadByRowid(bookmark, r))
        throw EDatabaseError(tableName_, "Record not found");
    impl_->pending = false;
    impl_->SetCurrentRow(std::move(r));
    eof_ = bof_ = false;
    impl_->Scrolled();
}

bool Table::BookmarkValid(Bookmark bookmark) {
    if (!Active() || bookmark == 0) return false;
    impl_->Build();
    TableRow r;
    return impl_->ReadByRowid(bookmark, r);
}

const Value& Table::CurrentValue(int index) const {
    static const Value kNull;
    impl_->Settle();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return impl_->edit.values[static_cast<std::size_t>(index)];
    const TableRow* cur = impl_->Current();
    return cur ? cur->values[static_cast<std::size_t>(index)] : kNull;
}

void Table::StoreValue(int index, Value value) {
    impl_->RequireActive();
    impl_->CheckWritable();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw EDatabaseError(tableName_, "Dataset not in edit or insert mode");
    auto i = static_cast<std::size_t>(index);
    impl_->edit.values[i] = NormalizeForField(tableName_, fieldDefs_[i], value);
    impl_->changed[i] = true;
}

}  // namespace qor::db
