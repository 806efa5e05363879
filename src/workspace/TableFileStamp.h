// The signs that a table file changed since it was last looked at: which file it is, its size and times,
// and the change counter the table engine raises with every committed write (the times alone are coarse
// enough for two writes to share one). A file showing all of them unchanged holds what it held then, so
// what was read from it (its layout, a copy of it) may be used again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qor::workspace {

struct TableFileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0;
    std::array<char, 4> counter{};
    friend bool operator==(const TableFileStamp&, const TableFileStamp&) = default;
};

// Empty when the file is missing or too short to be a table.
std::optional<TableFileStamp> StampOfTableFile(const std::filesystem::path& file);
// The file's status alone, without the change counter (any file); empty when it is missing.
std::optional<TableFileStamp> StampOfFile(const std::filesystem::path& file);

// The stamp of every file directly in `directory`, by name (empty for a file too short to be a table), and
// of every entry that is no file (a directory where a table should be) as empty: two of them differ when
// anything there was written, replaced, added or removed.
std::map<std::string, std::optional<TableFileStamp>> StampsOfDirectory(
    const std::filesystem::path& directory);

}  // namespace qor::workspace
