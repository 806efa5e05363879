// The table engine against the best hand-written SQLite for the same work, on a table keyed like the
// project's objects table, at 10,000, 100,000 and 1,000,000 rows.
//
// Each operation has an engine side and one or more raw sides. The raw sides are written as an SQLite
// expert would write them: prepared statements, one read transaction around a batch of look-ups, a page
// cache and a memory map sized for the file, every column the engine call returns read from the row,
// and for ordered reads both the index walk and the scan-then-sort, so the better one is the baseline.
// The sides take turns in rounds (a side that takes less than a tenth of a second runs several times a
// round), and each operation and size says the median of the engine's time over the better raw side's
// of the same round, within 2 times it.
//
//   ./build/release/bench/qor_bench                       all operations, all sizes
//   ./build/release/bench/qor_bench Filter Scan 100000    some operations, some sizes
//       (operations: Append FindKey FindKeyOutsideAScope Filter Scan)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Bounds.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"

namespace fs = std::filesystem;
using namespace qor::db;

namespace {

constexpr int kLookups = 10000;

TableDef ObjectsDef(const std::string& name) {
    TableDef d;
    d.name = name;
    d.fields = {MakeField("Cabinet Number", FieldType::Short, 0, true),
                MakeField("Slot Position", FieldType::Short, 0, true),
                MakeField("Device Address", FieldType::Long, 0, true),
                Alpha("Function Flag", 1, true),
                Alpha("Label", 40),
                MakeField("Tav Index", FieldType::Short),
                MakeField("Group Number", FieldType::Long),
                MakeField("Active", FieldType::Logical),
                Alpha("Message Text", 80)};
    d.primaryKey = {"Cabinet Number", "Slot Position", "Device Address", "Function Flag"};
    return d;
}

constexpr int kColumns = 10;  // rowid and the nine fields

const char* const kKeyOrder = "\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\"";
const char* const kAllColumns =
    "rowid, \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"Label\", "
    "\"Tav Index\", \"Group Number\", \"Active\", \"Message Text\"";

// Row i: 64 cabinets x 16 slots x as many addresses as the size needs. Key order is not entry order.
struct RowValues {
    int cab, slot, addr, type, group;
    std::string label;
};
RowValues RowOf(int i) {
    return {i % 64 + 1, (i / 64) % 16 + 1, i / 1024, i % 200, i % 100, "Device " + std::to_string(i)};
}

// The benchmark's scratch directory, removed at exit.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string tmpl = (fs::temp_directory_path() / "qor-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const fs::path& Dir() {
    static ScratchDir dir;
    return dir.path;
}

fs::path Fresh(const std::string& name) {
    fs::remove(Dir() / name);
    CreateTableFile(Dir() / name, ObjectsDef(name));
    return Dir() / name;
}

std::string TableOf(const fs::path& file) { return file.stem().string(); }

void Must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
        abort();
    }
}

// --- the raw side ---

// A connection tuned for the file: a page cache that holds it (or, for a bulk load, the rows it will
// write) and a memory map over it.
sqlite3* OpenRaw(const fs::path& file, long long writeBytes = 0) {
    sqlite3* db = nullptr;
    Must(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "open");
    sqlite3_busy_timeout(db, 5000);
    std::error_code ec;
    auto bytes = static_cast<long long>(fs::file_size(file, ec));
    long long kib = std::max<long long>(2048, (bytes + writeBytes) / 1024 * 5 / 4);
    sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 ("PRAGMA mmap_size = " + std::to_string(std::max<long long>(bytes * 2, 1 << 24))).c_str(),
                 nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt* PrepareRaw(sqlite3* db, const std::string& text) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        abort();
    }
    return st;
}

