/*
 * Makes stamps of files from their status and, for table files, from four bytes of their content.
 * One stat call gives the status, a second step opens the file for the counter, and the directory
 * form stamps each entry as a table and keys the result by file name.
 */
#include "workspace/TableFileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/fs/UniqueFd.h"

namespace qor::workspace {

std::optional<TableFileStamp> StampOfFile(const std::filesystem::path& file) {
    struct ::stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    TableFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds become one 64-bit count of nanoseconds: 2 s and 5 ns give
    // 2000000005.
    stamp.modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

std::optional<TableFileStamp> StampOfTableFile(const std::filesystem::path& file) {
    std::optional<TableFileStamp> found = StampOfFile(file);
    if (!found) return std::nullopt;
    TableFileStamp stamp = *found;
    // Read with one call on a bare descriptor: a conversion stamps every table before and after every
    // step, and a stream's buffer and seek cost more than the read itself.
    const fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    const auto want = static_cast<ssize_t>(stamp.counter.size());
    // The counter is the four bytes at offset 24, so a file shorter than 28 bytes gives a short
    // read and no stamp.
    if (::pread(fd.Get(), stamp.counter.data(), stamp.counter.size(), 24) != want) return std::nullopt;
    return stamp;
}

std::map<std::string, std::optional<TableFileStamp>> StampsOfDirectory(
    const std::filesystem::path& directory) {
    std::map<std::string, std::optional<TableFileStamp>> stamps;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        stamps.emplace(it->path().filename().string(), StampOfTableFile(it->path()));
    return stamps;
}

}  // namespace qor::workspace
