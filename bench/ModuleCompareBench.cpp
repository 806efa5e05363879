// Start compare on a project whose cabinets hold an access-control module (31 card-reader controllers, 31
// keypad displays) and seven analog loop cards (99 detectors and 99 modules each), and the first ten (the
// most a project takes) a dialer (8 receivers, 255 accounts), each step it runs against the best
// hand-written code for the same work, at three numbers of cabinets:
//
//   The project is made by the program's installer with the shipped library (InstalledProject.h), its
//   cabinets added by the large-project generator, the modules placed through the cabinet window's module
//   routine and configured through their windows' own logic (ConfiguredModules.h); saved as BENCH
//   01.00.00. Then in the open project, per cabinet, one detector's sensitivity per loop card, one
//   account's central-station number per dialer and one card reader's egress time are changed.
//   Copy: the saved version copied into an emptied CONVERT as Start compare copies it; against a plain
//   copy of the same files.
//   Version check: the copy brought to the installation's database version (it is there already, so the
//   conversion reads the versions and finds nothing to do); against one plain read of the copy's
//   parameters table and the installation's version table.
//   Comparison: the run after the copy (a fresh result file with its lookup tables, the catalogues, both
//   versions loaded, paired and compared one cabinet pair at a time, responses on) to its last result row;
//   against one full read of every table it reads (cabinets, rail modules, objects, loop settings,
//   detectors, modules, the dialer's five tables, the access-control module's six, the command lists) of
//   both versions with plain SQLite (one read transaction per file, a sized cache, every column of every
//   row). Peak memory: the high-water mark of the resident set during one comparison (reset before it).
//
// Each figure is the median of its rounds, the two sides of each step taking turns; a step whose floor
// takes less than a tenth of a second runs several times a round.
//   ./build/release/bench/qor_module_compare_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "ConfiguredModules.h"
#include "InstalledProject.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/run/CompareProjects.h"
#include "compare/run/DirectoryMove.h"
#include "compare/run/MekConnection.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

using namespace qor;
using namespace qor::compare;
namespace fs = std::filesystem;

namespace {

constexpr int kDialerSlot = 9, kAccessSlot = 10, kFirstLoopSlot = 11, kLoopCards = 7;
constexpr int kReceivers = 8, kAccounts = 255, kAccessDevices = 62, kDetectors = 99, kModules = 99;
constexpr int kDialerLimit = 10;
int Points(int cabinets) {
    return std::min(cabinets, kDialerLimit) * kAccounts +
           cabinets * (kAccessDevices + kLoopCards * (kDetectors + kModules));
}

void Change(const std::string& sql) { db::Query("TAV_WORK", sql).ExecSQL(); }

struct Installation {
    bench::InstalledLargeProject inst;
    fs::path root = inst.Root();

    explicit Installation(int cabinets)
        : inst(bench::LargeProjectShape{.cabinets = cabinets, .pointsPerRule = 5, .rules = 0}) {
        for (int c = 1; c <= cabinets; ++c) {
            // A project takes a limited number of dialers: the first cabinets have them.
            if (c <= kDialerLimit) bench::AddDialer(c, kDialerSlot, kReceivers, kAccounts);
            bench::AddAccessControl(c, kAccessSlot, kAccessDevices);
            for (int l = 0; l < kLoopCards; ++l)
                bench::AddAnalogLoop(c, kFirstLoopSlot + l, kDetectors, kModules);
        }
        db::Session::Default().ReleaseIdleFiles();
        fs::create_directories(Saved());
        fs::create_directories(root / "CONVERT");
        for (const auto& e : fs::directory_iterator(inst.Work()))
            if (e.is_regular_file()) fs::copy_file(e.path(), Saved() / e.path().filename());
        Change(
            "UPDATE \"SENSOR.DB\" SET \"Sensitivity\" = COALESCE(\"Sensitivity\", 0) + 1 WHERE "
            "\"Device Address\" = 50");
        Change("UPDATE \"MC_ACCOUNT.DB\" SET CMS_ACCT_NUM_STR = '9999' WHERE MC_ACCT_SEQ_NO = 17");
        Change(
            "UPDATE \"KEL_VYRO_DTL.DB\" SET VYRO_DELAYED_EGRESS_SECS = "
            "COALESCE(VYRO_DELAYED_EGRESS_SECS, 0) + 4 WHERE DEV_INDEX_NO = 15");
        db::Session::Default().ReleaseIdleFiles();
    }
    fs::path Saved() const { return root / "PROJECT" / "BENCH" / "01_00_00"; }
};

// Start compare's copy: the saved version into an emptied CONVERT.
void CopySaved(const fs::path& saved) {
    TDirectoryMove mover;
    mover.DeleteBoundary = Values().ConvertDir;
    mover.SetExcludeMasks("*.bin;*.trn;*.rcv");
    if (!mover.DeleteDirectory(Values().ConvertDir, true) ||
        !mover.CopyDirectory(saved, Values().ConvertDir, true))
        throw std::runtime_error("the saved version could not be copied");
}

// The same files removed and copied with the standard library.
void CopyByHand(const fs::path& saved, const fs::path& convert) {
    fs::remove_all(convert);
    fs::create_directories(convert);
    for (const auto& e : fs::directory_iterator(saved)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && ext != ".bin" && ext != ".trn" && ext != ".rcv")
            fs::copy_file(e.path(), convert / e.path().filename());
    }
}