// Reads every column of the current row as its type gives it, as a program that uses the row must.
struct RawCell {
    long long i = 0;
    double d = 0;
    const unsigned char* text = nullptr;
    int bytes = 0;
};
inline std::size_t ReadRawRow(sqlite3_stmt* st, RawCell (&row)[kColumns]) {
    std::size_t sum = 0;
    for (int c = 0; c < kColumns; ++c) {
        RawCell& cell = row[c];
        switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                cell.i = sqlite3_column_int64(st, c);
                sum += static_cast<std::size_t>(cell.i);
                break;
            case SQLITE_FLOAT:
                cell.d = sqlite3_column_double(st, c);
                break;
            case SQLITE_TEXT:
                cell.text = sqlite3_column_text(st, c);
                cell.bytes = sqlite3_column_bytes(st, c);
                sum += static_cast<std::size_t>(cell.bytes);
                break;
            default:
                cell.bytes = 0;
                break;
        }
    }
    return sum;
}

// About what a row takes in the file, its key index entry included.
constexpr long long kRowBytes = 80;

void FillRaw(const fs::path& file, int rows, bool fast) {
    sqlite3* db = OpenRaw(file, kRowBytes * rows);
    if (fast) sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = PrepareRaw(
        db, "INSERT INTO " + TableOf(file) +
                " (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"Label\", "
                "\"Tav Index\", \"Group Number\", \"Active\", \"Message Text\") VALUES (?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < rows; ++i) {
        auto r = RowOf(i);
        sqlite3_bind_int(st, 1, r.cab);
        sqlite3_bind_int(st, 2, r.slot);
        sqlite3_bind_int(st, 3, r.addr);
        sqlite3_bind_text(st, 4, "L", 1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, r.label.c_str(), static_cast<int>(r.label.size()), SQLITE_STATIC);
        sqlite3_bind_int(st, 6, r.type);
        sqlite3_bind_int(st, 7, r.group);
        sqlite3_bind_int(st, 8, i % 2 == 0);
        sqlite3_bind_null(st, 9);
        Must(sqlite3_step(st) == SQLITE_DONE, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    sqlite3_close(db);
}

// A filled table per size, shared by the read benchmarks.
const fs::path& Filled(int rows) {
    static std::map<int, fs::path> files;
    auto it = files.find(rows);
    if (it != files.end()) return it->second;
    auto p = Fresh("FILLED" + std::to_string(rows) + ".DB");
    FillRaw(p, rows, true);
    return files.emplace(rows, p).first->second;
}

std::vector<int> LookupRows(int rows) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> d(0, rows - 1);
    std::vector<int> v(kLookups);
    for (auto& x : v) x = d(rng);
    return v;
}

// --- the engine side ---

struct EngineFields {
    std::vector<Field*> all;
    Field* addr;
    Field* label;
    explicit EngineFields(Table& t) {
        for (int i = 0; i < t.FieldCount(); ++i) all.push_back(&t.Fields(i));
        addr = &t.FieldByName("Device Address");
        label = &t.FieldByName("Label");
    }
    // The same reading of the row as ReadRawRow.
    std::size_t ReadRow(Table& t) const {
        std::size_t sum = static_cast<std::size_t>(t.GetBookmark());
        for (Field* f : all) {
            const Value& v = f->AsValue();
            if (v.IsInteger())
                sum += static_cast<std::size_t>(v.AsInteger());
            else if (auto s = v.TextPtr())
                sum += s->size();
        }
        return sum;
    }
};

void FillEngine(Session& s, const fs::path& file, int rows) {
    Table t(file.parent_path().string(), file.filename().string(), s);
    t.Open();
    Transaction tx(s, {file});
    Field& cab = t.FieldByName("Cabinet Number");
    Field& slot = t.FieldByName("Slot Position");
    Field& addr = t.FieldByName("Device Address");
    Field& flag = t.FieldByName("Function Flag");
    Field& label = t.FieldByName("Label");
    Field& type = t.FieldByName("Tav Index");
    Field& group = t.FieldByName("Group Number");
    Field& active = t.FieldByName("Active");
    for (int i = 0; i < rows; ++i) {
        auto r = RowOf(i);
        t.Append();
        cab.SetAsInteger(r.cab);
        slot.SetAsInteger(r.slot);
        addr.SetAsInteger(r.addr);
        flag.SetAsString("L");
        label.SetAsString(r.label);
        type.SetAsInteger(r.type);
        group.SetAsInteger(r.group);
        active.SetAsBoolean(i % 2 == 0);
        t.Post();
    }
    tx.Commit();
}

// --- the operations: each side does the operation once and gives a sum of what it read ---

// Every row appended in one transaction, to a fresh file made outside the timing.
std::size_t AppendEngine(const fs::path& file, int rows) {
    Session s;
    FillEngine(s, file, rows);
    return static_cast<std::size_t>(rows);
}

std::size_t AppendRaw(const fs::path& file, int rows) {
    FillRaw(file, rows, false);
    return static_cast<std::size_t>(rows);
}

// 10,000 key look-ups, every field of the row found read. The engine's as a batch does them: in a read
// scope, which shares one read transaction as the raw loop does; without one (outside a scope) every
// look-up takes and drops the file's lock.
struct EngineTable {
    Session s;
    Table t;
    EngineFields fields;
    explicit EngineTable(const fs::path& file)
        : t(file.parent_path().string(), file.filename().string(), s), fields([this]() -> Table& {
              t.Open();
              return t;
          }()) {}
};

std::size_t FindKeysEngine(EngineTable& e, const std::vector<int>& rows, bool scoped) {
    std::optional<ReadScope> scope;
    if (scoped) scope.emplace(e.s);
    std::vector<Value> key(4);
    key[3] = Value("L");
    std::size_t total = 0;
    for (int i : rows) {
        auto r = RowOf(i);
        key[0] = Value(r.cab);
        key[1] = Value(r.slot);
        key[2] = Value(r.addr);
        if (!e.t.FindKey(key)) abort();
        total += e.fields.ReadRow(e.t);
    }
    return total;
}

struct RawTable {
    sqlite3* db;
    explicit RawTable(const fs::path& file) : db(OpenRaw(file)) {}
    ~RawTable() { sqlite3_close(db); }
    RawTable(const RawTable&) = delete;
    RawTable& operator=(const RawTable&) = delete;
};

struct RawStatement {
    sqlite3_stmt* st;
    RawStatement(sqlite3* db, const std::string& text) : st(PrepareRaw(db, text)) {}
    ~RawStatement() { sqlite3_finalize(st); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
};

std::size_t FindKeysRaw(sqlite3* db, sqlite3_stmt* st, const std::vector<int>& rows) {
    RawCell row[kColumns];
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::size_t total = 0;
    for (int i : rows) {
        auto r = RowOf(i);
        sqlite3_bind_int(st, 1, r.cab);
        sqlite3_bind_int(st, 2, r.slot);
        sqlite3_bind_int(st, 3, r.addr);
        sqlite3_bind_text(st, 4, "L", 1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW) abort();
        total += ReadRawRow(st, row);
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return total;
}

// Every row of the table (or of its filter) in key order, every field read.
std::size_t WalkEngine(EngineTable& e, std::size_t expected) {
    std::size_t n = 0, total = 0;
    for (e.t.First(); !e.t.Eof(); e.t.Next()) total += e.fields.ReadRow(e.t), ++n;
    if (n != expected) abort();
    return total;
}

std::size_t WalkRaw(sqlite3_stmt* st, bool bindGroup, std::size_t expected) {
    RawCell row[kColumns];
    std::size_t n = 0, total = 0;
    if (bindGroup) sqlite3_bind_int(st, 1, 7);
    while (sqlite3_step(st) == SQLITE_ROW) total += ReadRawRow(st, row), ++n;
    sqlite3_reset(st);
    if (n != expected) abort();
    return total;
}

std::string OrderedRead(const fs::path& file, const std::string& from, const std::string& where) {
    return std::string("SELECT ") + kAllColumns + " FROM " + TableOf(file) + from + where + " ORDER BY " +
           kKeyOrder + ", rowid";
}

// How many times the best raw side's time an operation's engine side may take.
constexpr double kEngineBound = 2.0;

// One operation at one size: the engine's side against the raw sides (the planner's own plan and the
// scan-then-sort where an order is asked for: the better of the round is the floor), in rounds taking
// turns. `after`, when given, runs untimed after every run of every side.
struct Operation {
    std::string name;
    std::function<std::size_t()> engine;
    std::vector<std::function<std::size_t()>> raw;
    std::function<void()> after;
    std::string against;  // the raw plans' names, for the line
    double bound = kEngineBound;
};

void Measure(const Operation& op, int rows) {
    std::vector<std::function<void()>> floors;
    for (const auto& raw : op.raw) floors.push_back([&raw] { benchmark::DoNotOptimize(raw()); });
    qor::bench::KeepBoundOfRepeated(
        op.name + ", " + std::to_string(rows) + " rows against " + op.against, op.bound,
        [&] { benchmark::DoNotOptimize(op.engine()); }, floors, op.after);
}

void MeasureSize(int rows, const std::vector<std::string>& ops) {
    auto picked = [&](const char* name) {
        return ops.empty() || std::find(ops.begin(), ops.end(), name) != ops.end();
    };
    const auto expected = static_cast<std::size_t>(rows);
    if (picked("Append")) {
        // Each append finds a fresh file.
        fs::path file = Fresh("APPEND.DB");
        Measure({"Append",
                 [&] { return AppendEngine(file, rows); },
                 {[&] { return AppendRaw(file, rows); }},
                 [&] { file = Fresh("APPEND.DB"); },
                 "plain inserts"},
                rows);
    }
    if (!picked("FindKey") && !picked("FindKeyOutsideAScope") && !picked("Filter") && !picked("Scan")) return;
    const fs::path& file = Filled(rows);
    EngineTable engine(file);
    RawTable raw(file);
    const auto lookups = LookupRows(rows);
    RawStatement find(raw.db, std::string("SELECT ") + kAllColumns + " FROM " + TableOf(file) +
                                  " WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                                  "\"Device Address\" = ? AND \"Function Flag\" = ?");
    if (picked("FindKey"))
        Measure({"FindKey",
                 [&] { return FindKeysEngine(engine, lookups, true); },
                 {[&] { return FindKeysRaw(raw.db, find.st, lookups); }},
                 {},
                 "plain look-ups"},
                rows);
    if (picked("FindKeyOutsideAScope"))
        Measure({"FindKeyOutsideAScope",
                 [&] { return FindKeysEngine(engine, lookups, false); },
                 {[&] { return FindKeysRaw(raw.db, find.st, lookups); }},
                 {},
                 "plain look-ups in one read transaction",
                 0},
                rows);
    if (picked("Filter")) {
        // A filter on an unindexed field that keeps 1 %, in key order.
        EngineTable filtered(file);
        filtered.t.SetFilter("[Group Number] = 7");
        filtered.t.SetFiltered(true);
        RawStatement walk(raw.db, OrderedRead(file, "", " WHERE \"Group Number\" = ?"));
        RawStatement scanSort(raw.db, OrderedRead(file, " NOT INDEXED", " WHERE \"Group Number\" = ?"));
        Measure({"Filter",
                 [&] { return WalkEngine(filtered, expected / 100); },
                 {[&] { return WalkRaw(walk.st, true, expected / 100); },
                  [&] { return WalkRaw(scanSort.st, true, expected / 100); }},
                 {},
                 "the better of the index walk and the scan-then-sort"},
                rows);
    }
    if (picked("Scan")) {
        // Every row in key order.
        RawStatement walk(raw.db, OrderedRead(file, "", ""));
        RawStatement scanSort(raw.db, OrderedRead(file, " NOT INDEXED", ""));
        Measure({"Scan",
                 [&] { return WalkEngine(engine, expected); },
                 {[&] { return WalkRaw(walk.st, false, expected); },
                  [&] { return WalkRaw(scanSort.st, false, expected); }},
                 {},
                 "the better of the index walk and the scan-then-sort"},
                rows);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    std::vector<std::string> ops;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0])))
            sizes.push_back(std::atoi(arg.c_str()));
        else
            ops.push_back(arg);
    }
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    for (const int rows : sizes) MeasureSize(rows, ops);
    return qor::bench::BenchExitStatus();
}
