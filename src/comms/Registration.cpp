// Registers the communications' tables.
#include "comms/Registration.h"

#include "comms/CommsTables.h"
#include "core/Subsystems.h"
#include "paneldb/BabTable.h"

namespace qor::comms {

void RegisterComms(core::SubsystemRegistry& registry) {
    registry.AddTables(RegisterCommsTables);
    // BAB.DB belongs to the panel database builder; registering the same layout twice is harmless.
    registry.AddTables(paneldb::RegisterBabTable);
}

}  // namespace qor::comms
