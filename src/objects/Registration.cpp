// The objects and groups' registration.
#include "objects/Registration.h"

#include "objects/ObjectTables.h"

namespace qor::objects {

void RegisterObjects(core::SubsystemRegistry& registry) { registry.AddTables(RegisterObjectTables); }

}  // namespace qor::objects
