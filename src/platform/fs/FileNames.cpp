#include "platform/fs/FileNames.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"

namespace qor::fs {

namespace {

void CheckPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw FsError("not a plain file name", std::filesystem::path(std::string(name)));
    }
}

bool EntryExists(const std::filesystem::path& p) {
    std::error_code ec;
    // A dangling symbolic link still occupies the name.
    return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace

std::filesystem::path ResolveNoCase(const std::filesystem::path& dir, std::string_view name) {
    CheckPlainName(name);
    std::filesystem::path exact = dir / std::string(name);
    if (EntryExists(exact)) return exact;

    std::optional<std::string> best;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? std::filesystem::path(".") : dir, ec);
    if (ec) return exact;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string candidate = it->path().filename().string();
        if (helper::EqualsNoCase(candidate, name) && (!best || candidate < *best))
            best = std::move(candidate);
    }
    return best ? dir / *best : exact;
}

std::filesystem::path ResolvePathNoCase(const std::filesystem::path& root, std::string_view relative) {
    if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) {
        throw FsError("absolute path where a relative one is required", std::string(relative));
    }
    std::filesystem::path result = root;
    bool resolving = true;
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") throw FsError("path leaves its root", std::string(relative));
        if (resolving) {
            result = ResolveNoCase(result, part);
            resolving = EntryExists(result);
        } else {
            CheckPlainName(part);
            result /= std::string(part);
        }
    }
    return result;
}

}  // namespace qor::fs
