// File routines of the installation and the scrambler that hides the project password inside an export
// archive.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/SafeRemove.h"

namespace qor::core {

// Deletes a file; when that fails and the file is still there, makes it writable and tries once more.
// True when the file is gone or was never there; a directory is not a file and gives false.
bool ForceDeleteFile(const std::filesystem::path& fileName);

// Deletes `dir` with everything below it. Only a directory strictly inside one of `roots` is deleted
// (never a root itself, never a path that leads outside through "..", links or a protected path); a
// refused, missing or half-deleted directory gives false.
bool DeleteDirectoryTree(const std::filesystem::path& dir, const fs::SafeRoots& roots);

// XORs each character with two characters of a fixed 16-character key followed by a zero byte; the
// same call scrambles and unscrambles. Texts of up to 12 characters use the key alone; characters
// beyond the key are combined with zero bytes, so a longer text still comes back intact.
std::string ScrambleText(std::string_view text);

}  // namespace qor::core
