#include "workspace/MainFormLogic.h"

#include <system_error>

#include "cabinet/DataModules.h"
#include "core/BuildInfo.h"
#include "core/FmxUtils.h"
#include "core/Instlib.h"
#include "core/Myprefs.h"
#include "core/RowMaintenance.h"
#include "platform/db/Filter.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/SafeRemove.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"
#include "workspace/MainMenu.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {


namespace {

// The eleven entries that need an open project.
constexpr std::string_view kProjectDependent[] = {
    "Configure1", "Rules1",     "ReportsMenu",        "ToolsMenu", "muDBConversion",    "muCorvelSeries",
    "muVelsor",   "muDownload", "CreateEmbrixFiles1", "Audio1",    "ExportBrevantFile1"};

constexpr std::string_view kPrinterMessage =
    "This function requires that at least one Printer Driver be installed on your computer.  Install a "
    "Printer Driver and retry this operation.";
constexpr std::string_view kUncompiledReportMessage =
    "Rules Compilation should be performed prior to running this report.\r\nThe displayed data may be "
    "incorrect.  Do you want to run the report anyway?";
constexpr std::string_view kChildWindowsOpenMessage = "All Tav windows must be closed.";

struct BusyCursor {
    explicit BusyCursor(IMainFormView& view) : view_(view) { view_.SetBusyCursor(true); }
    ~BusyCursor() { view_.SetBusyCursor(false); }
    IMainFormView& view_;
};

}  // namespace

void LocalProjectSettings::Clear() {
    projectName.clear();
    versionNumber.clear();
    modified = false;
    conversionFlag = false;
    allowDBConversion = true;
    orvaneMarket = false;
}

MainFormLogic::MainFormLogic(Options options, IMainFormView& view, db::Session& session)
    : options_(std::move(options)),
      view_(view),
      session_(session),
      settings_(&ownSettings_),
      history_(session),
      exceptionHandler_({[this] { return projectOpen_; }, [this] { view_.SetBusyCursor(false); }}, session) {
    for (const auto& entry : MainMenuEntries()) menu_.emplace(std::string(entry.name), MenuItemState{});
}

MainFormLogic::~MainFormLogic() = default;

void MainFormLogic::SetProjectSettings(IProjectSettings* settings) {
    settings_ = settings ? settings : &ownSettings_;
}

void MainFormLogic::SetProjectStore(IProjectStore* store) {
    store_ = store;
    view_.MenusChanged();
}

void MainFormLogic::SetDataModules(cabinet::TdmCmdListTables* cmdList, cabinet::TdmParlonTables* parlon) {
    cmdList_ = cmdList;
    parlon_ = parlon;
}

void MainFormLogic::SetCommandAvailable(std::string_view entry, bool available) {
    if (available)
        available_.emplace(entry);
    else if (auto it = available_.find(entry); it != available_.end())
        available_.erase(it);
    view_.MenusChanged();
}

// ---------------------------------------------------------------- life

bool MainFormLogic::ReadInstallationSettings() {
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
    if (!ulcer.Exists()) return;
    ulcer.Open();
    ulcer.First();
    if (!ulcer.Eof()) {
        customerName_ = ulcer.FieldByName("Name").AsString();
        companyName_ = ulcer.FieldByName("Description").AsString();
        dbVersionNumber_ = ulcer.FieldByName("DB Version Number").AsString().substr(0, 10);
        if (auto* serial = ulcer.FindField("Serial Number")) serialNumber_ = serial->AsString();
    }
    ulcer.Close();
}

bool MainFormLogic::Create() {
    libraryRunning_ = false;
    versionKey_ = options_.programFile.empty() ? core::NormalizeVersionText(core::kFileVersion)
                                               : core::GetFileVersionText(options_.programFile);
    precompileRequired_ = true;
    if (!ReadInstallationSettings()) return false;
    RecoverInterruptedSaves(dirs_.projectsDirectory);
    CurrentHelpContext = kNoHelpContext;
    editionNumber_ = workspace::EditionNumber(*tavIni_);
    ReadInstallationRecord();
    SetLoopControllerModelNames(editionNumber_, session_);
    appTitle_ = EditionTitle(editionNumber_);
    view_.SetCaption(appTitle_);
    recent_ = std::make_unique<RecentProjectList>(*tavIni_);
    view_.MenusChanged();
    return true;
}

