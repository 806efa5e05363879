// The main program's subsystems: every subsystem's registration, then every subsystem's window
// registration. The program's main and the tests of the whole program register through this one routine,
// so both see exactly the same menu commands, windows, help topics, hooks and table layouts.
#pragma once

#include "core/Subsystems.h"

namespace qor::apps {

// One line per subsystem with windows: <name>::Register<Name>Forms(registry).
void RegisterProductForms(core::SubsystemRegistry& registry);

// RegisterProductSubsystems (apps/ProductSubsystems.h), then RegisterProductForms. Raises
// std::logic_error when two subsystems claim one menu entry, window, module settings window or help
// topic, and db::EDatabaseError when two of them lay out one table differently.
void RegisterProgram(core::SubsystemRegistry& registry);

}  // namespace qor::apps
