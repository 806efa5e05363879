// The library tables of the loop-device catalogues (models, behaviours, property sets, value lists and
// their defaults), the cross-check and personality tables of the Corvel modules and the output types of
// the Corvel groups, and the subsystem's registration. The project tables it works on (LOOPDEVICE,
// LoopDeviceDefault, SENSOR, MODULE, OBJECT, LPC, InterLockGps, CorvelGroups) are the core's.
#pragma once

#include "core/Subsystems.h"
#include "platform/db/TableDefs.h"

namespace qor::loopdevices {

void RegisterLoopDeviceTables(db::TableRegistry& registry);

// Adds the table definitions above to the subsystem registry.
void RegisterLoopDevices(core::SubsystemRegistry& registry);

}  // namespace qor::loopdevices
