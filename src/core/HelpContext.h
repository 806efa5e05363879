// The help topic of the window in use, which every form sets while it is shown and the main window's F1
// handling reads. It lives below the subsystems so that their forms need not include the workspace.
#pragma once

#include "core/Subsystems.h"

namespace qor::core {

// No topic of its own: F1 opens the help at its start.
inline constexpr int kNoHelpContext = SubsystemRegistry::kNoHelpContext;
extern int CurrentHelpContext;

// Sets the topic for as long as it lives (a modal form's run) and puts "none" back afterwards.
class ScopedHelpContext {
  public:
    explicit ScopedHelpContext(int context) { CurrentHelpContext = context; }
    ~ScopedHelpContext() { CurrentHelpContext = kNoHelpContext; }
    ScopedHelpContext(const ScopedHelpContext&) = delete;
    ScopedHelpContext& operator=(const ScopedHelpContext&) = delete;
};

}  // namespace qor::core
