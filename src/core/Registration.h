// How the project core plugs into the program: its table layouts.
#pragma once

#include "core/Subsystems.h"

namespace qor::core {

void RegisterCore(SubsystemRegistry& registry);

}  // namespace qor::core
