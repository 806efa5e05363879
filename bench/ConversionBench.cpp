// The conversion of a project of database version 03.00.00 with 100,000 objects to the current version,
// against one full read of the same project's tables with plain SQLite: the conversion must stay within 5
// times that read, and aims at 4.
// Measured at 6, 12 and 25 cabinets of 4,000 objects, the median of the rounds of each, taken in turns; a
// side that takes less than a tenth of a second runs several times a round.
//   ./build/release/bench/workspace/qor_conversion_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "apps/ProductSubsystems.h"
#include "apps/tav/Startup.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectConversion.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

struct Installation {
    int cabinets;
    fsys::path root, project;
    db::TableRegistry registry;

    explicit Installation(int cabinets = 25) : cabinets(cabinets) {
        char tmpl[] = "/tmp/qor-convert-bench-XXXXXX";
        const fsys::path base = ::mkdtemp(tmpl);
        root = base / "inst";
        project = base / "project";
        apps::RegisterProductTables(registry);
        // The installation as the program's installer makes it, with the shipped library.
        apps::EnsureInstallation(root, apps::DataDirectory({}));
        db::SetInstallationAliases(db::Session::Default(), root);
        fsys::create_directories(project);
        for (const auto* t : registry.InHome(db::TableHome::Skeleton))
            db::CopyTable(root / "GLOBAL" / "SKELETON" / t->def.name, project / t->def.name);
        // The large tables as a project of 03.00.00 has them: without the fields later versions added at
        // their end, so the conversion really restructures them.
        for (auto [name, added] : {std::pair{"OBJECT.DB", 4}, {"SENSOR.DB", 5}, {"MODULE.DB", 3}}) {
            db::TableDef old = *registry.Find(name);
            old.fields.resize(old.fields.size() - static_cast<std::size_t>(added));
            db::CreateTable(project, old, true);
        }
        Fill();
        db::Session::Default().ReleaseIdleFiles();
    }
    ~Installation() {
        db::Session::Default().ReleaseIdleFiles();
        fsys::remove_all(root.parent_path());
    }

    void Exec(const std::string& sql, const std::vector<db::Value>& params = {}) {
        db::Query q(project.string(), sql);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.ExecSQL();
    }

    // The cabinets, each with four Corvel loop cards of 1,000 points (detectors, modules and their objects).
    void Fill() {
        // The skeleton's parameter row, stamped with the older version.
        Exec(
            "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = 'BIG', \"Version Number\" = '01.00.00', "
            "\"DB Version Number\" = '03.00.00'");
        db::Transaction tx(db::Session::Default());
        for (int cab = 1; cab <= cabinets; ++cab) {
            Exec("INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\") VALUES (?1, ?2)",
                 {cab, "Cabinet " + std::to_string(cab)});
            for (int slot = 3; slot <= 6; ++slot) {
                Exec(
                    "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", "
                    "\"Rail Segment\", "
                    "\"DOV Type\", \"DOV Label\", \"CCU DOV Value\", \"DOV Address\", \"Label Edit\") VALUES "
                    "(?1, ?2, 'L', "
                    "1, 'Q-QUIL', 'Loop card', 1793, ?2, 0)",
                    {cab, slot});
                Exec(
                    "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Protocol\") VALUES "
                    "(?1, ?2, 3)",
                    {cab, slot});
                for (int a = 1; a <= 1000; ++a) {
                    const bool detector = a <= 125 || (a >= 251 && a <= 375);
                    const int address = detector ? a : a % 250 + 126;
                    if (!detector && a > 500) continue;
                    Exec(
                        std::string("INSERT INTO \"") + (detector ? "SENSOR.DB" : "MODULE.DB") +
                            "\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
                            "\"Function Flag\", \"Model\", \"Tav Index\", \"CCU Index\"" +
                            (detector ? ", \"Base\"" : "") + ") VALUES (?1, ?2, ?3, ?4, 'L', ?5, 36, 76" +
                            (detector ? ", ?6" : "") + ")",
                        detector
                            ? std::vector<db::Value>{cab, slot, address, a <= 250 ? 1 : 2, "CRVA-SD", a % 4}
                            : std::vector<db::Value>{cab, slot, address, a <= 250 ? 1 : 2, "CRVA-REL"});
                }
                for (int a = 1; a <= 1000; ++a)
                    Exec(
                        "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device "
                        "Address\", "
                        "\"Function Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", "
                        "\"Routing Index\", "
                        "\"Alt Routing Index\", \"Message\") VALUES (?1, ?2, ?3, 'L', ?2, 76, 36, ?4, 2, 2, "
                        "?5)",
                        {cab, slot, a + 1000, "Point " + std::to_string(a), db::Bytes(60, 0x41)});
            }
        }
        tx.Commit();
    }
};

