#include "core/InstallationFiles.h"

#include <array>
#include <system_error>

#include "platform/fs/FsError.h"
#include "platform/log/Log.h"

namespace qor::core {

namespace fsys = std::filesystem;

bool ForceDeleteFile(const fsys::path& fileName) {
    std::error_code ec;
    const fsys::file_status status = fsys::symlink_status(fileName, ec);
    if (!fsys::exists(status)) return true;
    if (fsys::is_directory(status)) return false;
    if (fsys::remove(fileName, ec)) return true;
    if (!fsys::exists(fsys::symlink_status(fileName, ec))) return true;
    // A read-only file is what stops a delete on some file systems; the second try clears that.
    fsys::permissions(fileName, fsys::perms::owner_read | fsys::perms::owner_write, fsys::perm_options::add,
                      ec);
    fsys::remove(fileName, ec);
    return !fsys::exists(fsys::symlink_status(fileName, ec));
}

bool DeleteDirectoryTree(const fsys::path& dir, const fs::SafeRoots& roots) {
    fsys::path target = dir;
    // One trailing separator is dropped, as a typed-in directory may carry it.
    if (target.has_relative_path() && !target.has_filename()) target = target.parent_path();
    std::error_code ec;
    if (!fsys::is_directory(fsys::symlink_status(target, ec))) return false;
    try {
        return fs::RemoveTree(target, roots) && !fsys::exists(fsys::symlink_status(target, ec));
    } catch (const fs::FsError& e) {
        log::Warning(std::string("Directory tree not removed: ") + e.what());
        return false;
    } catch (const fsys::filesystem_error& e) {
        log::Warning(std::string("Directory tree not removed: ") + e.what());
        return false;
    }
}

std::string ScrambleText(std::string_view text) {
    // Two copies of an 8-character pattern and a closing zero byte.
    static constexpr std::array<char, 17> kKey = {'R', 'V', 'Q', ' ', 'M', 'K', 'D', ' ', 'R',
                                                  'V', 'Q', ' ', 'M', 'K', 'D', ' ', '\0'};
    auto keyAt = [](std::size_t i) -> unsigned char {
        return i < kKey.size() ? static_cast<unsigned char>(kKey[i]) : 0;
    };
    std::string result(text);
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<char>(static_cast<unsigned char>(result[i]) ^ keyAt(i + 1) ^ keyAt(i + 5));
    }
    return result;
}

}  // namespace qor::core
