// How the objects subsystem's window plugs into the program: Configure > Objects and its help topic.
#pragma once

#include "core/Subsystems.h"

namespace qor::objects {

void RegisterObjectsForms(core::SubsystemRegistry& registry);

}  // namespace qor::objects
