#include "platform/fs/FileNames.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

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

// ResolveNoCase, and whether the entry exists.
std::pair<std::filesystem::path, bool> FindNoCase(const std::filesystem::path& dir, std::string_view name) {
    CheckPlainName(name);
    std::filesystem::path exact = dir / std::string(name);
    if (EntryExists(exact)) return {std::move(exact), true};

    std::optional<std::string> best;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir.empty() ? std::filesystem::path(".") : dir, ec);
    if (ec) return {std::move(exact), false};
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string candidate = it->path().filename().string();
        if (helper::EqualsNoCase(candidate, name) && (!best || candidate < *best))
            best = std::move(candidate);
    }
    if (!best) return {std::move(exact), false};
    std::filesystem::path found = dir / *best;
    // Listed a moment ago; gone again only when removed meanwhile.
    const bool exists = EntryExists(found);
    return {std::move(found), exists};
}

}  // namespace

std::filesystem::path ResolveNoCase(const std::filesystem::path& dir, std::string_view name) {
    return FindNoCase(dir, name).first;
}

namespace {

// `dir` / `name` as std::filesystem joins them, on the text: a run through thousands of names makes one
// path of each answer instead of one of each step.
void AppendComponent(std::string& dir, std::string_view name) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    dir += name;
}

// Walks `relative` under `root`, each component found by `resolve(dir, name)`, which answers the entry's
// name in `dir` and whether it exists; from the first missing component on, the given spelling stays.
template <typename Resolve>
std::filesystem::path ResolveEachComponent(const std::filesystem::path& root, std::string_view relative,
                                           Resolve&& resolve) {
    if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) {
        throw FsError("absolute path where a relative one is required", std::string(relative));
    }
    std::string result = root.string();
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
            const auto [name, exists] = resolve(result, part);
            AppendComponent(result, name);
            resolving = exists;
        } else {
            CheckPlainName(part);
            AppendComponent(result, part);
        }
    }
    return result;
}

}  // namespace

std::filesystem::path ResolvePathNoCase(const std::filesystem::path& root, std::string_view relative) {
    return ResolveEachComponent(root, relative, [](const std::string& dir, std::string_view part) {
        auto [entry, exists] = FindNoCase(dir, part);
        return std::pair{entry.filename().string(), exists};
    });
}

std::filesystem::path JoinPlain(const std::filesystem::path& root, std::string_view relative) {
    return ResolveEachComponent(root, relative, [](const std::string&, std::string_view part) {
        CheckPlainName(part);
        return std::pair{std::string(part), true};
    });
}

const NoCaseFolders::Folder& NoCaseFolders::FolderAt(const std::string& dir) {
    auto [it, added] = folders_.try_emplace(dir);
    Folder& folder = it->second;
    if (!added) return folder;
    // Read with the system's own calls: a listing of thousands of names, none of which needs a path made.
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return folder;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") folder.names.emplace_back(name);
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    if (!complete) {
        folder.names.clear();  // half a listing would answer wrongly: the disk is asked name by name
        return folder;
    }
    std::sort(folder.names.begin(), folder.names.end());
    folder.read = true;
    return folder;
}

std::filesystem::path NoCaseFolders::ResolvePath(const std::filesystem::path& root,
                                                 std::string_view relative) {
    return ResolveEachComponent(root, relative, [this](const std::string& dir, std::string_view part) {
        const Folder& folder = FolderAt(dir);
        if (!folder.read) {
            auto [entry, exists] = FindNoCase(dir, part);
            return std::pair{entry.filename().string(), exists};
        }
        CheckPlainName(part);
        const auto& names = folder.names;
        if (std::binary_search(names.begin(), names.end(), part, std::less<>()))
            return std::pair{std::string(part), true};
        // In byte order, the first match is the one ResolveNoCase takes.
        const auto match = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
            return helper::EqualsNoCase(name, part);
        });
        if (match != names.end()) return std::pair{*match, true};
        return std::pair{std::string(part), false};
    });
}

}  // namespace qor::fs
