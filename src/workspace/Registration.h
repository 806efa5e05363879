// How the workspace plugs into the program: its table layouts, and the conversion of an older project
// with the other upgrades of an open (OpenUpgrades.h) as an after-open hook. The main window and the
// project store are the program's frame; its menu commands are the workspace's window registration
// (forms/FormsRegistration.h).
#pragma once

#include "core/Subsystems.h"

namespace qor::workspace {

void RegisterWorkspace(core::SubsystemRegistry& registry);

}  // namespace qor::workspace
