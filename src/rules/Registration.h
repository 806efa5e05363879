// How the rule compiler plugs into the program: the rule, input and response tables and the compiler's
// library tables, and the emptying of its scratch tables when a project opens or closes.
#pragma once

#include "core/Subsystems.h"

namespace qor::rules {

void RegisterRules(core::SubsystemRegistry& registry);

}  // namespace qor::rules
