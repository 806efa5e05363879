// Copying a file that other processes may be using: the copy holds one state of the file, or is not made.
//
// A file another process has open for writing may change while it is read, and a plain copy of it then
// holds parts of two of its states. So the copy is made under a read lease, which the kernel grants only
// while no process has the file open for writing: no writer is there when the copy starts, and a process
// that opens the file for writing meanwhile waits until the copy has ended and the lease is let go. Under
// a lease nothing more is asked of the file than its bytes.
//
// The kernel grants a lease only to the file's owner or to a process with CAP_LEASE, not on every file
// system (a network home among them), and it counts this process's own writers as well. Where no lease
// can be had, a file another process holds open for writing or has mapped shared and writable is refused
// as it is under a lease, as far as /proc shows other processes to this one (FileWriters); a writer that
// comes later shows in the file's size and change and modification times, which the copy compares before
// and after, once the coarse clock the kernel stamps files with has passed the file's last change (else a
// second write in the same tick of that clock would leave the times as they were). A file that changed is
// copied again, and one that keeps changing refused.
//
// A lease's holder is told by SIGIO when someone waits for it; the copy lets the writer wait for the few
// moments the copy takes, so the first lease taken sets SIGIO to be ignored when it had its default
// action (which ends the process). The program uses SIGIO for nothing else. A writer waits at most the
// system's lease break time (/proc/sys/fs/lease-break-time); a copy that took as long looks whether its
// lease was broken meanwhile and is made again if it was.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace qor::fs {

enum class SteadyCopyResult {
    kCopied,          // under a lease: `out` holds the file as it was through one whole reading of it
    kCopiedUnleased,  // without a lease: no writer was seen, and the file did not change through the copy;
                      // one that comes meanwhile through a shared map may not show in its times, so the
                      // caller looks again for writers once its copies are done (FilesWrittenElsewhere)
    kFailed,          // a read or write failed: errno tells why
    kOpenForWriting,  // another process has the file open for writing (or mapped shared and writable)
    kKeptChanging,    // the file changed under every copy tried
};

// How often a file that changed under its copy is copied before it is given up.
inline constexpr int kSteadyCopyTries = 3;

// A file by its device and inode number.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;
using FileKeys = std::set<FileKey>;
FileKey KeyOf(const struct stat& file);

// The files this process has open for writing.
FileKeys FilesOpenForWritingHere();
// The files other processes have open for writing, or mapped shared and writable (a descriptor closed
// after the map leaves the map writing), of the processes whose /proc entries this process may read: its
// own user's, or every one for a process that may look into any.
FileKeys FilesWrittenElsewhere();

// The writers of files, looked up once, when a copy first needs them, for a run of copies on any number of
// threads: a copy under a lease needs none.
class FileWriters {
  public:
    bool Here(const struct stat& file);
    bool Elsewhere(const struct stat& file);

  private:
    std::once_flag hereOnce_, elsewhereOnce_;
    FileKeys here_, elsewhere_;
};

// Copies the file open read-only as `in` into `out`, which is empty, from their starts (`out` ends as long
// as what was copied). `writers` tells whether this process itself has the file open for writing, which
// keeps a lease from being granted without another process being at fault, and which other processes do.
SteadyCopyResult CopySteadily(int in, int out, FileWriters& writers, int tries = kSteadyCopyTries);

// Copies the whole file open as `in` into `out`, both from their starts, and cuts `out` to what was copied
// (`outEmpty`: it is empty, as one just created or opened with O_TRUNC is, and is not cut), as CopySteadily
// copies but without a look at whether the file changed meanwhile. 0, or the errno of the call that failed.
int CopyWholeFile(int in, int out, bool outEmpty = false);

// True when a process other than this one holds a POSIX record lock or any process an open file
// description lock on part of the file open as `fd` (of any access mode).
bool LockedByAnotherProcess(int fd);

}  // namespace qor::fs
