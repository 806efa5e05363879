// The main window's project commands, the save prompt and the routines other windows use around them.
#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/InstallationFiles.h"
#include "core/Preferences.h"
#include "core/RowMaintenance.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/MainFormLogic.h"
#include "workspace/MainMenu.h"
#include "workspace/ProjectNames.h"
#include "workspace/ProjectRows.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {

namespace {

constexpr std::string_view kPrinterMessage =
    "This function requires that at least one Printer Driver be installed on your computer.  Install a "
    "Printer Driver and retry this operation.";
constexpr std::string_view kUncompiledReportMessage =
    "Rules Compilation should be performed prior to running this report.\r\nThe displayed data may be "
    "incorrect.  Do you want to run the report anyway?";
constexpr std::string_view kChildWindowsOpenMessage = "All Tav windows must be closed.";

}  // namespace

// True means the caller may go on: nothing was modified, the save went through, or the user
// answered No. What No gives up depends on the variant, because the callers reach the point of no
// return at different moments.
bool MainFormLogic::SavePrompt(SaveVariant variant) {
    if (!settings_->Modified()) return true;
    std::string question = std::string("Do you wish to save the project ") +
                           (variant == SaveVariant::Exit ? "\r\n" : "") + settings_->ProjectName() +
                           " version " + settings_->VersionNumber() + "?";
    auto answer = ui::Prompt().MessageDlg(question, ui::MsgKind::Confirmation, ui::MsgButton::YesNoCancel);
    if (answer == ui::ModalResult::Yes) {
        // A converted project goes straight to Save As, the same way SaveCommand would divert it.
        if (settings_->ConversionFlag())
            SaveAsCommand();
        else
            SaveCommand();
        // Both save commands return nothing and can stop early, for instance while child windows
        // are open. The Modified flag is therefore what tells whether the save happened; if it is
        // still set, the caller must not go on.
        return !settings_->Modified();
    }
    // Cancel, and whatever else is neither Yes nor No, stops the caller with nothing changed.
    if (answer != ui::ModalResult::No) return false;
    switch (variant) {
        case SaveVariant::Open:
            // Nothing is discarded yet, since a New or Open can still be abandoned at a later
            // question. The flag keeps the answer until DiscardDeclinedProject acts on it.
            declinedSave_ = true;
            break;
        case SaveVariant::Close:
            // CloseCommand does its own discarding, after it has checked the child windows, and
            // knows the answer was No because Modified is still set.
            break;
        case SaveVariant::Exit:
            settings_->FreeCollections();
            DiscardUnsavedProject();
            break;
    }
    return true;
}

void MainFormLogic::DiscardDeclinedProject() {
    if (!declinedSave_) return;
    // Cleared first, so a second call does nothing.
    declinedSave_ = false;
    DiscardUnsavedProject();
    ResetCaption();
    // The settings are cleared only after DiscardUnsavedProject, which takes the project's name
    // and version from them to find the row and the folder.
    settings_->Clear();
    EnableProjectMenus(false);
}

// Gives the open version's key only when its save was declined and no folder holds it, which is
// the case where discarding would also delete its row. A version with a folder on disk gives
// nothing, even if its latest changes were declined.
std::optional<ProjectVersionKey> MainFormLogic::DeclinedUnsavedVersion() {
    if (!declinedSave_ || !projectOpen_) return std::nullopt;
    if (RecoverVersionDirectory(GetVersionDirectory()) != VersionOnDisk::kMissing) return std::nullopt;
    return ProjectVersionKey{settings_->ProjectName(), settings_->VersionNumber()};
}

void MainFormLogic::ResetCaption() { view_.SetCaption(appTitle_); }

bool MainFormLogic::AllChildWindowsClosed() {
    const std::vector<std::string> open = view_.ChildWindowTitles();
    if (open.empty()) return true;
    ui::Prompt().Beep();
    // The user is told which windows to close, not left to look for them behind each other.
    std::string named;
    for (const std::string& title : open) named += "\r  " + title;
    ui::Prompt().MessageDlg(std::string(kChildWindowsOpenMessage) + "\r\rStill open:" + named,
                            ui::MsgKind::Information, ui::MsgButton::OK);
    return false;
}

