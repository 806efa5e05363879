// The project store's operations: new, open, save, save as and delete of project versions.
#include "workspace/ProjectStore.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/HelpContext.h"
#include "core/ModuleFiles.h"
#include "core/PanelBuildOutput.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "core/SharedTableFields.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "workspace/ForeignTables.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/PasswordChange.h"
#include "workspace/PendingVersion.h"
#include "workspace/ProjectArchive.h"
#include "workspace/ProjectIdentifiers.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"
#include "workspace/ProjectTableCheck.h"
#include "workspace/RecentProjects.h"
#include "workspace/StartupRepairs.h"
#include "workspace/TableFileStamp.h"
#include "workspace/WorkspaceInternal.h"

namespace qor::workspace {

namespace fsys = std::filesystem;
namespace actversfield = core::actversfield;

namespace {

// While it lives, the store's own table writes do not mark the project modified.
class QuietScope {
  public:
    explicit QuietScope(int& depth) : depth_(depth) { ++depth_; }
    ~QuietScope() { --depth_; }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

  private:
    int& depth_;
};

using ui::ModalResult;
using ui::MsgButton;
using ui::MsgKind;

std::string Upper(std::string_view s) { return helper::UpperAscii(s); }

// The access-control modules in `dir` whose devices took new keys and that have built databases: those hold
// the old keys, so they are left to a build as a stopped build's leftovers are, and no download or export
// sends them (core/PanelBuildOutput.h). Throws fs::FsError when the mark cannot be written.
void MarkRekeyedModulesUnbuilt(const fsys::path& dir, const std::vector<DeviceKeys>& keys) {
    std::set<core::BuildPart> parts = core::UnfinishedBuildParts(dir);
    const std::size_t before = parts.size();
    for (const DeviceKeys& k : keys) {
        std::error_code ec;
        for (const std::string& folder : core::ModuleFolderNames(k.cabinet, k.slot))
            if (fsys::is_directory(fs::ResolveNoCase(dir, folder), ec)) parts.insert({k.cabinet, k.slot});
    }
    if (parts.size() != before) core::MarkBuildUnfinished(dir, parts);
}

}  // namespace

db::TableDef RoutingTableDef() {
    return db::MakeTable("ROUTING.DB",
                         {db::Short("Routing ID"), db::Alpha("Routing Label", 40),
                          db::MakeField("Routing Matrix", db::FieldType::Blob)},
                         {"Routing ID"});
}

void RegisterProjectStoreTables(db::TableRegistry& registry) {
    if (!registry.Find(db::TableHome::Skeleton, "ROUTING.DB"))
        registry.Add(db::TableHome::Skeleton, RoutingTableDef());
}

ProjectSession::ProjectSession()
    : own_(core::ProjectDataExists() ? nullptr : std::make_unique<core::TProjectData>()),
      data_(own_ ? own_.get() : &core::ProjectData()),
      projectName(data_->ProjectName),
      versionNumber(data_->VersionNumber),
      modified(data_->Modified),
      conversionFlag(data_->ConversionFlag),
      allowDBConversion(data_->AllowDBConversion),
      passwordHash(data_->Password),
      revision(data_->Revision),
      projectDir(data_->ProjectDir),
      projectIdentifier(data_->ProjectIdentifier),
      compileRequired(data_->CompileRequired) {
    Clear();
}

ProjectSession::~ProjectSession() = default;

void ProjectSession::Clear() {
    data_->Clear();
    allowDBConversion = true;
    orvaneMarket = false;
    panelPassword.clear();
    revision = 0;
    projectIdentifier.clear();
    compileRequired = true;
}

void ProjectSession::FreeCollections() { data_->FreeCollections(); }

void ProjectSession::LoadFromProject(const std::filesystem::path& appDirectory,
                                     const std::filesystem::path& workDirectory) {
    // A session of its own (no program around it) has no market or language data to follow.
    if (own_) return;
    const std::string name = projectName;
    const std::string version = versionNumber;
    data_->LoadFromProject(appDirectory, workDirectory, true);
    orvaneMarket = data_->IsMarket5() || data_->IsMarket10() || data_->IsMarket11();
    if (!name.empty()) projectName = name;
    if (!version.empty()) versionNumber = version;
}

// ------------------------------------------------------------------------------------ the store

ProjectStore::ProjectStore(MainFormLogic& main, IMainFormView& view, ProjectSession& project,
                           db::Session& session)
    : main_(main), view_(view), project_(project), session_(session) {
    listener_ = session_.AddChangeListener([this](const fsys::path& file) {
        if (quiet_ > 0 || !main_.ProjectOpen()) return;
        if (file.parent_path().lexically_normal() == Dirs().workDirectory.lexically_normal())
            project_.modified = true;
    });
}

ProjectStore::~ProjectStore() { session_.RemoveChangeListener(listener_); }

bool ProjectStore::Offers(Operation operation) const {
    switch (operation) {
        case Operation::New:
        case Operation::Open:
        case Operation::Save:
        case Operation::SaveAs:
        case Operation::Delete:
        case Operation::Import:
        case Operation::Export:
        case Operation::ChangePassword:
            return true;
        default:
            return false;
    }
}

CopyResult ProjectStore::Copy(CopyOperation operation, const fsys::path& source,
                              const fsys::path& destination, const std::string& caption,
                              const std::function<void(const fsys::path&)>& finish) {
    ProjectCopyEngine engine(session_);
    if (copier_) engine.SetFileCopier(copier_);
    // The version a save replaced is not waited for: it goes behind the window.
    engine.SetReplacedFolderDisposal(
        [this](const fsys::path& aside) { main_.DisposeOfReplacedVersion(aside); });
    return engine.Run({operation, source, destination, caption}, finish);
}

void ProjectStore::SetProjectCaption() {
    view_.SetCaption(main_.AppTitle() + " - " + project_.projectName + " v. " + project_.versionNumber);
}

void ProjectStore::AddRecent() {
    RecentProjectList recent(main_.TavIni());
    if (recent.Add(RecentEntryOf(project_.projectName, project_.versionNumber))) view_.MenusChanged();
}

void ProjectStore::RemoveRecent(const std::string& name, const std::string& version) {
    main_.RemoveRecentProject(RecentEntryOf(name, version));
}

// --- new

void ProjectStore::AddRoutingRows() {
    db::Table t("TAV_WORK", "ROUTING.DB", session_);
    if (!t.Exists()) db::CreateTable(Dirs().workDirectory, RoutingTableDef(), false, session_);
    t.Open();
    struct Route {
        int id;
        const char* label;
        std::uint8_t fill;
    };
    for (const Route& r : {Route{0, "All_Cabinets", 0xFF}, Route{1, "No_Cabinets", 0x00}}) {
        if (t.Locate("Routing ID", {db::Value(static_cast<std::int64_t>(r.id))}))
            t.Edit();
        else
            t.Append();
        t.FieldByName("Routing ID").SetAsInteger(r.id);
        t.FieldByName("Routing Label").SetAsString(r.label);
        t.FieldByName("Routing Matrix").SetAsBytes(db::Bytes(8, r.fill));
        t.Post();
    }
    t.Close();
}

// The two reserved partition routings every new project starts with: 0 holds every partition, 1 none.
// The partition routing dialog never changes them.
void ProjectStore::AddPartitionRoutingRows() {
    db::Table t("TAV_WORK", "PART_ROUTING.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    struct Route {
        int id;
        const char* label;
        std::uint8_t fill;
    };
    for (const Route& r : {Route{0, "All_Partitions", 0xFF}, Route{1, "No_Partitions", 0x00}}) {
        if (t.Locate("PRouting ID", {db::Value(static_cast<std::int64_t>(r.id))})) continue;
        t.Append();
        t.FieldByName("PRouting ID").SetAsInteger(r.id);
        t.FieldByName("PRouting Label").SetAsString(r.label);
        t.FieldByName("PRouting Matrix").SetAsBytes(db::Bytes(32, r.fill));
        t.Post();
    }
    t.Close();
}

void ProjectStore::SetUserTimeoutPeriod() {
    db::Table t("TAV_WORK", "PV_PROJ.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    t.First();
    if (!t.Eof() && t.FindField("User Timeout Period")) {
        t.Edit();
        t.FieldByName("User Timeout Period").SetAsInteger(300);
        t.Post();
    }
    t.Close();
}

bool ProjectStore::NewProject() {
    core::ScopedHelpContext help(1);
    NewProjectModel model(session_, [this] { return forms_->AskProjectPassword(); });
    model.SetReplaced(main_.DeclinedUnsavedVersion());
    if (forms_->ShowNewProject(model) != ModalResult::OK) return false;
    const std::string name = Upper(model.Name());
    const std::string version(kNewVersion);

    main_.DiscardDeclinedProject();
    importable_.Forget();
    const bool workEmptied = main_.EmptyWorkDirectory();
    main_.SetProjectOpen(false);
    view_.SetCaption(main_.AppTitle());
    main_.EnableProjectMenus(false);
    if (!workEmptied) {
        ShowWorkNotEmptied();
        return false;
    }

    if (Copy(CopyOperation::Create, Dirs().globalDirectory / "SKELETON", Dirs().workDirectory,
             "Creating Project - " + name + " v. " + version) != CopyResult::Ok)
        return false;

    QuietScope quiet(quiet_);
    std::string hash = HashProjectPassword(model.Password());
    ProjectRows(session_).Insert({.projectName = name,
                                  .versionNumber = version,
                                  .password = hash,
                                  .panelPassword = PanelPasswordOf(model.Password()),
                                  .revision = 0});
    main_.SetProjectOpen(true);
    if (hooks_.initProjectParameters) hooks_.initProjectParameters(name, version);
    AddRoutingRows();
    AddPartitionRoutingRows();

    project_.Clear();
    project_.LoadFromProject(Dirs().appDirectory, Dirs().workDirectory);
    project_.projectName = name;
    project_.versionNumber = version;
    project_.passwordHash = hash;
    project_.panelPassword = PanelPasswordOf(model.Password());
    project_.conversionFlag = false;
    project_.compileRequired = true;
    project_.projectDir = VersionDirectory(Dirs().projectsDirectory, name, version).string();
    SetProjectCaption();
    if (hooks_.addProjectPseudoPoints) hooks_.addProjectPseudoPoints();
    SetUserTimeoutPeriod();
    main_.EnableProjectMenus(true);
    main_.WriteProjectHistory(kEventCreate, kHistoryPriority);
    AddRecent();
    try {
        project_.projectIdentifier = ProjectIdentifiers(session_).GenerateProjectUpid(name, version);
    } catch (const std::exception& e) {
        ShowError(std::string("UPID Error: ") + core::ErrorText(e, "Project > New"));
    }
    project_.modified = true;
    if (hooks_.showProjectParameters) hooks_.showProjectParameters();
    return true;
}

// --- open

void ProjectStore::OpenProject(int mode) {
    OpenDeleteModel model(mode, session_, main_.DeclinedUnsavedVersion(), Dirs().projectsDirectory);
    core::ScopedHelpContext help(2);
    if (mode >= 2 && mode <= 5)
        model.SelectEntry(RecentProjectList(main_.TavIni()).Entry(mode - 1));
    else if (main_.ProjectOpen())
        model.SelectEntry(RecentEntryOf(project_.projectName, project_.versionNumber));
    if (forms_->ShowOpenDelete(model) != ModalResult::OK) return;
    ScopedBusyCursor busy(view_);
    OpenVersion(model.SelectedName(), model.SelectedVersion(), model.Repair());
}

void ProjectStore::ReopenCurrent() { OpenVersion(project_.projectName, project_.versionNumber, false); }

bool ProjectStore::OpenVersion(const std::string& name, const std::string& version, bool repair) {
    fsys::path source;
    bool valid = IsValidProjectName(name) && IsValidVersionText(version);
    if (valid) source = VersionDirectory(Dirs().projectsDirectory, name, version);

    main_.DiscardDeclinedProject();
    const bool workEmptied = main_.EmptyWorkDirectory();
    view_.SetCaption(main_.AppTitle());
    project_.Clear();
    main_.SetProjectOpen(false);
    main_.EnableProjectMenus(false);
    if (!workEmptied) {
        ShowWorkNotEmptied();
        return false;
    }

    // An interrupted save is finished or rolled back first; a version whose copy could not be put back
    // is not missing, and its row stays.
    std::string why;
    VersionOnDisk onDisk = valid ? RecoverVersionDirectory(source, &why) : VersionOnDisk::kMissing;
    if (onDisk == VersionOnDisk::kUnresolved) {
        ShowError("Project " + name + " version " + version +
                  " could not be recovered from an interrupted save.\r\n" + why);
        return false;
    }
    // A copy a save replaced that an ended run did not finish removing goes now, behind the window.
    if (valid) main_.RemoveReplacedVersionLeftovers(source.parent_path());
    if (onDisk == VersionOnDisk::kMissing) {
        ui::Prompt().Beep();
        ShowError("Project " + name + " version " + version + " not found.");
        ProjectRows(session_).Delete(name, version);
        RemoveRecent(name, version);
        return false;
    }
    if (Copy(CopyOperation::Open, source, Dirs().workDirectory,
             "Opening Project - " + name + " v. " + version) != CopyResult::Ok)
        return false;

    try {
        OpenCopiedVersion(name, version, source, repair);
    } catch (const std::exception& e) {
        // A conversion the project cannot take (or any other failure of the open) leaves no half-open
        // project behind; the conversion has told the user already.
        const bool told = dynamic_cast<const ProjectConversionError*>(&e) != nullptr;
        log::Warning("Open of " + name + " " + version + " failed: " + e.what());
        AbandonOpen(repair);
        if (!told) ShowError(core::ErrorText(e, "Project > Open"));
        return false;
    }
    return true;
}

void ProjectStore::ShowWorkNotEmptied() {
    // Where the folder lies is the log's to keep; the box names it as the user knows it.
    log::Warning("The work folder " + Dirs().workDirectory.string() + " could not be emptied");
    ShowError(std::string(kWorkNotEmptied));
}

void ProjectStore::AbandonOpen(bool verifying) {
    if (verifying && hooks_.verifyProject) hooks_.verifyProject(kVerifyAbandoned);
    main_.EmptyWorkDirectory();
    main_.SetProjectOpen(false);
    project_.Clear();
    view_.SetCaption(main_.AppTitle());
    main_.EnableProjectMenus(false);
}

bool ProjectStore::DropBlankKeypadDisplayRow() {
    try {
        db::Table plx("TAV_WORK", "KEL_PLX_DTL.DB", session_);
        if (plx.Exists()) {
            plx.Open();
            plx.First();
            if (!plx.Eof() && plx.FieldByName("DOV_SEQ_NO").IsNull()) plx.Delete();
            plx.Close();
        }
        return true;
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("KEL_PLX_DTL.DB at open: ") + e.what());
        return false;
    }
}

void ProjectStore::OpenCopiedVersion(const std::string& name, const std::string& version,
                                     const fsys::path& source, bool repair) {
    QuietScope quiet(quiet_);
    main_.SetProjectOpen(true);
    project_.projectName = Upper(name);
    project_.versionNumber = version;
    project_.projectDir = source.string();
    project_.passwordHash = ProjectPasswordStore(session_).StoredValue(name, version);
    if (auto row = ProjectRows(session_).Find(name, version)) {
        project_.revision = static_cast<std::int32_t>(row->revision.value_or(0));
        project_.projectIdentifier = row->projectIdentifier;
        project_.panelPassword = row->panelPassword;
    }
    main_.WriteProjectHistory(kEventOpen, kHistoryPriority);
    SetProjectCaption();
    AddRecent();

    // A damaged table is named before anything reads it, and its rebuild offered (ProjectTableCheck.h). A
    // missing table is damage only when no conversion is to come that would add it.
    const fsys::path skeleton = Dirs().globalDirectory / "SKELETON";
    bool atInstallationVersion = false;
    try {
        atInstallationVersion = !main_.DBVersionNumber().empty() &&
                                ReadProjectDBVersion(Dirs().workDirectory, session_).substr(0, 8) ==
                                    main_.DBVersionNumber().substr(0, 8);
    } catch (const std::exception& e) {
        log::Warning("open of " + name + " " + version + ": its version cannot be read: " + e.what());
    }
    const auto damage = CheckTableHeaders(Dirs().workDirectory, skeleton, session_, atInstallationVersion);
    if (!damage.empty()) {
        log::Warning("open of " + name + " " + version + ": damaged tables:\r\n" + DamageLines(damage));
        repair = ui::Prompt().MessageDlg("These tables of project " + Upper(name) + " version " + version +
                                             " are damaged:\r\n" + DamageLines(damage) +
                                             "\r\nVerify and repair the project now?",
                                         MsgKind::Warning, MsgButton::YesNo) == ModalResult::Yes ||
                 repair;
    }
    // A table that is not there at all is made anew before anything reads it; the verify then takes on
    // the tables that are there.
    std::vector<TableDamage> absent;
    if (repair)
        std::copy_if(damage.begin(), damage.end(), std::back_inserter(absent),
                     [](const TableDamage& d) { return d.absent; });
    if (!absent.empty()) {
        std::string done;
        for (const auto& line : RestoreTableLayouts(absent, Dirs().workDirectory, skeleton, session_))
            done += line + "\r\n";
        Inform(done);
    }
    // What the repair changes is the user's to keep: the project is changed by it, so Close asks to save
    // and Save stores it in the version (which is never written behind the user's back: not saving leaves
    // it as it was, to be repaired again or taken from elsewhere). Anything written, made anew, kept aside
    // or removed in the work directory counts.
    const fsys::path& work = Dirs().workDirectory;
    auto beforeRepair = repair ? StampsOfDirectory(work) : decltype(StampsOfDirectory(work)){};
    bool repaired = false;
    if (repair) {
        // A keypad-display table too damaged to read is rebuilt by pass 0 first, and its blank first row
        // looked at then.
        const bool blankRowChecked = DropBlankKeypadDisplayRow();
        if (hooks_.verifyProject) hooks_.verifyProject(0);
        if (!blankRowChecked) DropBlankKeypadDisplayRow();
    }
    // PV_PROJ.DB without its one row, or without a field the open reads, would stop this open and every
    // later one: the repair makes it again from what the project still holds and says what is lost.
    bool parametersMade = false;
    if (repair) {
        std::string done;
        for (const auto& line : RestoreProjectParameters(
                 Dirs().workDirectory, skeleton, {Upper(name), version, main_.DBVersionNumber()},
                 [&] {
                     if (hooks_.initProjectParameters) hooks_.initProjectParameters(Upper(name), version);
                 },
                 session_))
            done += line + "\r\n";
        if (!done.empty()) {
            Inform(done);
            parametersMade = true;
        }
    }
    if (repair) repaired = StampsOfDirectory(work) != beforeRepair;
    // The project opens unmodified; a conversion or upgrade run by the hooks marks it again, as does a
    // table repaired or made anew above.
    project_.modified = false;
    main_.Registry().RunAfterOpen();
    if (!absent.empty() || parametersMade || repaired) project_.modified = true;
    // Converted, every table should be there with the installation's layout.
    if (const auto damage = CheckTableLayouts(Dirs().workDirectory, skeleton, session_, true);
        !damage.empty()) {
        log::Warning("open of " + name + " " + version + ": tables without their layout:\r\n" +
                     DamageLines(damage));
        if (ui::Prompt().MessageDlg("These tables of project " + Upper(name) + " version " + version +
                                        " are damaged:\r\n" + DamageLines(damage) +
                                        "\r\nRebuild them with the installation's layout now?",
                                    MsgKind::Warning, MsgButton::YesNo) == ModalResult::Yes) {
            std::string done;
            for (const auto& line : RestoreTableLayouts(damage, Dirs().workDirectory, skeleton, session_))
                done += line + "\r\n";
            Inform(done);
            project_.modified = true;
        }
    }
    if (repair && hooks_.verifyProject) {
        beforeRepair = StampsOfDirectory(work);
        hooks_.verifyProject(1);
        if (StampsOfDirectory(work) != beforeRepair) project_.modified = true;
    }
    main_.EnableProjectMenus(true);
    // A value an import would refuse is said as the project opens, as Save As and Export would say it; the
    // verify has named and mended each one already.
    if (auto refused = importable_.FirstRefused(work, ImportableTables::StampsOf(work)); refused && !repair) {
        log::Info("open of " + name + " " + version + ": a value an import refuses: " + *refused);
        ui::Prompt().MessageDlg(UnimportableValueMessage(Upper(name), version, *refused), MsgKind::Warning,
                                MsgButton::OK);
    }
}

// --- save

void ProjectStore::SaveProject() {
    if (!main_.ProjectOpen()) return;
    core::ScopedHelpContext help(3);
    const std::string name = project_.projectName, version = project_.versionNumber;
    std::int64_t revision = project_.revision;
    if (auto row = ProjectRows(session_).Find(name, version)) revision = row->revision.value_or(0);
    SaveModel model(name, version, revision + 1);
    if (forms_->ShowSave(model) != ModalResult::OK) return;
    fsys::path target;
    try {
        target = VersionDirectory(Dirs().projectsDirectory, name, version);
    } catch (const std::invalid_argument& e) {
        ShowError(e.what());
        return;
    }
    main_.Registry().RunBeforeSave();
    main_.CloseProjectTables();
    // The copy carries the record of its history row and revision from the moment it is swapped in, so
    // that a start after a kill writes what this one could not (PendingVersion.h).
    PendingSave pending{.projectName = name,
                        .versionNumber = version,
                        .revision = revision + 1,
                        .description = model.Description()};
    main_.TakeConversionStamp(pending);
    if (Copy(CopyOperation::Save, Dirs().workDirectory, target, "Saving Project - " + name + " v. " + version,
             [&pending](const fsys::path& copy) { WritePendingSave(copy, pending); }) != CopyResult::Ok)
        return;  // still modified, revision unchanged
    main_.RegisterSave(pending);
    project_.modified = false;
    project_.revision = static_cast<std::int32_t>(pending.revision);
    project_.projectDir = target.string();
    RemovePendingSave(target);
}

// --- save as

void ProjectStore::SetPvProjNameAndVersion(const std::string& databaseName, const std::string& name,
                                           const std::string& version) {
    db::Table t(databaseName, "PV_PROJ.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    t.First();
    if (!t.Eof()) {
        t.Edit();
        t.FieldByName("Project Name").SetAsString(name);
        t.FieldByName("Version Number").SetAsString(version);
        t.Post();
    }
    t.Close();
}

void ProjectStore::ResetTaskList(const std::string& databaseName) {
    core::ResetTaskRows(databaseName, session_);
}

bool ProjectStore::SaveProjectAs(const std::string& projectName) {
    if (!main_.ProjectOpen()) return false;
    core::ScopedHelpContext help(4);
    SaveAsModel model(project_.projectName, project_.versionNumber, Dirs().workDirectory, main_.AppTitle(),
                      session_);
    if (!projectName.empty()) model.SetName(projectName);
    if (forms_->ShowSaveAs(model) != ModalResult::OK) return false;
    const std::string name = model.Name(), version = model.NewVersion();
    const bool nameChanged = model.NameChanged();
    fsys::path target;
    try {
        target = VersionDirectory(Dirs().projectsDirectory, name, version);
    } catch (const std::invalid_argument& e) {
        ShowError(e.what());
        return false;
    }
    main_.Registry().RunBeforeSave();
    main_.CloseProjectTables();

    // The new version is made ready in the copy, before it is swapped in: it appears on the disk as it is
    // to stay, with the record its registration needs, and the work folder follows once it is registered.
    PendingVersion pending{.projectName = name,
                           .versionNumber = version,
                           .fromName = project_.projectName,
                           .fromVersion = project_.versionNumber,
                           .projectIdentifier = project_.projectIdentifier,
                           .description = model.Description()};
    std::vector<DeviceKeys> keys;
    const auto ready = [&](const fsys::path& copy) {
        SetPvProjNameAndVersion(copy.string(), name, version);
        if (nameChanged) {
            ResetTaskList(copy.string());
            try {
                pending.projectIdentifier = ProjectIdentifiers(session_).DrawUnusedUpid();
                keys = NewDeviceKeys(name, version, pending.projectIdentifier, copy.string(), session_);
                StoreDeviceKeys(keys, copy.string(), session_);
            } catch (const std::exception& e) {
                keys.clear();
                ShowError(std::string("UPID Error: ") + core::ErrorText(e, "Project > Save As"));
            }
            // A version whose built databases could go out with keys its devices no longer have is not
            // saved.
            MarkRekeyedModulesUnbuilt(copy, keys);
        }
        core::DeleteCabinetBinaries(copy, session_);
        WritePendingVersion(copy, pending);
    };
    const ImportableTables::Stamps copied = ImportableTables::StampsOf(Dirs().workDirectory);
    if (Copy(CopyOperation::SaveAs, Dirs().workDirectory, target, "Saving As - " + name + " v. " + version,
             ready) != CopyResult::Ok)
        return false;

    QuietScope quiet(quiet_);
    main_.RegisterSavedAsVersion(pending, project_.passwordHash, project_.panelPassword);
    project_.projectName = name;
    project_.versionNumber = version;
    project_.projectIdentifier = pending.projectIdentifier;
    project_.revision = 0;
    project_.conversionFlag = false;
    project_.compileRequired = true;
    project_.modified = false;
    project_.projectDir = target.string();
    main_.SetProjectOpen(true);
    SetProjectCaption();
    AddRecent();

    SetPvProjNameAndVersion("TAV_WORK", name, version);
    if (nameChanged) {
        ResetTaskList("TAV_WORK");
        StoreDeviceKeys(keys, "TAV_WORK", session_);
        try {
            MarkRekeyedModulesUnbuilt(Dirs().workDirectory, keys);
        } catch (const std::exception& e) {
            // The saved version carries the mark; the open project's work folder goes without it until
            // its next build or open.
            log::Error(std::string("The mark of the access modules' old keys cannot be written: ") +
                       e.what());
        }
    }
    core::DeleteCabinetBinaries(Dirs().workDirectory, session_);
    RemovePendingVersion(target);
    // Saved as it was, so that nothing the user did is lost; but a value no window writes goes into the
    // new version with a word, as it would stop an export of it.
    if (auto refused = importable_.FirstRefused(target, copied))
        ui::Prompt().MessageDlg(UnimportableValueMessage(name, version, *refused), MsgKind::Warning,
                                MsgButton::OK);
    return true;
}

// --- delete

bool ProjectStore::ProveOtherVersion(const std::string& name, const std::string& version,
                                     const std::string& typed) {
    ProjectPasswordStore passwords(session_);
    if (passwords.Prove(name, version, typed)) return true;
    Inform("Project " + name + " Version " + version +
           " has a different password from the one specified.\r\n" +
           "Please enter the correct password for this project.");
    for (;;) {
        std::optional<std::string> entered = forms_->AskProjectPassword();
        if (!entered) return false;
        if (passwords.Prove(name, version, *entered)) return true;
        ShowError("The password is incorrect.  Please try again!");
    }
}

void ProjectStore::ExportProject() {
    core::ScopedHelpContext help(5);
    TavExportScreenModel::Options options{.projectsDirectory = Dirs().projectsDirectory};
    if (main_.ProjectOpen()) options.open = {project_.projectName, project_.versionNumber, project_.modified};
    if (core::ProjectDataExists()) options.editionNumber = core::ProjectData().EditionNumber;
    TavExportScreenModel model(std::move(options), session_);
    model.passwordRequired = true;
    model.Show();
    forms_->ShowExport(model);
}

bool ProjectStore::ImportProject() {
    std::string name, version;
    bool openAfterImport = false;
    {
        core::ScopedHelpContext help(6);
        TavImportScreenModel model({.projectsDirectory = Dirs().projectsDirectory}, session_);
        forms_->ShowImport(model);
        name = model.ImportedName();
        version = model.ImportedVersion();
        openAfterImport = model.autoOpenProject;
    }
    if (name.empty()) return false;
    main_.ProjectMenuDropDown();
    auto assignIdentifiers = [this] {
        try {
            ProjectIdentifiers(session_).AssignProjectIdentifiers();
        } catch (const std::exception& e) {
            log::Warning(std::string("Import: project identifiers: ") + e.what());
        }
    };
    if (!openAfterImport) {
        assignIdentifiers();
        return false;
    }
    MainFormLogic::DeclinedSaveScope declined(main_);
    if (main_.ProjectOpen() && !main_.SavePrompt(SaveVariant::Open)) return false;
    assignIdentifiers();
    if (main_.ProjectOpen() && !main_.AllChildWindowsClosed()) return false;
    main_.CloseProjectTables();
    return OpenVersion(name, version, false);
}

void ProjectStore::DeleteProject() {
    OpenDeleteModel model(OpenDeleteModel::kDelete, session_, std::nullopt, Dirs().projectsDirectory);
    core::ScopedHelpContext help(2);
    if (main_.ProjectOpen()) model.SelectEntry(RecentEntryOf(project_.projectName, project_.versionNumber));
    ModalResult result = forms_->ShowOpenDelete(model);
    if (result != ModalResult::Yes && result != ModalResult::All) return;
    const std::string name = model.SelectedName();
    std::vector<std::string> versions;
    if (result == ModalResult::Yes) {
        versions.push_back(model.SelectedVersion());
    } else {
        for (const auto& v : ProjectRows(session_).Versions(name))
            if (v == model.SelectedVersion() || ProveOtherVersion(name, v, model.Password()))
                versions.push_back(v);
    }
    view_.SetBusyCursor(true);
    // A version a save replaced may still be going behind the window, inside the folders about to go.
    main_.FinishBackgroundRemovals();
    fsys::path projectDir = Dirs().projectsDirectory / name;
    bool validName = IsValidProjectName(name);
    std::string closedVersion;
    for (const auto& version : versions) {
        if (main_.ProjectOpen() && project_.projectName == name && project_.versionNumber == version &&
            view_.ChildWindowCount() == 0) {
            closedVersion = version;
            main_.EmptyWorkDirectory();
            main_.WriteProjectHistory(kEventDelete, kHistoryPriority);
            RemoveRecent(name, version);
            project_.Clear();
            view_.SetCaption(main_.AppTitle());
            main_.SetProjectOpen(false);
            main_.EnableProjectMenus(false);
        }
        if (validName && IsValidVersionText(version)) {
            fsys::path dir = VersionDirectory(Dirs().projectsDirectory, name, version);
            std::string why;
            if (RecoverVersionDirectory(dir, &why) == VersionOnDisk::kUnresolved) {
                ShowError("Project " + name + " version " + version +
                          " could not be recovered from an interrupted save.\r\n" + why);
                continue;  // its files are still there: so is its row
            }
            std::error_code ec;
            if (fsys::exists(dir, ec)) {
                try {
                    fs::RemoveTree(dir, fs::SafeRoots::Inside(Dirs().projectsDirectory));
                } catch (const fs::FsError& e) {
                    log::Warning(std::string("Version directory not removed: ") + e.what());
                    ShowError(core::FailureText("Project " + name + " version " + version +
                                                    " is deleted, but some of its files could not be removed",
                                                e));
                }
                RemoveRecent(name, version);
            }
        }
        core::DeleteProjectPreventRows(name, version, true);
        ProjectRows(session_).Delete(name, version);
    }
    if (validName && !ProjectRows(session_).AnyVersionOf(name)) {
        try {
            fs::RemoveTree(projectDir, fs::SafeRoots::Inside(Dirs().projectsDirectory));
        } catch (const fs::FsError& e) {
            log::Warning(std::string("Project directory not removed: ") + e.what());
            ShowError(core::FailureText("The folder of project " + name + " could not be removed", e));
        }
    }
    view_.SetBusyCursor(false);
    // The window the user worked in went blank: say why.
    if (!closedVersion.empty())
        Inform("Project " + name + " version " + closedVersion +
               " was the open project: it has been deleted and closed.");
}

// ------------------------------------------------------------------------------------ password change

void ProjectStore::ChangePassword() {
    if (project_.projectName.empty()) return;
    PasswordChangeModel model(
        project_.projectName, project_.versionNumber, [this] { return forms_->AskProjectPassword(); },
        session_);
    {
        core::ScopedHelpContext help(kPasswordChangeHelpContext);
        if (forms_->ShowPasswordChange(model) != ui::ModalResult::OK) return;
    }
    // The open version's row carries the new password (when it was changed): the session follows it.
    if (auto row = ProjectRows(session_).Find(project_.projectName, project_.versionNumber)) {
        project_.passwordHash = row->password;
        project_.panelPassword = row->panelPassword;
    }
    std::string list;
    for (const auto& line : model.Messages()) list += (list.empty() ? "" : "\r\n") + line;
    ui::Prompt().MessageBox(list, std::string(kChangedPasswordsCaption), ui::MsgKind::Information,
                            ui::MsgButton::OK);
}

}  // namespace qor::workspace
