// The main window's logic: its state, the start and close sequence, and the enable rules of its menus.
#include "workspace/MainFormLogic.h"

#include <exception>
#include <system_error>

#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/InstallationFiles.h"
#include "core/ModuleTypes.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/RowMaintenance.h"
#include "platform/db/Errors.h"
#include "platform/db/Installation.h"
#include "platform/db/MemoryRelease.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/MainMenu.h"
#include "workspace/ProjectRows.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {

namespace {

// EnableProjectMenus switches these as one group, so ToolsMenuDropDown can read the state of
// Configure1 as the answer for all of them. A name must match a menu table entry exactly: Set
// passes over an unknown name without a word.
constexpr std::string_view kProjectDependent[] = {
    "Configure1", "Rules1",     "ReportsMenu",        "ToolsMenu", "muDBConversion",    "muCorvelSeries",
    "muVelsor",   "muDownload", "CreateEmbrixFiles1", "Audio1",    "ExportBrevantFile1"};

}  // namespace

// Returns to the values the members are declared with, so allowDBConversion goes back to true
// while the other flags go to false.
void LocalProjectSettings::Clear() {
    projectName.clear();
    versionNumber.clear();
    modified = false;
    conversionFlag = false;
    allowDBConversion = true;
    orvaneMarket = false;
}

// The registry is read from options_, not from the parameter, which has been moved from by then;
// this relies on options_ being declared before registry_. settings_ starts at the window's own
// settings, so it can be dereferenced before a project settings object exists.
MainFormLogic::MainFormLogic(Options options, IMainFormView& view, db::Session& session)
    : options_(std::move(options)),
      view_(view),
      session_(session),
      settings_(&ownSettings_),
      registry_(options_.registry ? *options_.registry : core::SubsystemRegistry::Program()),
      history_(session),
      exceptionHandler_({[this] { return projectOpen_; }, [this] { view_.SetBusyCursor(false); }}, session) {
    // The map gets its keys here and nowhere else; each entry starts enabled and visible until a
    // rule changes it.
    for (const auto& entry : MainMenuEntries()) menu_.emplace(std::string(entry.name), MenuItemState{});
}

// The published catalogue is withdrawn only while it is still this window's. Without that the
// global pointer would outlive the object deviceTypes_ owns; without the address comparison a
// catalogue published since by someone else would be withdrawn with it.
MainFormLogic::~MainFormLogic() {
    if (deviceTypes_ && core::DeviceTypeDefinitionsExist() &&
        &core::DeviceTypeDefinitions() == deviceTypes_.get())
        core::SetDeviceTypeDefinitions(nullptr);
}

// The object is not owned: it must live until another is set or Destroy runs. Settings()
// dereferences the pointer unchecked, hence the fallback.
void MainFormLogic::SetProjectSettings(IProjectSettings* settings) {
    settings_ = settings ? settings : &ownSettings_;
}

// projectOpen_ changes before the hooks run, so a hook that asks ProjectOpen() already gets false.
void MainFormLogic::SetProjectOpen(bool open) {
    bool wasOpen = projectOpen_;
    projectOpen_ = open;
    // A work copy opened, made, closed or saved as a new version: no build of it is waiting for a save.
    unsavedConversionStamp_.reset();
    // Only the step from open to closed counts: a repeated false, or a switch to true, runs no
    // hooks. Memory is released after them, so what they let go of is included.
    if (wasOpen && !open) {
        registry_.RunAfterClose();
        // The resident set comes back near a fresh start's: what the project's tables, caches and
        // windows held goes back to the system, not only to the heap.
        db::ReleaseMemory(session_);
    }
}

// Available asks the store about its entries, so a store that comes or goes can change what the
// menu offers.
void MainFormLogic::SetProjectStore(IProjectStore* store) {
    store_ = store;
    view_.MenusChanged();
}

// ---------------------------------------------------------------- life

