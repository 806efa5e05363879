// The files a test's process has open: SQLite keeps a table file open while it is attached, so a file
// listed here is one whose memory map and caches the process still holds.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace qor::test {

// The files under `folder` the process has open.
inline std::vector<std::string> OpenFilesUnder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const std::string prefix = (fs::weakly_canonical(folder) / "").string();
    std::vector<std::string> open;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;
        const std::string target = fs::read_symlink(fd.path(), gone).string();
        if (!gone && target.starts_with(prefix)) open.push_back(target);
    }
    return open;
}

}  // namespace qor::test
