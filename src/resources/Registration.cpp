// The resource allocation's registration.
#include "resources/Registration.h"

#include "resources/AllocationTables.h"

namespace qor::resources {

void RegisterResources(core::SubsystemRegistry& registry) { registry.AddTables(RegisterAllocationTables); }

}  // namespace qor::resources
