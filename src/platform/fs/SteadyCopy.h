// Copying a file that other processes may be using: the copy holds one state of the file, or is not made.
//
// A file another process has open for writing may change while it is read, and a plain copy of it then
// holds parts of two of its states. So the copy is made under a read lease, which the kernel grants only
// while no process has the file open for writing: no writer is there when the copy starts, and a process
// that opens the file for writing meanwhile waits until the copy has ended and the lease is let go. The
// kernel grants a lease only to the file's owner or to a process with CAP_LEASE, not on every file
// system, and it counts this process's own writers as well; where no lease can be had, the file's size
// and change and modification times before and after the copy tell whether it changed, and a changed
// file is copied again.
//
// A lease's holder is told by SIGIO when someone waits for it; the copy lets the writer wait for the few
// moments the copy takes, so the first lease taken sets SIGIO to be ignored when it had its default
// action (which ends the process). The program uses SIGIO for nothing else.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

namespace qor::fs {

enum class SteadyCopyResult {
    kCopied,          // `out` holds the file as it was through one whole reading of it
    kFailed,          // a read or write failed: errno tells why
    kOpenForWriting,  // another process has the file open for writing
    kKeptChanging,    // the file changed under every copy tried
};

// How often a file that changed under its copy is copied before it is given up.
inline constexpr int kSteadyCopyTries = 3;

// Copies the file open read-only as `in` into `out` from their starts (`out` is cut to what was
// copied). `openForWritingHere` says whether this process itself has the file of `before` (its own
// fstat) open for writing, which keeps a lease from being granted without another process being at
// fault; empty: never.
SteadyCopyResult CopySteadily(int in, int out,
                              const std::function<bool(const struct stat& file)>& openForWritingHere = {},
                              int tries = kSteadyCopyTries);

// Copies the whole file open as `in` into `out`, both from their starts, and cuts `out` to what was copied,
// as CopySteadily copies but without a look at whether the file changed meanwhile. 0, or the errno of the
// call that failed.
int CopyWholeFile(int in, int out);

// The files this process has open for writing, by device and inode number.
std::set<std::pair<std::uint64_t, std::uint64_t>> FilesOpenForWritingHere();

// True when a process other than this one holds a POSIX record lock or any process an open file
// description lock on part of the file open as `fd` (of any access mode).
bool LockedByAnotherProcess(int fd);

}  // namespace qor::fs
