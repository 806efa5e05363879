// The comparison of the open project with an earlier saved version (rail modules, Corvel loop controllers
// with their detectors and modules) against the best hand-written SQLite for reading the same tables, at
// three numbers of cabinets with the same cabinet contents:
//
//   Comparison: what Start compare does after the user's choice: the saved version copied into CONVERT,
//   then the comparison run (a fresh result file with its lookup tables, the catalogues, both versions
//   loaded, paired and compared one cabinet pair at a time, responses on) to its last result row. Each
//   cabinet holds a CPU, a power supply and seven loop controllers of 223 points; every 50th detector's
//   sensitivity differs (1 % of the points).
//   Read: one full read of CABINET.DB, DOV.DB, OBJECT.DB, LPC.DB, SENSOR.DB and MODULE.DB of the open
//   project and the saved version with plain SQLite (one read transaction per file, a sized cache, every
//   column of every row). Peak memory: the high-water mark of the resident set during the comparison alone
//   (reset before it), which must not grow with the number of cabinets.
//
// Each side is the best of three runs, the two taking turns.
//   ./build/release/bench/qor_cabinet_compare_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/run/DirectoryMove.h"
#include "compare/run/MekConnection.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::compare;
namespace fs = std::filesystem;

namespace {

constexpr int kLoops = 7;
constexpr int kPointsPerLoop = 223;  // 111 detectors and 112 modules per controller

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

void Fill(const fs::path& dir, const char* file, const std::string& sql, int rows,
          const std::function<void(sqlite3_stmt*, int)>& bind) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2((dir / file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
    for (int i = 0; i < rows; ++i) {
        bind(s, i);
        Check(sqlite3_step(s), db);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// The modules of one cabinet by slot: 1 CPU, 3 power supply, 4.. the loop controllers.
struct Slot {
    int slot, tav;
    const char* type;
};
Slot SlotAt(int i) {
    if (i == 0) return {1, 82, "Q-CPU"};
    if (i == 1) return {3, 85, "Q-PS/M"};
    return {i + 2, 89, "Q-FREL"};
}
constexpr int kModulesPerCabinet = 2 + kLoops;

// Point p of a loop controller: detectors 1-111 of loop 1, modules 126-237.
int PointAddress(int p) { return p < 111 ? p + 1 : 126 + (p - 111); }

struct Installation {
    fs::path root = fs::temp_directory_path() / ("qor_cabinet_compare_bench_" + std::to_string(::getpid()));

    explicit Installation(int cabinets) {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        for (const fs::path& dir : {root / "GLOBAL", root / "WORK", Saved(), root / "CONVERT", root / "TEMP"})
            fs::create_directories(dir);
        for (const auto& e : registry) {
            if (e.home == db::TableHome::Skeleton) {
                db::CreateTable(root / "WORK", e.def);
                db::CreateTable(Saved(), e.def);
            } else if (e.home == db::TableHome::Global) {
                db::CreateTable(root / "GLOBAL", e.def);
            }
        }
        MakeProject(root / "WORK", cabinets, false);
        MakeProject(Saved(), cabinets, true);
    }
    fs::path Saved() const { return root / "PROJECT" / "BENCH" / "01_00_00"; }
    ~Installation() {
        db::Session::Default().ReleaseIdleFiles();
        fs::remove_all(root);
    }

    static void MakeProject(const fs::path& dir, int cabinets, bool older) {
        Fill(dir, "CABINET.DB",
             "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\") "
             "VALUES (?, ?, 'Q-CAB21', 1)",
             cabinets, [](sqlite3_stmt* s, int c) {
                 sqlite3_bind_int(s, 1, c + 1);
                 sqlite3_bind_text(s, 2, ("Cabinet " + std::to_string(c + 1)).c_str(), -1, SQLITE_TRANSIENT);
             });
        const int modules = cabinets * kModulesPerCabinet;
        Fill(dir, "DOV.DB",
             "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
             "\"DOV Type\", \"Param 1\", \"Param 2\") VALUES (?, ?, 'L', 1, ?, 1, 0)",
             modules, [](sqlite3_stmt* s, int m) {
                 const Slot slot = SlotAt(m % kModulesPerCabinet);
                 sqlite3_bind_int(s, 1, m / kModulesPerCabinet + 1);
                 sqlite3_bind_int(s, 2, slot.slot);
                 sqlite3_bind_text(s, 3, slot.type, -1, SQLITE_STATIC);
             });
        Fill(dir, "LPC.DB",
             "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\", \"Version\") VALUES "
             "(?, ?, 'A', 'V1')",
             cabinets * kLoops, [](sqlite3_stmt* s, int l) {
                 sqlite3_bind_int(s, 1, l / kLoops + 1);
                 sqlite3_bind_int(s, 2, l % kLoops + 4);
             });
        const int points = cabinets * kLoops * kPointsPerLoop;
        auto where = [](int i, int& cab, int& slot, int& addr) {
            const int loop = i / kPointsPerLoop;
            cab = loop / kLoops + 1;
            slot = loop % kLoops + 4;
            addr = PointAddress(i % kPointsPerLoop);
        };
        Fill(dir, "OBJECT.DB",
             "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
             "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Routing Index\") "
             "VALUES (?, ?, ?, 'L', 0, ?, ?, ?, 0)",
             modules + points, [&](sqlite3_stmt* s, int i) {
                 int cab, slot, addr, tav;
                 std::string label;
                 if (i < modules) {
                     const Slot m = SlotAt(i % kModulesPerCabinet);
                     cab = i / kModulesPerCabinet + 1;
                     slot = m.slot;
                     addr = 0;
                     tav = m.tav;
                     label = m.type;
                 } else {
                     where(i - modules, cab, slot, addr);
                     tav = addr <= 125 ? 3 : 8;
                     label = "Point " + std::to_string(i);
                 }
                 sqlite3_bind_int(s, 1, cab);
                 sqlite3_bind_int(s, 2, slot);
                 sqlite3_bind_int(s, 3, addr);
                 sqlite3_bind_int(s, 4, tav);
                 sqlite3_bind_text(s, 5, label.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int(s, 6, i < modules ? 0 : 1);
             });
        const int loops = cabinets * kLoops;
        Fill(
            dir, "SENSOR.DB",
            "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Sensitivity\", \"Model\", \"Tav Index\") VALUES (?, ?, ?, 1, 'L', ?, 'P', "
            "3)",
            loops * 111, [&](sqlite3_stmt* s, int i) {
                const int loop = i / 111;
                sqlite3_bind_int(s, 1, loop / kLoops + 1);
                sqlite3_bind_int(s, 2, loop % kLoops + 4);
                sqlite3_bind_int(s, 3, i % 111 + 1);
                sqlite3_bind_int(s, 4, older && i % 50 == 0 ? 4 : 3);
            });
        Fill(
            dir, "MODULE.DB",
            "INSERT INTO MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Timer\", \"Model\") VALUES (?, ?, ?, 1, 'L', 5, 'M')",
            loops * 112, [&](sqlite3_stmt* s, int i) {
                const int loop = i / 112;
                sqlite3_bind_int(s, 1, loop / kLoops + 1);
                sqlite3_bind_int(s, 2, loop % kLoops + 4);
                sqlite3_bind_int(s, 3, 126 + i % 112);
            });
    }
};

// Start compare: the saved version copied into an emptied CONVERT, then the run.
std::int64_t StartCompare(const fs::path& saved) {
    TDirectoryMove mover;
    mover.DeleteBoundary = Values().ConvertDir;
    mover.SetExcludeMasks("*.bin;*.trn;*.rcv");
    if (!mover.DeleteDirectory(Values().ConvertDir, true) ||
        !mover.CopyDirectory(saved, Values().ConvertDir, true))
        throw std::runtime_error("the saved version could not be copied");
    {
        // The compare dialog loads the analog family's models around a run.
        TAnalogModelsScope models(Values().ConvertDir, 0);
        TMekConnection connection;
        if (!connection.SetData() || !connection.Compare()) throw std::runtime_error("the comparison failed");
    }
    auto& du = DataUtility();
    if (!du.OpenOutputDB()) throw std::runtime_error("the result file cannot be read");
    std::int64_t rows = 0;
    du.OutputDatabase()->ForEach("SELECT COUNT(*) FROM MekChanges", {},
                                 [&](db::DatabaseFile::Statement& st) { rows = st.ColumnInt(0); });
    du.CloseOutputDB();
    return rows;
}

std::int64_t ReadByHand(const fs::path& root) {
    std::int64_t sum = 0;
    for (const fs::path& version : {root / "WORK", root / "PROJECT" / "BENCH" / "01_00_00"})
        for (const char* file : {"CABINET.DB", "DOV.DB", "OBJECT.DB", "LPC.DB", "SENSOR.DB", "MODULE.DB"}) {
            sum += bench::ReadFileRaw(version / file);
        }
    return sum;
}

using bench::PeakKiB;
using bench::ResetPeak;

void BM_CompareCabinets(benchmark::State& state) {
    const int cabinets = static_cast<int>(state.range(0));
    Installation inst(cabinets);
    Values() = MekValues{};
    Values().SetAppDir(inst.root);
    Values().CompareWithResponses = true;
    double compare = 0, raw = 0;
    std::int64_t rows = 0;
    long peak = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = PeakKiB();
        rows = StartCompare(inst.Saved());
        peak = PeakKiB() - before;
        const auto best = bench::BestInTurns({[&] { rows = StartCompare(inst.Saved()); },
                                              [&] { benchmark::DoNotOptimize(ReadByHand(inst.root)); }});
        compare = best[0];
        raw = best[1];
    }
    state.counters["ratio"] = compare / raw;
    std::printf(
        "%d cabinets, %d points: comparison %.3f s (%lld change rows), one plain read of both versions %.3f "
        "s "
        "(ratio %.2f); resident set grew by %ld KiB during the comparison\n",
        cabinets, cabinets * kLoops * kPointsPerLoop, compare, static_cast<long long>(rows), raw,
        compare / raw, peak);
}

}  // namespace

BENCHMARK(BM_CompareCabinets)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