void MainFormLogic::Show() {
    UnprotectProjectList(LibraryPassword(*tavIni_), session_);
    bool haveHistory = db::Table(kHistoryAlias, kHistoryTable, session_).Exists();
    if (haveHistory && db::Table("TAV_GLOBAL", "PROJECT.DB", session_).Exists())
        core::PurgeOrphanPreventRows();
    if (haveHistory) RebuildHistoryKey(session_);
    EnsureTableField("TAV_GLOBAL", "PROJECT.DB", "CHAR(16)", "UPID_SEQ_NUM_STR", session_);
    EnsureTableField("TAV_GLOBAL", "SOUNDCLP.DB", "BOOLEAN", "Resampled", session_);
    if (hooks_.assignProjectIdentifiers) hooks_.assignProjectIdentifiers();
    EnableProjectMenus(false);
}

void MainFormLogic::AutoOpen() {
    if (!db::Table(core::TPreference::kDatabaseName, core::TPreference::kTableName, session_).Exists())
        return;
    if (!core::TPreference(session_).GetBoolPreference("AutoLoadLastProject")) return;
    view_.HideGreeting();
    OpenLastProject();
}

bool MainFormLogic::CloseQuery() {
    if (settings_->Modified()) {
        if (!SavePrompt(SaveVariant::Exit)) return false;
    }
    if (projectOpen_) {
        if (!AllChildWindowsClosed()) return false;
        WriteProjectHistory(kEventClose, kHistoryPriority);
        settings_->FreeCollections();
        EmptyWorkDirectory();
        projectOpen_ = false;
    }
    CloseProjectTables();
    return true;
}

void MainFormLogic::Destroy() {
    store_ = nullptr;
    settings_ = &ownSettings_;
}

// ---------------------------------------------------------------- menus

MenuItemState MainFormLogic::State(std::string_view entry) const {
    auto it = menu_.find(entry);
    return it == menu_.end() ? MenuItemState{} : it->second;
}

bool MainFormLogic::StoreOffers(IProjectStore::Operation op) const { return store_ && store_->Offers(op); }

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
    return available_.contains(entry);
}

bool MainFormLogic::EffectiveEnabled(std::string_view entry) const {
    return State(entry).enabled && Available(entry);
}

void MainFormLogic::Set(std::string_view entry, bool enabled) {
    if (auto it = menu_.find(entry); it != menu_.end()) it->second.enabled = enabled;
}

void MainFormLogic::SetVisible(std::string_view entry, bool visible) {
    if (auto it = menu_.find(entry); it != menu_.end()) it->second.visible = visible;
}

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
    view_.MenusChanged();
}

void MainFormLogic::ProjectMenuDropDown() {
    Set("Save1", settings_->Modified());
    bool anyProject = HasRow("TAV_GLOBAL", "PROJECT.DB");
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
    bool annunciation = hooks_.isMsgAnnunciationVersion && hooks_.isMsgAnnunciationVersion("Q-CPU");
    SetVisible("miMsgAnnunciationRouting", annunciation);
    SetVisible("miLogicalOutputs", annunciation);
    view_.MenusChanged();
}

void MainFormLogic::ToolsMenuDropDown() {
    if (!State("Configure1").enabled) return;
    Set("muDBConversion", HasRow("TAV_WORK", "CABINET.DB"));
    Set("Audio1", HasRow("TAV_WORK", "ASM.DB"));
    Set("muUlo", HasRow("TAV_WORK", "KEL_3.DB") && HasRow("TAV_WORK", "TAV_COMPANY.DB"));
    Set("muDownload", true);
    Set("muVelsor", true);
    view_.MenusChanged();
}

