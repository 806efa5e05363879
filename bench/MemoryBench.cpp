// The program's resident set over a session on a large project, as a user walks it through the windows
// (offscreen, where every window shown is drawn; the user played by the scripted prompt): started; a new
// project of 64 cabinets filled by the large-project generator and saved; closed; opened again (the
// baseline: a fresh open); compiled from the menu; its windows closed; saved as the next version and
// compared with the first from the menu, the compare dialog and the status window shown while the
// comparison runs; every database built from the menu, its conversion window shown; closed. What the
// session held must come back at Close: the figure to watch is the resident set after Close against the
// one after the fresh open, and the bench fails (exit 1) when Close keeps more than a stated margin above
// it.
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
#include "LargeProject.h"
#include "ProgramSession.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "paneldb/run/ConversionRun.h"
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
    std::vector<std::pair<std::string, long>> figures;
    {
        bench::ProgramSession session(argc, argv, "qor-memory-bench", QOR_TAV_PROGRAM);
        ui::ScriptedPrompt& prompt = session.Prompt();
        workspace::TMainForm& window = session.Window();
        auto pick = [&](const char* entry) { session.Pick(entry); };
        auto note = [&](const char* moment) {
            bench::Settle();
            figures.emplace_back(moment, bench::ResidentKiB());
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
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
            d.EditBoxUserPassword->setText(kPassword);
            d.btnOK->click();
            return static_cast<ui::ModalResult>(d.result());
        });
        pick("Open1");
        note("opened (a fresh open)");

        // Compiled from the menu, no database built.
        session.CompileFromMenu();
        int messages = 0;
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            messages += qobject_cast<rules::TfmCompile*>(sub->widget()) != nullptr;
        note(messages ? "compiled, the messages window open" : "compiled");
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList()) sub->close();
        note("the windows closed");

        // Saved as 01.01.00 and compared with 01.00.00 (the comparison library asks through the same
        // scripted user): the run to its end, then left without its report.
        prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
            d.SpinEdit2->SetValue(1);
            d.moDescription->setPlainText("compiled");
            d.btnOk->click();
            return static_cast<ui::ModalResult>(d.result());
        });
        pick("SaveAs1");
        session.CompareFromMenu(
            [](QWidget& status) { QMetaObject::invokeMethod(&status, "MainTimer", Qt::DirectConnection); });
        note("compared with the earlier version");
        // Every database built from the menu, the conversion window shown as it runs.
        bool built = false;
        prompt.ExpectModal("TfmConversionProgress", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
            w.show();
            w.KickOffTimerTimer();
            built = w.Status()->text().toStdString() == paneldb::kConversionComplete;
            w.DoneButton()->click();
            return static_cast<ui::ModalResult>(w.result());
        });
        pick("muCreateAllDatabases");
        note(built ? "every database built" : "the build did not complete");
        // The build wrote the panel databases into the project.
        prompt.ExpectMessage(std::string("Do you wish to save the project ") + kName + " version 01.01.00?",
                             ui::ModalResult::No);
        pick("CloseMenuItem");
        note(window.Logic().ProjectOpen() ? "project still open" : "project closed");
        if (!prompt.Failure().empty()) std::fprintf(stderr, "%s\n", prompt.Failure().c_str());
        std::printf("%d cabinets, %d objects, %d rules\n", made.cabinets, made.points, made.rules);
    }
    const long baseline = figures[2].second;
    for (const auto& [moment, kib] : figures)
        std::printf("  %-40s %8.1f MB  (%+.1f MB against the fresh open)\n", moment.c_str(), kib / 1024.0,
                    (kib - baseline) / 1024.0);
    // What Close leaves above a fresh open: the code of the companion libraries loaded on the way (the
    // comparison library stays mapped once loaded, about 5 MB) and the heap's own slack, never a project's
    // tables or caches, which are tens of megabytes at this size.
    constexpr long kCloseMarginKiB = 10 * 1024;
    const auto& [last, closedKiB] = figures.back();
    if (last != "project closed") {
        std::fprintf(stderr, "FAILED: the project did not close\n");
        return 1;
    }
    if (closedKiB - baseline > kCloseMarginKiB) {
        std::fprintf(
            stderr,
            "FAILED: after Close the resident set is %.1f MB above the fresh open's, more than %.0f MB\n",
            (closedKiB - baseline) / 1024.0, kCloseMarginKiB / 1024.0);
        return 1;
    }
    return 0;
}
