// The communications' part in the program: its library tables (and, until the panel database builder
// registers it, the module table catalogue those builders own).
#pragma once

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::comms {

void RegisterComms(core::SubsystemRegistry& registry);

}  // namespace qor::comms
