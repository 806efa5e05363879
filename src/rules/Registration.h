// How the rule compiler plugs into the program: the rule, input and response tables and the compiler's
// library tables.
#pragma once

#include "core/Subsystems.h"

namespace qor::rules {

void RegisterRules(core::SubsystemRegistry& registry);

}  // namespace qor::rules
