// The project file copy engine: every bulk movement of project files between a stored version, the
// skeleton tables and the work directory, with a progress window, Cancel and the in-use check.
//
// Four operations:
//   Open    stored version -> work directory
//   Create  skeleton tables -> work directory
//   Save    work directory -> the open version's directory
//   SaveAs  work directory -> a new version directory
// The files directly in the source and those of its direct subdirectories are copied (ordinary files,
// no hidden ones, in name order); deeper levels are not part of a project. A subdirectory is created
// at the destination under its name in upper case.
//
// A stored version is never written in place: Save and SaveAs fill a fresh sibling directory and swap
// it in only once every file is there and on the disk (fs::ReplaceDirectory), so a failure, a cancel or
// a kill leaves the stored version exactly as it was. Each file of the work directory is copied whole
// in one of its states or not at all (fs::CopySteadily): one another process holds with a lock, has open
// for writing or keeps changing stops the save with the in-use message naming it. Files the work directory no
// longer has are thereby gone from the saved version, as they must be. Open and Create empty the work
// directory again when they do not complete, so no half-copied project is ever left open. A file that cannot
// be copied ends the operation with an error box and a failed result.
//
// A built project holds thousands of files, most of them small: the gauge follows the bytes copied, and
// the window is brought up to date (file name, gauge, Cancel) a few times a second rather than after
// every file, whose copy takes less than drawing the window does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/TableOwners.h"

namespace qor::workspace {

enum class CopyOperation { Open, Create, SaveAs, Save };
enum class CopyResult { Ok, Abort };

struct CopyRequest {
    CopyOperation operation = CopyOperation::Open;
    std::filesystem::path source;
    std::filesystem::path destination;
    // "Opening Project - NAME v. 01.00.00", "Creating Project - ", "Saving As - ", "Saving Project - ".
    std::string caption;
};

// The gauge's percentage as files of a copy are done: each weighs its bytes and one more (an empty file
// moves the gauge too), out of `total` for them all; the last one reaches 100.
class CopyProgress {
  public:
    explicit CopyProgress(std::uint64_t total);
    // Advances after a file of `weight`; returns the percentage to show.
    int Advance(std::uint64_t weight = 1);
    int Position() const { return progress_; }

  private:
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int progress_ = 0;
};

class ProjectCopyEngine {
  public:
    // Copies one file; replaced by tests to fail or stop at a chosen file.
    using FileCopier =
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

    explicit ProjectCopyEngine(db::Session& session = db::Session::Default());

    void SetFileCopier(FileCopier copier) { copier_ = std::move(copier); }
    // Takes the folder a Save replaced, moved aside whole (fs::MoveAsideForRemoval), to remove it without
    // holding the user; without one it is removed before the save ends.
    void SetReplacedFolderDisposal(std::function<void(const std::filesystem::path& movedAside)> dispose) {
        dispose_ = std::move(dispose);
    }
    // The work directory whose files must not be in use before Save and SaveAs. `finish` (Save and
    // SaveAs) runs on the copy once every file is in the fresh folder, before the folder is flushed and
    // swapped in (Save As readies its new version there, so that it appears as it is to stay); what it
    // throws gives the copy up. The session lets go of the folder's tables afterwards.
    using Finish = std::function<void(const std::filesystem::path& copy)>;
    CopyResult Run(const CopyRequest& request, const Finish& finish = {});

    // Files directly in `dir` plus those of its direct subdirectories.
    static int CountFiles(const std::filesystem::path& dir);
    // The ordinary, not hidden files directly in `dir`, by name.
    static std::vector<std::filesystem::path> ListFiles(const std::filesystem::path& dir);
    // The direct, not hidden subdirectories of `dir`, by name.
    static std::vector<std::filesystem::path> ListSubdirectories(const std::filesystem::path& dir);
    // The plain copy of one file, as every operation makes it: the target is replaced, its mode is 0600.
    // The copy is made for the caller (`site`): a shared table's file is replaced only for its owner
    // (TableOwners.h), since only Run carries whole versions on the engine's own leave.
    static void CopyOneFile(const std::filesystem::path& from, const std::filesystem::path& to,
                            const char* site = __builtin_FILE());

    // The in-use check of Save and SaveAs: every file of `work` that may be locked is tried for an exclusive
    // lock (the program's idle tables hold none and stay). Shows the message and returns true at the first
    // file in use.
    bool WorkFilesInUse(const std::filesystem::path& work);

  private:
    struct Cancelled {};
    struct PlannedFile;
    struct Plan;
    class Runner;
    static Plan PlanCopy(const std::filesystem::path& source, bool withSubdirectories);
    bool FilesInUse(const Plan& plan);
    static void ShowFileInUse(const std::filesystem::path& file);
    void FinishCopy(const Finish& finish, const std::filesystem::path& copy);
    db::Session& session_;
    FileCopier copier_;  // a test's; none: the files are copied on threads, as CopyOneFile copies one
    std::function<void(const std::filesystem::path&)> dispose_;
};

// Copies a whole table (its file) from `source` to `dest`, replacing it; true on success. The same name
// twice copies nothing and gives true; a name without a directory is taken in the program's directory.
// The source is opened exclusively first, so a missing table or one in use raises to the caller. The copy
// is made for the caller (`site`): a shared table is replaced only for its owner (TableOwners.h).
bool CopyBdeTable(const std::filesystem::path& source, const std::filesystem::path& dest,
                  db::Session& session = db::Session::Default(), db::WriterSite site = QOR_WRITER_SITE);
// The directory behind a database name (an alias here); empty when there is none.
void GetAliasOrDatabasePath(std::string_view name, std::string& path,
                            db::Session& session = db::Session::Default());
// Whether the resource-allocation library's device table ULO/ULO_KEL_DEVICE.DB is in `workDirectory`.
bool HasUloKelDeviceTable(const std::filesystem::path& workDirectory);

}  // namespace qor::workspace
