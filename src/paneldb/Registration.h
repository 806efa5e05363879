// The panel database builder in the program: the database conversion run, which the main window's
// database commands reach through the registry.
#pragma once

#include "core/Subsystems.h"

namespace qor::paneldb {

void RegisterPaneldb(core::SubsystemRegistry& registry);

}  // namespace qor::paneldb
