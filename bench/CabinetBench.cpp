// Placing or removing one rail module in a project of 64 cabinets (three rails each, with their default
// modules) and 100,000 objects, made by the program's installer and filled through the program's own
// routines, must take under 100 ms: every row of the module, in every table, is
// written or deleted in one transaction. Deleting one of the 64 cabinets must take under 1 s. The mean of
// each is held against its limit, and the bench fails when one is passed.
//   ./build/release/bench/cabinet/qor_cabinet_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "Bounds.h"
#include "InstalledProject.h"
#include "cabinet/CabinetList.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/DialerTables.h"
#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/PseudoTables.h"
#include "core/VersionTables.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/StepHook.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kCabinets = 64;
constexpr int kObjects = 100000;
// The first slot of the second rail after the generated loop controllers.
constexpr int kFreeSlot = 12;

cabinet::CabinetSettings Settings() {
    cabinet::CabinetSettings s;
    s.labelStyle = 2;
    return s;
}

// The project as the user has one: made by the program's installer with the shipped library, and filled by
// the large-project generator through the cabinet list and the module routines (64 cabinets, three
// rails each with their default modules, four Corvel loop controllers a cabinet in slots 8 to 11) with
// 100,000 objects on those loops.
struct Project {
    bench::InstalledLargeProject inst{bench::ShapeOfObjects(kObjects, kCabinets)};
};

Project& TheProject() {
    static Project p;
    return p;
}

using Clock = std::chrono::steady_clock;

// The mean time of the timed part of an iteration held against the limit the header states.
void KeepWithin(benchmark::State& state, const std::string& what, Clock::duration timed,
                double limitSeconds) {
    const double mean =
        std::chrono::duration<double>(timed).count() / static_cast<double>(state.iterations());
    bench::KeepBound(state,
                     what + " against " + std::to_string(static_cast<int>(limitSeconds * 1000)) + " ms",
                     mean / limitSeconds, 1.0);
}

void BM_PlaceModule(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    Clock::duration timed{};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto placed = m.ChangeModule(40, kFreeSlot, "L", "Q-KEL");
        timed += Clock::now() - start;
        if (!placed.applied) state.SkipWithError("the module was not placed");
        state.PauseTiming();
        m.ChangeModule(40, kFreeSlot, "L", "None");
        state.ResumeTiming();
    }
    KeepWithin(state, "Place a rail module", timed, 0.1);
}
BENCHMARK(BM_PlaceModule)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RemoveModule(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    Clock::duration timed{};
    for (auto _ : state) {
        state.PauseTiming();
        m.ChangeModule(40, kFreeSlot + 1, "L", "Q-FREL");
        state.ResumeTiming();
        const auto start = Clock::now();
        auto removed = m.ChangeModule(40, kFreeSlot + 1, "L", "None");
        timed += Clock::now() - start;
        if (!removed.applied) state.SkipWithError("the module was not removed");
    }
    KeepWithin(state, "Remove a rail module", timed, 0.1);
}
BENCHMARK(BM_RemoveModule)->Unit(benchmark::kMillisecond)->Iterations(100);

// Deleting a cabinet of the 64 renumbers every cabinet above it in every table (a new 64th cabinet is
// added back outside the timing). "commit_ms" is the time of the commit of the cascade's ~30 files
// alone, from the start of the session's Commit to its end, as the session reports its steps.
void BM_DeleteCabinet(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    cabinet::CabinetList list(m);
    Clock::time_point started{};
    Clock::duration committing{};
    auto previous = fs::SetStepObserver([&](std::string_view step) {
        if (step == db::detail::kCommitStarted) started = Clock::now();
        if (step == db::detail::kCommitFinished) committing += Clock::now() - started;
    });
    Clock::duration timed{};
    for (auto _ : state) {
        committing = {};
        const auto start = Clock::now();
        if (list.DeleteCabinet(2)) state.SkipWithError("the cabinet was not deleted");
        timed += Clock::now() - start;
        const auto deletion = committing;
        state.PauseTiming();
        list.AddCabinet({"Q-CAB21", false});
        state.counters["commit_ms"] += std::chrono::duration<double, std::milli>(deletion).count();
        state.ResumeTiming();
    }
    state.counters["commit_ms"] /= static_cast<double>(state.iterations());
    fs::SetStepObserver(previous);
    KeepWithin(state, "Delete one of 64 cabinets", timed, 1.0);
}
BENCHMARK(BM_DeleteCabinet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
