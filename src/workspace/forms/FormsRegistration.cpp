// The workspace's window registration.
#include "workspace/forms/FormsRegistration.h"

#include <QApplication>

#include "workspace/OpenUpgrades.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/WorkspaceCommands.h"

namespace qor::workspace {

void RegisterWorkspaceForms(core::SubsystemRegistry& registry) {
    RegisterWorkspaceCommands(registry);
    SetConversionWindow(ShowConversionWindow);
    // Qt keeps override cursors on a stack, so each call with true needs one with false after it,
    // or the wait cursor stays over the whole program.
    SetOpenBusyCursor([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

}  // namespace qor::workspace
