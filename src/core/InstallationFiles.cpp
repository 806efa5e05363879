#include "core/InstallationFiles.h"

#include <array>
#include <system_error>

#include "platform/fs/FsError.h"

namespace qor::core {

namespace stdfs = std::filesystem;

bool ForceDeleteFile(const stdfs::path& fileName) {
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(fileName, ec);
    if (!stdfs::exists(status)) return true;
    if (stdfs::is_directory(status)) return false;
    if (stdfs::remove(fileName, ec)) return true;
    if (!stdfs::exists(stdfs::symlink_status(fileName, ec))) return true;
    // A read-only file is what stops a delete on some file systems; the second try clears that.
    stdfs::permissions(fileName, stdfs::perms::owner_read | stdfs::perms::owner_write,
                       stdfs::perm_options::add, ec);
    stdfs::remove(fileName, ec);
    return !stdfs::exists(stdfs::symlink_status(fileName, ec));
}

bool DeleteDirectoryTree(const stdfs::path& dir, const fs::SafeRoots& roots) {
    stdfs::path target = dir;
    // One trailing separator is dropped, as a typed-in directory may carry it.
    if (target.has_relative_path() && !target.has_filename()) target = target.parent_path();
    std::error_code ec;
    if (!stdfs::is_directory(stdfs::symlink_status(target, ec))) return false;
    try {
        return fs::RemoveTree(target, roots) && !stdfs::exists(stdfs::symlink_status(target, ec));
    } catch (const fs::FsError&) {
        return false;
    } catch (const stdfs::filesystem_error&) {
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
