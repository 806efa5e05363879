// Deletion that cannot run away.
//
// Every recursive delete of the program names the roots it may work in. A path is deleted only when it
// lies strictly inside one of them, both as written (after removing "." and "..") and as it really is on
// disk (its parent directory resolved through symbolic links), and when it is neither a protected path
// nor a parent of one. Symbolic links met on the way are removed as links; their targets are never
// touched. A refused request throws FsError and deletes nothing.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace qor::fs {

struct SafeRoots {
    // Deletions must lie strictly inside one of these (a root itself is never deleted).
    std::vector<std::filesystem::path> allowedRoots;
    // Never deleted nor emptied, nor is any directory holding them (e.g. the installation root).
    std::vector<std::filesystem::path> protectedPaths;

    static SafeRoots Inside(std::filesystem::path root) { return SafeRoots{{std::move(root)}, {}}; }
    SafeRoots& Allow(std::filesystem::path root) {
        allowedRoots.push_back(std::move(root));
        return *this;
    }
    SafeRoots& Protect(std::filesystem::path path) {
        protectedPaths.push_back(std::move(path));
        return *this;
    }
};

// Removes `path` with everything below it. Returns false when there was nothing to remove.
bool RemoveTree(const std::filesystem::path& path, const SafeRoots& roots);

// Removes what `dir` holds and keeps `dir`, which may itself be an allowed root (but not a protected
// path). `dir` must be a real directory, not a link to one. Returns false when `dir` does not exist.
bool EmptyDirectory(const std::filesystem::path& dir, const SafeRoots& roots);

// Removes one file (or symbolic link); refuses directories. Returns false when it did not exist.
bool RemoveFile(const std::filesystem::path& path, const SafeRoots& roots);

// The check all three make, for callers that want to know in advance: throws FsError with the reason
// when `path` may not be deleted.
void CheckRemovable(const std::filesystem::path& path, const SafeRoots& roots);

// Moves the directory `dir` whole, in one rename, into a new folder "<parent>/.<name>.gone-XXXXXX" beside
// it, and returns that folder; `dir` no longer exists. A rename within one file system takes the same
// instant however much the directory holds, so the slow removal of the folder returned can be left to a
// thread of its own. Throws FsError and leaves `dir` as it was when it cannot be moved so (a link, a
// mount point, a parent that takes no new entry).
std::filesystem::path MoveAsideForRemoval(const std::filesystem::path& dir);

// The folders MoveAsideForRemoval made beside `dir` that are still there (a removal that did not end).
std::vector<std::filesystem::path> FoldersMovedAside(const std::filesystem::path& dir);
// The same for every directory it moved aside out of `parent`, whatever its name.
std::vector<std::filesystem::path> FoldersMovedAsideIn(const std::filesystem::path& parent);

}  // namespace qor::fs
