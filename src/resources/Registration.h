// How the resource allocation plugs into the program: so far its tables' layouts.
#pragma once

#include "core/Subsystems.h"

namespace qor::resources {

void RegisterResources(core::SubsystemRegistry& registry);

}  // namespace qor::resources
