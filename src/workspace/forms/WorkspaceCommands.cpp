// The workspace's own menu commands.
#include "workspace/forms/WorkspaceCommands.h"

#include <QProcess>
#include <QStringList>
#include <utility>

#include "core/controls/AboutBox.h"
#include "core/controls/HelpViewer.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/PreferencesForm.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::workspace {

namespace {

// Null when there is no MDI host yet, or when the host's window is not a TMainForm.
TMainForm* MainWindow() {
    ui::IMdiHost* host = ui::MdiHost();
    return host ? dynamic_cast<TMainForm*>(host->Window()) : nullptr;
}

// Looks the window up at each call, so commands can be registered before the window exists.
// Without a main window the command is dropped silently.
void WithMainWindow(const std::function<void(TMainForm&)>& command) {
    if (TMainForm* window = MainWindow()) command(*window);
}

// Tries an outside editor first, then the built-in window, and shows a message when there is
// neither. At most one of them opens per call.
void EditRules(TMainForm& window, const core::SubsystemRegistry& registry) {
    bool refused = false;
    // An empty launch has two meanings, and `refused` tells them apart: it must be read before
    // falling back to the built-in editor.
    if (auto launch = window.Logic().PrepareOutsideRulesEditor(refused)) {
        QStringList arguments;
        for (const auto& a : launch->arguments) arguments << QString::fromStdString(a);
        const QString program = QString::fromStdString(launch->program.string());
        const QString work = QString::fromStdString(window.Logic().Directories().workDirectory.string());
        // The editor runs detached, so the program neither waits for it nor closes it. A false
        // result means that it could not be started, which is both logged and shown.
        if (!QProcess::startDetached(program, arguments, work)) {
            log::Warning("The outside rules editor did not start: " + launch->program.string());
            ui::Prompt().MessageDlg("The rules editor " + launch->program.string() + " could not be started.",
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
        // A failed start ends here too: the built-in editor does not step in for an outside one
        // that was chosen.
        return;
    }
    // After a refusal nothing more is opened or shown here.
    if (refused) return;
    // Looked up when the command runs, so the subsystem with the editor may register after the
    // workspace. The pointer is null while no window is registered under that name.
    if (const auto* builtIn = registry.Window(kBuiltInRulesEditor)) {
        (*builtIn)();
        return;
    }
    ui::Prompt().MessageDlg(
        "The built-in rules editor is not part of this build.\r\nChoose an outside editor under Options, "
        "Customize, Rules Editor.",
        ui::MsgKind::Information, ui::MsgButton::OK);
}

}  // namespace

// The registry must outlive the commands added here, because the one for EditRule1 keeps a
// reference to it.
void RegisterWorkspaceCommands(core::SubsystemRegistry& registry) {
    registry.AddMenuCommand("miProject_Compare",
                            [] { WithMainWindow([](TMainForm& w) { w.Logic().CompareCommand(); }); });
    registry.AddMenuCommand("muUlo",
                            [] { WithMainWindow([](TMainForm& w) { w.Logic().UlodeskCommand(); }); });
    registry.AddMenuCommand(
        "EditRule1", [&registry] { WithMainWindow([&registry](TMainForm& w) { EditRules(w, registry); }); });
    // The settings are declared before the form that is built on them, so they are destroyed after
    // it.
    registry.AddMenuCommand("Environment1", [] {
        WithMainWindow([](TMainForm& w) {
            PreferenceSettings settings(w.Logic().TavIni());
            TfmPreferences form(settings, {}, &w);
            ui::Prompt().RunModal(form);
        });
    });
    registry.AddMenuCommand("muAbout", [] {
        WithMainWindow([](TMainForm& w) {
            core::TfmAbout about(&w);
            about.Setup(w.Logic().AppTitle(), w.Logic().VersionKey());
            ui::Prompt().RunModal(about);
        });
    });
    registry.AddMenuCommand("Contents1", [] {
        // The help index, or a message that says no help pages are there, as F1 does.
        WithMainWindow([](TMainForm& w) { core::ShowHelpPage(w.Logic().Directories().appDirectory, -1); });
    });
    // The precompile flag is set as soon as ShowProjectParameters returns. Its outcome is not
    // asked for, so the flag is set even when the user changes nothing.
    registry.AddMenuCommand("Project2", [] {
        WithMainWindow([](TMainForm& w) {
            ShowProjectParameters();
            w.Logic().SetPrecompileRequired(true);
        });
    });
    // Tools, DB Conversion: the main window's checks and work lists; the builds run in the conversion
    // run the panel database builder registers.
    const std::pair<const char*, void (MainFormLogic::*)()> databaseCommands[] = {
        {"muCreateAllDatabases", &MainFormLogic::CreateAllDatabasesCommand},
        {"muCreateQCPUDatabases", &MainFormLogic::CreateQCPUDatabasesCommand},
        {"miParlonCreateDbAll", &MainFormLogic::ParlonCreateDbAllCommand},
        {"CreateQKEL1", &MainFormLogic::CreateQKELDatabasesCommand},
        {"muCreateSelectedLoopControllerDatabases",
         &MainFormLogic::CreateSelectedLoopControllerDatabasesCommand},
        {"miParlonCreateDbSelected", &MainFormLogic::ParlonCreateDbSelectedCommand},
        {"CreateSelectedQKELDatabases1", &MainFormLogic::CreateSelectedQKELDatabasesCommand}};
    // Each lambda copies its member pointer, since the table is gone when this function returns.
    // Picking muCreateQCPUDatabases, for example, calls CreateQCPUDatabasesCommand on the logic of
    // the window found at that moment.
    for (const auto& [entry, command] : databaseCommands)
        registry.AddMenuCommand(
            entry, [command] { WithMainWindow([command](TMainForm& w) { (w.Logic().*command)(); }); });
    const std::pair<const char*, int> loopFamilies[] = {{"muCreateAllLoopControllerDatabases", 0},
                                                        {"ssConversion", 1},
                                                        {"muConversion", 2},
                                                        {"VUNConversion", 3}};
    // These entries share one method and differ only in the number copied into the lambda:
    // ssConversion calls BuildLoopControllerDatabases(1), VUNConversion calls it with 3.
    for (const auto& [entry, family] : loopFamilies)
        registry.AddMenuCommand(entry, [family] {
            WithMainWindow([family](TMainForm& w) { w.Logic().BuildLoopControllerDatabases(family); });
        });
    // Keyed by the form's class name, not by a menu entry as the registrations above are.
    registry.AddHelpContext("TfmPreferences", kPreferencesHelpContext);
}

}  // namespace qor::workspace
