// The project core's registration.
#include "core/Registration.h"

#include "core/CoreTables.h"

namespace qor::core {

void RegisterCore(SubsystemRegistry& registry) { registry.AddTables(RegisterCoreTables); }

}  // namespace qor::core
