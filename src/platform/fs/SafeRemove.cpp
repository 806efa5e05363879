#include "platform/fs/SafeRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/fs/FsError.h"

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
    if (ec) throw FsError("cannot resolve (" + ec.message() + ")", normalized);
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

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

void RemoveEntry(int parentFd, const std::string& name, const path& shown, dev_t device);

// Removes everything in the open directory `dirFd` (taken over and closed).
void RemoveContents(int dirFd, const path& shown, dev_t device) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        int err = errno;
        ::close(dirFd);
        errno = err;
        ThrowErrno("cannot list", shown);
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    if (errno != 0) {
        int err = errno;
        ::closedir(dir);
        errno = err;
        ThrowErrno("cannot list", shown);
    }
    try {
        for (const std::string& name : names) RemoveEntry(::dirfd(dir), name, shown / name, device);
    } catch (...) {
        ::closedir(dir);
        throw;
    }
    ::closedir(dir);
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
            return;
        }
        // Replaced by a link or a file since the look: remove whatever the name now is, as an entry.
        if (errno != ELOOP && errno != ENOTDIR) ThrowErrno("cannot open the directory", shown);
    }
    if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) ThrowErrno("cannot remove", shown);
}

}  // namespace

void CheckRemovable(const std::filesystem::path& path, const SafeRoots& roots) {
    Check(path, roots, Scope::kStrictlyInside);
}

bool RemoveTree(const std::filesystem::path& path, const SafeRoots& roots) {
    Target target = Check(path, roots, Scope::kStrictlyInside);
    int parentFd = ::open(target.realParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        if (errno == ENOENT) return false;
        ThrowErrno("cannot open the directory", target.realParent);
    }
    Fd parent(parentFd);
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
    int fd = ::open(target.real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        if (errno == ELOOP) throw FsError("refusing to empty a symbolic link", dir);
        ThrowErrno("cannot open the directory", dir);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        ThrowErrno("cannot examine", dir);
    }
    RemoveContents(fd, dir, st.st_dev);
    return true;
}

bool RemoveFile(const std::filesystem::path& path, const SafeRoots& roots) {
    Target target = Check(path, roots, Scope::kStrictlyInside);
    int parentFd = ::open(target.realParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        if (errno == ENOENT) return false;
        ThrowErrno("cannot open the directory", target.realParent);
    }
    Fd parent(parentFd);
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

}  // namespace qor::fs
