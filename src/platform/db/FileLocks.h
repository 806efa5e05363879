// The "in use" and exclusive-open locks of table files, kept apart from SQLite's own locks.
//
// SQLite locks a database with POSIX record locks, and the kernel drops every such lock a process holds
// on a file as soon as the process closes ANY descriptor of that file. So the engine never opens and
// closes descriptors of a table file beside SQLite's: the process keeps one descriptor per file
// (by device and inode), takes its flock() locks on that one, and closes it only when no lock is held
// and no SQLite connection of the process has the file open any more. Within the process the holders
// are counted; other processes see the flock.
//
// A child process does not inherit the descriptors: a fork drops them in the child, whose locks would
// otherwise be one with its parent's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::db::detail {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool Valid() const { return device != 0 || inode != 0; }
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (not following a final symbolic link); invalid when there is none.
FileIdentity IdentityOf(const std::filesystem::path& path);

enum class FileLockKind { Shared, Exclusive };

// One holder's lock on a table file, released when it goes out of scope.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return held_; }
    void Release();

    // Takes a lock on the file at `path`. Shared is refused while the file is open exclusively in this
    // or another process, Exclusive while it is open at all. Raises ETableInUse naming `label`, or
    // EDatabaseError when the file cannot be opened.
    static FileLock Take(const std::filesystem::path& path, FileLockKind kind, const std::string& label);
    // The shared lock a statement holds while it runs; none when this process holds the file exclusively
    // (its own statements may use a table it opened exclusively).
    static FileLock ForStatement(const std::filesystem::path& path, FileIdentity id,
                                 const std::string& label);
    // A lock the registry has just counted; for the registry only.
    static FileLock Adopt(FileIdentity id, FileLockKind kind) {
        FileLock l;
        l.id_ = id;
        l.kind_ = kind;
        l.held_ = true;
        return l;
    }

  private:
    FileIdentity id_;
    FileLockKind kind_ = FileLockKind::Shared;
    bool held_ = false;
};

// True when a holder of this or another process has the file locked: through this registry, with flock,
// or with a record lock of another process (POSIX or open file description).
bool FileInUse(const std::filesystem::path& path);
// The index of the first of `count` files (given one at a time by `fileAt`) that FileInUse finds in use;
// `count` when none is. `inodes`, when not empty, are the files' inode numbers in the same order.
std::size_t FirstFileInUse(std::size_t count, const std::function<std::filesystem::path(std::size_t)>& fileAt,
                           const std::vector<std::uint64_t>& inodes = {});
// True when this process holds the file exclusively.
bool HeldExclusivelyHere(FileIdentity id);

// SQLite connections of this process opening and closing the file: the descriptor stays while one has it.
void NoteSqliteOpen(FileIdentity id);
void NoteSqliteClose(FileIdentity id);

}  // namespace qor::db::detail