// Dots in the version become underscores in the folder name: version "1.02.00" of project "ABC"
// lies in ABC/1_02_00 under the projects directory. FinishPendingVersions turns the underscores
// back when it has only the folder to go by.
std::filesystem::path MainFormLogic::GetVersionDirectory() const {
    std::string version = settings_->VersionNumber();
    for (char& c : version)
        if (c == '.') c = '_';
    return dirs_.projectsDirectory / settings_->ProjectName() / version;
}

// A version that has a folder keeps its row and its recent entry, and only the open state is
// dropped. The folder is looked up through the recovery, so a version whose save was interrupted
// is not mistaken for one never saved.
void MainFormLogic::DiscardUnsavedProject() {
    if (RecoverVersionDirectory(GetVersionDirectory()) == VersionOnDisk::kMissing) {
        // Created or converted and never saved: the version exists nowhere else.
        std::string name = settings_->ProjectName();
        std::string version = settings_->VersionNumber();
        ProjectRows(session_).Delete(name, version);
        RemoveRecentProject(RecentEntryOf(name, version));
    }
    SetProjectOpen(false);
}

// Goes through every listed version and deletes the rows that have no folder behind them, together
// with their recent entries. The result names each one as "name version". Without a project table
// there is nothing to judge and the result is empty.
std::vector<std::string> MainFormLogic::DiscardNeverSavedVersions() {
    std::vector<std::string> discarded;
    ProjectRows rows(session_);
    if (!rows.TableExists()) return discarded;
    for (const std::string& name : rows.Names())
        for (const std::string& version : rows.Versions(name)) {
            std::filesystem::path directory;
            try {
                directory = VersionDirectory(dirs_.projectsDirectory, name, version);
            } catch (const std::invalid_argument&) {
                continue;  // a row no user could have made: not the program's to judge here
            }
            // A version being saved when the program ended is put right by the recovery first; only one
            // that exists nowhere (and so can never be opened) goes.
            if (RecoverVersionDirectory(directory) != VersionOnDisk::kMissing) continue;
            rows.Delete(name, version);
            RemoveRecentProject(RecentEntryOf(name, version));
            log::Info("Project " + name + " version " + version +
                      " was never saved before the program ended; its row was discarded");
            discarded.push_back(name + " " + version);
        }
    return discarded;
}

// The files a registration writes to, handed to db::Transaction by RegisterSave and
// RegisterSavedAsVersion. The history table is listed only when it exists. A new table written to
// during a registration has to be added here as well.
std::vector<std::filesystem::path> MainFormLogic::RegistrationFiles() {
    std::vector<std::filesystem::path> files = {session_.ResolveTablePath("TAV_GLOBAL", "PROJECT.DB")};
    if (db::Table(kHistoryAlias, kHistoryTable, session_).Exists()) files.push_back(history_.TableFile());
    return files;
}

// Records in one transaction that the old version was closed and the new one created, adds the new
// version's row and then its Save As event. The new row starts at revision 0. Commit comes last,
// so an exception from any of the writes leaves before it. FinishPendingVersions calls this too,
// so it takes its names from `pending` and not from the open project's settings.
void MainFormLogic::RegisterSavedAsVersion(const PendingVersion& pending, const std::string& password,
                                           const std::string& panelPassword) {
    ProjectRows rows(session_);
    // Done before the transaction begins, because the row inserted below fills the panel password
    // field and an older table may lack it.
    rows.EnsurePanelField();
    db::Transaction transaction(session_, RegistrationFiles());
    history_.Write({serialNumber_, pending.fromName, pending.fromVersion}, kEventClose, kHistoryPriority);
    history_.Write({serialNumber_, pending.projectName, pending.versionNumber}, kEventCreate,
                   kHistoryPriority);
    rows.Insert({.projectName = pending.projectName,
                 .versionNumber = pending.versionNumber,
                 .password = password,
                 .panelPassword = panelPassword,
                 .revision = 0,
                 .projectIdentifier = pending.projectIdentifier});
    history_.Write({serialNumber_, pending.projectName, pending.versionNumber}, kEventSaveAs,
                   kHistoryPriority, pending.description);
    transaction.Commit();
}

