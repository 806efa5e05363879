// The rule compiler's registration.
#include "rules/Registration.h"

#include "rules/RuleTables.h"

namespace qor::rules {

void RegisterRules(core::SubsystemRegistry& registry) { registry.AddTables(RegisterRuleTables); }

}  // namespace qor::rules
