// How the cabinet subsystem's windows plug into the program: Configure > Cabinet, Configure > Network
// Routing and the companies entry, and the help topics of the dialer and company dialogs.
#pragma once

#include "core/Subsystems.h"

namespace qor::cabinet {

void RegisterCabinetForms(core::SubsystemRegistry& registry);

}  // namespace qor::cabinet
