// The program's resident set over a session on a large project, as a user walks it through the windows
// (offscreen, where every window shown is drawn; the user played by the scripted prompt): started; a new
// project of 64 cabinets filled by the large-project generator and saved; closed; opened again (the
// baseline: a fresh open). Then each step between an open and a Close of its own: compiled from the menu
// with the compile window, its windows closed, saved as the next version; compared with the first from the
// menu, the compare dialog and the status window shown while the comparison runs; every database built
// from the menu, its conversion window shown. Last, a long day in one session: compiled three times, every
// database built, saved as the next version, fifty labels typed in the objects window, compared with its
// report viewed, and a report previewed from the Reports menu. What the session held must come back at
// Close: the figure to watch is the resident set after each Close against the one after the fresh open, and
// the bench fails (exit 1) when a Close keeps more than a stated margin above it.
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/workspace/qor_memory_bench [rules]
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "LargeProject.h"
#include "ProgramSession.h"
#include "objects/forms/ObjectCfgForm.h"
#include "reports/ObjectReports.h"
#include "reports/forms/CriteriaForms.h"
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
        long kib, anonymousKiB, codeKiB;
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
            figures.push_back({moment, bench::ResidentKiB(), bench::AnonymousKiB(), bench::CodeKiB()});
        };
        // Project > Close, then whether the project went; a project changed since it was saved is asked
        // about, and not saved.
        auto close = [&](const std::string& after, const std::string& changedVersion = {}) {
            if (!changedVersion.empty())
                prompt.ExpectMessage(std::string("Do you wish to save the project ") + kName + " version " +
                                         changedVersion + "?",
                                     ui::ModalResult::No);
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
        // The open version compared with the one the compare dialog offers (the comparison library asks
        // through the same scripted user): the run to its end, then left with its report viewed or not.
        auto compare = [&](bool viewReport) {
            bool viewed = false;
            session.CompareFromMenu([&](QWidget& status) {
                QMetaObject::invokeMethod(&status, "MainTimer", Qt::DirectConnection);
                if (viewReport) viewed = session.ViewCompareReport(status);
            });
            note(viewed ? "compared with an earlier version, the report viewed"
                        : "compared with the earlier version");
        };
        // Every database built from the menu, the conversion window shown as it runs; the build wrote the
        // panel databases into the project, which Close then offers to save.
        auto build = [&] {
            note(session.BuildEveryDatabase() ? "every database built" : "the build did not complete");
        };
        // Project > Save As... of the open version as 01.<minor>.00.
        auto saveAs = [&](int minor) {
            session.ExpectSaveAs(minor, "the next version");
            pick("SaveAs1");
            note("saved as 01.0" + std::to_string(minor) + ".00");
        };
        // Configure > Objects: `count` labels typed into their cells as a user types them, one after the
        // other, and the window closed.
        auto editLabels = [&](int count) {
            pick("Groups");
            objects::TfmObjectCfg* objectsWindow = nullptr;
            for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
                if (auto* w = qobject_cast<objects::TfmObjectCfg*>(sub->widget())) objectsWindow = w;
            if (!objectsWindow) return bench::FailRun("the objects window did not open");
            QTableView* grid = objectsWindow->grdObjects;
            const int column = static_cast<int>(objects::ObjectColumn::LabelText);
            int typed = 0;
            for (int row = 0; row < grid->model()->rowCount() && typed < count; ++row) {
                const QModelIndex label = grid->model()->index(row, column);
                if (label.data().toString().isEmpty()) continue;
                grid->setCurrentIndex(label);  // the move to a label cell opens it
                bench::Settle();
                auto* editor = grid->viewport()->findChild<QLineEdit*>();
                if (!editor) continue;
                editor->setFocus();
                editor->selectAll();
                QTest::keyClicks(editor, QString("EDITED_%1").arg(typed));
                QTest::keyClick(editor, Qt::Key_Return);
                bench::Settle();
                ++typed;
            }
            objectsWindow->btnClose->click();
            note(std::to_string(typed) + " labels edited, the objects window closed");
        };
        // Reports > Objects for the first cabinet, its preview shown and drawn, then closed.
        auto reportPreview = [&] {
            bool previewed = false;
            prompt.ExpectModal("TfmObjectReportCriteria", [&](ui::IModalForm& f) {
                auto& criteria = dynamic_cast<reports::TfmObjectReportCriteria&>(f);
                criteria.show();
                QComboBox& cabinets = *criteria.Cabinets();
                for (int i = 0; i < cabinets.count(); ++i)
                    if (cabinets.itemText(i).toStdString() != reports::kLogicGroupsEntry) {
                        cabinets.setCurrentIndex(i);
                        emit cabinets.activated(i);
                        break;
                    }
                bench::Settle();
                prompt.ExpectModal("TQRPreview", [&](ui::IModalForm& pf) {
                    auto& preview = dynamic_cast<QDialog&>(pf);
                    preview.show();
                    preview.grab();
                    previewed = true;
                    return ui::ModalResult::Cancel;
                });
                criteria.OkButton()->click();
                criteria.CancelButton()->click();
                return ui::ModalResult::Cancel;
            });
            pick("Objects");
            note(previewed ? "a report previewed from the Reports menu" : "the report was not previewed");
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
        session.ExpectSaveAs(1, "compiled");
        pick("SaveAs1");
        close("the compile");
        open("01.01.00");
        note("01.01.00 opened");
        compare(false);
        close("Compare");
        open("01.01.00");
        build();
        close("the build", "01.01.00");

        // Then a long day in one session, as the windows run it: compiled three times, every database
        // built, saved as the next version, fifty labels typed in the objects window, compared with an
        // earlier version and its report viewed, and a report previewed from the Reports menu.
        open("01.01.00");
        for (int i = 0; i < 3; ++i) compile();
        build();
        saveAs(2);
        editLabels(50);
        compare(true);
        reportPreview();
        close("a long session of every step", "01.02.00");
        if (!prompt.Failure().empty()) bench::FailRun(prompt.Failure());
        std::printf("%d cabinets, %d objects, %d rules\n", made.cabinets, made.points, made.rules);
    }
    const Figure& fresh = figures[2];
    std::printf("  %-52s %8s  %s  %s  %s\n", "", "resident", "against the fresh open", "of it code",
                "of it no file's (heap)");
    for (const Figure& f : figures)
        std::printf("  %-52s %6.1f MB  %+8.1f MB %16.1f MB (%+.1f MB) %10.1f MB (%+.1f MB)\n",
                    f.moment.c_str(), f.kib / 1024.0, (f.kib - fresh.kib) / 1024.0, f.codeKiB / 1024.0,
                    (f.codeKiB - fresh.codeKiB) / 1024.0, f.anonymousKiB / 1024.0,
                    (f.anonymousKiB - fresh.anonymousKiB) / 1024.0);
    // What Close leaves above a fresh open: the heap's own slack and the files still mapped, never a
    // project's tables or caches, which are tens of megabytes at this size. Set as the share of that margin
    // taken. The code first run after the fresh open counts too, as a user sees it (the print support a
    // report's printer check loads, the windows first opened, and the comparison library, which stays
    // loaded once used); its share is shown beside the resident set.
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
