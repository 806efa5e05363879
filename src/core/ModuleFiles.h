// The files a build writes for one module, in the project's work folder: its loop-controller or dialer
// tables (the folder L<cc><ss>1) and its access-control databases (the folder S<cc><ss>), cc and ss its
// cabinet and slot in two digits. They belong to the module and leave with it, whatever road it leaves by:
// left behind, they would be sent to whatever module takes the slot, or to the cabinet that takes the number.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qor::core {

// The names of the module's folders, whether they exist or not.
std::vector<std::string> ModuleFolderNames(int cabinet, int slot);
// Removes the module's folders from `work` with all they hold. A folder that cannot be removed is logged
// and stays: a build writes it anew.
void RemoveModuleFiles(const std::filesystem::path& work, int cabinet, int slot);

}  // namespace qor::core
