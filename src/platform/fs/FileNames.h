// File names without regard to letter case.
//
// The installation's tables and the files of a project were named in several letter cases over the
// years ("Dev_Type.DB", "DEV_TYPE.DB"); on a case-sensitive file system every look-up goes through
// here. Only ASCII letters fold: names are never upper-cased as a whole, and a file that does not exist
// yet keeps the spelling its owner gives it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qor::fs {

// The entry of `dir` whose name equals `name` without regard to case: the exact spelling when it exists,
// else the first matching entry in byte order (so the answer does not depend on directory order), else
// dir / name in the given spelling. `name` must be one plain component; "", ".", "..", and names holding
// '/' throw FsError.
std::filesystem::path ResolveNoCase(const std::filesystem::path& dir, std::string_view name);

// Resolves each component of `relative` under `root` as ResolveNoCase does. Both '/' and '\' separate
// components (names copied from old settings use the latter); empty and "." components are skipped. An
// absolute `relative` or any ".." component throws FsError, so the result never leaves `root`. Once a
// component does not exist, the rest keep their given spelling.
std::filesystem::path ResolvePathNoCase(const std::filesystem::path& root, std::string_view relative);

// root / relative in the given spelling, without a look at the disk, refused as ResolvePathNoCase refuses
// it: for a caller that first tries a name as its owner wrote it and looks through the folders only when
// it is not there.
std::filesystem::path JoinPlain(const std::filesystem::path& root, std::string_view relative);

// ResolvePathNoCase for a run that names many files of the same few folders (a download's file for
// every device): each folder is read once, and every name in it is then found in what was read instead of
// asked of the disk name by name. It answers as ResolvePathNoCase would have when the folder was read, so
// it serves one pass over folders that nothing changes meanwhile. A folder that cannot be read is asked
// name by name.
class NoCaseFolders {
  public:
    std::filesystem::path ResolvePath(const std::filesystem::path& root, std::string_view relative);

  private:
    struct Folder {
        bool read = false;
        std::vector<std::string> names;  // in byte order
    };
    const Folder& FolderAt(const std::string& dir);
    std::unordered_map<std::string, Folder> folders_;
};

}  // namespace qor::fs
