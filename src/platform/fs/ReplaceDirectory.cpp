/*
 * Swaps a directory for a newly filled copy by renames among siblings. The content is filled into
 * a staging directory, flushed, and renamed to a `.ready` name that marks it complete; then the
 * target moves to `.old`, the ready copy takes its place and the old one is removed. After an
 * interruption, recovery decides from the names present: staging copies are dropped, a ready copy
 * is moved in, and an old copy returns only if the target is missing. A replacement runs that
 * recovery first, so that it starts with those names free.
 */
#include "platform/fs/ReplaceDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"
#include "platform/log/Log.h"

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

// For "/data/set/" the target is /data/set, with the siblings set.ready, set.old and set.new- plus
// a random ending. The path is made absolute first, so that "." gets a real name and a later
// change of the working directory does not matter.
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

// lstat counts a dangling link as present. An error other than ENOENT throws, because taking a
// name that cannot be examined for a missing one would send recovery down the wrong branch.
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

// Moves the old copy out of the swap's names at once, so that the next replacement of the target finds
// nothing to recover, and gives it to `dispose` to remove at leisure. False when it could not be moved.
bool HandOver(const SwapNames& names, const std::function<void(const path&)>& dispose) {
    path aside;
    try {
        CheckRemovable(names.old, SafeRoots::Inside(names.parent).Protect(names.target));
        aside = MoveAsideForRemoval(names.old);
    } catch (const FsError& e) {
        log::Info(std::string("The replaced copy is removed at once: ") + e.what());
        return false;
    }
    // Outside the try: names.old has been moved by now, and returning false would make the caller
    // remove it again.
    dispose(aside);
    return true;
}

void LogLeftOver(const std::exception& e) {
    log::Warning(std::string("A copy left beside a replaced directory goes at the next recovery: ") +
                 e.what());
}

}  // namespace

