// How the cabinet subsystem plugs into the program: its data modules for the whole run and the callback
// that closes their tables before project files are copied.
#pragma once

#include "core/Subsystems.h"

namespace qor::cabinet {

void RegisterCabinet(core::SubsystemRegistry& registry);

}  // namespace qor::cabinet
