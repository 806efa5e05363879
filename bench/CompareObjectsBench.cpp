// The comparison of two project versions' logic (routes, logic groups with their members, project pseudo
// points, and every paired object's compiled responses) against the best hand-written SQLite for reading
// the same data, at three sizes:
//
//   Comparison: the run Start compare makes once the saved version is copied (a fresh result file with
//   its lookup tables, the catalogues, both versions loaded, paired and compared, responses on) on N
//   objects made by the program's installer and filled through the program's own routines, N/10 rules
//   compiled by the program's compiler, each naming five smoke detectors and five visible signals; every
//   100th rule sends its output elsewhere in the later version.
//   Read: one full read of OBJECT.DB, LOGICDEV.DB, RULE_IN.DB, RO_DEV.DB and RO_PATRN.DB of both versions
//   with plain SQLite (one read transaction per file, a sized cache, every column of every row).
//   The comparison must stay within 5 times the read, and the resident set's high-water mark during one
//   comparison (reset before it) within 64 MB above where it started; the bench exits 1 when either is
//   broken.
//
// Each figure is the median of its rounds, the two sides taking turns, so that another process's burst
// does not decide it.
//   ./build/release/bench/qor_compare_objects_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/run/MekConnection.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/AtomicWrite.h"
#include "workspace/NewProjectSetup.h"

using namespace qor;
using namespace qor::compare;
namespace fsys = std::filesystem;

namespace {

// The two versions as the user has them: a project made by the program's installer with the shipped
// library, filled by the large-project generator through the program's own routines and compiled as Rules >
// Compile compiles it, saved (the copy Start compare puts in CONVERT); then every 100th rule sent to the
// next rule's visible signals and the project compiled again (WORK).
struct Installation {
    bench::InstalledLargeProject inst;
    fsys::path root = inst.Root();

    explicit Installation(int objects) : inst(bench::ShapeOfObjects(objects)) {
        bench::CompileProjectRules();
        const fsys::path work = inst.Work(), saved = root / "CONVERT";
        fsys::create_directories(saved);
        for (const auto& e : fsys::directory_iterator(work))
            if (e.is_regular_file())
                fsys::copy_file(e.path(), saved / e.path().filename(),
                                fsys::copy_options::overwrite_existing);
        std::string rules;
        const int count = inst.Made().rules;
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i), to = std::to_string(i % 100 == 0 ? (i + 1) % count : i);
            rules += "[R" + n + "] ALARM 'SMK_" + n + "_*': ON 'VIS_" + to + "_*';\r\n";
        }
        fs::WriteTextFileAtomic(work / "PROJRULE.TXT", rules);
        bench::CompileProjectRules();
    }
};

// The comparison Start compare runs once the saved version is in CONVERT (a fresh result file with its
// lookup tables, the catalogues, both versions loaded, paired and compared); the number of object rows
// written.
std::int64_t CompareThroughTheObjects() {
    {
        // The compare dialog loads the analog family's models around a run.
        TAnalogModelsScope models(Values().ConvertDir, 0);
        TMekConnection connection;
        if (!connection.SetData() || !connection.Compare()) throw std::runtime_error("the comparison failed");
    }
    auto& du = DataUtility();
    if (!du.OpenOutputDB()) throw std::runtime_error("the result file cannot be read");
    std::int64_t rows = 0;
    du.OutputDatabase()->ForEach(
        "SELECT (SELECT COUNT(*) FROM MekDevices) + (SELECT COUNT(*) FROM MekResponses) + "
        "(SELECT COUNT(*) FROM MekGroupMembers)",
        {}, [&](db::DatabaseFile::Statement& st) { rows = st.ColumnInt(0); });
    const fsys::path result = du.OutputDatabase()->Path();
    du.CloseOutputDB();
    // A copy of the result file for a comparison of two builds' rows.
    if (const char* keep = std::getenv("QOR_BENCH_COMPARE_RESULT"))
        fsys::copy_file(result, keep, fsys::copy_options::overwrite_existing);
    return rows;
}

std::int64_t ReadByHand(const fsys::path& root) {
    std::int64_t sum = 0;
    for (const char* version : {"WORK", "CONVERT"})
        for (const char* file : {"OBJECT.DB", "LOGICDEV.DB", "RULE_IN.DB", "RO_DEV.DB", "RO_PATRN.DB"}) {
            sum += bench::ReadFileRaw(root / version / file);
        }
    return sum;
}

constexpr double kTimeBound = 5.0;
constexpr long kMemoryBoundKiB = 64 * 1024;

void BM_CompareLogic(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Installation inst(objects);
    Values() = MekValues{};
    Values().SetAppDir(inst.root);
    Values().CompareWithResponses = true;
    // The market the versions were made in: the one new projects start in.
    Values().MasterMarket = Values().CompareMarket = workspace::kNewProjectMarket;
    std::int64_t rows = 0;
    long peak = 0;
    for (auto _ : state) {
        bench::ResetPeak();
        const long before = bench::PeakKiB();
        rows = CompareThroughTheObjects();
        peak = bench::PeakKiB() - before;
        bench::KeepBoundInRounds("Comparison of the logic, " + std::to_string(objects) + " objects, " +
                                     std::to_string(objects / 10) + " rules",
                                 kTimeBound, bench::Timed([&] { rows = CompareThroughTheObjects(); }),
                                 bench::Timed([&] { benchmark::DoNotOptimize(ReadByHand(inst.root)); }));
    }
    std::printf("%lld rows written; resident set grew by %ld KiB during the comparison\n",
                static_cast<long long>(rows), peak);
    // The resident set's growth against its 64 MB.
    bench::KeepBound(
        "Resident set grown during the comparison of " + std::to_string(objects) + " objects, against 64 MB",
        static_cast<double>(peak) / kMemoryBoundKiB, 1.0);
}

}  // namespace

BENCHMARK(BM_CompareLogic)->Arg(25000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
