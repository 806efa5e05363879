// Copies of files that others may be using, under a read lease or checked by their status.
#include "platform/fs/SteadyCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"

namespace qor::fs {

namespace {

void IgnoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGIO, &ignore, nullptr);
    });
}

enum class Lease { kHeld, kWriters, kNone };

Lease TakeReadLease(int fd) {
    IgnoreLeaseBreakSignal();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return Lease::kHeld;
    // EACCES: neither the owner nor CAP_LEASE; EINVAL: a file system without leases.
    return errno == EAGAIN ? Lease::kWriters : Lease::kNone;
}

bool SameState(const struct stat& a, const struct stat& b) {
    const auto same = [](const timespec& x, const timespec& y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

}  // namespace

SteadyCopyResult CopySteadily(int in, int out,
                              const std::function<bool(const struct stat&)>& openForWritingHere, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        struct stat before {};
        if (::fstat(in, &before) != 0) return SteadyCopyResult::kFailed;
        const Lease lease = TakeReadLease(in);
        // This process's own tables keep the lease away too: for them the status decides, as it does
        // where no lease can be had.
        if (lease == Lease::kWriters && !(openForWritingHere && openForWritingHere(before)))
            return SteadyCopyResult::kOpenForWriting;
        const int error = CopyWholeFile(in, out);
        StepDone(kFileCopied);
        struct stat after {};
        const int statError = ::fstat(in, &after) == 0 ? 0 : errno;
        if (lease == Lease::kHeld) ::fcntl(in, F_SETLEASE, F_UNLCK);
        if (error != 0 || statError != 0) {
            errno = error != 0 ? error : statError;
            return SteadyCopyResult::kFailed;
        }
        if (SameState(before, after)) return SteadyCopyResult::kCopied;
    }
    return SteadyCopyResult::kKeptChanging;
}

// The kernel copies the data (copy_file_range) where it can, plain reads and writes elsewhere; both at
// offsets of their own, whatever the descriptors' positions.
int CopyWholeFile(int in, int out) {
    off_t from = 0, to = 0;
    bool kernel = true;
    std::unique_ptr<char[]> buffer;
    constexpr std::size_t kBuffer = std::size_t{1} << 17;
    for (;;) {
        ssize_t n = kernel ? ::copy_file_range(in, &from, out, &to, std::size_t{1} << 30, 0) : 0;
        if (kernel && n < 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            kernel = false;
            buffer = std::make_unique<char[]>(kBuffer);
        }
        if (!kernel) {
            n = ::pread(in, buffer.get(), kBuffer, from);
            if (n > 0) from += n;
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w =
                    ::pwrite(out, buffer.get() + written, static_cast<std::size_t>(n - written), to);
                if (w < 0 && errno != EINTR) return errno;
                if (w > 0) {
                    written += w;
                    to += w;
                }
            }
        }
        if (n == 0) break;
        if (n < 0 && errno != EINTR) return errno;
    }
    return ::ftruncate(out, to) == 0 ? 0 : errno;
}

std::set<std::pair<std::uint64_t, std::uint64_t>> FilesOpenForWritingHere() {
    std::set<std::pair<std::uint64_t, std::uint64_t>> files;
    UniqueFd dirFd = OpenFd("/proc/self/fdinfo", O_RDONLY | O_DIRECTORY);
    DIR* dir = dirFd ? ::fdopendir(dirFd.Get()) : nullptr;
    if (!dir) return files;
    dirFd.Release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        if (std::from_chars(name, end, fd).ptr != end || fd == own) continue;
        // "flags:\t0100002": the open flags in octal.
        UniqueFd info = OpenFdAt(own, name, O_RDONLY);
        if (!info) continue;
        char text[512];
        const ssize_t n = ::read(info.Get(), text, sizeof text - 1);
        if (n <= 0) continue;
        text[n] = '\0';
        const char* flags = std::strstr(text, "flags:");
        if (!flags) continue;
        flags += 6;
        while (*flags == ' ' || *flags == '\t') ++flags;
        unsigned long mode = 0;
        std::from_chars(flags, text + n, mode, 8);
        if ((mode & O_ACCMODE) == O_RDONLY) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            files.emplace(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    }
    return files;
}

bool LockedByAnotherProcess(int fd) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;  // the whole file, however long it grows
    if (::fcntl(fd, F_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

}  // namespace qor::fs
