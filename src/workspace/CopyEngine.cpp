#include "workspace/CopyEngine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "core/DamagedTableText.h"
#include "platform/db/Errors.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/SafeRemove.h"
#include "platform/fs/SteadyCopy.h"
#include "platform/fs/UniqueFd.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/ui/EventPace.h"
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

CopyProgress::CopyProgress(std::uint64_t total) : total_(total) {}

int CopyProgress::Advance(std::uint64_t weight) {
    done_ = std::min(total_, done_ + weight);
    progress_ = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
    return progress_;
}

// ------------------------------------------------------------------------------------------- engine

namespace {

// How often the window is brought up to date while files are copied, and while the disk is waited for.
constexpr std::chrono::milliseconds kWindowPace{40};
// How many threads copy a project's files at once.
constexpr std::size_t kCopyThreads = 4;

// A file another process keeps from being copied whole: open for writing, or changing under every copy.
struct FileInUse {
    fsys::path file;
};

// A file of one open folder copied into another by name (AT_FDCWD with paths: a file anywhere): a
// project's thousands of files are copied without a path made and walked for each. The folders name the
// files in a failure's message only. With `steady` (a save's), the file is held unchanged through its
// copy, and one another process is writing raises FileInUse; returns whether it was copied without a
// lease (SteadyCopy.h), with its device and inode number. The file is written for `site`: the version
// copies of Run for this file, whose allowance carries a project's tables as they are, and any other for
// the caller that asked.
std::optional<fs::FileKey> CopyFileAt(int fromDir, const fsys::path& fromFolder, const std::string& fromName,
                                      int toDir, const fsys::path& toFolder, const std::string& toName,
                                      const char* site, fs::FileWriters* steady = nullptr) {
    const auto fail = [&] {
        fs::ThrowErrno("cannot copy to " + (toFolder / toName).string(), fromFolder / fromName);
    };
    fs::UniqueFd in = fs::OpenFdAt(fromDir, fromName.c_str(), O_RDONLY);
    if (!in) fail();
    fs::UniqueFd out = fs::OpenFdAt(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, fs::kFileMode, site);
    if (!out) fail();
    std::optional<fs::FileKey> unleased;
    if (!steady) {
        if (const int error = fs::CopyWholeFile(in.Get(), out.Get(), true)) {
            errno = error;
            fail();
        }
    } else {
        switch (fs::CopySteadily(in.Get(), out.Get(), *steady)) {
            case fs::SteadyCopyResult::kCopied:
                break;
            case fs::SteadyCopyResult::kCopiedUnleased: {
                struct stat st {};
                if (::fstat(in.Get(), &st) != 0) fail();
                unleased = fs::KeyOf(st);
                break;
            }
            case fs::SteadyCopyResult::kFailed:
                fail();
                break;
            case fs::SteadyCopyResult::kOpenForWriting:
            case fs::SteadyCopyResult::kKeptChanging:
                throw FileInUse{fromFolder / fromName};
        }
    }
    // A file replaced keeps its mode through O_TRUNC; every copy has the program's own.
    ::fchmod(out.Get(), fs::kFileMode);
    return unleased;
}

// A directory's entries with what lstat tells of each, read through the directory's descriptor: a
// built project's thousands of files are listed and measured without a path looked up for each.
struct ListedEntry {
    std::string name;
    struct stat st {};
};

std::vector<ListedEntry> ListWithStatus(const fsys::path& dir) {
    fs::UniqueFd fd = fs::OpenFd(dir, O_RDONLY | O_DIRECTORY);
    if (!fd) fs::ThrowErrno("cannot list", dir);
    fs::UniqueFd forListing(::dup(fd.Get()));
    DIR* stream = forListing ? ::fdopendir(forListing.Get()) : nullptr;
    if (!stream) fs::ThrowErrno("cannot list", dir);
    forListing.Release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
    std::vector<ListedEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0) fs::ThrowErrno("cannot list", dir);
            break;
        }
        if (entry->d_name[0] == '.') continue;  // hidden, or "." and ".."
        ListedEntry listed{entry->d_name};
        // One that went meanwhile is not listed.
        if (::fstatat(fd.Get(), entry->d_name, &listed.st, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back(std::move(listed));
    }
    std::sort(entries.begin(), entries.end(),
              [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace

// What a copy is to do, listed once: every file with its size, and the subdirectories to make.
struct ProjectCopyEngine::PlannedFile {
    std::string name;
    std::size_t folder = 0;  // into Plan::folders
    std::uint64_t bytes = 0;
    std::uint64_t inode = 0;
};

struct ProjectCopyEngine::Plan {
    struct Folder {
        fsys::path source;
        std::string subdirectory;  // upper case; empty for the source itself
    };
    std::vector<Folder> folders;     // the source first, then its subdirectories
    std::vector<PlannedFile> files;  // folder by folder, in the folders' order
    std::vector<std::string> subdirectories;
    std::uint64_t weight = 0;  // of every file, as CopyProgress weighs them

    fsys::path From(const PlannedFile& file) const { return folders[file.folder].source / file.name; }
};

ProjectCopyEngine::ProjectCopyEngine(db::Session& session) : session_(session) {}

std::vector<fsys::path> ProjectCopyEngine::ListFiles(const fsys::path& dir) { return List(dir, false); }

std::vector<fsys::path> ProjectCopyEngine::ListSubdirectories(const fsys::path& dir) {
    return List(dir, true);
}

int ProjectCopyEngine::CountFiles(const fsys::path& dir) {
    int n = static_cast<int>(ListFiles(dir).size());
    for (const auto& sub : ListSubdirectories(dir)) n += static_cast<int>(ListFiles(sub).size());
    return n;
}

void ProjectCopyEngine::CopyOneFile(const fsys::path& from, const fsys::path& to, const char* site) {
    CopyFileAt(AT_FDCWD, {}, from.string(), AT_FDCWD, {}, to.string(), site);
}

ProjectCopyEngine::Plan ProjectCopyEngine::PlanCopy(const fsys::path& source, bool withSubdirectories) {
    Plan plan;
    const std::vector<ListedEntry> top = ListWithStatus(source);
    plan.folders.push_back({source, {}});
    std::vector<std::string> subdirectories;
    for (const ListedEntry& entry : top)
        if (S_ISDIR(entry.st.st_mode)) subdirectories.push_back(entry.name);
    // A built project keeps its panel files in hundreds of small folders: they are listed on several
    // threads, and the plan keeps them in order.
    std::vector<std::vector<ListedEntry>> listed(withSubdirectories ? subdirectories.size() : 0);
    std::atomic<std::size_t> next{0};
    const auto list = [&] {
        for (std::size_t k; (k = next++) < listed.size();)
            listed[k] = ListWithStatus(source / subdirectories[k]);
    };
    constexpr std::size_t kFoldersPerThread = 16;
    const std::size_t threads = std::clamp<std::size_t>(listed.size() / kFoldersPerThread, 1,
                                                        std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::future<void>> listing;
    for (std::size_t t = 1; t < threads; ++t) listing.push_back(std::async(std::launch::async, list));
    std::exception_ptr failed;
    try {
        list();
    } catch (...) {
        failed = std::current_exception();
        next = listed.size();
    }
    for (auto& l : listing) {
        try {
            l.get();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
    }
    if (failed) std::rethrow_exception(failed);

    const auto add = [&plan](std::size_t folder, const std::vector<ListedEntry>& entries) {
        for (const ListedEntry& entry : entries) {
            if (!S_ISREG(entry.st.st_mode)) continue;
            plan.files.push_back({entry.name, folder, static_cast<std::uint64_t>(entry.st.st_size),
                                  static_cast<std::uint64_t>(entry.st.st_ino)});
            plan.weight += plan.files.back().bytes + 1;
        }
    };
    add(0, top);
    for (std::size_t k = 0; k < listed.size(); ++k) {
        plan.subdirectories.push_back(UpperName(subdirectories[k]));
        plan.folders.push_back({source / subdirectories[k], plan.subdirectories.back()});
        add(plan.folders.size() - 1, listed[k]);
    }
    return plan;
}

bool ProjectCopyEngine::WorkFilesInUse(const fsys::path& work) { return FilesInUse(PlanCopy(work, true)); }

// The program's own idle tables hold no lock, so they are not let go for the look: a save only reads them,
// and they stay ready for what follows it.
bool ProjectCopyEngine::FilesInUse(const Plan& plan) {
    std::vector<std::uint64_t> inodes;
    inodes.reserve(plan.files.size());
    for (const auto& file : plan.files) inodes.push_back(file.inode);
    const auto fileAt = [&plan](std::size_t i) { return plan.From(plan.files[i]); };
    const std::size_t inUse = session_.FirstTableInUse(plan.files.size(), fileAt, inodes);
    if (inUse == plan.files.size()) return false;
    ShowFileInUse(fileAt(inUse));
    return true;
}

void ProjectCopyEngine::FinishCopy(const Finish& finish, const fsys::path& copy) {
    // The folder is renamed once flushed, or removed: no table of it may stay attached under its name.
    struct Release {
        db::Session& session;
        const fsys::path& copy;
        ~Release() {
            try {
                session.ReleaseIdleFiles(copy);
            } catch (const db::EDatabaseError& e) {
                log::Warning(std::string("A table of the saved copy is still open: ") + e.what());
            }
        }
    } release{session_, copy};
    finish(copy);
}

void ProjectCopyEngine::ShowFileInUse(const fsys::path& file) {
    ui::Prompt().MessageDlg("The file: " + helper::UpperAscii(file.string()) +
                                " you are trying to save is already in use by another process. Quit the "
                                "other process, and then try again.",
                            ui::MsgKind::Information, ui::MsgButton::OK);
}

// One run of the window: the progress, the cancel question and the copy of a tree.
class ProjectCopyEngine::Runner {
  public:
    // `steady`: each file is held unchanged through its copy (the work folder's, which others may use).
    Runner(ProjectCopyEngine& engine, const CopyRequest& request, bool cancellable, bool steady)
        : engine_(engine), steady_(steady) {
        progress_ = ui::Prompt().CreateProgress(request.caption, "", 100, cancellable);
    }
    ~Runner() {
        if (progress_) progress_->Close();
    }

    void SetText(const std::string& text) { progress_->SetText(text); }

    // Copies the planned files of a source into `dest`.
    void Copy(const Plan& plan, const fsys::path& dest) {
        CopyProgress counter(plan.weight);
        progress_->SetPosition(0);
        fs::EnsureDirectory(dest);
        for (const auto& sub : plan.subdirectories) fs::EnsureDirectory(dest / sub);
        if (engine_.copier_)
            CopyOneByOne(plan, dest, counter);
        else
            CopyOnThreads(plan, dest, counter);
        progress_->SetPosition(100);
        AskCancel();
    }

    // The files in turn on this thread, through the test's copier.
    void CopyOneByOne(const Plan& plan, const fsys::path& dest, CopyProgress& counter) {
        for (const PlannedFile& file : plan.files) {
            if (pace_.Due()) {
                // Named before its copy, as a long file keeps the window on it.
                progress_->SetText("Copying: " + file.name);
                progress_->SetPosition(counter.Position());
                AskCancel();
                pace_.Restart();
            }
            const Plan::Folder& folder = plan.folders[file.folder];
            const fsys::path toFolder = folder.subdirectory.empty() ? dest : dest / folder.subdirectory;
            engine_.copier_(folder.source / file.name, toFolder / file.name);
            counter.Advance(file.bytes + 1);
        }
    }

    // A built project is thousands of small files, each of which waits on the kernel more than it copies:
    // a few threads copy runs of one folder's files (each folder opened once on both sides) while this
    // one keeps the window up to date and asks about a Cancel. The first failure in the plan's order is
    // the one reported; a Cancel or a failure stops every thread before the copy is given up.
    void CopyOnThreads(const Plan& plan, const fsys::path& dest, CopyProgress& counter) {
        constexpr std::size_t kFilesPerRun = 32;
        struct Run {
            std::size_t begin, end;
        };
        std::vector<Run> runs;
        for (std::size_t i = 0; i < plan.files.size();) {
            std::size_t end = i + 1;
            while (end < plan.files.size() && end - i < kFilesPerRun &&
                   plan.files[end].folder == plan.files[i].folder)
                ++end;
            runs.push_back({i, end});
            i = end;
        }
        std::atomic<std::size_t> nextRun{0}, started{0};
        std::atomic<std::uint64_t> copied{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t running = 0;
        std::size_t failedAt = plan.files.size();
        std::exception_ptr failure;
        std::vector<std::pair<std::size_t, fs::FileKey>> unleased;  // copied without a lease
        const auto work = [&] {
            std::size_t openFolder = plan.folders.size();
            fs::UniqueFd fromDir, toDir;
            fsys::path toFolder;
            // Every failure is caught by the file it stops at, and recorded.
            for (std::size_t r; !stop && (r = nextRun++) < runs.size();) {
                for (std::size_t i = runs[r].begin; i < runs[r].end && !stop; ++i) {
                    const PlannedFile& file = plan.files[i];
                    const Plan::Folder& folder = plan.folders[file.folder];
                    started = i;
                    try {
                        if (file.folder != openFolder) {
                            openFolder = file.folder;
                            toFolder = folder.subdirectory.empty() ? dest : dest / folder.subdirectory;
                            fromDir = fs::OpenFd(folder.source, O_RDONLY | O_DIRECTORY);
                            if (!fromDir) fs::ThrowErrno("cannot list", folder.source);
                            toDir = fs::OpenFd(toFolder, O_RDONLY | O_DIRECTORY);
                            if (!toDir) fs::ThrowErrno("cannot copy to", toFolder);
                        }
                        if (const auto key =
                                CopyFileAt(fromDir.Get(), folder.source, file.name, toDir.Get(), toFolder,
                                           file.name, __builtin_FILE(), steady_ ? &writers_ : nullptr)) {
                            std::lock_guard lock(mutex);
                            unleased.emplace_back(i, *key);
                        }
                    } catch (...) {
                        openFolder = plan.folders.size();
                        std::lock_guard lock(mutex);
                        if (i < failedAt) {
                            failedAt = i;
                            failure = std::current_exception();
                        }
                        stop = true;
                        break;
                    }
                    copied += file.bytes + 1;
                }
            }
            std::lock_guard lock(mutex);
            --running;
            finished.notify_all();
        };
        const std::size_t threads = std::min<std::size_t>(
            {runs.size(), kCopyThreads, std::max(1u, std::thread::hardware_concurrency())});
        std::vector<std::thread> pool;
        running = threads;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
        // Whatever ends the wait (a Cancel answered Yes), the threads are stopped and joined first.
        struct Joiner {
            std::vector<std::thread>& pool;
            std::atomic<bool>& stop;
            ~Joiner() {
                stop = true;
                for (auto& t : pool) t.join();
            }
        } joiner{pool, stop};
        std::uint64_t shown = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (finished.wait_for(lock, kWindowPace, [&] { return running == 0; })) break;
            }
            const std::size_t at = started;
            if (at < plan.files.size()) progress_->SetText("Copying: " + plan.files[at].name);
            const std::uint64_t now = copied;
            progress_->SetPosition(counter.Advance(now - shown));
            shown = now;
            AskCancel();
        }
        counter.Advance(copied - shown);
        if (failure) std::rethrow_exception(failure);
        // A writer that came through a shared map while such a file was copied may have left its times as
        // they were, but not its map: one that still has it is refused as it would have been before.
        if (!unleased.empty()) {
            std::sort(unleased.begin(), unleased.end());
            const fs::FileKeys written = fs::FilesWrittenElsewhere();
            for (const auto& [i, key] : unleased)
                if (written.contains(key)) throw FileInUse{plan.From(plan.files[i])};
        }
    }

    // Runs `flush` on a thread of its own while the window keeps being drawn; then a Cancel pressed
    // meanwhile is asked about, before anything is swapped in.
    void WaitFor(const std::function<void()>& flush) {
        auto done = std::async(std::launch::async, flush);
        while (done.wait_for(kWindowPace) != std::future_status::ready)
            progress_->SetPosition(progress_->Position());
        done.get();
        AskCancel();
    }

  private:
    void AskCancel() {
        if (asked_ || !progress_->Cancelled()) return;
        asked_ = true;
        if (ui::Prompt().MessageDlg(std::string(kCancelQuestion), ui::MsgKind::Confirmation,
                                    ui::MsgButton::YesNo) == ui::ModalResult::Yes)
            throw Cancelled{};
    }

    ProjectCopyEngine& engine_;
    const bool steady_;
    fs::FileWriters writers_;
    std::unique_ptr<ui::IProgress> progress_;
    ui::EventPace pace_{kWindowPace};
    bool asked_ = false;
};

CopyResult ProjectCopyEngine::Run(const CopyRequest& request, const Finish& finish) {
    const bool toWork =
        request.operation == CopyOperation::Open || request.operation == CopyOperation::Create;
    try {
        const Plan plan = PlanCopy(request.source, request.operation != CopyOperation::Create);
        if (!toWork && FilesInUse(plan)) return CopyResult::Abort;
        // The work folder's files are written over: the tables idle on them are let go first.
        if (toWork) {
            try {
                session_.ReleaseIdleFiles();
            } catch (const db::ETableInUse&) {
                // Open tables elsewhere in the program are not ours to close; their files are not copied
                // over.
            }
        }
        Runner runner(*this, request, request.operation != CopyOperation::Save, !toWork);
        switch (request.operation) {
            case CopyOperation::Open:
                runner.SetText("Preparing to OPEN project...");
                runner.Copy(plan, request.destination);
                break;
            case CopyOperation::Create:
                runner.Copy(plan, request.destination);
                break;
            case CopyOperation::SaveAs:
            case CopyOperation::Save: {
                runner.SetText("Preparing to SAVE project...");
                fs::EnsureDirectory(request.destination.parent_path());
                fs::ReplaceHooks hooks;
                hooks.waitFor = [&runner](const std::function<void()>& flush) { runner.WaitFor(flush); };
                hooks.disposeOld = dispose_;
                fs::ReplaceDirectory(
                    request.destination,
                    [&](const fsys::path& staging) {
                        runner.Copy(plan, staging);
                        if (finish) FinishCopy(finish, staging);
                    },
                    hooks);
                break;
            }
        }
        return CopyResult::Ok;
    } catch (const Cancelled&) {
        // Silent: the user asked for it. A stored version was never touched (its staging copy is gone).
    } catch (const FileInUse& e) {
        // Found only as it was copied: the stored version was never touched either.
        ShowFileInUse(e.file);
    } catch (const std::exception& e) {
        // The caption says what the user asked for ("Saving Project - NAME v. 01.00.00"); a table or a
        // file is told in the user's words and logged whole with it.
        const std::string asked = "Project files not copied (" + request.caption + ")";
        if (!core::IsEngineOrFileError(e)) log::Error(asked + ": " + e.what());
        ui::Prompt().MessageDlg(
            std::string("The project files could not be copied.\r\n") + core::ErrorText(e, asked, session_),
            ui::MsgKind::Error, ui::MsgButton::OK);
    }
    if (toWork) EmptyDirectoryOf(request.destination);
    return CopyResult::Abort;
}

// ------------------------------------------------------------------------------------------- tables

bool CopyBdeTable(const fsys::path& source, const fsys::path& dest, db::Session& session,
                  db::WriterSite site) {
    if (source.string() == dest.string()) return true;
    fsys::path from = source.has_parent_path() ? source : paths::ProgramDirectory() / source;
    fsys::path to = dest.has_parent_path() ? dest : paths::ProgramDirectory() / dest;
    db::Table table(from.parent_path().string(), from.filename().string(), session);
    table.SetExclusive(true);
    table.Open();  // a missing table or one in use raises here
    fsys::path resolved = table.FilePath();
    table.Close();
    try {
        return db::CopyTable(resolved, to, session, site);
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
