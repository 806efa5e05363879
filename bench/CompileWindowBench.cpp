// Rules > Compile from the menu as the user waits for it, against the same compile without its windows.
// The program is started offscreen (the platform draws every window it shows) on an installation made by
// its installer; a new project is made through Project > New and filled by the large-project generator
// (64 cabinets, ten objects a rule), then compiled from the menu: the pre-compile window and the compile
// window shown and run by their own event loops, the offer to build answered No. Timed from the pick of
// the menu entry to the command's end, two ways:
//   - after a change (the project's modified mark set, as an edit of the objects sets it): the pre-compile
//     run with its window, then the compile window;
//   - unchanged since the last compile: the compile window alone, as the menu opens it then;
// each against the same run with the same settings and no window at all (the pre-compile run's steps and
// the compile run with nothing shown): within 1.2 times that. The median of the rounds, window and floor
// each going first in every other round.
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/rules/qor_compile_window_bench [rules ...]
// (objects: rules x 10; default 2500 5000 10000: below 2,500 rules the unchanged compile takes under a tenth
// of a second, too short to time apart from the machine's other work).
#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "ProgramSession.h"
#include "core/ProjectData.h"
#include "platform/db/MemoryRelease.h"
#include "rules/PreCompileChecks.h"
#include "rules/RuleCompileRun.h"
#include "rules/RuleCompiler.h"

using namespace qor;

namespace {

constexpr double kBound = 1.2;

// The menu's compile without its windows: the same compiler, settings and runs as the menu command, the
// pre-compile run's steps and ticks going nowhere. `precompile`: the full pre-compile run first, as after
// a change. Seconds.
double CompileWithoutWindows(bool precompile) {
    const auto start = std::chrono::steady_clock::now();
    rules::RuleCompiler compiler;
    bench::GoOnCompileUi ui;
    int result = 0;
    auto compile = [&] {
        rules::RuleCompileRun run(ui, compiler);
        run.Create();
        result = run.RunAndReport();
        return result;
    };
    if (precompile) {
        rules::PreCompileSettings settings;
        settings.preparation.prependAddress = core::ProjectData().PrimaryLanguage.PrependAddress;
        settings.projectModified = [] { return true; };
        rules::PreCompileHooks hooks;
        hooks.runCompiler = compile;
        int errors = 0, warnings = 0;
        rules::RunPreCompile(settings, hooks, errors, warnings);
        if (errors > 0 || warnings > 0) throw std::runtime_error("the pre-compile run found problems");
    } else {
        compile();
    }
    db::TrimMemory();  // as the menu command does at its end
    if (result != rules::kResultCompiled)
        throw std::runtime_error("the rules did not compile without windows");
    return bench::SecondsSince(start);
}

// The project changed as an edit of its objects leaves it: the pre-compile run is due again.
void MarkChanged() {
    core::ProjectData().Modified = true;
    core::ProjectData().PrecompileRequired = true;
}

void RunSize(bench::ProgramSession& session, int rules) {
    const bench::CompiledLargeProject project(session, {.cabinets = 64, .rules = rules});
    const bench::LargeProjectMade& made = project.Made();
    std::printf("%d cabinets, %d objects, %d rules: made in %.1f s, first compile from the menu %.1f s\n",
                made.cabinets, made.points, made.rules, project.MakingSeconds(), project.CompilingSeconds());
    const std::string size =
        std::to_string(made.points) + " objects, " + std::to_string(made.rules) + " rules";
    bench::KeepBoundsInRounds(
        {{"changed: pre-compile and compile windows, " + size, 0, 1, kBound},
         {"unchanged: the compile window, " + size, 2, 3, kBound}},
        [&](int round) {
            // Each side goes first in every other round: the run after another finds the files it left
            // attached and in the cache, and that must favour neither.
            auto changed = bench::TakeTurns({[&] {
                                                 MarkChanged();
                                                 return session.CompileFromMenu();
                                             },
                                             [] { return CompileWithoutWindows(true); }},
                                            round);
            // Unchanged since the compile just made: the menu opens the compile window at once.
            core::ProjectData().Modified = false;
            const auto unchanged = bench::TakeTurns(
                {[&] { return session.CompileFromMenu(); }, [] { return CompileWithoutWindows(false); }},
                round);
            if (!session.Prompt().Failure().empty()) throw std::runtime_error(session.Prompt().Failure());
            changed.insert(changed.end(), unchanged.begin(), unchanged.end());
            return changed;
        });
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<bench::ProgramSession> session;
    try {
        session =
            std::make_unique<bench::ProgramSession>(argc, argv, "qor-compile-window-bench", QOR_TAV_PROGRAM);
    } catch (const std::exception& e) {
        bench::FailRun(e.what());
        return bench::BenchExitStatus();
    }
    return bench::RunEachSize(argc, argv, {2500, 5000, 10000},
                              [&session](int rules) { RunSize(*session, rules); });
}