// The conversion Start compare runs on the copy, which must find it current.
void CheckVersion() {
    if (!ConvertCompareProject(Values().AppDir, Values().ConvertDir, {}).Ok)
        throw std::runtime_error("the copy is not at the installation's version");
}

// The run after the copy; the number of change rows written.
std::int64_t CompareVersions() {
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

std::int64_t ReadByHand(const fs::path& work, const fs::path& saved) {
    std::int64_t sum = 0;
    for (const fs::path& version : {work, saved})
        for (const char* file :
             {"CABINET.DB", "DOV.DB", "OBJECT.DB", "LPC.DB", "SENSOR.DB", "MODULE.DB", "MC_DOV_SEQ.DB",
              "MC_OPTIONS.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB", "MC_ACCOUNT.DB", "KEL_3.DB",
              "KEL_DEVICE.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_VYRO_LOOP_DTL.DB",
              "KEL_PLX_DTL.DB", "CL_CMDLIST.DB"}) {
            sum += bench::ReadFileRaw(version / file);
        }
    return sum;
}

void BM_CompareModules(benchmark::State& state) {
    const int cabinets = static_cast<int>(state.range(0));
    Installation inst(cabinets);
    Values() = MekValues{};
    Values().SetAppDir(inst.root);
    Values().CompareWithResponses = true;
    const fs::path handCopy = inst.inst.Base() / "HANDCOPY";
    std::int64_t rows = 0;
    long peak = 0;
    const std::string size =
        std::to_string(cabinets) + " cabinets, " + std::to_string(Points(cabinets)) + " points";
    for (auto _ : state) {
        CopySaved(inst.Saved());
        CheckVersion();
        bench::ResetPeak();
        const long before = bench::PeakKiB();
        rows = CompareVersions();
        peak = bench::PeakKiB() - before;
        const fs::path convert = Values().ConvertDir;
        // The version check and the comparison need the copy: each pair takes turns after the one before.
        const std::vector<std::pair<std::function<void()>, std::function<void()>>> steps = {
            {[&] { CopySaved(inst.Saved()); }, [&] { CopyByHand(inst.Saved(), handCopy); }},
            {[&] { CheckVersion(); },
             [&] {
                 benchmark::DoNotOptimize(bench::ReadFileRaw(convert / "PV_PROJ.DB") +
                                          bench::ReadFileRaw(inst.root / "GLOBAL" / "ULCER.DB"));
             }},
            {[&] { rows = CompareVersions(); },
             [&] { benchmark::DoNotOptimize(ReadByHand(inst.inst.Work(), inst.Saved())); }}};
        // A step held to a bound whose floor takes less than a tenth of a second runs, with its floor,
        // several times a round; the version check, shown without a bound, once (its plain read takes a
        // millisecond).
        const std::vector<int> repeats = {bench::RepeatsFor({steps[0].second}), 1,
                                          bench::RepeatsFor({steps[2].second})};
        auto named = [&](const std::string& what, std::size_t step) {
            return what + ", " + size +
                   (repeats[step] > 1 ? " (" + std::to_string(repeats[step]) + " runs a round)" : "");
        };
        bench::KeepBoundsInRounds({{named("Copy of the saved version", 0), 0, 1, 3.0},
                                   {named("Version check against a plain read of the version rows", 1), 2, 3},
                                   {named("Comparison", 2), 4, 5, 5.0}},
                                  [&](int round) {
                                      std::vector<double> seconds;
                                      for (std::size_t i = 0; i < steps.size(); ++i) {
                                          const auto pair =
                                              bench::TakeTurns({bench::Repeated(steps[i].first, repeats[i]),
                                                                bench::Repeated(steps[i].second, repeats[i])},
                                                               round);
                                          seconds.insert(seconds.end(), pair.begin(), pair.end());
                                      }
                                      return seconds;
                                  });
    }
    std::printf("%lld change rows; resident set grew by %ld KiB during the comparison\n",
                static_cast<long long>(rows), peak);
}

}  // namespace

BENCHMARK(BM_CompareModules)->Arg(4)->Arg(16)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
