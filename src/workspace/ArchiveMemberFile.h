// The file an imported archive's member is unpacked into, in the staging folder of the version it becomes.
// An archive carries a project's tables among its members, OBJECT.DB as well: unpacked here as they came,
// before they are checked and made anew from the installation's layouts (ForeignTables.h), this file is
// the one place of the import that writes them whole, on its allowance in scripts/owned-tables.txt.
#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/fs/UniqueFd.h"

namespace qor::workspace {

class ArchiveMemberFile {
  public:
    // Creates `file` (0600), or empties the one there; a link there is not followed. Throws FsError.
    explicit ArchiveMemberFile(std::filesystem::path file);
    // Appends every byte of `bytes`. Throws FsError.
    void Write(const char* bytes, std::size_t size);
    // Closes the file, throwing FsError when what was written could not be kept.
    void Close();

  private:
    std::filesystem::path file_;
    fs::UniqueFd fd_;
};

}  // namespace qor::workspace
