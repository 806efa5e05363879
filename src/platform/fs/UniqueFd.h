// A file descriptor that is closed exactly once, and a whole-file advisory lock (flock) held on one.
//
// flock locks belong to the open file description, so closing some other descriptor of the same file
// does not drop them; POSIX record locks (fcntl), which SQLite uses, are dropped by closing ANY
// descriptor of the file in the process. Code beside SQLite therefore never opens and closes
// descriptors of a database file itself: it locks a companion file instead.
#pragma once

#include <filesystem>
#include <utility>

namespace qor::fs {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    explicit operator bool() const { return Valid(); }
    int Release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and holds `fd` instead.
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Opens `path` with `flags` (O_CLOEXEC is always added) and `mode` for a created file; an invalid
// UniqueFd with errno set when it cannot be opened. An open that may write (for writing, creating or
// truncating) is made for `site`, the caller's source file, and held by the guard of what this layer
// writes whole (WholeFileGuard.h): a refusal throws FsError and opens nothing.
UniqueFd OpenFd(const std::filesystem::path& path, int flags, int mode = 0600,
                const char* site = __builtin_FILE());
// The same for `name` taken within the open directory `directory` (AT_FDCWD: as OpenFd takes a path).
UniqueFd OpenFdAt(int directory, const char* name, int flags, int mode = 0600,
                  const char* site = __builtin_FILE());

enum class LockMode { Shared, Exclusive };

// Tries to take a flock on `fd` without waiting; false (errno EWOULDBLOCK) when another open file
// description holds a conflicting lock.
bool TryLock(int fd, LockMode mode);
void Unlock(int fd);

}  // namespace qor::fs