// One installation per size, kept for the run; only one is on disk at a time.
Installation& TheInstallation(int cabinets = 25) {
    static std::unique_ptr<Installation> inst;
    if (!inst || inst->cabinets != cabinets) {
        inst.reset();
        inst = std::make_unique<Installation>(cabinets);
    }
    return *inst;
}

// Every row and field of every table of the project, once.
void FullRead(const Installation& inst) {
    std::int64_t cells = 0;
    for (const auto& e : fsys::directory_iterator(inst.project)) {
        db::Table t(inst.project.string(), e.path().filename().string());
        t.SetReadOnly(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            for (int i = 0; i < t.FieldCount(); ++i) cells += t.Fields(i).IsNull() ? 0 : 1;
        t.Close();
    }
    benchmark::DoNotOptimize(cells);
}

// A fresh copy of the project in WORK, out of the timing.
fsys::path FreshWork(const Installation& inst) {
    const fsys::path work = inst.root / "WORK";
    db::Session::Default().ReleaseIdleFiles();
    fsys::remove_all(work);
    fsys::copy(inst.project, work);
    return work;
}

bool Convert(const Installation& inst, const fsys::path& work) {
    static workspace::ConversionRoutineRegistry routines = [] {
        workspace::ConversionRoutineRegistry r;
        workspace::RegisterConversionRoutines(r);
        return r;
    }();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    workspace::OpenEnvironment env;
    env.appDirectory = inst.root;
    env.workDirectory = work;
    env.projectName = "BIG";
    env.projectVersion = "01.00.00";
    env.targetVersion = "03.83.00";
    const auto out = workspace::RunProjectConversion(env, db::Session::Default(), routines);
    return !out.failed && out.reachedVersion == "03.83.00";
}

void BM_FullRead(benchmark::State& state) {
    auto& inst = TheInstallation();
    for (auto _ : state) FullRead(inst);
}

void BM_ConvertToCurrent(benchmark::State& state) {
    auto& inst = TheInstallation();
    for (auto _ : state) {
        state.PauseTiming();
        const fsys::path work = FreshWork(inst);
        state.ResumeTiming();
        if (!Convert(inst, work)) state.SkipWithError("the conversion failed");
    }
}

// Every table file of the project read with plain SQLite, the best hand-written read.
std::vector<fsys::path> ProjectFiles(const Installation& inst) {
    std::vector<fsys::path> files;
    for (const auto& e : fsys::directory_iterator(inst.project)) files.push_back(e.path());
    return files;
}

// The conversion against the plain read at three sizes, in rounds taking turns (each side run as many times
// a round as bring the read to a tenth of a second); the engine's own full read of the same tables is shown
// beside them.
void BM_ConvertAgainstFullRead(benchmark::State& state) {
    auto& inst = TheInstallation(static_cast<int>(state.range(0)));
    bool ok = true;
    fsys::path work = FreshWork(inst);
    const auto plainRead = [&] { bench::ReadFilesRaw(ProjectFiles(inst)); };
    const int repeats = bench::RepeatsFor({plainRead});
    // Every conversion finds a fresh copy of the older project.
    const std::vector<std::function<double()>> sides = {
        bench::Repeated([&] { ok = Convert(inst, work) && ok; }, repeats, [&] { work = FreshWork(inst); }),
        bench::Repeated(plainRead, repeats), bench::Repeated([&] { FullRead(inst); }, repeats)};
    const std::string size = std::to_string(inst.cabinets * 4000) + " objects" +
                             (repeats > 1 ? " (" + std::to_string(repeats) + " runs a round)" : "");
    for (auto _ : state)
        bench::KeepBoundsInRounds({{"Conversion against the plain read, " + size, 0, 1, 5.0},
                                   {"Conversion against the engine's full read, " + size, 0, 2}},
                                  [&](int round) { return bench::TakeTurns(sides, round); });
    if (!ok) state.SkipWithError("the conversion failed");
}

}  // namespace

BENCHMARK(BM_ConvertAgainstFullRead)->Arg(6)->Arg(12)->Arg(25)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertToCurrent)->Unit(benchmark::kMillisecond)->Iterations(1);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
