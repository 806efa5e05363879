// The workspace's registration.
#include "workspace/Registration.h"

#include "workspace/OpenUpgrades.h"
#include "workspace/WorkspaceTables.h"

namespace qor::workspace {

void RegisterWorkspace(core::SubsystemRegistry& registry) {
    // RegisterWorkspaceTables is passed as a function, not called here, while RegisterConversion
    // runs at once on the same registry.
    registry.AddTables(RegisterWorkspaceTables);
    RegisterConversion(registry);
}

}  // namespace qor::workspace
