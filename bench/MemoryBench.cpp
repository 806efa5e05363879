// The program's resident set over a session on a large project, as a user walks it through the windows
// (offscreen, the user played by the scripted prompt): started; a new project of 64 cabinets filled by the
// large-project generator and saved; closed; opened again (the baseline: a fresh open); compiled from
// the menu; its windows closed; saved as the next version and compared with the first; closed. What the
// session held must come back at Close: the figure to watch is the resident set after Close against the one
// after the fresh open.
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/workspace/qor_memory_bench [rules]
#include <dlfcn.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "LargeProject.h"
#include "apps/tav/ProductForms.h"
#include "apps/tav/Startup.h"
#include "cabinet/forms/CabinetForm.h"
#include "core/CommonRoutines.h"
#include "core/CompanionLibraries.h"
#include "core/Subsystems.h"
#include "core/controls/MessageDlg.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "platform/ui/ScriptedPrompt.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/RuleCompileForm.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"
#include "workspace/forms/TavProgram.h"

using namespace qor;
namespace fsys = std::filesystem;

namespace {

constexpr const char* kName = "MEMORY";
constexpr const char* kPassword = "Memory1";

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

fsys::path TempDirectory(const char* name) {
    std::string pattern = (fsys::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// A top-level window of that object name, or its child of that name; throws when there is none.
template <class T>
T* TopLevelChild(const char* window, const char* child) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != window) continue;
        T* found = child ? w->findChild<T*>(child) : qobject_cast<T*>(w);
        if (found) return found;
    }
    throw std::runtime_error(std::string("no ") + (child ? child : window) + " shown");
}

// A box of the program's message dialog answered with the button of that caption.
void Press(ui::ScriptedPrompt& prompt, const std::string& part, const std::string& caption) {
    prompt.ExpectModal("TfMsgDlg", [part, caption](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<core::TfMsgDlg&>(f);
        if (dlg.Text().find(part) == std::string::npos)
            std::fprintf(stderr, "unexpected box: %s\n", dlg.Text().c_str());
        dlg.LayOut();
        for (QPushButton* b : dlg.Buttons())
            if (b->text().toStdString() == caption) b->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rules = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fsys::path base = TempDirectory("qor-memory-bench");
    for (const char* dir : {"config", "data", "runtime"}) fsys::create_directories(base / dir);
    fsys::permissions(base / "runtime", fsys::perms::owner_all, fsys::perm_options::replace);
    setenv("TAV_CONFIG_DIR", (base / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    QApplication app(argc, argv);
    const fsys::path tavIni = base / "config" / "TAV.INI";
    const apps::PreparedInstallation prepared =
        apps::PrepareProgramInstallation(tavIni, core::GetFileVersionText(QOR_TAV_PROGRAM), QOR_TAV_PROGRAM);

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    core::SubsystemRegistry& registry = core::SubsystemRegistry::Program();
    apps::RegisterProgram(registry);
    std::vector<std::pair<std::string, long>> figures;
    auto note = [&](const char* moment) {
        Settle();
        figures.emplace_back(moment, bench::ResidentKiB());
    };
    {
        workspace::TavProgram program(
            {.tavIniPath = tavIni, .programFile = QOR_TAV_PROGRAM, .registry = &registry});
        workspace::TMainForm& window = program.Window();
        if (!window.Initialize()) return 1;
        window.resize(1024, 768);
        window.show();
        auto pick = [&](const char* entry) {
            QAction* action = window.Action(entry);
            if (!action || !action->isEnabled())
                throw std::runtime_error(std::string(entry) + " is disabled");
            action->trigger();
            Settle();
        };
        note("started");

        // New project, filled, saved and closed.
        prompt.ExpectModal("TfmNewProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
            d.ebProjectName->setText(kName);
            d.ebPassword->setText(kPassword);
            d.btnOK->click();
            return static_cast<ui::ModalResult>(d.result());
        });
        prompt.ExpectModal("TProjectPWDlg", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
            d.eMultiMeaningEdit->setText(kPassword);
            d.btbnOK->click();
            return ui::ModalResult::OK;
        });
        pick("New1");
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            if (auto* parameters = qobject_cast<workspace::TfmProjectParameters*>(sub->widget()))
                parameters->btnOk->click();
        Settle();
        for (QMdiSubWindow* sub : window.MdiArea()->subWindowList())
            if (auto* cabinets = qobject_cast<cabinet::TfmMainCabCfg*>(sub->widget()))
                cabinets->btnCabCfgClose->click();
        Settle();
        const bench::LargeProjectMade made =
            bench::MakeLargeProject({.cabinets = 64, .rules = rules}, prepared.root / "WORK");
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
        prompt.ExpectModal("TfmRuleCompile", [](ui::IModalForm& f) {
            auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
            form.Timer1Timer();
            return static_cast<ui::ModalResult>(form.result());
        });
        Press(prompt, "Rule Compilation has completed successfully!", "&No");
        pick("Compile1");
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
        {
            void* mek = dlopen((prepared.root / core::kCompanionDirectory / core::kMekFile).c_str(),
                               RTLD_NOW | RTLD_LOCAL);
            auto use =
                mek ? reinterpret_cast<void (*)(ui::IPrompt*)>(dlsym(mek, "CompareUsePrompt")) : nullptr;
            if (!use) throw std::runtime_error("the comparison library cannot be loaded");
            use(&prompt);
            prompt.ExpectModal("TFormCompare", [](ui::IModalForm&) {
                TopLevelChild<QPushButton>("TFormCompare", "btbnCompleteCompare")->click();
                return ui::ModalResult::OK;
            });
            prompt.ExpectModal("TfrmStatus", [](ui::IModalForm&) {
                QWidget* status = TopLevelChild<QWidget>("TfrmStatus", nullptr);
                QMetaObject::invokeMethod(status, "MainTimer", Qt::DirectConnection);
                TopLevelChild<QPushButton>("TfrmStatus", "btnCancel")->click();
                return ui::ModalResult::Cancel;
            });
            prompt.ExpectMessageContaining("The compare report has not yet been created.",
                                           ui::ModalResult::Yes);
            pick("miProject_Compare");
            note("compared with the earlier version");
            use(nullptr);
            dlclose(mek);
        }
        prompt.ExpectMessage(std::string("Do you wish to save the project ") + kName + " version 01.01.00?",
                             ui::ModalResult::No);
        pick("CloseMenuItem");
        note(window.Logic().ProjectOpen() ? "project still open" : "project closed");
        if (!prompt.Failure().empty()) std::fprintf(stderr, "%s\n", prompt.Failure().c_str());
        std::printf("%d cabinets, %d objects, %d rules\n", made.cabinets, made.points, made.rules);
    }
    registry.Clear();
    const long baseline = figures[2].second;
    for (const auto& [moment, kib] : figures)
        std::printf("  %-40s %8.1f MB  (%+.1f MB against the fresh open)\n", moment.c_str(), kib / 1024.0,
                    (kib - baseline) / 1024.0);
    std::error_code ec;
    fsys::remove_all(base, ec);
    return 0;
}
