// How the core's windows plug into the program: the features dialog becomes the one the feature
// check shows.
#pragma once

#include "core/Subsystems.h"

namespace qor::core {

void RegisterCoreForms(SubsystemRegistry& registry);

}  // namespace qor::core
