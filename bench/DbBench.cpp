// The table engine against the best hand-written SQLite for the same work, on a table keyed like the
// project's objects table, at 10,000, 100,000 and 1,000,000 rows (the benchmark's argument).
//
// Each operation has an engine side and one or more raw sides. The raw sides are written as an SQLite
// expert would write them: prepared statements, one read transaction around a batch of look-ups, a page
// cache and a memory map sized for the file, every column the engine call returns read from the row,
// and for ordered reads both the index walk and the scan-then-sort, so the better one is the baseline.
// At the end the program prints, per operation and size, the median engine time, the best raw median
// and their ratio.
//
//   ./build/release/bench/qor_bench                                  all operations, all sizes
//   ./build/release/bench/qor_bench --benchmark_filter='Filter.*/100000$'
//
// Every benchmark runs five times in one process (--benchmark_repetitions overrides it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
constexpr int kRepetitions = 5;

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

// --- append: every row in one transaction ---

void BM_Append_Engine(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto f = Fresh("APPEND.DB");
        Session s;
        state.ResumeTiming();
        FillEngine(s, f, rows);
    }
}

void BM_Append_Raw(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto f = Fresh("APPEND.DB");
        state.ResumeTiming();
        FillRaw(f, rows, false);
    }
}

// --- 10,000 key look-ups, every field of the row found read ---

