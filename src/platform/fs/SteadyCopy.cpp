// Copies of files that others may be using, under a read lease or checked by their status.
#include "platform/fs/SteadyCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// How long a writer waits for a lease before the kernel breaks it (0 when it cannot be read: then every
// lease is looked at after its copy).
std::chrono::steady_clock::duration LeaseBreakTime() {
    static const std::chrono::steady_clock::duration time = [] {
        UniqueFd fd = OpenFd("/proc/sys/fs/lease-break-time", O_RDONLY);
        char text[32] = {};
        long seconds = 0;
        if (fd && ::read(fd.Get(), text, sizeof text - 1) > 0)
            std::from_chars(text, text + sizeof text, seconds);
        return std::chrono::steady_clock::duration(std::chrono::seconds(seconds));
    }();
    return time;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool SameState(const struct stat& a, const struct stat& b) {
    const auto same = [](const timespec& x, const timespec& y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           same(a.st_mtim, b.st_mtim) && same(a.st_ctim, b.st_ctim);
}

// The file's status once the clock that stamps its changes has passed its last change, so that any change
// after it shows in its times. A file changed just now is looked at again after a tick of that clock, a
// few times at most (one that keeps changing fails its copy anyway); a file whose times are stamped by
// another machine's clock (a network file system's server), ahead of this one, is not waited for.
int SteadyStatus(int in, struct stat& st) {
    timespec tick{};
    ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
    for (int look = 0;; ++look) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (::fstat(in, &st) != 0) return errno;
        const timespec& last = Before(st.st_mtim, st.st_ctim) ? st.st_ctim : st.st_mtim;
        if (Before(last, now) || last.tv_sec > now.tv_sec + 1 || look == 8) return 0;
        ::nanosleep(&tick, nullptr);
    }
}

// Reads the text of `name` within the directory `dir` (a /proc folder), whole.
bool ReadAt(int dir, const char* name, std::string& text) {
    text.clear();
    UniqueFd fd = OpenFdAt(dir, name, O_RDONLY);
    if (!fd) return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The descriptors of a process's /proc "fdinfo" folder (`pidDir` the process's folder) open for writing,
// each looked at through its "fd" link, whose status is the file's.
void AddWritingDescriptors(int pidDir, FileKeys& files) {
    UniqueFd infoFd = OpenFdAt(pidDir, "fdinfo", O_RDONLY | O_DIRECTORY);
    DIR* dir = infoFd ? ::fdopendir(infoFd.Get()) : nullptr;
    if (!dir) return;
    const int info = infoFd.Release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::string text;
    while (const dirent* entry = ::readdir(dir)) {
        int fd = -1;
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        if (std::from_chars(name, end, fd).ptr != end) continue;
        // "flags:\t0100002": the open flags in octal.
        if (!ReadAt(info, name, text)) continue;
        const std::size_t at = text.find("flags:");
        if (at == std::string::npos) continue;
        const char* flags = text.data() + at + 6;
        const char* textEnd = text.data() + text.size();
        while (flags < textEnd && (*flags == ' ' || *flags == '\t')) ++flags;
        unsigned long mode = 0;
        std::from_chars(flags, textEnd, mode, 8);
        if ((mode & O_ACCMODE) == O_RDONLY) continue;
        struct stat st {};
        const std::string link = "fd/" + std::string(name);
        if (::fstatat(pidDir, link.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) files.insert(KeyOf(st));
    }
}

// The files a process maps shared and writable, from its /proc "maps": "start-end rw-s offset maj:min
// inode path", the device's numbers in hexadecimal.
void AddWritableMaps(int pidDir, FileKeys& files) {
    std::string text;
    if (!ReadAt(pidDir, "maps", text)) return;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const std::size_t perms = line.find(' ');
        if (perms == std::string_view::npos || line.size() < perms + 5) continue;
        if (line[perms + 2] != 'w' || line[perms + 4] != 's') continue;
        const std::size_t offsetEnd = line.find(' ', perms + 6);
        if (offsetEnd == std::string_view::npos) continue;
        const char* p = line.data() + offsetEnd + 1;
        const char* lineEnd = line.data() + line.size();
        unsigned int major = 0, minor = 0;
        std::uint64_t inode = 0;
        auto r = std::from_chars(p, lineEnd, major, 16);
        if (r.ec != std::errc() || r.ptr == lineEnd || *r.ptr != ':') continue;
        r = std::from_chars(r.ptr + 1, lineEnd, minor, 16);
        if (r.ec != std::errc() || r.ptr == lineEnd || *r.ptr != ' ') continue;
        r = std::from_chars(r.ptr + 1, lineEnd, inode);
        if (r.ec != std::errc() || inode == 0) continue;
        files.emplace(static_cast<std::uint64_t>(makedev(major, minor)), inode);
    }
}

}  // namespace

