// Whole-file writes that either complete or leave the old file as it was.
//
// The content goes to a temporary sibling (same directory, so the final rename cannot cross file
// systems), is flushed to the disk, and only then renamed over the target. A crash or an error before
// the rename leaves the old file; the rename itself is atomic.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/fs/FileOps.h"

namespace qor::fs {

// A file being written. Write as often as needed, then Commit; an AtomicFile destroyed (or left by an
// exception) without Commit removes its temporary and the target stays untouched. The file is written for
// `site`, the caller's source file: the guard of what this layer writes whole (WholeFileGuard.h) is asked
// before anything is made, and again for the target CommitAs names; a refusal throws FsError.
class AtomicFile {
  public:
    explicit AtomicFile(std::filesystem::path target, mode_t mode = kFileMode,
                        const char* site = __builtin_FILE());
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);
    // Overwrites (or extends the file with) bytes at `offset`, without moving the position at which the
    // next Write appends: a header or stamp filled in once the rest is written.
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Flushes and renames the temporary over the target. Throws FsError on failure (the temporary is
    // then removed and the target untouched). A caller putting several files of one directory in place
    // passes false and syncs the directory once after the last (SyncDirectory).
    void Commit(bool syncDirectory = true);
    // Commit under another name of the same directory: a file that is one of a set goes first to a name
    // of its own, and from there into place with the others (the caller's renames).
    void CommitAs(const std::filesystem::path& target, bool syncDirectory = true);
    // Starts writing what was written so far to the disk, without waiting for it: one of a set of files
    // committed together at the end lets the disk work while the next is made, and its commit then waits
    // for little. Commit still flushes, and reports any failure; nothing happens after a commit.
    void StartFlush() noexcept;
    // Flushes what was written so far and waits for the disk; a commit with nothing written since has
    // nothing left to flush. Throws FsError on failure, the temporary then removed.
    void Flush();
    // Abandons the write now instead of at destruction.
    void Discard() noexcept;

    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }

  private:
    void Put(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> offset);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    const char* site_;
    int fd_ = -1;
    bool flushed_ = false;  // nothing written since the last Flush
};

// Flushes the files side by side rather than one after another, so that the disk takes their flushes
// together; each then commits without waiting again. The first failure is thrown once every flush has
// ended; the file that failed is discarded, the others stay as they were, flushed or not.
void FlushTogether(std::span<AtomicFile* const> files);

void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     mode_t mode = kFileMode, const char* site = __builtin_FILE());
void WriteTextFileAtomic(const std::filesystem::path& path, std::string_view text, mode_t mode = kFileMode,
                         const char* site = __builtin_FILE());

}  // namespace qor::fs
