// How the workspace's windows plug into the program: the main-menu entries it runs itself beyond the
// Project menu (WorkspaceCommands.h) and the conversion window of an open.
#pragma once

#include "core/Subsystems.h"

namespace qor::workspace {

void RegisterWorkspaceForms(core::SubsystemRegistry& registry);

}  // namespace qor::workspace
