// The check a layer above puts on the files this layer writes whole: a copy onto a file, an atomic write
// renamed over it, a file opened for writing. The table engine installs the owners' rule here
// (platform/db/TableOwners.h), so a shared table's file copied or renamed over through this layer is held
// as the engine holds its own whole-table writes.
//
// The guard is asked about the file a write reaches, not the name it was given: every folder of the path
// is resolved (a link to a folder, "..", a descriptor's folder), and a file opened for writing through a
// symbolic link is asked about at the link's end as well as at the link itself.
#pragma once

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor::fs {

struct WholeFileGuard {
    // Whether a file of this name may be one the guard holds. Most files written are none of them, and only
    // those are looked at further (their folders resolved, a link followed).
    bool (*concerns)(std::string_view fileName) = nullptr;
    // Why `site` (the source file that asked, as __builtin_FILE() names it) may not write `file` whole;
    // nothing when it may. `file` is absolute and every folder of it resolved.
    std::optional<std::string> (*refuses)(const std::filesystem::path& file, const char* site) = nullptr;
};

// Installs `guard` (which must live for the whole process; nullptr: every write goes through) and returns
// the one it replaces.
const WholeFileGuard* SetWholeFileGuard(const WholeFileGuard* guard);

// How a write reaches its file.
enum class WholeFileWrite {
    // The name is replaced (a rename over it): a link there is replaced itself, its target untouched.
    kReplacesName,
    // The file the name leads to is written (an open for writing): through a link, its target is.
    kWritesThrough,
};

// Throws FsError (EACCES) with the guard's reason when it refuses `site` the write of `name`, taken within
// the folder open as `directory` (AT_FDCWD: `name` as a path, relative to the current folder).
void HoldWholeFileWrite(int directory, const std::filesystem::path& name, WholeFileWrite how,
                        const char* site);
inline void HoldWholeFileWrite(const std::filesystem::path& target, WholeFileWrite how, const char* site) {
    HoldWholeFileWrite(AT_FDCWD, target, how, site);
}

}  // namespace qor::fs
