#include "platform/fs/SafeRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/FsError.h"
#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"

namespace qor::fs {

namespace {

using std::filesystem::path;

// Absolute, without "." and "..", without a trailing separator.
path Normalize(const path& p) {
    path n = std::filesystem::absolute(p).lexically_normal();
    while (!n.has_filename() && n != n.root_path()) n = n.parent_path();
    return n;
}

path RealPath(const path& normalized) {
    std::error_code ec;
    path real = std::filesystem::weakly_canonical(normalized, ec);
    if (ec) throw FsError("cannot resolve (" + ec.message() + ")", normalized, ec.value());
    return Normalize(real);
}

bool IsInsideOrEqual(const path& p, const path& root) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

bool IsStrictlyInside(const path& p, const path& root) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end() && q != p.end();
}

enum class Scope { kStrictlyInside, kInsideOrRoot };

// The checked target: its parent resolved through links on disk, and its own name, which is never
// followed.
struct Target {
    path real;
    path realParent;
    std::string name;
};

[[noreturn]] void Refuse(const std::string& reason, const path& p) {
    throw FsError("refusing to delete (" + reason + ")", p);
}

Target Check(const path& requested, const SafeRoots& roots, Scope scope) {
    if (requested.empty()) Refuse("empty path", requested);
    path lexical = Normalize(requested);
    if (lexical == lexical.root_path()) Refuse("file system root", requested);

    Target target;
    target.realParent = RealPath(lexical.parent_path());
    target.name = lexical.filename().string();
    target.real = target.realParent / target.name;

    for (const path& guarded : roots.protectedPaths) {
        if (guarded.empty()) continue;
        path guardedLexical = Normalize(guarded);
        if (IsInsideOrEqual(guardedLexical, lexical) ||
            IsInsideOrEqual(RealPath(guardedLexical), target.real)) {
            Refuse("protected path " + guarded.string(), requested);
        }
    }

    bool allowed = false;
    for (const path& root : roots.allowedRoots) {
        if (root.empty()) continue;
        path rootLexical = Normalize(root);
        if (rootLexical == rootLexical.root_path())
            Refuse("the file system root is no allowed root", requested);
        path rootReal = RealPath(rootLexical);
        // The path as written must lie in the root as written or as it really is (callers spell a root
        // through a link or not), and the path as it really is in the real root.
        auto within = scope == Scope::kStrictlyInside ? IsStrictlyInside : IsInsideOrEqual;
        bool inside =
            (within(lexical, rootLexical) || within(lexical, rootReal)) && within(target.real, rootReal);
        if (inside) {
            allowed = true;
            break;
        }
    }
    if (!allowed) Refuse("outside the allowed roots", requested);
    return target;
}

// Opens the directory `real` (absolute and free of links, as Check resolved it) one name at a time from
// the file system root, following no link on the way. The check looked at the path as it was; opening
// it again by path would follow whatever link was put in its place since. A component that has become a
// link (or a file) is refused; errno is ENOENT and the descriptor invalid when a component is gone.
UniqueFd OpenDirectoryUnfollowed(const path& real, const path& shown) {
    UniqueFd dir = OpenFd("/", O_PATH | O_DIRECTORY);
    if (!dir) ThrowErrno("cannot open the directory", "/");
    std::vector<std::string> names;
    for (const path& part : real.relative_path()) names.push_back(part.string());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Passing through needs only search permission; the last one is read (listed or changed).
        int flags = (i + 1 == names.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd;
        do {
            fd = ::openat(dir.Get(), names[i].c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ENOENT) return UniqueFd();
            if (errno == ELOOP || errno == ENOTDIR)
                throw FsError("refusing to delete (" + names[i] + " is no longer a directory)", shown);
            ThrowErrno("cannot open the directory", real);
        }
        dir.Reset(fd);
    }
    if (names.empty()) {
        // Only reached for "/", which Check never lets through; kept readable all the same.
        dir = OpenFd("/", O_RDONLY | O_DIRECTORY);
        if (!dir) ThrowErrno("cannot open the directory", "/");
    }
    return dir;
}

void RemoveEntry(int parentFd, const std::string& name, const path& shown, dev_t device);

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes everything in the open directory `dirFd` (taken over and closed).
void RemoveContents(int dirFd, const path& shown, dev_t device) {
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd));
    if (!dir) {
        UniqueFd orphan(dirFd);
        ThrowErrno("cannot list", shown);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    if (errno != 0) ThrowErrno("cannot list", shown);
    for (const std::string& name : names) RemoveEntry(::dirfd(dir.get()), name, shown / name, device);
}

