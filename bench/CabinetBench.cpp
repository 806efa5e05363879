// Placing or removing one rail module in a project of 64 cabinets (three rails each, with their default
// modules) and 100,000 objects must take under 100 ms: every row of the module, in every table, is
// written or deleted in one transaction. Deleting one of the 64 cabinets must take under 1 s.
//   ./build/release/bench/cabinet/qor_cabinet_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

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

cabinet::CabinetSettings Settings() {
    cabinet::CabinetSettings s;
    s.labelStyle = 2;
    return s;
}

struct Project {
    fsys::path root;

    Project() {
        char tmpl[] = "/tmp/qor-cabinet-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        db::TableRegistry registry;
        core::RegisterVersionTables(registry);
        core::RegisterProjectTables(registry);
        core::RegisterFoundationTables(registry);
        core::RegisterPseudoPointTables(registry);
        cabinet::RegisterDialerTables(registry);
        const fsys::path install = root / "install";
        db::GenerateInstallation(registry, QOR_CABINET_DATA_DIR, install);
        fsys::create_directories(install / "WORK");
        for (const auto* t : registry.InHome(db::TableHome::Skeleton))
            db::CopyTable(install / "GLOBAL" / "SKELETON" / t->def.name, install / "WORK" / t->def.name);
        auto& session = db::Session::Default();
        session.SetAlias("TAV_GLOBAL", install / "GLOBAL");
        session.SetAlias("TAV_WORK", install / "WORK");

        cabinet::CabinetModules m(Settings());
        m.EnsureFirstCabinet("Q-CAB21");
        db::Query cab("TAV_WORK",
                      "INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", "
                      "\"Rail1 Type\", \"Rail2 Type\", \"Rail3 Type\") VALUES (?1, ?2, 'Q-CAB21', "
                      "'Q-CHAS7', 'None', 'None')");
        for (int c = 2; c <= kCabinets; ++c) {
            cab.SetParam(1, c);
            cab.SetParam(2, "Cab" + std::to_string(c));
            cab.ExecSQL();
            m.RebuildRail(c, 1, false);
        }
        for (int c = 1; c <= kCabinets; ++c) {
            m.SetRailType(c, 2, "Q-CHAS7", false);
            m.SetRailType(c, 3, "Q-CHAS7", false);
        }
        // The loop devices of the project: objects spread over every cabinet's slots 8 to 21.
        db::Transaction tx(session);
        db::Query obj("TAV_WORK",
                      "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", "
                      "\"Device Address\", \"Function Flag\", \"Tav Index\", \"Label Text\") "
                      "VALUES (?1, ?2, ?3, 'L', 1, ?4)");
        for (int i = 0; i < kObjects; ++i) {
            const int c = i % kCabinets + 1;
            const int slot = (i / kCabinets) % 14 + 8;
            const int address = i / (kCabinets * 14) + 1;
            obj.SetParam(1, c);
            obj.SetParam(2, slot);
            obj.SetParam(3, address);
            obj.SetParam(4, "Device " + std::to_string(i));
            obj.ExecSQL();
        }
        tx.Commit();
        session.ReleaseIdleFiles();
    }
    ~Project() { fsys::remove_all(root); }
};

Project& TheProject() {
    static Project p;
    return p;
}

void BM_PlaceModule(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    for (auto _ : state) {
        auto placed = m.ChangeModule(40, 9, "L", "Q-KEL");
        if (!placed.applied) state.SkipWithError("the module was not placed");
        state.PauseTiming();
        m.ChangeModule(40, 9, "L", "None");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaceModule)->Unit(benchmark::kMillisecond);

void BM_RemoveModule(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    for (auto _ : state) {
        state.PauseTiming();
        m.ChangeModule(40, 10, "L", "Q-FREL");
        state.ResumeTiming();
        auto removed = m.ChangeModule(40, 10, "L", "None");
        if (!removed.applied) state.SkipWithError("the module was not removed");
    }
}
BENCHMARK(BM_RemoveModule)->Unit(benchmark::kMillisecond);

// Deleting a cabinet of the 64 renumbers every cabinet above it in every table (a new 64th cabinet is
// added back outside the timing). "commit_ms" is the time of the commit of the cascade's ~30 files
// alone, from the start of the session's Commit to its end, as the session reports its steps.
void BM_DeleteCabinet(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    cabinet::CabinetList list(m);
    using Clock = std::chrono::steady_clock;
    Clock::time_point started{};
    Clock::duration committing{};
    auto previous = fs::SetStepObserver([&](std::string_view step) {
        if (step == db::detail::kCommitStarted) started = Clock::now();
        if (step == db::detail::kCommitFinished) committing += Clock::now() - started;
    });
    for (auto _ : state) {
        committing = {};
        if (list.DeleteCabinet(2)) state.SkipWithError("the cabinet was not deleted");
        const auto deletion = committing;
        state.PauseTiming();
        list.AddCabinet({"Q-CAB21", false});
        state.counters["commit_ms"] += std::chrono::duration<double, std::milli>(deletion).count();
        state.ResumeTiming();
    }
    state.counters["commit_ms"] /= static_cast<double>(state.iterations());
    fs::SetStepObserver(previous);
}
BENCHMARK(BM_DeleteCabinet)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
