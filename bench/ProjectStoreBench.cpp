// Open and save of a project of 100,000 objects against a plain `cp -r` of the same directory: the
// copy engine must stay within 1.5 times the time of cp, the atomic swap of a save included.
//   ./build/release/bench/workspace/qor_workspace_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/ProjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/SafeRemove.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/CopyEngine.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

struct Project {
    fsys::path root, version, work, cpTarget;
    db::Session session;

    Project() {
        char tmpl[] = "/tmp/qor-store-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        version = root / "PROJECT" / "BIG" / "01_00_00";
        work = root / "WORK";
        cpTarget = root / "CP";
        fsys::create_directories(version);
        fsys::create_directories(work);
        db::TableRegistry registry;
        core::RegisterProjectTables(registry);
        for (const auto* t : registry.InHome(db::TableHome::Skeleton))
            db::CreateTable(version, t->def, false, session);
        db::Transaction tx(session, {version / "OBJECT.DB"});
        db::Query q(
            version.string(),
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function Flag\", \"Tav Index\", \"Label Text\", \"Message\") VALUES (?, ?, ?, 'D', 7, ?, ?)",
            session);
        for (int i = 0; i < 100000; ++i) {
            q.SetParam(1, i / 4000 + 1);
            q.SetParam(2, i / 250 % 16 + 1);
            q.SetParam(3, i % 250 + 1);
            q.SetParam(4, "Object label number " + std::to_string(i));
            q.SetParam(5, db::Bytes(120, static_cast<std::uint8_t>(i)));
            q.ExecSQL();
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

void BM_CpR(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) {
        fsys::remove_all(p.cpTarget);
        std::string cmd = "cp -r '" + p.version.string() + "' '" + p.cpTarget.string() + "'";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
    }
}
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy made durable: every file flushed to the disk, as a save must before it is swapped in.
void BM_CpRSync(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) {
        fsys::remove_all(p.cpTarget);
        std::string cmd = "cp -r '" + p.version.string() + "' '" + p.cpTarget.string() + "' && sync -d '" +
                          p.cpTarget.string() + "'/*";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
    }
}
BENCHMARK(BM_CpRSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open(benchmark::State& state) {
    Project& p = TheProject();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    workspace::ProjectCopyEngine engine(p.session);
    for (auto _ : state) {
        // The work directory is emptied before every open, as the store does.
        fs::EmptyDirectory(p.work, fs::SafeRoots::Inside(p.work));
        if (engine.Run({workspace::CopyOperation::Open, p.version, p.work,
                        "Opening Project - BIG v. 01.00.00"}) != workspace::CopyResult::Ok)
            state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
    Project& p = TheProject();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    workspace::ProjectCopyEngine engine(p.session);
    engine.Run({workspace::CopyOperation::Open, p.version, p.work, "Opening Project - BIG v. 01.00.00"});
    for (auto _ : state) {
        if (engine.Run({workspace::CopyOperation::Save, p.work, p.version,
                        "Saving Project - BIG v. 01.00.00"}) != workspace::CopyResult::Ok)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
