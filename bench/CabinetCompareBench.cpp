// The comparison of the open project with an earlier saved version (rail modules, Corvel loop controllers
// with their detectors and modules) against the best hand-written SQLite for reading the same tables, at
// three numbers of cabinets with the same cabinet contents:
//
//   Comparison: what Start compare does after the user's choice: the saved version copied into CONVERT,
//   then the comparison run (a fresh result file with its lookup tables, the catalogues, both versions
//   loaded, paired and compared one cabinet pair at a time, responses on) to its last result row. The
//   project is made by the program's installer with the shipped library and filled through the
//   program's own routines: each cabinet holds its default modules and five Corvel loop controllers of
//   223 points (111 detectors, 112 modules, added by the loop editor's bulk add); every 50th detector's
//   sensitivity differs (1 % of the points).
//   Read: one full read of CABINET.DB, DOV.DB, OBJECT.DB, LPC.DB, SENSOR.DB and MODULE.DB of the open
//   project and the saved version with plain SQLite (one read transaction per file, a sized cache, every
//   column of every row). Peak memory: the high-water mark of the resident set during the comparison alone
//   (reset before it), which must not grow with the number of cabinets.
//
// Each figure is the median of its rounds, the two sides taking turns.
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
#include "Bounds.h"
#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "cabinet/CabinetModules.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/run/DirectoryMove.h"
#include "compare/run/MekConnection.h"
#include "core/ModuleTypes.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::compare;
namespace fs = std::filesystem;

namespace {

// Loop controllers a cabinet takes, and the devices the bulk-add dialogs put on loop 1 of each.
constexpr int kLoops = 5;
constexpr int kDetectorsPerLoop = 111, kModulesPerLoop = 112;
constexpr int kPointsPerLoop = kDetectorsPerLoop + kModulesPerLoop;
constexpr int kFirstLoopSlot = 8;

// The project as the user has one: made by the program's installer with the shipped library, its
// cabinets added through the cabinet list with their rails and default modules (the large-project
// generator, without rules), five Corvel loop controllers a cabinet placed through the module routine and
// filled through the loop editor's bulk-add dialogs; saved as BENCH 01.00.00. Then every 50th detector's
// sensitivity raised in the open project (1 % of the points).
struct Installation {
    bench::InstalledLargeProject inst;
    fs::path root = inst.Root();

    explicit Installation(int cabinets)
        : inst(bench::LargeProjectShape{.cabinets = cabinets, .pointsPerRule = 5, .rules = 0}) {
        cabinet::CabinetModules modules(cabinet::CabinetSettings{});
        for (int c = 1; c <= cabinets; ++c)
            for (int slot = kFirstLoopSlot; slot < kFirstLoopSlot + kLoops; ++slot) {
                // The generator placed the first.
                if (slot != kFirstLoopSlot) {
                    const auto placed = modules.ChangeModule(c, slot, "L", core::moduletype::kFrel);
                    if (!placed.applied)
                        throw std::runtime_error("no loop controller in slot " + std::to_string(slot) + ": " +
                                                 placed.refusal);
                }
                bench::AddCorvelDevices(c, slot, 1, kDetectorsPerLoop, kModulesPerLoop);
            }
        fs::create_directories(Saved());
        fs::create_directories(root / "CONVERT");
        for (const auto& e : fs::directory_iterator(inst.Work()))
            if (e.is_regular_file()) fs::copy_file(e.path(), Saved() / e.path().filename());
        db::Query("TAV_WORK",
                  "UPDATE \"SENSOR.DB\" SET \"Sensitivity\" = COALESCE(\"Sensitivity\", 0) + 1 WHERE rowid % "
                  "50 = 0")
            .ExecSQL();
        db::Session::Default().ReleaseIdleFiles();
    }
    fs::path Saved() const { return root / "PROJECT" / "BENCH" / "01_00_00"; }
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
    std::int64_t rows = 0;
    long peak = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = PeakKiB();
        rows = StartCompare(inst.Saved());
        peak = PeakKiB() - before;
        bench::KeepBoundInRounds("Start compare, " + std::to_string(cabinets) + " cabinets, " +
                                     std::to_string(cabinets * kLoops * kPointsPerLoop) + " points",
                                 5.0, bench::Timed([&] { rows = StartCompare(inst.Saved()); }),
                                 bench::Timed([&] { benchmark::DoNotOptimize(ReadByHand(inst.root)); }));
    }
    std::printf("%lld change rows; resident set grew by %ld KiB during the comparison\n",
                static_cast<long long>(rows), peak);
}

}  // namespace

BENCHMARK(BM_CompareCabinets)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