bool MainFormLogic::ReadInstallationSettings() {
    // versionKey_ must be set before this, because the search for the installation directory uses
    // it. On failure dirs_ and the database aliases are left untouched.
    tavIni_ = std::make_unique<ini::IniFile>(options_.tavIniPath);
    auto appDirectory = FindAppDirectory(*tavIni_, versionKey_);
    if (!appDirectory) {
        ui::Prompt().Beep();
        ui::Prompt().MessageDlg(MissingInstallationMessage(), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    dirs_ = InstallationDirectories::Of(*appDirectory);
    db::SetInstallationAliases(session_, dirs_.appDirectory);
    return true;
}

void MainFormLogic::ReadInstallationRecord() {
    db::Table ulcer("TAV_GLOBAL", "ULCER.DB", session_);
    // A missing or empty table is no error: the names and numbers simply stay as they were, empty
    // at a first start.
    if (!ulcer.Exists()) return;
    ulcer.Open();
    ulcer.First();
    if (!ulcer.Eof()) {
        customerName_ = ulcer.FieldByName("Name").AsString();
        companyName_ = ulcer.FieldByName("Description").AsString();
        // At most ten characters are kept; a shorter or empty text passes whole.
        dbVersionNumber_ = ulcer.FieldByName("DB Version Number").AsString().substr(0, 10);
        // This column is looked up with FindField because a table may lack it; the serial number
        // then stays empty.
        if (auto* serial = ulcer.FindField("Serial Number")) serialNumber_ = serial->AsString();
    }
    ulcer.Close();
}

// The order matters: the version key leads to the installation, the installation gives the
// directories and TAV.INI, and everything after reads those. Once the installation is found,
// nothing below returns false.
bool MainFormLogic::Create() {
    libraryRunning_ = false;
    versionKey_ = options_.programFile.empty() ? core::NormalizeVersionText(core::kFileVersion)
                                               : core::GetFileVersionText(options_.programFile);
    SetPrecompileRequired(true);
    if (!ReadInstallationSettings()) return false;
    RecoverInterruptedSaves(dirs_.projectsDirectory);
    // A catalogue that cannot be read does not stop the start. If its constructor throws,
    // deviceTypes_ stays null and nothing is published; exceptions of other types still leave
    // Create.
    try {
        deviceTypes_ = std::make_unique<core::TDeviceTypeDefinitions>(session_);
        core::SetDeviceTypeDefinitions(deviceTypes_.get());
    } catch (const db::EDatabaseError& e) {
        log::Error(std::string("The device-type catalogue cannot be read: ") + e.what());
    }
    core::CurrentHelpContext = core::kNoHelpContext;
    editionNumber_ = workspace::EditionNumber(*tavIni_);
    ReadInstallationRecord();
    SetLoopControllerModelNames(editionNumber_, session_);
    appTitle_ = EditionTitle(editionNumber_);
    // The title and edition are copied only into project data that exists at this moment.
    if (core::ProjectDataExists()) {
        core::ProjectData().AppTitle = appTitle_;
        core::ProjectData().EditionNumber = editionNumber_;
    }
    view_.SetCaption(appTitle_);
    recent_ = std::make_unique<RecentProjectList>(*tavIni_);
    view_.MenusChanged();
    return true;
}

void MainFormLogic::Show() {
    UnprotectProjectList(LibraryPassword(*tavIni_), session_);
    bool haveHistory = db::Table(kHistoryAlias, kHistoryTable, session_).Exists();
    // The purge runs only when both the history table and PROJECT.DB are there; rebuilding the
    // history key below needs the history table alone.
    if (haveHistory && db::Table("TAV_GLOBAL", "PROJECT.DB", session_).Exists())
        core::PurgeOrphanPreventRows();
    if (haveHistory) RebuildHistoryKey(session_);
    EnsureTableField("TAV_GLOBAL", "PROJECT.DB", "CHAR(16)", "UPID_SEQ_NUM_STR", session_);
    EnsureTableField("TAV_GLOBAL", "SOUNDCLP.DB", "BOOLEAN", "Resampled", session_);
    UpgradeGrownTables((dirs_.globalDirectory / "SKELETON").string(), session_);
    if (!dirs_.workDirectory.empty()) workDisposal_.RemoveLeftovers(dirs_.workDirectory, WorkRemovalRoots());
    RemoveReplacedVersionLeftovers();
    // Interrupted Save As and Save runs are completed from their records before the never-saved
    // versions are looked for, so that search sees the rows and folders as the completion left
    // them.
    std::vector<std::string> notices = FinishPendingVersions();
    for (std::string& notice : FinishPendingSaves()) notices.push_back(std::move(notice));
    if (hooks_.assignProjectIdentifiers) hooks_.assignProjectIdentifiers();
    // Nothing is open yet: a version created and never saved belongs to a run that ended without
    // closing it, and Close would have discarded it. Kept, its name would be refused to New for good
    // while Open finds nothing to open.
    if (!projectOpen_) {
        const std::vector<std::string> discarded = DiscardNeverSavedVersions();
        if (!discarded.empty()) {
            std::string list;
            // Joined with commas: "Alpha 1" and "Beta 2" become "Alpha 1, Beta 2".
            for (const std::string& v : discarded) list += (list.empty() ? "" : ", ") + v;
            notices.push_back("The program ended last time without closing " + list +
                              ", which was never saved: it was discarded and its name is free again.");
        }
    }
    for (const std::string& notice : notices) startNotice_ += (startNotice_.empty() ? "" : " ") + notice;
    EnableProjectMenus(false);
}

// The preference table is checked first, so an installation without it just opens nothing.
void MainFormLogic::AutoOpen() {
    if (!db::Table(core::TPreference::kDatabaseName, core::TPreference::kTableName, session_).Exists())
        return;
    if (!core::TPreference(session_).GetBoolPreference("AutoLoadLastProject")) return;
    view_.HideGreeting();
    OpenLastProject();
}

bool MainFormLogic::CloseQuery() {
    // A second request to end while the first waits for the removal has nothing more to do.
    if (finishingRemoval_) return false;
    // Asked before anything is closed: a stop here, or at the child windows below, leaves the
    // project open and its work files in place.
    if (settings_->Modified()) {
        if (!SavePrompt(SaveVariant::Exit)) return false;
    }
    if (projectOpen_) {
        if (!AllChildWindowsClosed()) return false;
        // The close is recorded while the project's settings and work files are still there; only
        // then are they let go.
        WriteProjectHistory(kEventClose, kHistoryPriority);
        settings_->FreeCollections();
        EmptyWorkDirectory();
        SetProjectOpen(false);
    }
    // These two run without an open project too, since an earlier Close may have left a removal
    // running. The wait comes last, because emptying the work directory above only starts its
    // removal.
    CloseProjectTables();
    FinishWorkRemoval();
    return true;
}

void MainFormLogic::FinishWorkRemoval() {
    using namespace std::chrono_literals;
    // A small project's files are gone before anyone would see a window come and go.
    constexpr auto kUnseen = 400ms;
    // Each turn waits up to 10 ms for the removal and then gives the window 10 ms to repaint. At
    // about 20 ms a turn, the progress window appears after some 20 turns; a removal that ends
    // sooner shows none.
    constexpr auto kSlice = 10ms;
    finishingRemoval_ = true;
    // Clears the flag on every way out, exceptions included; left set, it would make CloseQuery
    // refuse each later request to end.
    struct Finished {
        bool& flag;
        ~Finished() { flag = false; }
    } finished{finishingRemoval_};
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ui::IProgress> progress;
    while (!workDisposal_.WaitIdle(std::chrono::steady_clock::now() + kSlice)) {
        if (!progress && std::chrono::steady_clock::now() - start >= kUnseen)
            progress =
                ui::Prompt().CreateProgress("Exit", "Removing the closed project's work files...", 0, false);
        if (progress) {
            // Both numbers are read anew each turn, so the maximum follows the files found so far.
            const WorkFolderDisposal::Progress reached = workDisposal_.Reached();
            progress->SetMax(static_cast<int>(reached.found));
            progress->SetPosition(static_cast<int>(reached.removed));
        }
        view_.PassTime(kSlice);
    }
}

// Drops the two objects the window does not own, so nothing called later reaches a store or
// settings that may already be gone.
void MainFormLogic::Destroy() {
    store_ = nullptr;
    settings_ = &ownSettings_;
}

bool MainFormLogic::PrecompileRequired() const {
    return core::ProjectDataExists() ? core::ProjectData().PrecompileRequired : precompileRequired_;
}

// The window's own copy is written as well, since PrecompileRequired falls back to it whenever no
// project data exists.
void MainFormLogic::SetPrecompileRequired(bool value) {
    precompileRequired_ = value;
    if (core::ProjectDataExists()) core::ProjectData().PrecompileRequired = value;
}

// ---------------------------------------------------------------- menus

MenuItemState MainFormLogic::State(std::string_view entry) const {
    // A name outside the menu table answers enabled and visible, which leaves the decision to
    // Available.
    auto it = menu_.find(entry);
    return it == menu_.end() ? MenuItemState{} : it->second;
}

bool MainFormLogic::StoreOffers(IProjectStore::Operation op) const { return store_ && store_->Offers(op); }

// The first match decides. A store entry never reaches the registry: without a store that offers
// New, New1 is unavailable even if a subsystem registered a command for it.
bool MainFormLogic::Available(std::string_view entry) const {
    using Op = IProjectStore::Operation;
    const MenuEntry* e = FindMenuEntry(entry);
    if (e && e->isMenu) return true;
    if (entry == "Exit1" || entry == "CloseMenuItem") return true;
    static const std::pair<std::string_view, Op> storeEntries[] = {
        {"New1", Op::New},        {"Open1", Op::Open},
        {"Save1", Op::Save},      {"SaveAs1", Op::SaveAs},
        {"Delete1", Op::Delete},  {"miImport", Op::Import},
        {"miExport", Op::Export}, {"ChangePassword1", Op::ChangePassword}};
    for (const auto& [name, op] : storeEntries)
        if (entry == name) return StoreOffers(op);
    return registry_.MenuCommand(entry) != nullptr;
}

// Enabled is not enough: Exit1 is always available, yet without a registered command it gives
// false here, and the caller must handle it.
bool MainFormLogic::RunMenuCommand(std::string_view entry) {
    if (!EffectiveEnabled(entry)) return false;
    const core::SubsystemRegistry::Command* command = registry_.MenuCommand(entry);
    if (!command) return false;
    (*command)();
    return true;
}

bool MainFormLogic::EffectiveEnabled(std::string_view entry) const {
    return State(entry).enabled && Available(entry);
}

// Neither setter tells the view, so a rule can change several entries and call MenusChanged once
// at its end.
void MainFormLogic::Set(std::string_view entry, bool enabled) {
    if (auto it = menu_.find(entry); it != menu_.end()) it->second.enabled = enabled;
}

void MainFormLogic::SetVisible(std::string_view entry, bool visible) {
    if (auto it = menu_.find(entry); it != menu_.end()) it->second.visible = visible;
}

// A missing table counts as one without rows. The filter is set before opening, so the emptiness
// test sees only matching rows; an empty filter asks for any row at all.
bool MainFormLogic::HasRow(std::string_view alias, std::string_view table, std::string_view filter) const {
    db::Table t(alias, table, session_);
    if (!t.Exists()) return false;
    t.SetReadOnly(true);
    if (!filter.empty()) {
        t.SetFilter(filter);
        t.SetFiltered(true);
    }
    t.Open();
    bool any = !t.IsEmpty();
    t.Close();
    return any;
}

void MainFormLogic::EnableProjectMenus(bool value) {
    for (auto entry : kProjectDependent) Set(entry, value);
    // A project at work (new, opened, imported) is not greeted over: the panel would cover its windows.
    if (value) view_.HideGreeting();
    view_.MenusChanged();
}

void MainFormLogic::ProjectMenuDropDown() {
    Set("Save1", settings_->Modified());
    bool anyProject = HasRow("TAV_GLOBAL", "PROJECT.DB");
    // ChangePassword1 gets only a provisional value here, as the branches below set it again. With
    // rows in PROJECT.DB but no project name it ends disabled, while Open1 stays enabled.
    for (auto entry : {"Open1", "Delete1", "miExport", "ChangePassword1"}) Set(entry, anyProject);
    if (!settings_->ProjectName().empty()) {
        for (auto entry : {"SaveAs1", "ChangePassword1", "CloseMenuItem"}) Set(entry, true);
        std::error_code ec;
        // The compare library keeps its state when it is missing, as it always has.
        if (std::filesystem::exists(dirs_.appDirectory / "BIN" / "libmek.so", ec))
            Set("miProject_Compare", true);
    } else {
        for (auto entry : {"SaveAs1", "ChangePassword1", "CloseMenuItem", "miProject_Compare"})
            Set(entry, false);
    }
    view_.MenusChanged();
}

void MainFormLogic::ConfigureMenuDropDown() {
    // The hook is tested before the call because calling an empty std::function throws; without it
    // both entries are hidden.
    bool annunciation =
        hooks_.isMsgAnnunciationVersion && hooks_.isMsgAnnunciationVersion(core::moduletype::kCpu);
    SetVisible("miMsgAnnunciationRouting", annunciation);
    SetVisible("miLogicalOutputs", annunciation);
    view_.MenusChanged();
}

void MainFormLogic::ToolsMenuDropDown() {
    // With the project entries disabled, the work tables are not looked at and the states stay as
    // they are.
    if (!State("Configure1").enabled) return;
    Set("muDBConversion", HasRow("TAV_WORK", "CABINET.DB"));
    Set("Audio1", HasRow("TAV_WORK", "ASM.DB"));
    // Needs rows in both tables; one of them alone leaves the entry disabled.
    Set("muUlo", HasRow("TAV_WORK", "KEL_3.DB") && HasRow("TAV_WORK", "TAV_COMPANY.DB"));
    Set("muDownload", true);
    Set("muVelsor", true);
    view_.MenusChanged();
}

void MainFormLogic::ReportsMenuDropDown() {
    // Set without looking at any table: access to them is governed by ReportsMenu itself, which is
    // one of the project-dependent entries.
    for (auto entry : {"Objects", "EventHistory1", "DOVReport", "CabinetsReport", "LogicsReport"})
        Set(entry, true);
    SetVisible("miObjectRouting",
               hooks_.isMsgAnnunciationVersion && hooks_.isMsgAnnunciationVersion(core::moduletype::kCpu));
    view_.MenusChanged();
}

void MainFormLogic::CorvelSeriesDropDown() {
    // A single matching row enables all four entries. A row with hardwired outputs FALSE and
    // protocol 2 is left out here and counts in OrvaneAnalogDropDown instead.
    bool any = HasRow("TAV_WORK", "LPC.DB", "[Hardwired Outputs] = 'FALSE'and [Protocol] <> 2");
    for (auto entry : {"ConfigureBEMR", "muConversion", "muMapping", "muDiagnostics"}) Set(entry, any);
    view_.MenusChanged();
}

void MainFormLogic::VelsorDropDown() {
    // The protocol plays no part here, so a row with hardwired outputs True and protocol 2 enables
    // these entries and the Orvane ones alike.
    bool any = HasRow("TAV_WORK", "LPC.DB", "[Hardwired Outputs] = 'True'");
    for (auto entry : {"ConfigureTOLK", "ssConversion", "ssDiagnostics"}) Set(entry, any);
    view_.MenusChanged();
}

void MainFormLogic::OrvaneAnalogDropDown() {
    bool any = HasRow("TAV_WORK", "LPC.DB", "[Protocol] = 2");
    for (auto entry : {"ConfigureVUN", "VUNConversion", "VUNDiagnostics"}) Set(entry, any);
    view_.MenusChanged();
}

void MainFormLogic::ApplyOrvaneVisibility() {
    // The market is read at the moment of the call, so this must run again after the settings
    // change. It only shows or hides; whether the entries are enabled is decided elsewhere.
    bool orvane = settings_->IsOrvaneMarket();
    SetVisible("mnuOrvaneAnalog", orvane);
    SetVisible("VUNSensorsModules1", orvane);
    view_.MenusChanged();
}

}  // namespace qor::workspace
