// Replacing a whole directory so that it is always either the old or the new one.
//
// A project version is a directory of many files; writing them in place would leave a mix after a
// failure. Instead the new content is written into a sibling "<target>.new-XXXXXX", flushed, renamed to
// "<target>.ready" (the mark that it is complete), and swapped in: the old directory is renamed to
// "<target>.old", the ready one to the target, and the old one removed. Between the two renames the
// target name is briefly absent; RecoverReplacedDirectory finishes such a swap from what it finds.
//
// The new content is flushed with one sync of the file system that holds it rather than a flush of each
// file: a version of thousands of files would otherwise wait on the disk once per file.
#pragma once

#include <filesystem>
#include <functional>

namespace qor::fs {

// What a caller of ReplaceDirectory may take over.
struct ReplaceHooks {
    // Runs `flush` (the wait for the disk before the swap) and returns once it has ended, rethrowing what
    // it threw: a caller with a window runs it on a thread of its own and keeps the window drawn. Empty:
    // the flush runs on the calling thread.
    std::function<void(const std::function<void()>& flush)> waitFor;
    // Takes the replaced directory once the swap is on disk, moved whole by MoveAsideForRemoval, to remove
    // it later (the folder and what it holds are no longer needed by anyone). Empty: it is removed before
    // ReplaceDirectory returns.
    std::function<void(const std::filesystem::path& movedAside)> disposeOld;
};

// Fills a fresh directory through `fill(staging)` and swaps it in for `target` (which need not exist;
// its parent must). When `fill` throws, the staging directory is removed, `target` is untouched and the
// exception propagates. An interrupted earlier swap of the same target is recovered first.
void ReplaceDirectory(const std::filesystem::path& target,
                      const std::function<void(const std::filesystem::path& staging)>& fill,
                      const ReplaceHooks& hooks = {});

// Flushes everything written on the file system that holds `dir` (one syncfs). Throws FsError when the
// file system reports that something could not be written.
void SyncFileSystemOf(const std::filesystem::path& dir);

enum class RecoveryOutcome {
    kNothingFound,  // no trace of an interrupted swap
    kKeptOld,       // an incomplete new directory was discarded, or the old one put back
    kCompletedNew,  // a complete new directory was put in place
};

// Completes or rolls back an interrupted ReplaceDirectory of `target`, judged from the siblings on disk:
// a complete ("ready") new directory is put in place, an incomplete one removed, a leftover old one
// removed once the target exists again, or restored when the target is missing.
RecoveryOutcome RecoverReplacedDirectory(const std::filesystem::path& target);

// Whether anything of a swap of `target` lies beside it: a ready, old or staging copy. A caller that
// finds `target` missing must not conclude it is gone while this holds (recovery failed, e.g. for want
// of permission, and the content is still there under another name).
bool HasReplacementTraces(const std::filesystem::path& target);

// Recovers every interrupted swap whose traces lie directly in `parent` (a program starting after a
// crash does not know which target was being replaced). Returns how many targets were put right.
int RecoverReplacedDirectoriesIn(const std::filesystem::path& parent);

}  // namespace qor::fs