void MainFormLogic::ReportsMenuDropDown() {
    for (auto entry : {"Objects", "EventHistory1", "DOVReport", "CabinetsReport", "LogicsReport"})
        Set(entry, true);
    SetVisible("miObjectRouting",
               hooks_.isMsgAnnunciationVersion && hooks_.isMsgAnnunciationVersion("Q-CPU"));
    view_.MenusChanged();
}

void MainFormLogic::CorvelSeriesDropDown() {
    bool any = HasRow("TAV_WORK", "LPC.DB", "[Hardwired Outputs] = 'FALSE'and [Protocol] <> 2");
    for (auto entry : {"ConfigureBEMR", "muConversion", "muMapping", "muDiagnostics"}) Set(entry, any);
    view_.MenusChanged();
}

void MainFormLogic::VelsorDropDown() {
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
    bool orvane = settings_->IsOrvaneMarket();
    SetVisible("mnuOrvaneAnalog", orvane);
    SetVisible("VUNSensorsModules1", orvane);
    view_.MenusChanged();
}

// ---------------------------------------------------------------- recent list

std::vector<std::string> MainFormLogic::RecentMenuCaptions() const {
    std::vector<std::string> captions;
    if (!recent_) return captions;
    int n = 0;
    for (const auto& entry : recent_->MenuEntries())
        captions.push_back(RecentProjectList::Caption(++n, entry));
    return captions;
}

void MainFormLogic::RemoveRecentProject(std::string_view entry) {
    if (recent_) recent_->Remove(entry);
    view_.MenusChanged();
}

void MainFormLogic::RecentProjectClick(std::string_view caption) {
    if (!SavePrompt(SaveVariant::Open)) return;
    precompileRequired_ = true;
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    std::string entry = RecentProjectList::EntryOfCaption(caption);
    auto slash = entry.find('\\');
    std::string name = entry.substr(0, slash);
    std::string version = slash == std::string::npos ? std::string() : entry.substr(slash + 1);
    if (!HasRow("TAV_GLOBAL", "PROJECT.DB",
                "[Project Name] = " + db::QuoteFilterText(name) +
                    " and [Version Number] = " + db::QuoteFilterText(version))) {
        ui::Prompt().MessageDlg("Project \"" + name + "\" v. " + version + " was not found.",
                                ui::MsgKind::Information, ui::MsgButton::OK);
        BusyCursor busy(view_);
        RemoveRecentProject(entry);
        return;
    }
    if (!StoreOffers(IProjectStore::Operation::Open)) return;
    int position = recent_ ? recent_->Find(entry) : 0;
    int mode = position >= 1 && position <= 3 ? position + 1 : 5;
    CloseProjectTables();
    store_->OpenProject(mode);
    if (projectOpen_) settings_->LoadFromProject(dirs_.appDirectory, dirs_.workDirectory);
    ApplyOrvaneVisibility();
}

void MainFormLogic::OpenLastProject() {
    if (!StoreOffers(IProjectStore::Operation::Open)) return;
    for (const auto& caption : RecentMenuCaptions()) {
        if (caption.starts_with("&1 -")) {
            RecentProjectClick(caption);
            return;
        }
    }
}

// ---------------------------------------------------------------- the save prompt and the commands

bool MainFormLogic::SavePrompt(SaveVariant variant) {
    if (!settings_->Modified()) return true;
    std::string question = std::string("Do you wish to save the project ") +
                           (variant == SaveVariant::Exit ? "\r\n" : "") + settings_->ProjectName() +
                           " version " + settings_->VersionNumber() + "?";
    auto answer = ui::Prompt().MessageDlg(question, ui::MsgKind::Confirmation, ui::MsgButton::YesNoCancel);
    if (answer == ui::ModalResult::Yes) {
        if (settings_->ConversionFlag())
            SaveAsCommand();
        else
            SaveCommand();
        return !settings_->Modified();
    }
    if (answer != ui::ModalResult::No) return false;
    switch (variant) {
        case SaveVariant::Open:
            DiscardUnsavedProject();
            ResetCaption();
            settings_->Clear();
            EnableProjectMenus(false);
            break;
        case SaveVariant::Close:
            break;
        case SaveVariant::Exit:
            settings_->FreeCollections();
            DiscardUnsavedProject();
            break;
    }
    return true;
}

