// The program's resident set over a session on a large project, as a user walks it through the windows
// (offscreen, where every window shown is drawn; the user played by the scripted prompt): started; a new
// project of 64 cabinets filled by the large-project generator and saved; closed; opened again (the
// baseline: a fresh open). Then each step between an open and a Close of its own: compiled from the menu
// with the compile window, its windows closed, saved as the next version; compared with the first from the
// menu, the compare dialog and the status window shown while the comparison runs; every database built
// from the menu, its conversion window shown. Last, all three in one session. What the session held must
// come back at Close: the figure to watch is the resident set after each Close against the one after the
// fresh open, and the bench fails (exit 1) when a Close keeps more than a stated margin above it.
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/workspace/qor_memory_bench [rules]
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "LargeProject.h"
#include "ProgramSession.h"
#include "rules/forms/CompileMessagesForm.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavProgram.h"

using namespace qor;

namespace {

constexpr const char* kName = "MEMORY";
constexpr const char* kPassword = "Memory1";

}  // namespace

int main(int argc, char** argv) {
    const int rules = argc > 1 ? std::atoi(argv[1]) : 10000;
    struct Figure {
        std::string moment;
        long kib, anonymousKiB;
    };
    std::vector<Figure> figures;
    // The figures after each Close, which must come back to the fresh open's.
    std::vector<std::size_t> closes;
    {
        bench::ProgramSession session(argc, argv, "qor-memory-bench", QOR_TAV_PROGRAM);
        ui::ScriptedPrompt& prompt = session.Prompt();
        workspace::TMainForm& window = session.Window();
        auto pick = [&](const char* entry) { session.Pick(entry); };
        auto note = [&](const std::string& moment) {
            bench::Settle();
            figures.push_back({moment, bench::ResidentKiB(), bench::AnonymousKiB()});
        };
        // Project > Close, then whether the project went.
        auto close = [&](const std::string& after) {
            pick("CloseMenuItem");
            note(window.Logic().ProjectOpen() ? "project still open after " + after
                                              : "closed after " + after);
            closes.push_back(figures.size() - 1);
        };
        // Project > Open of `version` (the version list's own choice when empty).
        auto open = [&](const std::string& version) {
            prompt.ExpectModal("TfmOpenDeleteProject", [version](ui::IModalForm& f) {
                auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
                if (!version.empty()) {
                    const auto items =
                        d.lbVersions->findItems(QString::fromStdString(version), Qt::MatchExactly);
                    if (!items.isEmpty()) d.lbVersions->setCurrentItem(items.front());
                }
                d.EditBoxUserPassword->setText(kPassword);
                d.btnOK->click();
                return static_cast<ui::ModalResult>(d.result());
            });
            pick("Open1");
        };
        auto compile = [&] {
            session.CompileFromMenu();
            int messages = 0;
            for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
                messages += qobject_cast<rules::TfmCompile*>(sub->widget()) != nullptr;
            note(messages ? "compiled, the messages window open" : "compiled");
            for (QMdiSubWindow* sub : window.MdiArea()->subWindowList()) sub->close();
            note("the windows closed");
        };
        // 01.01.00 compared with 01.00.00 (the comparison library asks through the same scripted user):
        // the run to its end, then left without its report.
        auto compare = [&] {
            session.CompareFromMenu([](QWidget& status) {
                QMetaObject::invokeMethod(&status, "MainTimer", Qt::DirectConnection);
            });
            note("compared with the earlier version");
        };
        // Every database built from the menu, the conversion window shown as it runs; the build wrote the
        // panel databases into the project, which Close then offers to save.
        auto build = [&] {
            note(session.BuildEveryDatabase() ? "every database built" : "the build did not complete");
            prompt.ExpectMessage(
                std::string("Do you wish to save the project ") + kName + " version 01.01.00?",
                ui::ModalResult::No);
        };
        note("started");

        // New project, filled, saved and closed.
        const bench::LargeProjectMade made =
            session.NewLargeProject(kName, kPassword, {.cabinets = 64, .rules = rules});
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText("as made");
            d.btnOK->click();
            return static_cast<ui::ModalResult>(d.result());
        });
        pick("Save1");
        pick("CloseMenuItem");
        note("made, saved and closed");

        // Opened again: the baseline.
        open("");
        note("opened (a fresh open)");

        // Each step alone between an open and a Close, so that what one keeps is named by its Close.
        // Compiled from the menu, no database built, and saved as 01.01.00.
        compile();
        prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
            d.SpinEdit2->SetValue(1);
            d.moDescription->setPlainText("compiled");
            d.btnOk->click();
            return static_cast<ui::ModalResult>(d.result());
        });
        pick("SaveAs1");
        close("the compile");
        open("01.01.00");
        note("01.01.00 opened");
        compare();
        close("Compare");
        open("01.01.00");
        build();
        close("the build");

        // Then all of them in one session, as a user's day goes.
        open("01.01.00");
        compile();
        compare();
        build();
        close("compile, Compare and build in one session");
        if (!prompt.Failure().empty()) bench::FailRun(prompt.Failure());
        std::printf("%d cabinets, %d objects, %d rules\n", made.cabinets, made.points, made.rules);
    }
    const Figure& fresh = figures[2];
    std::printf("  %-52s %8s  %s  %s\n", "", "resident", "against the fresh open", "of it no file's (heap)");
    for (const Figure& f : figures)
        std::printf("  %-52s %6.1f MB  %+8.1f MB %22.1f MB (%+.1f MB)\n", f.moment.c_str(), f.kib / 1024.0,
                    (f.kib - fresh.kib) / 1024.0, f.anonymousKiB / 1024.0,
                    (f.anonymousKiB - fresh.anonymousKiB) / 1024.0);
    // What Close leaves above a fresh open: the code of the companion libraries loaded on the way (the
    // comparison library stays mapped once loaded, about 5 MB) and the heap's own slack, never a project's
    // tables or caches, which are tens of megabytes at this size. Set as the share of that margin taken.
    constexpr long kCloseMarginKiB = 10 * 1024;
    for (std::size_t at : closes) {
        const Figure& f = figures[at];
        if (!f.moment.starts_with("closed after ")) {
            bench::FailRun("the project did not close: " + f.moment);
            continue;
        }
        bench::KeepBound("Resident set " + f.moment + " above the fresh open's, against 10 MB",
                         static_cast<double>(f.kib - fresh.kib) / kCloseMarginKiB, 1.0);
    }
    return bench::BenchExitStatus();
}