FileKey KeyOf(const struct stat& file) {
    return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
}

bool FileWriters::Here(const struct stat& file) {
    std::call_once(hereOnce_, [this] { here_ = FilesOpenForWritingHere(); });
    return here_.contains(KeyOf(file));
}

bool FileWriters::Elsewhere(const struct stat& file) {
    std::call_once(elsewhereOnce_, [this] { elsewhere_ = FilesWrittenElsewhere(); });
    return elsewhere_.contains(KeyOf(file));
}

SteadyCopyResult CopySteadily(int in, int out, FileWriters& writers, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        const Lease lease = TakeReadLease(in);
        if (lease == Lease::kHeld) {
            const auto start = std::chrono::steady_clock::now();
            const int error = CopyWholeFile(in, out, attempt == 0);
            StepDone(kFileCopied);
            // A writer kept waiting for the whole break time has been let through.
            const bool kept =
                std::chrono::steady_clock::now() - start + std::chrono::seconds(1) < LeaseBreakTime() ||
                ::fcntl(in, F_GETLEASE) == F_RDLCK;
            ::fcntl(in, F_SETLEASE, F_UNLCK);
            if (error != 0) {
                errno = error;
                return SteadyCopyResult::kFailed;
            }
            if (kept) return SteadyCopyResult::kCopied;
            continue;
        }
        struct stat before {};
        if (const int error = SteadyStatus(in, before)) {
            errno = error;
            return SteadyCopyResult::kFailed;
        }
        // This process's own tables keep the lease away too; another process's writer is refused, as
        // under a lease.
        if ((lease == Lease::kWriters && !writers.Here(before)) || writers.Elsewhere(before))
            return SteadyCopyResult::kOpenForWriting;
        const int error = CopyWholeFile(in, out, attempt == 0);
        StepDone(kFileCopied);
        struct stat after {};
        const int statError = ::fstat(in, &after) == 0 ? 0 : errno;
        if (error != 0 || statError != 0) {
            errno = error != 0 ? error : statError;
            return SteadyCopyResult::kFailed;
        }
        if (SameState(before, after)) return SteadyCopyResult::kCopiedUnleased;
    }
    return SteadyCopyResult::kKeptChanging;
}

// The kernel copies the data (copy_file_range) where it can, plain reads and writes elsewhere; both at
// offsets of their own, whatever the descriptors' positions.
int CopyWholeFile(int in, int out, bool outEmpty) {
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
    // A file cut to the length it has is changed all the same (its times, a journal entry): an empty one
    // is left as it is.
    if (outEmpty) return 0;
    return ::ftruncate(out, to) == 0 ? 0 : errno;
}

FileKeys FilesOpenForWritingHere() {
    FileKeys files;
    UniqueFd self = OpenFd("/proc/self", O_RDONLY | O_DIRECTORY);
    if (self) AddWritingDescriptors(self.Get(), files);
    return files;
}

FileKeys FilesWrittenElsewhere() {
    FileKeys files;
    UniqueFd procFd = OpenFd("/proc", O_RDONLY | O_DIRECTORY);
    DIR* proc = procFd ? ::fdopendir(procFd.Get()) : nullptr;
    if (!proc) return files;
    const int procDir = procFd.Release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(proc, ::closedir);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        pid_t pid = 0;
        const char* name = entry->d_name;
        const char* end = name + std::strlen(name);
        if (std::from_chars(name, end, pid).ptr != end || pid == self) continue;
        // A process that ended meanwhile, or one this process may not look into, shows nothing.
        UniqueFd pidDir = OpenFdAt(procDir, name, O_RDONLY | O_DIRECTORY);
        if (!pidDir) continue;
        AddWritingDescriptors(pidDir.Get(), files);
        AddWritableMaps(pidDir.Get(), files);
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
