// The check a layer above puts on the files this layer writes whole: a copy onto a file, an atomic write
// renamed over it, a file opened for writing. The table engine installs the owners' rule here
// (platform/db/TableOwners.h), so a shared table's file copied or renamed over through this layer is held
// as the engine holds its own whole-table writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qor::fs {

// Why `site` (the source file that asked, as __builtin_FILE() names it) may not write `target` whole;
// nothing when it may.
using WholeFileGuard = std::optional<std::string> (*)(const std::filesystem::path& target, const char* site);

// Installs `guard` for the whole process (nullptr: every write goes through) and returns the one it
// replaces.
WholeFileGuard SetWholeFileGuard(WholeFileGuard guard);

// Throws FsError (EACCES) with the guard's reason when it refuses `site` the write of `target`.
void HoldWholeFileWrite(const std::filesystem::path& target, const char* site);

}  // namespace qor::fs
