// Small file operations shared by the layers above: directories with our permissions, whole-file reads,
// copies that never leave a half-written target.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qor::fs {

// Permissions of what the program creates: the installation and the projects are private to the user.
inline constexpr mode_t kDirectoryMode = 0700;
inline constexpr mode_t kFileMode = 0600;

// Creates `dir` and any missing parents with `mode`; existing directories are left as they are.
// Throws FsError when a component exists and is not a directory.
void EnsureDirectory(const std::filesystem::path& dir, mode_t mode = kDirectoryMode);

// A directory only this user may use (sockets, lock files): created 0700 when missing; an existing one
// must be a real directory (not a symbolic link) owned by this user, and loses any group or other
// permissions. Throws FsError otherwise, so a directory planted by someone else is never used.
void EnsurePrivateDirectory(const std::filesystem::path& dir);

// The whole content of a file. Throws FsError when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file);
// The same for a file that may be at most `maxBytes` long: a longer one (told by its size before
// anything is read, or by the bytes as they come should it grow meanwhile) throws FsError with EFBIG, so
// no more than `maxBytes` are ever held.
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file, std::uint64_t maxBytes);
std::string ReadTextFile(const std::filesystem::path& file);

// Copies the file `source` to `dest` (written atomically, `mode`), replacing an existing file whatever
// its permissions. When `dest` is an existing directory the copy keeps its name inside it. Returns the
// path written. The copy is made for `site`, the caller's source file, and held by the guard of what
// this layer writes whole (WholeFileGuard.h): a refused copy throws FsError and writes nothing.
std::filesystem::path CopyFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                               mode_t mode = kFileMode, const char* site = __builtin_FILE());

// Copies the tree `source` into `dest` (created when missing): directories 0700, files 0600, symbolic
// links recreated as links and never followed. Existing files in `dest` are replaced; each file is
// copied for `site` as CopyFile copies it.
void CopyDirectory(const std::filesystem::path& source, const std::filesystem::path& dest,
                   const char* site = __builtin_FILE());

// Flushes a directory's entries (after a rename or an unlink in it) to the disk. Best effort: the
// rename it follows has already happened, so a failure here is reported by the result only.
bool SyncDirectory(const std::filesystem::path& dir) noexcept;

}  // namespace qor::fs
