// The seam through which the main window's Selected Databases commands let the user pick the modules to
// convert. The panel database builder installs the pickers with its windows; without them the commands
// say so.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace qor::workspace {

enum class PickedModules { Dialers, AccessControllers, LoopControllers };

// The (cabinet, slot) of every module the user ticked and confirmed; none on Cancel, when nothing was
// ticked, or when the family has no module to offer.
using ModulePicker = std::function<std::vector<std::pair<int, int>>(PickedModules)>;
void SetModulePicker(ModulePicker picker);
const ModulePicker& InstalledModulePicker();

}  // namespace qor::workspace
