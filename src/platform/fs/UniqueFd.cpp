// File descriptors closed once, and whole-file advisory locks.
#include "platform/fs/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/WholeFileGuard.h"

namespace qor::fs {

// The new descriptor is stored only after the old one is closed, so one object never holds two.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) {
        // close may set errno; restoring it lets a UniqueFd be destroyed on an error path without
        // losing the error the caller is about to read.
        int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

UniqueFd OpenFd(const std::filesystem::path& path, int flags, int mode, const char* site) {
    return OpenFdAt(AT_FDCWD, path.c_str(), flags, mode, site);
}

UniqueFd OpenFdAt(int directory, const char* name, int flags, int mode, const char* site) {
    // O_CREAT and O_TRUNC count as writes even with O_RDONLY, since they can make or empty a file.
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0) {
        // An open that follows no link at the name writes the name's own file, if any.
        const bool followsLink =
            (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
        // Asked before openat, because O_TRUNC would already have emptied the file by the time the
        // open returned.
        HoldWholeFileWrite(directory, name,
                           followsLink ? WholeFileWrite::kWritesThrough : WholeFileWrite::kReplacesName,
                           site);
    }
    int fd;
    do {
        fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

bool TryLock(int fd, LockMode mode) {
    // LOCK_NB makes a conflicting lock fail at once instead of blocking.
    int op = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void Unlock(int fd) { ::flock(fd, LOCK_UN); }

}  // namespace qor::fs