// Works through the leftovers in order. Ready with target: the target goes to `.old`, ready moves
// in, `.old` is removed. Ready and `.old` without a target, a stop between the two renames: ready
// moves in, `.old` goes. Old with target: only the removal was pending. Old alone: it is renamed
// back.
RecoveryOutcome RecoverReplacedDirectory(const std::filesystem::path& requested) {
    SwapNames names = NamesFor(requested);
    RecoveryOutcome outcome = RecoveryOutcome::kNothingFound;

    std::vector<path> staging;
    std::error_code ec;
    std::filesystem::directory_iterator it(names.parent, ec);
    if (ec) return outcome;  // no parent, nothing of ours can be there
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) throw FsError("cannot list (" + ec.message() + ")", names.parent, ec.value());
        if (it->path().filename().string().starts_with(names.stagingPrefix)) staging.push_back(it->path());
    }
    if (staging.empty() && !Exists(names.ready) && !Exists(names.old)) return outcome;
    StepDone(kSwapTracesFound);
    for (const path& p : staging) {
        RemoveSibling(names, p);
        outcome = RecoveryOutcome::kKeptOld;
    }

    if (Exists(names.ready)) {
        if (Exists(names.target)) {
            // A directory with content cannot be renamed over, so `.old` must be free. It is
            // removed here only while the target exists; without one it stays until the ready copy
            // is in place.
            if (Exists(names.old)) RemoveSibling(names, names.old);
            Rename(names.target, names.old);
        }
        Rename(names.ready, names.target);
        // Flushed before `.old` is removed below, so that the old copy is not lost while the
        // rename is still unwritten.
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

// Flushes the whole file system, not just `dir`, so the time it takes also depends on what other
// programs have left unwritten.
void SyncFileSystemOf(const std::filesystem::path& dir) {
    UniqueFd fd = OpenFd(dir, O_RDONLY | O_DIRECTORY);
    if (!fd) ThrowErrno("cannot open", dir);
    // Every file of the staging copy, its directories and their entries go with it; a file that could not
    // be written since is reported here.
    if (::syncfs(fd.Get()) != 0) ThrowErrno("cannot flush", dir);
}

void ReplaceDirectory(const std::filesystem::path& requested,
                      const std::function<void(const std::filesystem::path& staging)>& fill,
                      const ReplaceHooks& hooks) {
    SwapNames names = NamesFor(requested);
    RecoverReplacedDirectory(names.target);

    std::string tmpl = (names.parent / (names.stagingPrefix + "XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) ThrowErrno("cannot create a staging directory for", names.target);
    {
        // Whatever the fill throws (a cancel is no std::exception) is the error to report; the staging
        // copy goes with it, or at the next recovery when it cannot be removed now.
        struct StagingGuard {
            const SwapNames& names;
            path staging;
            bool done = false;
            ~StagingGuard() {
                if (done) return;
                // Runs while the fill's error unwinds: it must not raise a second one.
                try {
                    RemoveSibling(names, staging);
                } catch (const std::exception& e) {
                    LogLeftOver(e);
                }
            }
        } guard{names, tmpl};
        fill(guard.staging);
        const auto flush = [&] { SyncFileSystemOf(guard.staging); };
        // The flush must have ended, and its error come through, when waitFor returns: the rename
        // that follows declares the copy complete.
        if (hooks.waitFor)
            hooks.waitFor(flush);
        else
            flush();
        StepDone(kStagingFlushed);
        // The turning point: recovery discards the new copy after a stop before this rename, and
        // completes the swap after a later one.
        Rename(guard.staging, names.ready);
        guard.done = true;
    }
    StepDone(kMarkedReady);
    SyncDirectory(names.parent);
    StepDone(kReadyFlushed);

    bool hadOld = Exists(names.target);
    if (hadOld) {
        try {
            Rename(names.target, names.old);
        } catch (const FsError&) {
            // Left in place, `.ready` would make the next recovery finish a replacement that is
            // reported here as failed.
            RemoveSibling(names, names.ready);
            throw;
        }
        StepDone(kOldMovedAside);
    }
    try {
        Rename(names.ready, names.target);
    } catch (const FsError&) {
        // The old copy returns first. Should that rename throw too, `.ready` and `.old` both
        // remain, and the next recovery moves the new copy in.
        if (hadOld) Rename(names.old, names.target);
        RemoveSibling(names, names.ready);
        throw;
    }
    StepDone(kNewMovedIn);
    SyncDirectory(names.parent);
    StepDone(kSwapFlushed);

    if (hadOld) {
        // The new content is in place; an old copy that cannot be removed now goes at the next recovery.
        try {
            if (!hooks.disposeOld || !HandOver(names, hooks.disposeOld)) RemoveSibling(names, names.old);
            StepDone(kOldRemoved);
        } catch (const FsError& e) {
            LogLeftOver(e);
        }
    }
}

bool HasReplacementTraces(const std::filesystem::path& requested) {
    SwapNames names = NamesFor(requested);
    if (Exists(names.ready) || Exists(names.old)) return true;
    std::error_code ec;
    std::filesystem::directory_iterator it(names.parent, ec);
    if (ec) return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) throw FsError("cannot list (" + ec.message() + ")", names.parent, ec.value());
        if (it->path().filename().string().starts_with(names.stagingPrefix)) return true;
    }
    return false;
}

int RecoverReplacedDirectoriesIn(const std::filesystem::path& parent) {
    // Gathered before the first recovery, which renames and removes entries in the directory being
    // listed. The set folds `set.ready` and `set.old` into one target.
    std::set<path> targets;
    std::error_code ec;
    std::filesystem::directory_iterator it(parent, ec);
    if (ec) return 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) throw FsError("cannot list (" + ec.message() + ")", parent, ec.value());
        std::string name = it->path().filename().string();
        std::size_t cut = std::string::npos;
        // `set.ready` has 9 characters, and 9 - 6 leaves `set`. For staging names the last `.new-`
        // counts, so a target called `a.new-b` keeps its whole name.
        if (name.ends_with(".ready"))
            cut = name.size() - 6;
        else if (name.ends_with(".old"))
            cut = name.size() - 4;
        else if (std::size_t at = name.rfind(".new-"); at != std::string::npos)
            cut = at;
        // An entry called just `.old` gives a cut of 0 and names no target.
        if (cut != std::string::npos && cut > 0) targets.insert(parent / name.substr(0, cut));
    }
    int recovered = 0;
    for (const path& target : targets)
        if (RecoverReplacedDirectory(target) != RecoveryOutcome::kNothingFound) ++recovered;
    return recovered;
}

}  // namespace qor::fs
