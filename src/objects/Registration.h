// How the objects and groups plug into the program: the kind tables of the groups.
#pragma once

#include "core/Subsystems.h"

namespace qor::objects {

void RegisterObjects(core::SubsystemRegistry& registry);

}  // namespace qor::objects