void RemoveEntry(int parentFd, const std::string& name, const path& shown, dev_t device) {
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        ThrowErrno("cannot examine", shown);
    }
    if (S_ISDIR(st.st_mode)) {
        // A mounted file system below the tree is somebody else's: stop rather than empty it.
        if (st.st_dev != device) throw FsError("refusing to delete across a mount point", shown);
        int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            RemoveContents(fd, shown, device);
            if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                ThrowErrno("cannot remove the directory", shown);
            }
            StepDone(kEntryRemoved);
            return;
        }
        // Replaced by a link or a file since the look: remove whatever the name now is, as an entry.
        if (errno != ELOOP && errno != ENOTDIR) ThrowErrno("cannot open the directory", shown);
    }
    if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) ThrowErrno("cannot remove", shown);
    StepDone(kEntryRemoved);
}

// The name of the folders MoveAsideForRemoval makes beside `dir`, up to the random part.
std::string AsidePrefix(const path& dir) { return "." + dir.filename().string() + ".gone-"; }

}  // namespace

void CheckRemovable(const std::filesystem::path& path, const SafeRoots& roots) {
    Check(path, roots, Scope::kStrictlyInside);
}

bool RemoveTree(const std::filesystem::path& path, const SafeRoots& roots) {
    Target target = Check(path, roots, Scope::kStrictlyInside);
    UniqueFd parent = OpenDirectoryUnfollowed(target.realParent, path);
    if (!parent) return false;
    struct stat st {};
    if (::fstatat(parent.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        ThrowErrno("cannot examine", path);
    }
    RemoveEntry(parent.Get(), target.name, path, st.st_dev);
    return true;
}

bool EmptyDirectory(const std::filesystem::path& dir, const SafeRoots& roots) {
    Target target = Check(dir, roots, Scope::kInsideOrRoot);
    struct stat st {};
    if (::lstat(target.real.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw FsError("refusing to empty a symbolic link", dir);
    UniqueFd fd = OpenDirectoryUnfollowed(target.real, dir);
    if (!fd) return false;
    if (::fstat(fd.Get(), &st) != 0) ThrowErrno("cannot examine", dir);
    RemoveContents(fd.Release(), dir, st.st_dev);
    return true;
}

bool RemoveFile(const std::filesystem::path& path, const SafeRoots& roots) {
    Target target = Check(path, roots, Scope::kStrictlyInside);
    UniqueFd parent = OpenDirectoryUnfollowed(target.realParent, path);
    if (!parent) return false;
    struct stat st {};
    if (::fstatat(parent.Get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        ThrowErrno("cannot examine", path);
    }
    if (S_ISDIR(st.st_mode)) throw FsError("is a directory, not a file", path);
    if (::unlinkat(parent.Get(), target.name.c_str(), 0) != 0) {
        if (errno == ENOENT) return false;
        ThrowErrno("cannot remove", path);
    }
    return true;
}

std::filesystem::path MoveAsideForRemoval(const std::filesystem::path& dir) {
    const path target = Normalize(dir);
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) ThrowErrno("cannot examine", dir);
    if (!S_ISDIR(st.st_mode)) throw FsError("not a directory of its own to move aside", dir, ENOTDIR);
    std::string pattern = (target.parent_path() / (AsidePrefix(target) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ThrowErrno("cannot make a folder beside", dir);
    const path aside = pattern;
    try {
        StepDone(kAsideFolderMade);
        if (::rename(target.c_str(), (aside / target.filename()).c_str()) != 0)
            ThrowErrno("cannot move aside", dir);
    } catch (const FsError&) {
        ::rmdir(aside.c_str());
        throw;
    }
    return aside;
}

namespace {

constexpr std::size_t kAsideRandomPart = 6;  // the XXXXXX of mkdtemp

// The directories directly in `parent` whose name passes `wanted`, links left out.
template <class Wanted>
std::vector<path> DirectoriesNamed(const path& parent, Wanted wanted) {
    std::vector<path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec))
        if (wanted(entry.path().filename().string()) && entry.is_directory(ec) && !entry.is_symlink(ec))
            found.push_back(entry.path());
    return found;
}

}  // namespace

std::vector<std::filesystem::path> FoldersMovedAside(const std::filesystem::path& dir) {
    const path target = Normalize(dir);
    const std::string prefix = AsidePrefix(target);
    return DirectoriesNamed(target.parent_path(), [&](const std::string& name) {
        return name.size() == prefix.size() + kAsideRandomPart && name.starts_with(prefix);
    });
}

std::vector<std::filesystem::path> FoldersMovedAsideIn(const std::filesystem::path& parent) {
    constexpr std::string_view kMark = ".gone-";
    return DirectoriesNamed(Normalize(parent), [&](const std::string& name) {
        // "." + a name of at least one character + ".gone-" + the random part.
        if (name.size() < 2 + kMark.size() + kAsideRandomPart || name[0] != '.') return false;
        return name.compare(name.size() - kAsideRandomPart - kMark.size(), kMark.size(), kMark) == 0;
    });
}

}  // namespace qor::fs
