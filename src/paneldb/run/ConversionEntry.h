// The entry through which the program reaches the conversion run: the work items of a database command
// become a run over the program's builders, shown in the conversion window.
#pragma once

#include <functional>
#include <vector>

#include "core/Subsystems.h"
#include "paneldb/run/ConversionRun.h"

namespace qor::paneldb {

// Shows the run's window modally; the window drives the run and returns when it has closed. The
// program installs it with its windows; without one a run goes through without a window.
using ConversionWindow = std::function<void(TConversionRun&)>;
void SetConversionWindow(ConversionWindow window);
// The window installed; empty when none is.
const ConversionWindow& InstalledConversionWindow();

// One run over the items with the builders given.
void RunDatabaseConversion(const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items,
                           const TBuilderSet& builders);

}  // namespace qor::paneldb