// Writes the history row, the revision and any conversion stamp of one save together. The revision
// is also the mark FinishPendingSaves goes by: once the row has reached the record's revision, the
// save counts as registered and is not written a second time.
void MainFormLogic::RegisterSave(const PendingSave& save) {
    db::Transaction transaction(session_, RegistrationFiles());
    history_.Write({serialNumber_, save.projectName, save.versionNumber}, kEventSave, kHistoryPriority,
                   save.description);
    ProjectRows(session_).SetRevision(save.projectName, save.versionNumber, save.revision);
    if (save.stampMode)
        SetConversionStampOf(save.projectName, save.versionNumber, *save.stampMode, save.stampWhen);
    transaction.Commit();
    // The save may belong to a version that is not open, as when FinishPendingSaves calls this.
    // The stamp waiting for the open project is then left alone.
    if (save.projectName == settings_->ProjectName() && save.versionNumber == settings_->VersionNumber())
        unsavedConversionStamp_.reset();
}

// Copies the waiting stamp into the save's record without using it up. It is reset only after
// RegisterSave has committed, so a save that fails leaves it for the next one. With no stamp
// waiting, stampMode stays empty and RegisterSave leaves the conversion fields as they are.
void MainFormLogic::TakeConversionStamp(PendingSave& save) const {
    save.stampMode.reset();
    if (!unsavedConversionStamp_) return;
    save.stampMode = unsavedConversionStamp_->mode;
    save.stampWhen = unsavedConversionStamp_->when;
}

std::vector<std::filesystem::path> MainFormLogic::VersionFoldersWith(
    const std::function<bool(const std::filesystem::path&)>& record) const {
    // The folders are gathered before anything is done with them, because the callers delete
    // records and whole folders, which must not happen in the middle of the walk. The walk goes
    // exactly two levels down, project and then version, and follows no symbolic links at either.
    // A folder that cannot be opened is passed over.
    std::vector<std::filesystem::path> folders;
    std::error_code ec;
    for (const auto& project : std::filesystem::directory_iterator(dirs_.projectsDirectory, ec)) {
        std::error_code pec;
        if (!project.is_directory(pec) || project.is_symlink(pec)) continue;
        for (const auto& folder : std::filesystem::directory_iterator(project.path(), pec)) {
            std::error_code fec;
            if (folder.is_directory(fec) && !folder.is_symlink(fec) && record(folder.path()))
                folders.push_back(folder.path());
        }
    }
    return folders;
}

// Finishes saves whose files were stored but whose registration may not have been. Each folder
// ends in one of four ways: an unreadable record is removed, one already registered is removed, a
// waiting one is registered and then removed, and one that fails is logged and kept. The result
// holds a message for the user only for the saves finished here.
std::vector<std::string> MainFormLogic::FinishPendingSaves() {
    std::vector<std::string> told;
    if (dirs_.projectsDirectory.empty()) return told;
    ProjectRows rows(session_);
    if (!rows.TableExists()) return told;
    for (const std::filesystem::path& folder : VersionFoldersWith(HasPendingSave)) {
        try {
            std::optional<PendingSave> save;
            try {
                save = ReadPendingSave(folder);
                // The names in the record must lead back to the folder it lies in. Otherwise a
                // version folder copied by hand would write its revision and history to another
                // version's row.
                if (VersionDirectory(dirs_.projectsDirectory, save->projectName, save->versionNumber) !=
                    folder)
                    throw std::runtime_error("it names another version");
            } catch (const std::exception& e) {
                // The saved files are whole; only what the record held is lost.
                log::Warning("The record of a save in " + folder.string() + " cannot be read (" + e.what() +
                             "): the save's history row is not written");
                RemovePendingSave(folder);
                continue;
            }
            // A row without a revision counts as 0. With a record for revision 5, a row at 4 is
            // still to be registered, while a row at 5 or above needs only the record removed.
            const std::optional<ProjectRow> row = rows.Find(save->projectName, save->versionNumber);
            // Written before the program ended (or the version deleted since): only the record was left.
            if (!row || row->revision.value_or(0) >= save->revision) {
                RemovePendingSave(folder);
                continue;
            }
            // Registered first, record removed second. If the program ends between the two, the
            // next start finds the row's revision already reached and only drops the record; the
            // other order could lose the save's history row.
            RegisterSave(*save);
            RemovePendingSave(folder);
            log::Info("The save of " + save->projectName + " " + save->versionNumber +
                      " the program ended after has its history row and revision");
            told.push_back("The program ended last time while saving " + save->projectName + " " +
                           save->versionNumber + ": the save was finished.");
        } catch (const std::exception& e) {
            // Left as it is, for the next start.
            log::Error("The save left in " + folder.string() + " could not be finished: " + e.what());
        }
    }
    return told;
}

