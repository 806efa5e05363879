// The loop devices' field names, which core keeps with the tables' layouts (core/LoopDeviceFields.h), under
// the names this folder and its readers use.
#pragma once

#include "core/LoopDeviceFields.h"

namespace qor::loopdevices {

namespace loopfield = core::loopfield;
namespace sensorfield = core::sensorfield;
namespace modulefield = core::modulefield;

}  // namespace qor::loopdevices
