// The windows of the product's subsystems, one registration each (their menu commands and help
// contexts); the main program calls it after RegisterProductSubsystems.
#pragma once

#include "core/Subsystems.h"

namespace qor::apps {

void RegisterProductForms(core::SubsystemRegistry& registry);

}  // namespace qor::apps
