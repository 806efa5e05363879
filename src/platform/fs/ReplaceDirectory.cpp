#include "platform/fs/ReplaceDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"

namespace qor::fs {

namespace {

using std::filesystem::path;

struct SwapNames {
    path target;
    path parent;
    std::string stagingPrefix;
    path ready;
    path old;
};

SwapNames NamesFor(const path& requested) {
    path target = std::filesystem::absolute(requested).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    if (!target.has_filename() || target == target.root_path())
        throw FsError("not a directory name", requested);
    SwapNames names;
    names.target = target;
    names.parent = target.parent_path();
    std::string base = target.filename().string();
    names.stagingPrefix = base + ".new-";
    names.ready = names.parent / (base + ".ready");
    names.old = names.parent / (base + ".old");
    return names;
}

bool Exists(const path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return true;
    if (errno != ENOENT) ThrowErrno("cannot examine", p);
    return false;
}

void Rename(const path& from, const path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno("cannot rename to " + to.string(), from);
}

// Our own siblings may be removed; the target itself never by this route.
void RemoveSibling(const SwapNames& names, const path& sibling) {
    RemoveTree(sibling, SafeRoots::Inside(names.parent).Protect(names.target));
}

void SyncFile(const path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) ThrowErrno("cannot open", p);
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    errno = err;
    if (rc != 0) ThrowErrno("cannot flush", p);
}

// Everything written into the staging directory reaches the disk before it is marked complete.
void SyncTree(const path& root) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(root, ec), end;
    if (ec) throw FsError("cannot list (" + ec.message() + ")", root);
    for (; it != end; it.increment(ec)) {
        if (ec) throw FsError("cannot list (" + ec.message() + ")", root);
        std::filesystem::file_status status = it->symlink_status(ec);
        if (status.type() == std::filesystem::file_type::regular) SyncFile(it->path(), 0);
        if (status.type() == std::filesystem::file_type::directory) SyncFile(it->path(), O_DIRECTORY);
    }
    SyncFile(root, O_DIRECTORY);
}

}  // namespace

RecoveryOutcome RecoverReplacedDirectory(const std::filesystem::path& requested) {
    SwapNames names = NamesFor(requested);
    RecoveryOutcome outcome = RecoveryOutcome::kNothingFound;

    std::vector<path> staging;
    std::error_code ec;
    std::filesystem::directory_iterator it(names.parent, ec);
    if (ec) return outcome;  // no parent, nothing of ours can be there
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) throw FsError("cannot list (" + ec.message() + ")", names.parent);
        if (it->path().filename().string().starts_with(names.stagingPrefix)) staging.push_back(it->path());
    }
    for (const path& p : staging) {
        RemoveSibling(names, p);
        outcome = RecoveryOutcome::kKeptOld;
    }

    if (Exists(names.ready)) {
        if (Exists(names.target)) {
            if (Exists(names.old)) RemoveSibling(names, names.old);
            Rename(names.target, names.old);
        }
        Rename(names.ready, names.target);
        SyncDirectory(names.parent);
        outcome = RecoveryOutcome::kCompletedNew;
    }
    if (Exists(names.old)) {
        if (Exists(names.target)) {
            RemoveSibling(names, names.old);
            if (outcome == RecoveryOutcome::kNothingFound) outcome = RecoveryOutcome::kCompletedNew;
        } else {
            Rename(names.old, names.target);
            SyncDirectory(names.parent);
            outcome = RecoveryOutcome::kKeptOld;
        }
    }
    return outcome;
}

void ReplaceDirectory(const std::filesystem::path& requested,
                      const std::function<void(const std::filesystem::path& staging)>& fill) {
    SwapNames names = NamesFor(requested);
    RecoverReplacedDirectory(names.target);

    std::string tmpl = (names.parent / (names.stagingPrefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) ThrowErrno("cannot create a staging directory for", names.target);
    path staging = tmpl;
    try {
        fill(staging);
        SyncTree(staging);
        Rename(staging, names.ready);
    } catch (...) {
        // The fill's own error is the one to report; a staging copy left over goes at the next recovery.
        try {
            RemoveSibling(names, staging);
        } catch (const FsError&) {
        }
        throw;
    }
    SyncDirectory(names.parent);

    bool hadOld = Exists(names.target);
    if (hadOld) {
        try {
            Rename(names.target, names.old);
        } catch (...) {
            RemoveSibling(names, names.ready);
            throw;
        }
    }
    try {
        Rename(names.ready, names.target);
    } catch (...) {
        if (hadOld) Rename(names.old, names.target);
        RemoveSibling(names, names.ready);
        throw;
    }
    SyncDirectory(names.parent);

    if (hadOld) {
        // The new content is in place; an old copy that cannot be removed now goes at the next recovery.
        try {
            RemoveSibling(names, names.old);
        } catch (const FsError&) {
        }
    }
}

}  // namespace qor::fs
