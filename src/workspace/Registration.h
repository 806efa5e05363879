// How the workspace plugs into the program: its table layouts. The main window and the project store
// are the program's frame; the workspace registers no menu command of its own.
#pragma once

#include "core/Subsystems.h"

namespace qor::workspace {

void RegisterWorkspace(core::SubsystemRegistry& registry);

}  // namespace qor::workspace
