// The loop devices' registration.
#pragma once

#include "core/Subsystems.h"

namespace qor::loopdevices {

// The layouts of the loop-device tables, project and library alike, are the core's
// (core::RegisterLoopDeviceTables), since the core, the workspace and the compiler read them too.
void RegisterLoopDevices(core::SubsystemRegistry& registry);

}  // namespace qor::loopdevices