// The counterpart of FinishPendingSaves for Save As. Here the version may have no row at all, and
// without one it is not listed, so a folder that cannot be registered is removed whole and not
// just its record.
std::vector<std::string> MainFormLogic::FinishPendingVersions() {
    std::vector<std::string> told;
    if (dirs_.projectsDirectory.empty()) return told;
    ProjectRows rows(session_);
    if (!rows.TableExists()) return told;
    for (const std::filesystem::path& folder : VersionFoldersWith(HasPendingVersion)) {
        try {
            std::optional<PendingVersion> pending;
            // Stays empty as long as the folder can be registered; otherwise it holds the reason,
            // which goes to the log but not into the user's message.
            std::string unusable;
            try {
                pending = ReadPendingVersion(folder);
                if (VersionDirectory(dirs_.projectsDirectory, pending->projectName, pending->versionNumber) !=
                    folder)
                    unusable = "it names another version";
            } catch (const std::exception& e) {
                unusable = e.what();
            }
            std::optional<ProjectRow> from;
            if (unusable.empty()) {
                if (rows.Exists(pending->projectName, pending->versionNumber)) {
                    // Registered before the program ended: only the record was left.
                    RemovePendingVersion(folder);
                    continue;
                }
                // The source version's row is needed for its passwords, which the new version's
                // row takes over below. Without that row the new version would have to be listed
                // with no passwords known for it, so it is refused.
                from = rows.Find(pending->fromName, pending->fromVersion);
                if (!from) unusable = "the version it was saved from is not listed";
            }
            if (!unusable.empty()) {
                log::Warning("The version folder " + folder.string() +
                             " left by a Save As cannot be registered (" + unusable + "): it is removed");
                // The safe roots confine the removal to the projects directory.
                fs::RemoveTree(folder, fs::SafeRoots::Inside(dirs_.projectsDirectory));
                // The record may be unreadable here, so the message takes its names from the path:
                // folder ABC/1_02_00 is reported as ABC 1.02.00.
                std::string version = folder.filename().string();
                std::replace(version.begin(), version.end(), '_', '.');
                told.push_back("The program ended last time while saving " +
                               folder.parent_path().filename().string() + " " + version +
                               " as a new version, which could not be finished: its folder was removed.");
                continue;
            }
            // As with saves, the record goes only after the commit. An end of the program between
            // the two leaves a listed version, for which the next start removes just the record.
            RegisterSavedAsVersion(*pending, from->password, from->panelPassword);
            RemovePendingVersion(folder);
            log::Info("The version " + pending->projectName + " " + pending->versionNumber +
                      " a Save As left unregistered was registered");
            told.push_back("The program ended last time while saving " + pending->projectName + " " +
                           pending->versionNumber +
                           " as a new version: the save was finished, and the version can be opened.");
        } catch (const std::exception& e) {
            // Left as it is, for the next start.
            log::Error("The version folder " + folder.string() +
                       " left by a Save As could not be put right: " + e.what());
        }
    }
    return told;
}

// Closes the tables the registry knows, then has the session release each file lying directly in
// the work directory, which covers files that were opened past the registry. The commands call
// this before the store replaces or copies those files.
void MainFormLogic::CloseProjectTables() {
    registry_.CloseAllTables();
    std::error_code ec;
    if (dirs_.workDirectory.empty() || !std::filesystem::is_directory(dirs_.workDirectory, ec)) return;
    for (const auto& entry : std::filesystem::directory_iterator(dirs_.workDirectory, ec))
        if (entry.is_regular_file(ec)) session_.ReleaseFile(entry.path());
}

// The work directory lies below the application directory, and so does the projects directory.
// Removal is therefore allowed inside the former with the latter protected, so that emptying the
// work directory cannot reach the saved projects.
fs::SafeRoots MainFormLogic::WorkRemovalRoots() const {
    fs::SafeRoots roots = fs::SafeRoots::Inside(dirs_.appDirectory);
    roots.Protect(dirs_.projectsDirectory);
    return roots;
}

void MainFormLogic::DisposeOfReplacedVersion(const std::filesystem::path& movedAside) {
    workDisposal_.Take(movedAside, fs::SafeRoots::Inside(dirs_.projectsDirectory));
}

