// The objects subsystem's window registration.
#include "objects/forms/FormsRegistration.h"

#include <QApplication>
#include <exception>

#include "core/HelpContext.h"
#include "core/ProjectData.h"
#include "objects/forms/MsgAnnunciationForms.h"
#include "objects/forms/ObjectCfgForm.h"
#include "objects/forms/TimeControlForms.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "workspace/forms/MainForm.h"

namespace qor::objects {

namespace {

// Registers the windows and menu commands of the objects subsystem as callbacks, so a form is
// built only when its callback runs. RegisterObjectsForms is the entry point and passes the
// registry on to the other two registration routines. Dialogs go through RunModalForm and are gone
// once closed, while the objects window is a child of the MDI host that is shown again if it
// already exists. An exception while a form is built ends in a message box.
QWidget* MainWindow() {
    ui::IMdiHost* host = ui::MdiHost();
    return host ? host->Window() : nullptr;
}

// The reports print: without a printer (Qt's PDF output counts as one) the main window says so.
bool PrinterInstalled() {
    // With no TMainForm as main window the answer is true, so the report forms can still be opened
    // without one.
    auto* window = dynamic_cast<workspace::TMainForm*>(MainWindow());
    return !window || window->Logic().PrinterInstalled();
}

template <typename Form>
void RunModalForm() {
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // If the constructor throws, the restore below is skipped, and the catch block pops the
        // cursors left over.
        Form form(MainWindow());
        QApplication::restoreOverrideCursor();
        ui::Prompt().RunModal(form);
    } catch (const std::exception& e) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

void RegisterMsgAnnunciationForms(core::SubsystemRegistry& registry) {
    registry.AddWindow("TfmMsgAnnunciationGroupManager",
                       [] { RunModalForm<TfmMsgAnnunciationGroupManager>(); });
    registry.AddMenuCommand("miMsgAnnunciationRouting", [] {
        RunModalForm<TfmMsgAnnunciationRouting>();
        // Also reached when the form failed to open, as RunModalForm handles the exception itself.
        if (core::ProjectDataExists()) core::ProjectData().PrecompileRequired = true;
    });
    registry.AddMenuCommand("miDisplayGroupMembership", [] {
        if (PrinterInstalled()) RunModalForm<TfmAnnunciationGrpCriteria>();
    });
    registry.AddMenuCommand("miObjectAnnunciationCorrelation", [] {
        if (PrinterInstalled()) RunModalForm<TfmCrit_AnnunciatorCorrelate>();
    });
}

}  // namespace

void RegisterObjectsForms(core::SubsystemRegistry& registry) {
    RegisterTimeControlForms(registry);
    RegisterMsgAnnunciationForms(registry);
    registry.AddHelpContext("TfmObjectCfg", kObjectPageHelpContext);
    registry.AddMenuCommand(kObjectsMenuEntry, [] {
        ui::IMdiHost* host = ui::MdiHost();
        if (host && host->ShowExistingChild(TfmObjectCfg::staticMetaObject)) return;
        TfmObjectCfg* form = nullptr;
        try {
            // The indexes are ensured before the form is built, inside the same try.
            TObjectGrid().EnsureIndexes();
            form = new TfmObjectCfg(host ? host->Window() : nullptr);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
            return;
        }
        if (host)
            host->AddChild(form);
        else
            form->show();
    });
}

}  // namespace qor::objects
