// The communications' windows in the program: the task list (Tools > Communications) and the firmware
// import, with their help topics.
#pragma once

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::comms {

void RegisterCommsForms(core::SubsystemRegistry& registry);

}  // namespace qor::comms
