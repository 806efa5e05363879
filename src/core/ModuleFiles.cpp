// The files of a module's built databases.
#include "core/ModuleFiles.h"

#include <system_error>

#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace fsys = std::filesystem;

// Names a module's two build folders and deletes them from the work folder, treating a missing
// folder as nothing to do.
std::vector<std::string> ModuleFolderNames(int cabinet, int slot) {
    return {FormatLoopCardFolderName(cabinet, slot), moduletype::AccessModuleFolderName(cabinet, slot)};
}

void RemoveModuleFiles(const fsys::path& work, int cabinet, int slot) {
    for (const std::string& name : ModuleFolderNames(cabinet, slot)) {
        const fsys::path folder = fs::ResolveNoCase(work, name);
        // The status is that of a link itself, not its target, so a dangling link still counts as
        // present. With the error code, a failed query skips the folder instead of throwing.
        std::error_code ec;
        if (!fsys::exists(fsys::symlink_status(folder, ec))) continue;
        try {
            fs::RemoveTree(folder, fs::SafeRoots::Inside(work));
        } catch (const std::exception& e) {
            // Caught inside the loop, so a failure on the first folder still lets the second be
            // removed.
            log::Warning("The built files of the module in cabinet " + std::to_string(cabinet) + " slot " +
                         std::to_string(slot) + " could not be removed: " + e.what());
        }
    }
}

}  // namespace qor::core
