/*
 * Replaces a file by building its new contents in a temporary file beside it and renaming that
 * over the target, so a reader opening the name finds the old contents or the new ones, not a
 * half-written mix. An open descriptor marks a write in progress: writes, flushes and the commit
 * need it, and a failed write or flush closes it and removes the temporary. Callers write, may
 * flush early, alone or as a group, and then commit once; without a commit the target stays as it
 * was.
 */
#include "platform/fs/AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs/FsError.h"
#include "platform/fs/WholeFileGuard.h"

namespace qor::fs {

AtomicFile::AtomicFile(std::filesystem::path target, mode_t mode, const char* site)
    : target_(std::move(target)), site_(site) {
    if (!target_.has_filename()) throw FsError("not a file name", target_);
    HoldWholeFileWrite(target_, WholeFileWrite::kReplacesName, site_);
    std::filesystem::path dir = target_.parent_path();
    // A hidden name, so directory listings of other tools pass over a write in progress.
    std::string tmpl = (dir / ("." + target_.filename().string() + ".tmp-XXXXXX")).string();
    fd_ = mkstemp(tmpl.data());
    if (fd_ < 0) ThrowErrno("cannot create a temporary file for", target_);
    // Kept only once mkstemp has filled in the X's, since this is the name that is later renamed
    // or unlinked.
    temporary_ = tmpl;
    // mkstemp creates the file for its owner alone; fchmod sets `mode` exactly, whatever the
    // umask.
    if (fchmod(fd_, mode) != 0) {
        int err = errno;
        // A constructor that throws gets no destructor call, so the temporary must be removed
        // here. errno is saved around it because close and unlink may overwrite it.
        Discard();
        errno = err;
        ThrowErrno("cannot set the permissions of", temporary_);
    }
}

AtomicFile::~AtomicFile() { Discard(); }

// Writes every byte, at `offset` when given (the append position stays), else at the position.
void AtomicFile::Put(std::span<const std::uint8_t> bytes, std::optional<std::uint64_t> offset) {
    if (fd_ < 0) throw FsError("write after commit or discard", target_);
    // New bytes void an earlier flush, so the commit will call fsync again.
    flushed_ = false;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = offset ? ::pwrite(fd_, p, left, static_cast<off_t>(*offset)) : ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            Discard();
            errno = err;
            ThrowErrno("cannot write", target_);
        }
        // A call may take only part of the bytes: if 4 of 10 go in at offset 100, the next round
        // writes the remaining 6 at 104.
        p += n;
        left -= static_cast<std::size_t>(n);
        if (offset) *offset += static_cast<std::uint64_t>(n);
    }
}

void AtomicFile::Write(std::span<const std::uint8_t> bytes) { Put(bytes, std::nullopt); }

void AtomicFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) { Put(bytes, offset); }

void AtomicFile::Write(std::string_view text) {
    Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void AtomicFile::Commit(bool syncDirectory) {
    if (fd_ < 0) throw FsError("commit after commit or discard", target_);
    auto fail = [this](const char* what) {
        int err = errno;
        Discard();
        errno = err;
        ThrowErrno(what, target_);
    };
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!flushed_ && ::fsync(fd_) != 0) fail("cannot flush");
    int fd = fd_;
    // Cleared before the close, so that Discard cannot close the same descriptor number again,
    // even when the close fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temporary_.c_str());
        errno = err;
        ThrowErrno("cannot close", target_);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary_.c_str());
        errno = err;
        ThrowErrno("cannot rename into place", target_);
    }
    temporary_.clear();
    // The target is already replaced here; a failure from this step does not bring the old file
    // back.
    if (syncDirectory) SyncDirectory(target_.parent_path());
}

void AtomicFile::CommitAs(const std::filesystem::path& target, bool syncDirectory) {
    // The temporary lies in the first target's directory, and the rename has to stay there. Paths
    // are compared as written, so another spelling of the same directory is refused.
    if (target.parent_path() != target_.parent_path())
        throw FsError("not a name of the same directory", target);
    HoldWholeFileWrite(target, WholeFileWrite::kReplacesName, site_);
    target_ = target;
    Commit(syncDirectory);
}

void AtomicFile::StartFlush() noexcept {
    // Only a hint to the kernel: a failure of the writes shows at the commit's flush.
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::Flush() {
    if (fd_ < 0) throw FsError("flush after commit or discard", target_);
    if (flushed_) return;
    if (::fsync(fd_) != 0) {
        int err = errno;
        Discard();
        errno = err;
        ThrowErrno("cannot flush", target_);
    }
    flushed_ = true;
}

void FlushTogether(std::span<AtomicFile* const> files) {
    // A few flushes in flight are enough for the disk to take them together.
    constexpr std::size_t kAtOnce = 8;
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(files.size());
    // Each index is claimed by one thread through the atomic counter, so the failure slots need no
    // lock. With 20 files, seven helpers and the calling thread share the work; with one file no
    // helper starts.
    auto flushSome = [&]() noexcept {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            try {
                files[i]->Flush();
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        while (helpers.size() + 1 < std::min(kAtOnce, files.size())) helpers.emplace_back(flushSome);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there are, this one among them, flush the rest.
    }
    flushSome();
    for (std::thread& t : helpers) t.join();
    // Read only after the joins. The first failure in the order of `files` is thrown and later
    // ones are dropped, but every file has been tried by then.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// Does nothing after a commit or an earlier discard, which is why the destructor can call it
// unconditionally.
void AtomicFile::Discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(temporary_.c_str());
    }
    temporary_.clear();
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode,
                     const char* site) {
    AtomicFile file(path, mode, site);
    file.Write(bytes);
    file.Commit();
}

void WriteTextFileAtomic(const std::filesystem::path& path, std::string_view text, mode_t mode,
                         const char* site) {
    AtomicFile file(path, mode, site);
    file.Write(text);
    file.Commit();
}

}  // namespace qor::fs
