// Open and save of a project of 100,000 objects (made by the program's installer and filled through the
// program's own routines) against a plain `cp -r` of the same directory: the
// copy engine must stay within 1.5 times the time of cp, the atomic swap of a save included (against cp and
// a sync of every file). The median of the rounds, each taking turns with its cp.
//   ./build/release/bench/workspace/qor_workspace_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Bounds.h"
#include "InstalledProject.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/SafeRemove.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/CopyEngine.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

// A project of 100,000 objects as the user has one: made by the program's installer with the shipped
// library, filled by the large-project generator through the program's own routines, and saved as
// BIG 01.00.00 by the store's copy engine.
struct Project {
    bench::InstalledLargeProject inst{bench::ShapeOfObjects(100000)};
    fsys::path root = inst.Root(), version = root / "PROJECT" / "BIG" / "01_00_00", work = inst.Work(),
               cpTarget = inst.Base() / "CP";
    db::Session session;

    Project() {
        fsys::create_directories(version);
        ui::ScriptedPrompt prompt;
        ui::ScopedPrompt scoped(prompt);
        if (workspace::ProjectCopyEngine(session).Run(
                {workspace::CopyOperation::Save, work, version, "Saving Project - BIG v. 01.00.00"}) !=
            workspace::CopyResult::Ok)
            throw std::runtime_error("the project cannot be saved");
        session.ReleaseIdleFiles();
    }
};

Project& TheProject() {
    static Project p;
    return p;
}

// A plain copy of the saved version, `sync` flushing every file when asked: as a save must before it is
// swapped in.
void CopyByHand(const Project& p, bool durable) {
    fsys::remove_all(p.cpTarget);
    std::string cmd = "cp -r '" + p.version.string() + "' '" + p.cpTarget.string() + "'";
    if (durable) cmd += " && sync -d '" + p.cpTarget.string() + "'/*";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cp failed");
}

void BM_OpenAgainstCp(benchmark::State& state) {
    Project& p = TheProject();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    workspace::ProjectCopyEngine engine(p.session);
    for (auto _ : state)
        bench::KeepBoundInRounds(
            "Open, 100000 objects, against cp -r", 1.5, bench::Timed([&] {
                // The work directory is emptied before every open, as the store does.
                fs::EmptyDirectory(p.work, fs::SafeRoots::Inside(p.work));
                if (engine.Run({workspace::CopyOperation::Open, p.version, p.work,
                                "Opening Project - BIG v. 01.00.00"}) != workspace::CopyResult::Ok)
                    throw std::runtime_error("open failed");
            }),
            bench::Timed([&] { CopyByHand(p, false); }));
}
BENCHMARK(BM_OpenAgainstCp)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveAgainstDurableCp(benchmark::State& state) {
    Project& p = TheProject();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    workspace::ProjectCopyEngine engine(p.session);
    engine.Run({workspace::CopyOperation::Open, p.version, p.work, "Opening Project - BIG v. 01.00.00"});
    for (auto _ : state)
        bench::KeepBoundInRounds(
            "Save, 100000 objects, against cp -r and sync", 1.5, bench::Timed([&] {
                if (engine.Run({workspace::CopyOperation::Save, p.work, p.version,
                                "Saving Project - BIG v. 01.00.00"}) != workspace::CopyResult::Ok)
                    throw std::runtime_error("save failed");
            }),
            bench::Timed([&] { CopyByHand(p, true); }));
}
BENCHMARK(BM_SaveAgainstDurableCp)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
