// The cabinet wing's tables and help topic, handed to the program's subsystem registry.
#pragma once

namespace qor::core {
class SubsystemRegistry;
}

namespace qor::cabinet {

inline constexpr int kCabinetHelpContext = 40;

void RegisterCabinetLayout(core::SubsystemRegistry& registry);

}  // namespace qor::cabinet
