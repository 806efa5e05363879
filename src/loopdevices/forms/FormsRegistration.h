// How the loop devices' windows plug into the program: the Corvel editor as the settings window of its
// loop controllers, with its help topic.
#pragma once

#include "core/Subsystems.h"

namespace qor::loopdevices {

void RegisterLoopDevicesForms(core::SubsystemRegistry& registry);

}  // namespace qor::loopdevices
