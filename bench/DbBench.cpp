// The table engine against raw prepared SQLite statements on the same file shape: a 100,000-row table
// keyed like the project's objects table. Each engine benchmark has a raw twin; compare their times.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableFile.h"

namespace fs = std::filesystem;
using namespace qor::db;

namespace {

constexpr int kRows = 100000;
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

// Row i: 64 cabinets x 16 slots x ~98 addresses.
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

// --- append ---

void FillEngine(Session& s, const std::string& name) {
    Table t(Dir().string(), name, s);
    t.Open();
    Transaction tx(s, {Dir() / name});
    Field& cab = t.FieldByName("Cabinet Number");
    Field& slot = t.FieldByName("Slot Position");
    Field& addr = t.FieldByName("Device Address");
    Field& flag = t.FieldByName("Function Flag");
    Field& label = t.FieldByName("Label");
    Field& type = t.FieldByName("Tav Index");
    Field& group = t.FieldByName("Group Number");
    Field& active = t.FieldByName("Active");
    for (int i = 0; i < kRows; ++i) {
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

void FillRaw(const fs::path& file) {
    sqlite3* db;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db,
                       "INSERT INTO OBJ (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                       "\"Function Flag\", \"Label\", \"Tav Index\", \"Group Number\", \"Active\", \"Message Text\") "
                       "VALUES (?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    for (int i = 0; i < kRows; ++i) {
        auto r = RowOf(i);
        sqlite3_bind_int(st, 1, r.cab);
        sqlite3_bind_int(st, 2, r.slot);
        sqlite3_bind_int(st, 3, r.addr);
        sqlite3_bind_text(st, 4, "L", 1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, r.label.c_str(), static_cast<int>(r.label.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 6, r.type);
        sqlite3_bind_int(st, 7, r.group);
        sqlite3_bind_int(st, 8, i % 2 == 0);
        sqlite3_bind_null(st, 9);
        if (sqlite3_step(st) != SQLITE_DONE) abort();
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_AppendEngine(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Fresh("OBJ.DB");
        Session s;
        state.ResumeTiming();
        FillEngine(s, "OBJ.DB");
    }
}
BENCHMARK(BM_AppendEngine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendRaw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto f = Fresh("OBJ.DB");
        state.ResumeTiming();
        FillRaw(f);
    }
}
BENCHMARK(BM_AppendRaw)->Unit(benchmark::kMillisecond)->Iterations(3);

// A filled table shared by the read benchmarks.
const fs::path& Filled() {
    static fs::path f = [] {
        auto p = Fresh("FILLED.DB");
        sqlite3* db;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "ALTER TABLE FILLED RENAME TO OBJ", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        FillRaw(p);
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "ALTER TABLE OBJ RENAME TO FILLED", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return p;
    }();
    return f;
}

std::vector<int> LookupRows() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> d(0, kRows - 1);
    std::vector<int> v(kLookups);
    for (auto& x : v) x = d(rng);
    return v;
}

// --- key look-ups ---

void BM_FindKeyEngine(benchmark::State& state) {
    Filled();
    Session s;
    Table t(Dir().string(), "FILLED.DB", s);
    t.Open();
    auto rows = LookupRows();
    Field& label = t.FieldByName("Label");
    for (auto _ : state) {
        std::size_t total = 0;
        for (int i : rows) {
            auto r = RowOf(i);
            if (!t.FindKey({r.cab, r.slot, r.addr, "L"})) abort();
            total += label.AsValue().TextPtr()->size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_FindKeyEngine)->Unit(benchmark::kMillisecond);

void BM_FindKeyRaw(benchmark::State& state) {
    sqlite3* db;
    sqlite3_open(Filled().c_str(), &db);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, * FROM FILLED WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = ? AND "
                       "\"Device Address\" = ? AND \"Function Flag\" = ?",
                       -1, &st, nullptr);
    auto rows = LookupRows();
    for (auto _ : state) {
        std::size_t total = 0;
        for (int i : rows) {
            auto r = RowOf(i);
            sqlite3_bind_int(st, 1, r.cab);
            sqlite3_bind_int(st, 2, r.slot);
            sqlite3_bind_int(st, 3, r.addr);
            sqlite3_bind_text(st, 4, "L", 1, SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_ROW) abort();
            // Read the row as a data-aware program does: every field.
            for (int c = 0; c <= 9; ++c) benchmark::DoNotOptimize(sqlite3_column_value(st, c));
            total += static_cast<std::size_t>(sqlite3_column_bytes(st, 5));
            sqlite3_reset(st);
        }
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_FindKeyRaw)->Unit(benchmark::kMillisecond);

// --- a filter that keeps 1 % ---

void BM_FilterEngine(benchmark::State& state) {
    Filled();
    Session s;
    Table t(Dir().string(), "FILLED.DB", s);
    t.Open();
    t.SetFilter("[Group Number] = 7");
    t.SetFiltered(true);
    Field& addr = t.FieldByName("Device Address");
    for (auto _ : state) {
        std::int64_t n = 0;
        for (t.First(); !t.Eof(); t.Next()) n += addr.AsInteger();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FilterEngine)->Unit(benchmark::kMillisecond);

void BM_FilterRaw(benchmark::State& state) {
    sqlite3* db;
    sqlite3_open(Filled().c_str(), &db);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, * FROM FILLED WHERE \"Group Number\" = ? ORDER BY \"Cabinet Number\", "
                       "\"Slot Position\", \"Device Address\", \"Function Flag\"",
                       -1, &st, nullptr);
    for (auto _ : state) {
        std::int64_t n = 0;
        sqlite3_bind_int(st, 1, 7);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c <= 9; ++c) benchmark::DoNotOptimize(sqlite3_column_value(st, c));
            n += sqlite3_column_int(st, 3);
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_FilterRaw)->Unit(benchmark::kMillisecond);

// --- a full scan in key order ---

void BM_ScanEngine(benchmark::State& state) {
    Filled();
    Session s;
    Table t(Dir().string(), "FILLED.DB", s);
    t.Open();
    Field& addr = t.FieldByName("Device Address");
    Field& label = t.FieldByName("Label");
    for (auto _ : state) {
        std::int64_t n = 0;
        for (t.First(); !t.Eof(); t.Next()) n += addr.AsInteger() + static_cast<std::int64_t>(label.AsValue().TextPtr()->size());
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ScanEngine)->Unit(benchmark::kMillisecond);

void BM_ScanRaw(benchmark::State& state) {
    sqlite3* db;
    sqlite3_open(Filled().c_str(), &db);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db,
                       "SELECT rowid, * FROM FILLED ORDER BY \"Cabinet Number\", \"Slot Position\", "
                       "\"Device Address\", \"Function Flag\"",
                       -1, &st, nullptr);
    for (auto _ : state) {
        std::int64_t n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c <= 9; ++c) benchmark::DoNotOptimize(sqlite3_column_value(st, c));
            n += sqlite3_column_int(st, 3) + sqlite3_column_bytes(st, 5);
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_ScanRaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
