// The communications' part in the program: its library tables.
#pragma once

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::comms {

void RegisterComms(core::SubsystemRegistry& registry);

}  // namespace qor::comms
