// The main window as the subsystems' windows see it: where an MDI child is shown, and the parent of
// modal forms. The main window installs itself at start; a form opened by a menu command asks for it
// here instead of including the workspace.
#pragma once

#include <QMetaObject>

class QWidget;

namespace qor::ui {

class IMdiHost {
  public:
    virtual ~IMdiHost() = default;
    // The main window (parent of modal forms).
    virtual QWidget* Window() = 0;
    // Shows `child` as an MDI child window; the host owns it from then on.
    virtual void AddChild(QWidget* child) = 0;
    // Brings an open child of this class to the front; false when none is open.
    virtual bool ShowExistingChild(const QMetaObject& formClass) = 0;
};

// The installed host; nullptr before the main window is created and in tests that set none.
IMdiHost* MdiHost();
// Installs a host (nullptr removes it) and answers the previous one.
IMdiHost* SetMdiHost(IMdiHost* host);

}  // namespace qor::ui