void MainFormLogic::ResetCaption() { view_.SetCaption(appTitle_); }

bool MainFormLogic::AllChildWindowsClosed() {
    if (view_.ChildWindowCount() == 0) return true;
    ui::Prompt().Beep();
    ui::Prompt().MessageDlg(std::string(kChildWindowsOpenMessage), ui::MsgKind::Information,
                            ui::MsgButton::OK);
    return false;
}

std::filesystem::path MainFormLogic::GetVersionDirectory() const {
    std::string version = settings_->VersionNumber();
    for (char& c : version)
        if (c == '.') c = '_';
    return dirs_.projectsDirectory / settings_->ProjectName() / version;
}

void MainFormLogic::DiscardUnsavedProject() {
    if (RecoverVersionDirectory(GetVersionDirectory()) == VersionOnDisk::kMissing) {
        // Created or converted and never saved: the version exists nowhere else.
        std::string name = settings_->ProjectName();
        std::string version = settings_->VersionNumber();
        if (db::Table("TAV_GLOBAL", "PROJECT.DB", session_).Exists()) {
            db::Query q("TAV_GLOBAL",
                        "DELETE FROM \"PROJECT.DB\" WHERE \"Project Name\" = ? AND \"Version Number\" = ?",
                        session_);
            q.SetParam(1, name);
            q.SetParam(2, version);
            q.ExecSQL();
        }
        RemoveRecentProject(RecentEntryOf(name, version));
    }
    projectOpen_ = false;
}

void MainFormLogic::CloseProjectTables() {
    if (parlon_) parlon_->DbCloseAllTables();
    if (cmdList_) cmdList_->DbCloseAllTables();
    std::error_code ec;
    if (dirs_.workDirectory.empty() || !std::filesystem::is_directory(dirs_.workDirectory, ec)) return;
    for (const auto& entry : std::filesystem::directory_iterator(dirs_.workDirectory, ec))
        if (entry.is_regular_file(ec)) session_.ReleaseFile(entry.path());
}

void MainFormLogic::EmptyWorkDirectory() {
    if (dirs_.workDirectory.empty()) return;
    CloseProjectTables();
    std::error_code ec;
    if (std::filesystem::exists(dirs_.workDirectory, ec) &&
        !core::DeleteDirectoryTree(dirs_.workDirectory, fs::SafeRoots::Inside(dirs_.appDirectory)))
        log::Warning("The work directory could not be removed completely");
    fs::EnsureDirectory(dirs_.workDirectory);
}