// With a folder given, hands over what was moved aside in that project. With an empty path it
// calls itself once for each project folder; those paths are not empty, so it goes no deeper.
void MainFormLogic::RemoveReplacedVersionLeftovers(const std::filesystem::path& projectFolder) {
    if (!projectFolder.empty()) {
        for (const auto& aside : fs::FoldersMovedAsideIn(projectFolder)) DisposeOfReplacedVersion(aside);
        return;
    }
    if (dirs_.projectsDirectory.empty()) return;
    std::error_code ec;
    for (const auto& project : std::filesystem::directory_iterator(dirs_.projectsDirectory, ec))
        if (project.is_directory(ec) && !project.is_symlink(ec))
            RemoveReplacedVersionLeftovers(project.path());
}

bool MainFormLogic::EmptyWorkDirectory() {
    if (dirs_.workDirectory.empty()) return true;
    // The tables are closed before their files are taken away from under them.
    CloseProjectTables();
    return workDisposal_.Empty(dirs_.workDirectory, WorkRemovalRoots());
}

// Removes the folders directly in `dir` and leaves its files and symbolic links. A folder that
// cannot be removed is logged and the rest are still tried.
void MainFormLogic::ClearSubdirectories(const std::filesystem::path& dir, const std::filesystem::path&) {
    std::error_code ec;
    // Collected first, so that the directory does not change while it is being read.
    std::vector<std::filesystem::path> subdirectories;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) subdirectories.push_back(entry.path());
    for (const auto& sub : subdirectories) {
        try {
            fs::RemoveTree(sub, fs::SafeRoots::Inside(dir));
        } catch (const fs::FsError& e) {
            log::Warning(std::string("Subdirectory not removed: ") + e.what());
        }
    }
}

// Writes to the parameters table in the work directory, not to the stored version. It therefore
// has to run before the store saves, or the flag misses that save. With no table or no row it does
// nothing.
void MainFormLogic::SetPrecompileFlag(bool value) {
    db::Table t("TAV_WORK", "PV_PROJ.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    t.First();
    if (!t.Eof()) {
        t.Edit();
        t.FieldByName("PreCompile Flag").SetAsBoolean(value);
        // The conversion setting is held in memory and is written to the table along with the
        // flag.
        t.FieldByName("Allow DB Conversion").SetAsBoolean(settings_->AllowDBConversion());
        t.Post();
    }
    t.Close();
}

void MainFormLogic::SetConversionStamp(int mode, const db::TimeStamp& when) {
    SetConversionStampOf(settings_->ProjectName(), settings_->VersionNumber(), mode, when);
}

// Mode 0 clears the conversion date and time and mode 1 sets both from `when`. Any other mode
// leaves the two fields as they are.
void MainFormLogic::SetConversionStampOf(const std::string& name, const std::string& version, int mode,
                                         const db::TimeStamp& when) {
    ProjectRows(session_).Edit(name, version, [mode, &when](db::Table& t) {
        if (mode == 0) {
            t.FieldByName("Conversion Date").Clear();
            t.FieldByName("Conversion Time").Clear();
        } else if (mode == 1) {
            t.FieldByName("Conversion Date").SetAsDate(when.date);
            t.FieldByName("Conversion Time").SetAsTime(when.time);
        }
    });
}

// The visibility is applied even when no project is open, so it also follows a project that has
// gone.
void MainFormLogic::ReloadProjectSettings() {
    if (projectOpen_) settings_->LoadFromProject(dirs_.appDirectory, dirs_.workDirectory);
    ApplyOrvaneVisibility();
}

bool MainFormLogic::PrinterInstalled() {
    // A hook that was not set counts as no printer, so the message is shown.
    if (hooks_.printerCount && hooks_.printerCount() > 0) return true;
    ui::Prompt().MessageDlg(std::string(kPrinterMessage), ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

// Without the hook, or with every module address assigned, the report runs without a question.
// Otherwise a compilation is marked as required whatever the user answers.
bool MainFormLogic::ConfirmUncompiledReport() {
    if (!hooks_.hasUnassignedModuleAddresses || !hooks_.hasUnassignedModuleAddresses()) return true;
    ui::Prompt().Beep();
    SetPrecompileRequired(true);
    auto answer = ui::Prompt().MessageDlg(std::string(kUncompiledReportMessage), ui::MsgKind::Error,
                                          ui::MsgButton::YesNo);
    return answer != ui::ModalResult::No;
}

// The name and version are taken from the settings at the moment of the call, so an event has to
// be written before the settings are cleared.
void MainFormLogic::WriteProjectHistory(std::string_view eventType, int priority,
                                        const std::optional<std::vector<std::string>>& description) {
    history_.Write({serialNumber_, settings_->ProjectName(), settings_->VersionNumber()}, eventType, priority,
                   description);
}

void MainFormLogic::NewCommand() {
    SetPrecompileRequired(true);
    // Declared ahead of the prompt so that it lives through every return below and through the
    // store's call, which is the time a declined save has to be remembered.
    DeclinedSaveScope declined(*this);
    if (!SavePrompt(SaveVariant::Open)) return;
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::New)) return;
    // The work directory is emptied once the new project is confirmed: a New abandoned at any of its
    // questions leaves the open project (or none) as it was. After OK the project parameters form
    // follows; it opens once that window exists.
    store_->NewProject();
}

void MainFormLogic::OpenCommand() {
    DeclinedSaveScope declined(*this);
    if (!SavePrompt(SaveVariant::Open)) return;
    SetPrecompileRequired(true);
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::Open)) return;
    // The open project's files in the work directory must not be held open when the store brings
    // in another project's.
    CloseProjectTables();
    store_->OpenProject(0);
    // Runs whatever came of the opening: the settings are read from whichever project is open now.
    ReloadProjectSettings();
}

