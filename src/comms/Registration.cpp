// Registers the communications' tables.
#include "comms/Registration.h"

#include "comms/CommsTables.h"
#include "core/Subsystems.h"

namespace qor::comms {

void RegisterComms(core::SubsystemRegistry& registry) { registry.AddTables(RegisterCommsTables); }

}  // namespace qor::comms
