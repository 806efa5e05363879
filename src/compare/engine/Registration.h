// How the comparison engine plugs into the program: so far the layouts of its library tables.
#pragma once

#include "core/Subsystems.h"

namespace qor::compare {

void RegisterCompareEngine(core::SubsystemRegistry& registry);

}  // namespace qor::compare