// The look-ups as a batch does them: in a read scope, which shares one read transaction as the raw
// loop does. Without one (FindKeyOutsideAScope) every look-up takes and drops the file's lock.
void FindKeys(benchmark::State& state, bool scoped) {
    const fs::path& file = Filled(static_cast<int>(state.range(0)));
    Session s;
    Table t(file.parent_path().string(), file.filename().string(), s);
    t.Open();
    EngineFields fields(t);
    auto rows = LookupRows(static_cast<int>(state.range(0)));
    std::vector<Value> key(4);
    key[3] = Value("L");
    for (auto _ : state) {
        std::optional<ReadScope> scope;
        if (scoped) scope.emplace(s);
        std::size_t total = 0;
        for (int i : rows) {
            auto r = RowOf(i);
            key[0] = Value(r.cab);
            key[1] = Value(r.slot);
            key[2] = Value(r.addr);
            if (!t.FindKey(key)) abort();
            total += fields.ReadRow(t);
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_FindKey_Engine(benchmark::State& state) { FindKeys(state, true); }
void BM_FindKeyOutsideAScope_Engine(benchmark::State& state) { FindKeys(state, false); }

void BM_FindKey_Raw(benchmark::State& state) {
    const fs::path& file = Filled(static_cast<int>(state.range(0)));
    sqlite3* db = OpenRaw(file);
    sqlite3_stmt* st = PrepareRaw(db, std::string("SELECT ") + kAllColumns + " FROM " + TableOf(file) +
                                          " WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                                          "\"Device Address\" = ? AND \"Function Flag\" = ?");
    auto rows = LookupRows(static_cast<int>(state.range(0)));
    RawCell row[kColumns];
    for (auto _ : state) {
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
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// --- a filter on an unindexed field that keeps 1 %, in key order ---

void BM_Filter_Engine(benchmark::State& state) {
    const fs::path& file = Filled(static_cast<int>(state.range(0)));
    Session s;
    Table t(file.parent_path().string(), file.filename().string(), s);
    t.Open();
    t.SetFilter("[Group Number] = 7");
    t.SetFiltered(true);
    EngineFields fields(t);
    for (auto _ : state) {
        std::size_t n = 0, total = 0;
        for (t.First(); !t.Eof(); t.Next()) total += fields.ReadRow(t), ++n;
        if (n != static_cast<std::size_t>(state.range(0)) / 100) abort();
        benchmark::DoNotOptimize(total);
    }
}

void RawOrdered(benchmark::State& state, const std::string& where, const std::string& from, bool bindGroup,
                std::size_t expected) {
    const fs::path& file = Filled(static_cast<int>(state.range(0)));
    sqlite3* db = OpenRaw(file);
    sqlite3_stmt* st = PrepareRaw(db, std::string("SELECT ") + kAllColumns + " FROM " + TableOf(file) + from +
                                          where + " ORDER BY " + kKeyOrder + ", rowid");
    RawCell row[kColumns];
    for (auto _ : state) {
        std::size_t n = 0, total = 0;
        if (bindGroup) sqlite3_bind_int(st, 1, 7);
        while (sqlite3_step(st) == SQLITE_ROW) total += ReadRawRow(st, row), ++n;
        sqlite3_reset(st);
        if (n != expected) abort();
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The planner's own plan: it walks the key index and fetches each row it names.
void BM_Filter_RawIndexWalk(benchmark::State& state) {
    RawOrdered(state, " WHERE \"Group Number\" = ?", "", true,
               static_cast<std::size_t>(state.range(0)) / 100);
}

// One pass over the table, then a sort of the 1 % kept.
void BM_Filter_RawScanSort(benchmark::State& state) {
    RawOrdered(state, " WHERE \"Group Number\" = ?", " NOT INDEXED", true,
               static_cast<std::size_t>(state.range(0)) / 100);
}

// --- every row in key order ---

void BM_Scan_Engine(benchmark::State& state) {
    const fs::path& file = Filled(static_cast<int>(state.range(0)));
    Session s;
    Table t(file.parent_path().string(), file.filename().string(), s);
    t.Open();
    EngineFields fields(t);
    for (auto _ : state) {
        std::size_t n = 0, total = 0;
        for (t.First(); !t.Eof(); t.Next()) total += fields.ReadRow(t), ++n;
        if (n != static_cast<std::size_t>(state.range(0))) abort();
        benchmark::DoNotOptimize(total);
    }
}

void BM_Scan_RawIndexWalk(benchmark::State& state) {
    RawOrdered(state, "", "", false, static_cast<std::size_t>(state.range(0)));
}

void BM_Scan_RawScanSort(benchmark::State& state) {
    RawOrdered(state, "", " NOT INDEXED", false, static_cast<std::size_t>(state.range(0)));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
}

BENCHMARK(BM_Append_Engine)->Apply(Sizes)->Iterations(1);
BENCHMARK(BM_Append_Raw)->Apply(Sizes)->Iterations(1);
BENCHMARK(BM_FindKey_Engine)->Apply(Sizes);
BENCHMARK(BM_FindKey_Raw)->Apply(Sizes);
BENCHMARK(BM_FindKeyOutsideAScope_Engine)->Apply(Sizes);
BENCHMARK(BM_Filter_Engine)->Apply(Sizes);
BENCHMARK(BM_Filter_RawIndexWalk)->Apply(Sizes);
BENCHMARK(BM_Filter_RawScanSort)->Apply(Sizes);
BENCHMARK(BM_Scan_Engine)->Apply(Sizes);
BENCHMARK(BM_Scan_RawIndexWalk)->Apply(Sizes);
BENCHMARK(BM_Scan_RawScanSort)->Apply(Sizes);

// How many times the best raw median an operation's engine median may take.
constexpr double kEngineBound = 2.0;

// Prints the usual output, then per operation and size the median engine time against the best raw
// median, kept within kEngineBound.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.error_occurred) qor::bench::FailRun(run.benchmark_name() + ": " + run.error_message);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            // "BM_<op>_<side>/<rows>..."
            std::string name = run.run_name.function_name;
            auto underscore = name.find('_', 3);
            if (name.rfind("BM_", 0) != 0 || underscore == std::string::npos) continue;
            std::string op = name.substr(3, underscore - 3);
            std::string side = name.substr(underscore + 1);
            std::string args = run.run_name.args;
            long rows = std::strtol(args.c_str(), nullptr, 10);
            double ms = run.GetAdjustedRealTime();
            auto& cell = table_[{op, rows}];
            if (side == "Engine") {
                cell.engine = ms;
            } else if (cell.raw == 0 || ms < cell.raw) {
                cell.raw = ms;
                cell.rawName = side;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-8s %9s %12s %12s %7s  %s\n", "op", "rows", "engine ms", "raw ms", "ratio",
                    "raw plan");
        for (const auto& [key, cell] : table_) {
            if (cell.engine == 0 || cell.raw == 0) continue;
            std::printf("%-8s %9ld %12.2f %12.2f %7.2f  %s\n", key.first.c_str(), key.second, cell.engine,
                        cell.raw, cell.engine / cell.raw, cell.rawName.c_str());
        }
        for (const auto& [key, cell] : table_)
            if (cell.engine > 0 && cell.raw > 0)
                qor::bench::KeepBound(key.first + ", " + std::to_string(key.second) + " rows",
                                      cell.engine / cell.raw, kEngineBound);
    }

  private:
    struct Cell {
        double engine = 0, raw = 0;
        std::string rawName;
    };
    std::map<std::pair<std::string, long>, Cell> table_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return qor::bench::BenchExitStatus();
}
