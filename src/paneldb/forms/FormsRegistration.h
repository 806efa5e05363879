// The panel database builder's windows in the program: the conversion run's window.
#pragma once

#include "core/Subsystems.h"

namespace qor::paneldb {

void RegisterPaneldbForms(core::SubsystemRegistry& registry);

}  // namespace qor::paneldb
