// TDirectoryMove: counts, copies and deletes whole directory trees, skipping files that match exclude
// masks and reporting each file through an event whose true answer stops the walk. The compare dialog
// refreshes the converted copy of the compare version with it.
//
// Paths keep their letter case (the file system tells case apart); masks match file names without regard
// to case. A symbolic link met in a tree is never followed: counting and copying skip it, and deleting
// removes the link itself. Deleting works only strictly inside the boundary the caller sets; anything
// else is refused and nothing is deleted.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::compare {

class TDirectoryMove {
  public:
    using FileEvent = std::function<bool(const std::filesystem::path& file)>;

    void ClearExcludeMasks() { masks_.clear(); }
    // Replaces the masks by the parts of `masks` separated by ";" (an empty part is skipped); the number
    // of masks.
    int SetExcludeMasks(std::string_view masks);
    // A mask equal to the file name, or "*.<ext>" with the name's extension, both without regard to case.
    bool IsExcluded(std::string_view fileName) const;

    // The files below `dir` that are not excluded; 0 for a missing directory.
    int CountFiles(const std::filesystem::path& dir, bool recursive) const;
    // Copies `source` over `dest` (replacing it) through the file layer, for the caller (`site`): a shared
    // table's file in a project's folder is replaced only for its owner (platform/db/TableOwners.h). False,
    // with the cause in the log, when it cannot be copied.
    static bool CopyOneFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                            const char* site = __builtin_FILE());
    // Copies every file that is not excluded, each as CopyOneFile does; a destination directory is made only
    // when a file goes into it. True when `source` is missing; false once the event answered true.
    bool CopyDirectory(const std::filesystem::path& source, const std::filesystem::path& dest, bool recursive,
                       const char* site = __builtin_FILE());
    // Deletes the files that are not excluded and then `dir` itself; false when a deletion failed, the
    // event answered true, or `dir` could not be removed (an excluded file left in it). A `dir` that is
    // not strictly inside DeleteBoundary (or any when no boundary is set) is refused: false, nothing
    // deleted.
    bool DeleteDirectory(const std::filesystem::path& dir, bool recursive);

    FileEvent OnCopyFile;
    FileEvent OnDeleteFile;
    // Lets the user interface handle pending events once per entry (the progress window's Cancel).
    std::function<void()> ProcessMessages;
    // The directory inside which DeleteDirectory may work.
    std::filesystem::path DeleteBoundary;

  private:
    bool DeleteInside(const std::filesystem::path& dir, bool recursive);
    void Pump() const {
        if (ProcessMessages) ProcessMessages();
    }

    std::vector<std::string> masks_;
};

}  // namespace qor::compare
