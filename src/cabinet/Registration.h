// How the cabinet subsystem plugs into the program: the dialer's tables, the help topic of the cabinet
// window, its data modules and the dialer service for the whole run, and the callback that closes their
// tables before project files are copied. The layouts of the cabinet, slot and module tables are the
// core's (core::RegisterCabinetTables), since the core, the workspace and the compiler read them too.
#pragma once

#include "core/Subsystems.h"

namespace qor::cabinet {

inline constexpr int kCabinetHelpContext = 40;

void RegisterCabinet(core::SubsystemRegistry& registry);

}  // namespace qor::cabinet
