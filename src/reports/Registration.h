// How the reports plug into the program: their scratch tables.
#pragma once

#include "core/Subsystems.h"

namespace qor::reports {

void RegisterReports(core::SubsystemRegistry& registry);

}  // namespace qor::reports