void MainFormLogic::SaveCommand() {
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    SetPrecompileRequired(true);
    if (settings_->Modified()) {
        SetPrecompileFlag(true);
        // Only a modified converted project is sent on to Save As; SaveAsCommand then makes its
        // own checks. Without changes the ordinary save below goes ahead.
        if (settings_->ConversionFlag()) {
            SaveAsCommand();
            return;
        }
    }
    if (!StoreOffers(IProjectStore::Operation::Save)) return;
    // Closed after SetPrecompileFlag has posted its change and before the store saves, so the
    // store finds the files complete and released.
    CloseProjectTables();
    store_->SaveProject();
}

void MainFormLogic::SaveAsCommand() {
    if (settings_->Modified()) SetPrecompileFlag(true);
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::SaveAs)) return;
    CloseProjectTables();
    // A compilation is marked as required only when the store reports that the new version was
    // made.
    if (store_->SaveProjectAs(settings_->ProjectName())) SetPrecompileRequired(true);
}

void MainFormLogic::CloseCommand() {
    bool declined = false;
    if (settings_->Modified()) {
        SetPrecompileFlag(true);
        // The only way past this line is a completed save or a No.
        if (!SavePrompt(SaveVariant::Close)) return;
        declined = settings_->Modified();  // No: the changes are given up
    }
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    // Written while the settings still name the project; Clear further down empties them.
    WriteProjectHistory(kEventClose, kHistoryPriority);
    ScopedBusyCursor busy(view_);
    // A version created and never saved goes with its row and its recent entry, as with Open and Exit.
    if (declined) DiscardUnsavedProject();
    EmptyWorkDirectory();
    // DiscardUnsavedProject has done this already when the changes were declined. It is repeated
    // for a project closed without changes or after a save.
    SetProjectOpen(false);
    settings_->Clear();
    ResetCaption();
    EnableProjectMenus(false);
}

void MainFormLogic::DeleteCommand() {
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::Delete)) return;
    store_->DeleteProject();
    // The menus are refreshed whether or not the store deleted anything.
    view_.MenusChanged();
}

void MainFormLogic::ImportCommand() {
    if (!StoreOffers(IProjectStore::Operation::Import)) return;
    // The version opened at once is opened as Project > Open opens one: the project's settings (its market,
    // languages and code page, which the builds and the text checks take) read from it.
    if (store_->ImportProject()) {
        SetPrecompileRequired(true);
        ReloadProjectSettings();
    }
}

// Unlike the save commands, export neither asks for the child windows to be closed nor closes the
// project's tables.
void MainFormLogic::ExportCommand() {
    if (StoreOffers(IProjectStore::Operation::Export)) store_->ExportProject();
}

void MainFormLogic::ChangePasswordCommand() {
    if (StoreOffers(IProjectStore::Operation::ChangePassword)) store_->ChangePassword();
}

}  // namespace qor::workspace
