// The program's own icon: a flame on a red tile, drawn here at every size a title bar, task bar or window
// switcher asks for. Set on the application, it is the icon of the main window, of every dialog and of
// every window inside the main window (which would otherwise show the desktop's or the toolkit's own).
#pragma once

#include <QIcon>

namespace qor::core {

// The icon, drawn once and shared: every copy has the same cache key.
const QIcon& ProgramIcon();

// The program's icon becomes the application's, so that every window that sets none of its own shows it.
void InstallProgramIcon();

}  // namespace qor::core
