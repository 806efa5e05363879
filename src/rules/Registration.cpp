// The rule compiler's registration.
#include "rules/Registration.h"

#include "rules/RuleTables.h"
#include "rules/ScratchTables.h"

namespace qor::rules {

void RegisterRules(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterRuleTables);
    // The scratch copies of one project must never serve another: they go when a project opens or
    // closes.
    registry.AddProjectHooks(
        "rules", {.afterOpen = [] { EmptyScratchTables(); }, .afterClose = [] { EmptyScratchTables(); }});
}

}  // namespace qor::rules