void MainFormLogic::ClearSubdirectories(const std::filesystem::path& dir, const std::filesystem::path&) {
    std::error_code ec;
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

void MainFormLogic::SetPrecompileFlag(bool value) {
    db::Table t("TAV_WORK", "PV_PROJ.DB", session_);
    if (!t.Exists()) return;
    t.Open();
    t.First();
    if (!t.Eof()) {
        t.Edit();
        t.FieldByName("PreCompile Flag").SetAsBoolean(value);
        t.FieldByName("Allow DB Conversion").SetAsBoolean(settings_->AllowDBConversion());
        t.Post();
    }
    t.Close();
}

void MainFormLogic::SetConversionStamp(int mode) {
    db::Table t("TAV_GLOBAL", "PROJECT.DB", session_);
    if (!t.Exists()) return;
    t.SetFilter("[Project Name] = " + db::QuoteFilterText(settings_->ProjectName()) +
                " AND [Version Number] = " + db::QuoteFilterText(settings_->VersionNumber()));
    t.SetFiltered(true);
    t.Open();
    t.First();
    if (!t.Eof()) {
        t.Edit();
        if (mode == 0) {
            t.FieldByName("Conversion Date").Clear();
            t.FieldByName("Conversion Time").Clear();
        } else if (mode == 1) {
            db::TimeStamp now = db::TimeStamp::Now();
            t.FieldByName("Conversion Date").SetAsDate(now.date);
            t.FieldByName("Conversion Time").SetAsTime(now.time);
        }
        t.Post();
    }
    t.Close();
}

void MainFormLogic::ReloadProjectSettings() {
    if (projectOpen_) settings_->LoadFromProject(dirs_.appDirectory, dirs_.workDirectory);
    ApplyOrvaneVisibility();
}

bool MainFormLogic::PrinterInstalled() {
    if (hooks_.printerCount && hooks_.printerCount() > 0) return true;
    ui::Prompt().MessageDlg(std::string(kPrinterMessage), ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

bool MainFormLogic::ConfirmUncompiledReport() {
    if (!hooks_.hasUnassignedModuleAddresses || !hooks_.hasUnassignedModuleAddresses()) return true;
    ui::Prompt().Beep();
    precompileRequired_ = true;
    auto answer = ui::Prompt().MessageDlg(std::string(kUncompiledReportMessage), ui::MsgKind::Error,
                                          ui::MsgButton::YesNo);
    return answer != ui::ModalResult::No;
}

void MainFormLogic::WriteProjectHistory(std::string_view eventType, int priority,
                                        const std::optional<std::vector<std::string>>& description) {
    history_.Write({serialNumber_, settings_->ProjectName(), settings_->VersionNumber()}, eventType, priority,
                   description);
}

void MainFormLogic::NewCommand() {
    precompileRequired_ = true;
    if (!SavePrompt(SaveVariant::Open)) return;
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::New)) return;
    EmptyWorkDirectory();
    // After OK the project parameters form follows; it opens once that window exists.
    store_->NewProject();
}

void MainFormLogic::OpenCommand() {
    if (!SavePrompt(SaveVariant::Open)) return;
    precompileRequired_ = true;
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::Open)) return;
    CloseProjectTables();
    store_->OpenProject(0);
    ReloadProjectSettings();
}

void MainFormLogic::SaveCommand() {
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    precompileRequired_ = true;
    if (settings_->Modified()) {
        SetPrecompileFlag(true);
        if (settings_->ConversionFlag()) {
            SaveAsCommand();
            return;
        }
    }
    if (!StoreOffers(IProjectStore::Operation::Save)) return;
    CloseProjectTables();
    store_->SaveProject();
}

void MainFormLogic::SaveAsCommand() {
    if (settings_->Modified()) SetPrecompileFlag(true);
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::SaveAs)) return;
    CloseProjectTables();
    if (store_->SaveProjectAs(settings_->ProjectName())) precompileRequired_ = true;
}

void MainFormLogic::CloseCommand() {
    if (settings_->Modified()) {
        SetPrecompileFlag(true);
        if (!SavePrompt(SaveVariant::Close)) return;
    }
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    WriteProjectHistory(kEventClose, kHistoryPriority);
    BusyCursor busy(view_);
    EmptyWorkDirectory();
    projectOpen_ = false;
    settings_->Clear();
    ResetCaption();
    EnableProjectMenus(false);
}

void MainFormLogic::DeleteCommand() {
    if (projectOpen_ && !AllChildWindowsClosed()) return;
    if (!StoreOffers(IProjectStore::Operation::Delete)) return;
    store_->DeleteProject();
    view_.MenusChanged();
}

void MainFormLogic::ImportCommand() {
    if (StoreOffers(IProjectStore::Operation::Import)) store_->ImportProject();
}

void MainFormLogic::ExportCommand() {
    if (StoreOffers(IProjectStore::Operation::Export)) store_->ExportProject();
}

void MainFormLogic::ChangePasswordCommand() {
    if (StoreOffers(IProjectStore::Operation::ChangePassword)) store_->ChangePassword();
}

}  // namespace qor::workspace
