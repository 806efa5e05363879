// The process-wide check on what the file layer writes whole, asked about the file a write reaches.
#include "platform/fs/WholeFileGuard.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/fs/FsError.h"

namespace qor::fs {

namespace {

namespace fsys = std::filesystem;

// A plain pointer, set during the static initialisation of the layer that installs it and read by every
// write after: no order of initialisation can find it half made.
std::atomic<const WholeFileGuard*> installed{nullptr};

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

// The folder a descriptor is open on; the current folder for AT_FDCWD. Empty when it cannot be told.
fsys::path FolderOf(int directory) {
    std::error_code ec;
    if (directory == AT_FDCWD) {
        fsys::path here = fsys::current_path(ec);
        return ec ? fsys::path() : here;
    }
    fsys::path folder = fsys::read_symlink("/proc/self/fd/" + std::to_string(directory), ec);
    return ec ? fsys::path() : folder;
}

// `path` with every folder of it resolved (links followed, "." and ".." taken); its last name kept as it
// is, so a link there stays the link.
fsys::path WithFoldersResolved(const fsys::path& path) {
    std::error_code ec;
    const fsys::path folder = fsys::weakly_canonical(path.parent_path(), ec);
    return (ec ? path.parent_path().lexically_normal() : folder) / path.filename();
}

// Whether `path` itself (not what it leads to) is a symbolic link.
bool IsLink(const fsys::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file a write through the link `link` (folders resolved) reaches: its chain followed to the end, which
// need not exist (an open that creates makes it there). Nothing for a chain too long to be opened.
std::optional<fsys::path> EndOfLink(fsys::path link) {
    for (int followed = 0; followed < kMaxLinks; ++followed) {
        std::error_code ec;
        const fsys::path target = fsys::read_symlink(link, ec);
        if (ec) return std::nullopt;
        link = WithFoldersResolved(target.is_absolute() ? target : link.parent_path() / target);
        if (!IsLink(link)) return link;
    }
    return std::nullopt;
}

void Ask(const WholeFileGuard& guard, const fsys::path& file, const fsys::path& written, const char* site) {
    if (!guard.concerns(file.filename().string())) return;
    if (std::optional<std::string> why = guard.refuses(file, site)) throw FsError(*why, written, EACCES);
}

}  // namespace

const WholeFileGuard* SetWholeFileGuard(const WholeFileGuard* guard) { return installed.exchange(guard); }

void HoldWholeFileWrite(int directory, const fsys::path& name, WholeFileWrite how, const char* site) {
    const WholeFileGuard* guard = installed.load();
    if (!guard || !guard->concerns || !guard->refuses) return;
    const fsys::path fileName = name.filename();
    if (fileName.empty() || fileName == "." || fileName == "..") return;  // a folder, written whole by no one
    const bool concernsName = guard->concerns(fileName.string());
    // Only a link may lead a name the guard passes over to a file it holds: any other such write costs one
    // look at the name, and no folder is resolved for it.
    if (!concernsName) {
        struct stat st {};
        if (how == WholeFileWrite::kReplacesName ||
            ::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
            return;
    }
    fsys::path absolute = name;
    if (name.is_relative()) {
        const fsys::path folder = FolderOf(directory);
        if (folder.empty()) throw FsError("cannot tell the folder of the file to write", name, EBADF);
        absolute = folder / name;
    }
    const fsys::path entry = WithFoldersResolved(absolute);
    if (concernsName) Ask(*guard, entry, name, site);
    if (how == WholeFileWrite::kWritesThrough && IsLink(entry)) {
        const std::optional<fsys::path> end = EndOfLink(entry);
        // A chain the kernel will not follow either opens nothing.
        if (end) Ask(*guard, *end, name, site);
    }
}

}  // namespace qor::fs
