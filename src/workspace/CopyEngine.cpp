#include "workspace/CopyEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

#include "platform/db/Errors.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/SafeRemove.h"
#include "platform/fs/UniqueFd.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/Prompt.h"

namespace qor::workspace {

namespace fsys = std::filesystem;

namespace {

constexpr std::string_view kCancelQuestion = "Do you want to cancel the operation?";

bool Hidden(const fsys::path& p) {
    std::string name = p.filename().string();
    return name.empty() || name[0] == '.';
}

std::string UpperName(const fsys::path& p) {
    std::string s = p.filename().string();
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::vector<fsys::path> List(const fsys::path& dir, bool directories) {
    std::vector<fsys::path> out;
    std::error_code ec;
    fsys::directory_iterator it(dir, ec);
    if (ec) throw fs::FsError("cannot list (" + ec.message() + ")", dir);
    for (; it != fsys::directory_iterator(); it.increment(ec)) {
        if (ec) throw fs::FsError("cannot list (" + ec.message() + ")", dir);
        if (Hidden(it->path())) continue;
        auto status = it->symlink_status(ec);
        if (ec) continue;
        if (directories ? status.type() == fsys::file_type::directory
                        : status.type() == fsys::file_type::regular)
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(),
              [](const fsys::path& a, const fsys::path& b) { return a.filename() < b.filename(); });
    return out;
}

// Deletes the files directly in `dir` and its subdirectories with all they hold; `dir` stays.
void EmptyDirectoryOf(const fsys::path& dir) {
    std::error_code ec;
    if (!fsys::is_directory(dir, ec)) return;
    try {
        fs::EmptyDirectory(dir, fs::SafeRoots::Inside(dir));
    } catch (const fs::FsError& e) {
        log::Warning(std::string("The directory could not be emptied: ") + e.what());
    }
}

}  // namespace

// ------------------------------------------------------------------------------------------- progress

CopyProgress::CopyProgress(int total)
    : total_(total), step_(total > 0 ? 100 / total : 100), countdown_(total - 1) {}

int CopyProgress::Advance() {
    progress_ += step_;
    if (total_ <= 0) {
        progress_ = 100;
        return progress_;
    }
    int target = countdown_ == 1 ? 100 : (total_ - countdown_) * 100 / total_;
    step_ = target - progress_;
    --countdown_;
    if (progress_ > 100) progress_ = 100;
    return progress_;
}

// ------------------------------------------------------------------------------------------- engine

ProjectCopyEngine::ProjectCopyEngine(db::Session& session) : session_(session), copier_(CopyOneFile) {}

std::vector<fsys::path> ProjectCopyEngine::ListFiles(const fsys::path& dir) { return List(dir, false); }

std::vector<fsys::path> ProjectCopyEngine::ListSubdirectories(const fsys::path& dir) {
    return List(dir, true);
}

int ProjectCopyEngine::CountFiles(const fsys::path& dir) {
    int n = static_cast<int>(ListFiles(dir).size());
    for (const auto& sub : ListSubdirectories(dir)) n += static_cast<int>(ListFiles(sub).size());
    return n;
}

void ProjectCopyEngine::CopyOneFile(const fsys::path& from, const fsys::path& to) {
    std::error_code ec;
    // The kernel copies the data (copy_file_range/sendfile): as fast as cp. Atomicity is the whole
    // directory's business here, not each file's.
    fsys::copy_file(from, to, fsys::copy_options::overwrite_existing, ec);
    if (ec) throw fs::FsError("cannot copy to " + to.string() + " (" + ec.message() + ")", from);
    ::chmod(to.c_str(), fs::kFileMode);
}

namespace {

// Starts writing a copied file to disk without waiting for it: the flush that makes a saved version
// durable before it is swapped in then finds most of its data already written.
void StartWriteback(const fsys::path& file) {
    fs::UniqueFd fd = fs::OpenFd(file, O_WRONLY);
    if (fd) ::sync_file_range(fd.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

bool ProjectCopyEngine::WorkFilesInUse(const fsys::path& work) {
    try {
        session_.ReleaseIdleFiles();
    } catch (const db::ETableInUse&) {
        // One of our own tables is still open; the look below names its file.
    }
    std::vector<fsys::path> files = ListFiles(work);
    for (const auto& sub : ListSubdirectories(work)) {
        auto more = ListFiles(sub);
        files.insert(files.end(), more.begin(), more.end());
    }
    for (const auto& file : files) {
        if (!session_.IsTableInUse(file)) continue;
        std::string upper = file.string();
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        ui::Prompt().MessageDlg("The file: " + upper +
                                    " you are trying to save is already in use by another process. Quit the "
                                    "other process, and then try again.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        return true;
    }
    return false;
}

// One run of the window: the progress, the cancel question and the copy of a tree.
class ProjectCopyEngine::Runner {
  public:
    Runner(ProjectCopyEngine& engine, const CopyRequest& request, bool cancellable)
        : engine_(engine),
          durable_(request.operation == CopyOperation::Save || request.operation == CopyOperation::SaveAs) {
        progress_ = ui::Prompt().CreateProgress(request.caption, "", 100, cancellable);
    }
    ~Runner() {
        if (progress_) progress_->Close();
    }

    void SetText(const std::string& text) { progress_->SetText(text); }

    // Copies the files of `source` and of its direct subdirectories into `dest`.
    void CopyTree(const fsys::path& source, const fsys::path& dest, bool withSubdirectories) {
        int total = withSubdirectories ? CountFiles(source) : static_cast<int>(ListFiles(source).size());
        CopyProgress counter(total);
        progress_->SetPosition(0);
        fs::EnsureDirectory(dest);
        for (const auto& file : ListFiles(source)) CopyOne(file, dest, counter);
        if (!withSubdirectories) return;
        for (const auto& sub : ListSubdirectories(source)) {
            fsys::path target = dest / UpperName(sub);
            fs::EnsureDirectory(target);
            for (const auto& file : ListFiles(sub)) CopyOne(file, target, counter);
        }
        if (total == 0) progress_->SetPosition(100);
    }

  private:
    void CopyOne(const fsys::path& file, const fsys::path& destDir, CopyProgress& counter) {
        progress_->SetText("Copying: " + file.filename().string());
        engine_.copier_(file, destDir / file.filename());
        if (durable_) StartWriteback(destDir / file.filename());
        progress_->SetPosition(counter.Advance());
        if (!asked_ && progress_->Cancelled()) {
            asked_ = true;
            if (ui::Prompt().MessageDlg(std::string(kCancelQuestion), ui::MsgKind::Confirmation,
                                        ui::MsgButton::YesNo) == ui::ModalResult::Yes)
                throw Cancelled{};
        }
    }

    ProjectCopyEngine& engine_;
    bool durable_;  // a version being saved: its files must reach the disk before the swap
    std::unique_ptr<ui::IProgress> progress_;
    bool asked_ = false;
};

CopyResult ProjectCopyEngine::Run(const CopyRequest& request) {
    const bool toWork =
        request.operation == CopyOperation::Open || request.operation == CopyOperation::Create;
    if (!toWork && WorkFilesInUse(request.source)) return CopyResult::Abort;
    try {
        session_.ReleaseIdleFiles();
    } catch (const db::ETableInUse&) {
        // Open tables elsewhere in the program are not ours to close; their files are not copied over.
    }
    try {
        Runner runner(*this, request, request.operation != CopyOperation::Save);
        switch (request.operation) {
            case CopyOperation::Open:
                runner.SetText("Preparing to OPEN project...");
                runner.CopyTree(request.source, request.destination, true);
                break;
            case CopyOperation::Create:
                runner.CopyTree(request.source, request.destination, false);
                break;
            case CopyOperation::SaveAs:
            case CopyOperation::Save:
                runner.SetText("Preparing to SAVE project...");
                fs::EnsureDirectory(request.destination.parent_path());
                fs::ReplaceDirectory(request.destination, [&](const fsys::path& staging) {
                    runner.CopyTree(request.source, staging, true);
                });
                break;
        }
        return CopyResult::Ok;
    } catch (const Cancelled&) {
        // Silent: the user asked for it. A stored version was never touched (its staging copy is gone).
    } catch (const std::exception& e) {
        log::Error(std::string("Project files not copied: ") + e.what());
        ui::Prompt().MessageDlg(std::string("The project files could not be copied.\r\n") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
    if (toWork) EmptyDirectoryOf(request.destination);
    return CopyResult::Abort;
}

// ------------------------------------------------------------------------------------------- tables

bool CopyBdeTable(const fsys::path& source, const fsys::path& dest, db::Session& session) {
    if (source.string() == dest.string()) return true;
    fsys::path from = source.has_parent_path() ? source : paths::ProgramDirectory() / source;
    fsys::path to = dest.has_parent_path() ? dest : paths::ProgramDirectory() / dest;
    db::Table table(from.parent_path().string(), from.filename().string(), session);
    table.SetExclusive(true);
    table.Open();  // a missing table or one in use raises here
    fsys::path resolved = table.FilePath();
    table.Close();
    try {
        return db::CopyTable(resolved, to, session);
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("Table not copied: ") + e.what());
        return false;
    }
}

void GetAliasOrDatabasePath(std::string_view name, std::string& path, db::Session& session) {
    auto dir = session.AliasPath(name);
    path = dir ? dir->string() : std::string();
}

bool HasUloKelDeviceTable(const fsys::path& workDirectory) {
    std::error_code ec;
    return fsys::is_regular_file(fs::ResolvePathNoCase(workDirectory, "ULO/ULO_KEL_DEVICE.DB"), ec);
}

}  // namespace qor::workspace
