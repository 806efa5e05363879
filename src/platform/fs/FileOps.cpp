/*
 * Reads, copies and creates files and directories with plain system calls, turning their failures
 * into FsError with the errno where there is one. A copied file streams through an AtomicFile, so
 * an error midway leaves the old target. The tree copy recurses over that file copy and
 * EnsureDirectory; an error ends it with what was copied so far left in place. The whole-file
 * reads share one loop, which goes on after short reads and EINTR until the end of the file.
 */
#include "platform/fs/FileOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FsError.h"
#include "platform/fs/UniqueFd.h"

namespace qor::fs {

void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
    // Taken first: building the message allocates and calls strerror, either of which may change
    // errno.
    int err = errno;
    throw FsError(what + " (" + std::strerror(err) + ")", path, err);
}

// The what() of both types includes the path, so only the text of their error code is used; errno
// 0 has no such text and gets a fixed phrase.
std::string FailureReason(const std::exception& e) {
    if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return f->code().message();
    if (const auto* f = dynamic_cast<const FsError*>(&e))
        return f->Errno() != 0 ? std::error_code(f->Errno(), std::generic_category()).message()
                               : std::string("the file layer refused it");
    return e.what();
}

// Climbs to the first existing level and creates on the way back: for /a/b/c with only /a present,
// c and b are found missing, /a returns at once, then b and c are made. stat follows links, so a
// link to a directory passes as one.
void EnsureDirectory(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw FsError("not a directory", dir, ENOTDIR);
        return;
    }
    if (errno != ENOENT) ThrowErrno("cannot examine", dir);
    std::filesystem::path parent = dir.parent_path();
    // The root is its own parent and a one-part relative path has an empty one; both end the
    // recursion.
    if (!parent.empty() && parent != dir) EnsureDirectory(parent, mode);
    if (::mkdir(dir.c_str(), mode) != 0) {
        // Someone else may have made it since the stat, or, for a path with a trailing slash, the
        // call for the parent just did.
        if (errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
        ThrowErrno("cannot create the directory", dir);
    }
    // mkdir honours the umask; what we create gets exactly the mode asked for.
    if (::chmod(dir.c_str(), mode) != 0) ThrowErrno("cannot set the permissions of", dir);
}

void EnsurePrivateDirectory(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) ThrowErrno("cannot create the directory", dir);
    // Type, owner and mode are checked and changed through this one descriptor, so renaming the
    // path meanwhile cannot swap the directory examined.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) ThrowErrno("not a private directory", dir);
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // Only the owner's bits survive: 0755 has 055 outside them and becomes 0700, while 0500 is
    // left alone.
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    ::close(fd);
    if (!ok) throw FsError("not a private directory of this user", dir);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file) {
    return ReadFileBytes(file, std::numeric_limits<std::uint64_t>::max());
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& file, std::uint64_t maxBytes) {
    UniqueFd fd = OpenFd(file, O_RDONLY);
    if (!fd) ThrowErrno("cannot open", file);
    auto tooLarge = [&] { throw FsError("longer than " + std::to_string(maxBytes) + " bytes", file, EFBIG); };
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > maxBytes)
        tooLarge();
    std::vector<std::uint8_t> data;
    if (S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("cannot read", file);
        }
        if (n == 0) break;
        // A subtraction, because data.size() never exceeds maxBytes, whereas a sum could wrap at
        // the unlimited maximum. With a limit of 100000 and 65536 bytes held, up to 34464 more are
        // accepted.
        if (static_cast<std::uint64_t>(n) > maxBytes - data.size()) tooLarge();
        data.insert(data.end(), buffer, buffer + n);
    }
    return data;
}

std::string ReadTextFile(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

std::filesystem::path CopyFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                               mode_t mode, const char* site) {
    std::filesystem::path target = dest;
    std::error_code ec;
    if (std::filesystem::is_directory(dest, ec)) target = dest / source.filename();
    UniqueFd in = OpenFd(source, O_RDONLY);
    if (!in) ThrowErrno("cannot open", source);
    AtomicFile out(target, mode, site);
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("cannot read", source);
        }
        if (n == 0) break;
        out.Write(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    out.Commit();
    return target;
}

// Merges rather than mirrors: entries of `dest` that the source lacks stay. The lstat refuses a
// source that is itself a link, even one to a directory.
void CopyDirectory(const std::filesystem::path& source, const std::filesystem::path& dest, const char* site) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) ThrowErrno("cannot examine", source);
    if (!S_ISDIR(st.st_mode)) throw FsError("not a directory", source, ENOTDIR);
    EnsureDirectory(dest);
    std::error_code ec;
    std::filesystem::directory_iterator it(source, ec);
    if (ec) throw FsError("cannot list (" + ec.message() + ")", source, ec.value());
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) throw FsError("cannot list (" + ec.message() + ")", source, ec.value());
        const std::filesystem::path& from = it->path();
        std::filesystem::path to = dest / from.filename();
        std::filesystem::file_status status = it->symlink_status(ec);
        if (ec) throw FsError("cannot examine (" + ec.message() + ")", from, ec.value());
        switch (status.type()) {
            case std::filesystem::file_type::directory:
                // A link in the target where the source has a directory is replaced, never written through.
                if (std::filesystem::is_symlink(std::filesystem::symlink_status(to, ec))) {
                    std::filesystem::remove(to, ec);
                }
                CopyDirectory(from, to, site);
                break;
            case std::filesystem::file_type::symlink: {
                std::filesystem::path link = std::filesystem::read_symlink(from, ec);
                if (ec) throw FsError("cannot read the link (" + ec.message() + ")", from, ec.value());
                // The result is not looked at: a missing entry is fine, and one that could not be
                // removed, such as a directory with content, makes create_symlink fail.
                std::filesystem::remove(to, ec);
                std::filesystem::create_symlink(link, to, ec);
                if (ec) throw FsError("cannot create the link (" + ec.message() + ")", to, ec.value());
                break;
            }
            case std::filesystem::file_type::regular:
                CopyFile(from, to, kFileMode, site);
                break;
            default:
                // Sockets, pipes and devices are not part of any tree we copy.
                break;
        }
    }
}

bool SyncDirectory(const std::filesystem::path& dir) noexcept {
    // The parent_path of a bare file name is empty and stands for the current directory.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace qor::fs
