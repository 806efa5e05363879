// The logic of the main window (TMainForm): its state, the start-up and close sequence, the enable and
// visibility rules of its menus (MainFormLogic.cpp), the recent-project list (MainFormRecentProjects.cpp),
// the save prompt and the project commands as the main window runs them (MainFormCommands.cpp); the
// application's exception handler is in EventLog.h. The Qt window (forms/MainForm) shows this state and
// forwards its events; nothing here touches a widget.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/HelpContext.h"
#include "core/Subsystems.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "platform/ini/IniFile.h"
#include "workspace/EventLog.h"
#include "workspace/InstallationSettings.h"
#include "workspace/OutsideEditor.h"
#include "workspace/PendingVersion.h"
#include "workspace/ProjectHistory.h"
#include "workspace/ProjectRows.h"
#include "workspace/RecentProjects.h"
#include "workspace/WorkFolderDisposal.h"

namespace qor::core {
class TDeviceTypeDefinitions;
}

namespace qor::workspace {

// What the logic needs of the window on screen.
class IMainFormView {
  public:
    virtual ~IMainFormView() = default;
    virtual int ChildWindowCount() const { return static_cast<int>(ChildWindowTitles().size()); }
    // The titles of the open child windows, in the order the window lists them.
    virtual std::vector<std::string> ChildWindowTitles() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // The menu state or the recent list changed; the view reads them from the logic.
    virtual void MenusChanged() = 0;
    virtual void HideGreeting() = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // Lets `span` go by on the window's thread while the windows keep repainting (a wait the logic must
    // make there, as for the removal of the work folders at the end).
    virtual void PassTime(std::chrono::milliseconds span) = 0;
};

// Shows the busy cursor while it lives.
class ScopedBusyCursor {
  public:
    explicit ScopedBusyCursor(IMainFormView& view) : view_(view) { view_.SetBusyCursor(true); }
    ~ScopedBusyCursor() { view_.SetBusyCursor(false); }
    ScopedBusyCursor(const ScopedBusyCursor&) = delete;
    ScopedBusyCursor& operator=(const ScopedBusyCursor&) = delete;

  private:
    IMainFormView& view_;
};

// The open project's settings as the main window reads and clears them. The global project settings
// object provides them once it exists; until then LocalProjectSettings keeps them.
class IProjectSettings {
  public:
    virtual ~IProjectSettings() = default;
    virtual std::string ProjectName() const = 0;
    virtual std::string VersionNumber() const = 0;
    virtual bool Modified() const = 0;
    virtual void SetModified(bool modified) = 0;
    virtual bool ConversionFlag() const = 0;
    virtual bool AllowDBConversion() const = 0;
    // The project's market is of kind 5, 11 or 10 (the Orvane loop controllers are offered).
    virtual bool IsOrvaneMarket() const = 0;
    // Forgets the project (after close or discard).
    virtual void Clear() = 0;
    // Frees the market's reference data of the closed project.
    virtual void FreeCollections() = 0;
    // Reloads the settings from the work directory after an open.
    virtual void LoadFromProject(const std::filesystem::path& appDirectory,
                                 const std::filesystem::path& workDirectory) = 0;
};

struct LocalProjectSettings : IProjectSettings {
    std::string projectName, versionNumber;
    bool modified = false, conversionFlag = false, allowDBConversion = true, orvaneMarket = false;

    std::string ProjectName() const override { return projectName; }
    std::string VersionNumber() const override { return versionNumber; }
    bool Modified() const override { return modified; }
    void SetModified(bool value) override { modified = value; }
    bool ConversionFlag() const override { return conversionFlag; }
    bool AllowDBConversion() const override { return allowDBConversion; }
    bool IsOrvaneMarket() const override { return orvaneMarket; }
    void Clear() override;
    void FreeCollections() override {}
    void LoadFromProject(const std::filesystem::path&, const std::filesystem::path&) override {}
};

// The project store's operations that the Project menu runs after the main window's own checks. Each
// returns when its form has closed. The entries of an operation the store does not offer stay disabled.
class IProjectStore {
  public:
    enum class Operation { New, Open, Save, SaveAs, Delete, Import, Export, ChangePassword };
    virtual ~IProjectStore() = default;
    virtual bool Offers(Operation operation) const = 0;
    // The new-project form; true when it ended with OK.
    virtual bool NewProject() = 0;
    // The open operation: mode 0 chooses from the dialog, 2..5 opens the recent entry Proj1..Proj4.
    virtual void OpenProject(int mode) = 0;
    virtual void SaveProject() = 0;
    // The save-as form with the project name filled in; true unless it ended with Cancel.
    virtual bool SaveProjectAs(const std::string& projectName) = 0;
    virtual void DeleteProject() = 0;
    // True when the imported version was opened as well.
    virtual bool ImportProject() = 0;
    virtual void ExportProject() = 0;
    virtual void ChangePassword() = 0;
};

// Routines of other subsystems that the main window calls once they exist; an empty one is skipped
// (the question it answers counts as "no").
struct CoreHooks {
    std::function<void()> assignProjectIdentifiers{};  // the project identifier generator
    std::function<bool(std::string_view cpu)> isMsgAnnunciationVersion{};
    std::function<bool()> hasUnassignedModuleAddresses{};
    std::function<int()> printerCount{};  // printers the system lists
};

struct MenuItemState {
    bool enabled = true;
    bool visible = true;
};

// The variants of the save prompt.
enum class SaveVariant { Open, Close, Exit };

class MainFormLogic {
  public:
    struct Options {
        std::filesystem::path tavIniPath{};
        // The program file whose version names the settings key; empty: this build's version.
        std::filesystem::path programFile{};
        // Where the subsystems' menu commands, close-tables callbacks and project hooks are; nullptr:
        // the program's registry.
        core::SubsystemRegistry* registry = nullptr;
    };

    MainFormLogic(Options options, IMainFormView& view, db::Session& session = db::Session::Default());
    ~MainFormLogic();

    void SetProjectSettings(IProjectSettings* settings);  // nullptr: the window's own
    void SetProjectStore(IProjectStore* store);
    void SetCoreHooks(CoreHooks hooks) { hooks_ = std::move(hooks); }
    core::SubsystemRegistry& Registry() const { return registry_; }

    // FormCreate: false when TAV.INI names no installation (the message was shown; the program ends).
    // Creates and publishes the program's device-type catalogue (core/DeviceTypeDefinitions.h).
    bool Create();
    // FormShow: the repairs of the library tables; the caller then starts the one-shot auto-open timer.
    // Versions created and never saved before the program last ended without closing them are
    // discarded as Close discards them; StartNotice() then says so for the status line.
    void Show();
    const std::string& StartNotice() const { return startNotice_; }
    // The auto-open timer's event.
    void AutoOpen();
    // FormCloseQuery. The program ends with what its Closes moved aside removed, the window drawn
    // meanwhile, rather than leaving it on the disk for the next start.
    bool CloseQuery();
    // FormDestroy.
    void Destroy();

    // --- state ---
    bool ProjectOpen() const { return projectOpen_; }
    // Closing (true to false) runs the subsystems' after-close hooks.
    void SetProjectOpen(bool open);
    // The mark is the project settings' (core::TProjectData) once they exist, so the compile command of
    // another subsystem reads and clears the same one.
    bool PrecompileRequired() const;
    void SetPrecompileRequired(bool value);
    bool LibraryRunning() const { return libraryRunning_; }
    const std::string& VersionKey() const { return versionKey_; }
    const InstallationDirectories& Directories() const { return dirs_; }
    const std::string& DBVersionNumber() const { return dbVersionNumber_; }
    const std::string& AppTitle() const { return appTitle_; }
    int EditionNumber() const { return editionNumber_; }
    const std::string& CustomerName() const { return customerName_; }
    const std::string& CompanyName() const { return companyName_; }
    const std::string& SerialNumber() const { return serialNumber_; }
    IProjectSettings& Settings() const { return *settings_; }
    ini::IniFile& TavIni() { return *tavIni_; }
    ApplicationExceptionHandler& ExceptionHandler() { return exceptionHandler_; }

    // --- menus ---
    MenuItemState State(std::string_view entry) const;  // the rules' state
    // A command or window exists for it: a subsystem registered the entry's command (or the store or
    // the main window itself runs it). The others are shown disabled.
    bool Available(std::string_view entry) const;
    bool EffectiveEnabled(std::string_view entry) const;
    // Runs the command a subsystem registered for the entry; false (nothing run) when the entry is
    // disabled or nobody registered it.
    bool RunMenuCommand(std::string_view entry);
    void EnableProjectMenus(bool value);
    void ProjectMenuDropDown();
    void ConfigureMenuDropDown();
    void ToolsMenuDropDown();
    void ReportsMenuDropDown();
    void CorvelSeriesDropDown();
    void VelsorDropDown();
    void OrvaneAnalogDropDown();
    void ApplyOrvaneVisibility();

    // --- recent list ---
    std::vector<std::string> RecentMenuCaptions() const;
    void RemoveRecentProject(std::string_view entry);
    void RecentProjectClick(std::string_view caption);
    void OpenLastProject();

    // --- project commands ---
    void NewCommand();
    void OpenCommand();
    void SaveCommand();
    void SaveAsCommand();
    void CloseCommand();
    void DeleteCommand();
    void ImportCommand();
    void ExportCommand();
    void ChangePasswordCommand();

    // --- the workspace's own commands of the other menus (MainFormLibraries.cpp) ---
    // The compiled check of the commands that need compiled rules: false (after the beep, the refusal
    // box with `message` and PrecompileRequired set) while a module or object lacks its address.
    bool CompiledOrRefuse(std::string_view message);
    // Project comparison through the compare library of the installation's BIN.
    void CompareCommand();
    // Resource allocation through the allocation library of the installation's BIN.
    void UlodeskCommand();
    // Edit Rules: the outside editor's launch when the user chose a usable one (the rules file is made
    // when missing and the project marked modified); nullopt for the built-in editor, or when the choice
    // was refused with a message (`refused` set).
    std::optional<ProgramLaunch> PrepareOutsideRulesEditor(bool& refused);
    // The project changed outside the tables the store watches.
    void MarkModified();
    void SetLibraryRunning(bool running) { libraryRunning_ = running; }

    // --- Tools, DB Conversion (DatabaseCommands.cpp): each checks what it needs, makes the work list and
    // hands it to the database conversion the registry holds ---
    // All Databases: every access module, loop controller and dialer, then the CPU images.
    void CreateAllDatabasesCommand();
    // Q-CPU Databases: the CPU images of every cabinet.
    void CreateQCPUDatabasesCommand();
    // Loop Controller Databases (family 0, all) and the families' Conversion entries: 1 analog
    // addressable, 2 Corvel series, 3 Orvane analog.
    void BuildLoopControllerDatabases(int family);
    // Q-PARLON Databases and Q-KEL Databases: every dialer / access module.
    void ParlonCreateDbAllCommand();
    void CreateQKELDatabasesCommand();
    // Selected Databases: the modules the user picks (workspace/ModulePicking.h) of one family; no run
    // when none was picked.
    void CreateSelectedLoopControllerDatabasesCommand();
    void ParlonCreateDbSelectedCommand();
    void CreateSelectedQKELDatabasesCommand();

    // --- routines other windows use ---
    // The save prompt; false when the command must stop. Before a New, Open or Import (SaveVariant::Open)
    // a project the user chose not to save stays open, with its changes, until another takes its place
    // (DiscardDeclinedProject): a command abandoned after the question leaves it as it was.
    bool SavePrompt(SaveVariant variant);
    // The project declined at the save prompt goes, as a No has always made it go: now that another
    // takes its place. Nothing when none was declined.
    void DiscardDeclinedProject();
    // The version that goes once another takes its place and that exists nowhere else: the project the
    // user chose not to save, created or converted and never saved. Its row counts for no name a New
    // chooses and is offered by no Open.
    std::optional<ProjectVersionKey> DeclinedUnsavedVersion();
    // Ends the wait for a replacement of a declined project: the command that asked has ended.
    class DeclinedSaveScope {
      public:
        explicit DeclinedSaveScope(MainFormLogic& main) : main_(main) {}
        ~DeclinedSaveScope() { main_.declinedSave_ = false; }
        DeclinedSaveScope(const DeclinedSaveScope&) = delete;
        DeclinedSaveScope& operator=(const DeclinedSaveScope&) = delete;

      private:
        MainFormLogic& main_;
    };
    bool AllChildWindowsClosed();
    void DiscardUnsavedProject();
    std::filesystem::path GetVersionDirectory() const;
    // The rows of PROJECT.DB whose version exists nowhere on the disk (created and never saved when
    // the program ended without closing it) go, with their recent-list entries; returns them as
    // "name version".
    std::vector<std::string> DiscardNeverSavedVersions();
    // The version folders a Save As swapped in and did not see registered before the program ended (their
    // record, PendingVersion.h): one without its row is registered from the record, one whose record
    // cannot be used is removed, and the record of one registered goes. Returns what the user is told.
    std::vector<std::string> FinishPendingVersions();
    // The version folders whose Save swapped its copy in and did not see its history row written and the
    // revision raised before the program ended (PendingVersion.h): both are done from the record. Returns
    // what the user is told.
    std::vector<std::string> FinishPendingSaves();
    // Every subsystem closes its tables and the work directory's files are let go, so the project
    // files can be copied, replaced or deleted.
    void CloseProjectTables();
    // Leaves the work directory empty at once; what it held is removed in the background. False when
    // something stayed in it, which an open or a new project must not be copied over.
    bool EmptyWorkDirectory();
    fs::SafeRoots WorkRemovalRoots() const;
    // Removes in the background the copy of a stored version a save replaced, moved aside whole.
    void DisposeOfReplacedVersion(const std::filesystem::path& movedAside);
    // Hands to the background removal the replaced versions left moved aside (by a run that ended before
    // it removed them) in `projectFolder`, or in every project's folder when it is empty.
    void RemoveReplacedVersionLeftovers(const std::filesystem::path& projectFolder = {});
    // Lets the background removals end, the windows drawn meanwhile (before a project's folder goes).
    void FinishBackgroundRemovals() { FinishWorkRemoval(); }
    // Waits for the background removal of what the work directory held (tests, and nothing else).
    bool WaitForWorkRemoval(std::chrono::steady_clock::time_point deadline) {
        return workDisposal_.WaitIdle(deadline);
    }
    void SetPrecompileFlag(bool value);
    // The version's "Conversion Date" and "Conversion Time" in PROJECT.DB: mode 0 clears them, mode 1
    // sets them to `when`.
    void SetConversionStamp(int mode, const db::TimeStamp& when = db::TimeStamp::Now());
    // What is saved changes only at Save: a build of the work copy leaves the version's stamp as it is
    // and keeps here the one the version takes when the work copy is saved over it. A Save takes it into
    // what it registers (RegisterSave); forgotten with the work copy (another version opened or made, the
    // project closed, a Save As, whose new version has no images).
    void TakeConversionStamp(PendingSave& save) const;
    void SetConversionStampOf(const std::string& name, const std::string& version, int mode,
                              const db::TimeStamp& when);
    void ReloadProjectSettings();
    bool PrinterInstalled();
    bool ConfirmUncompiledReport();
    void WriteProjectHistory(std::string_view eventType, int priority,
                             const std::optional<std::vector<std::string>>& description = std::nullopt);
    // A version a Save As made: its PROJECT.DB row (with `password` and `panelPassword` as that table
    // stores them) and its history rows (CLOSE of the version it came from, CREATE, and SAVEAS with the
    // description), stored together or not at all.
    void RegisterSavedAsVersion(const PendingVersion& pending, const std::string& password,
                                const std::string& panelPassword);
    // A Save's SAVE history row with the description, the version's raised revision and its conversion
    // stamp, stored together or not at all.
    void RegisterSave(const PendingSave& save);
    // Removes every direct subdirectory of `dir` with all it holds. The working directory of the
    // process is not changed (`returnDir` is kept for the callers' sake).
    static void ClearSubdirectories(const std::filesystem::path& dir,
                                    const std::filesystem::path& returnDir = {});

  private:
    // The tables a registration of a save writes in one transaction: PROJECT.DB and the history.
    std::vector<std::filesystem::path> RegistrationFiles();
    // The version folders of every project that hold a record `record` finds.
    std::vector<std::filesystem::path> VersionFoldersWith(
        const std::function<bool(const std::filesystem::path&)>& record) const;
    bool ReadInstallationSettings();
    void ReadInstallationRecord();
    void ResetCaption();
    // Lets the background removal of the work folders moved aside run to its end while the windows keep
    // repainting, with a progress window once it takes long enough to be seen.
    void FinishWorkRemoval();
    bool HasRow(std::string_view alias, std::string_view table, std::string_view filter = {}) const;
    void Set(std::string_view entry, bool enabled);
    void SetVisible(std::string_view entry, bool visible);
    bool StoreOffers(IProjectStore::Operation op) const;
    // True (the command stops) when a cabinet's code version is unknown or, with `powerMonitors`, the
    // market needs AC power monitors that are missing; each check tells the user itself.
    bool CodeVersionsRefuse(bool powerMonitors);
    // Runs the conversion over the items; with `stamp` the project's conversion stamp follows whether
    // cabinet 1's CPU image exists afterwards.
    void RunDatabaseConversion(const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items,
                               bool stamp);

    Options options_;
    std::string startNotice_;
    IMainFormView& view_;
    db::Session& session_;
    LocalProjectSettings ownSettings_;
    IProjectSettings* settings_;
    IProjectStore* store_ = nullptr;
    CoreHooks hooks_;
    core::SubsystemRegistry& registry_;

    bool projectOpen_ = false;
    struct ConversionStamp {
        int mode = 0;
        db::TimeStamp when;
    };
    std::optional<ConversionStamp> unsavedConversionStamp_;
    bool declinedSave_ = false;  // No at the save prompt before a New, Open or Import
    bool precompileRequired_ = true;
    bool libraryRunning_ = false;
    bool finishingRemoval_ = false;  // an exit waits for the work folders' removal
    std::string versionKey_;
    InstallationDirectories dirs_;
    std::string dbVersionNumber_;
    std::string appTitle_;
    int editionNumber_ = 0;
    std::string customerName_, companyName_, serialNumber_;
    std::unique_ptr<ini::IniFile> tavIni_;
    std::unique_ptr<RecentProjectList> recent_;
    ProjectHistory history_;
    ApplicationExceptionHandler exceptionHandler_;
    std::map<std::string, MenuItemState, std::less<>> menu_;
    std::unique_ptr<core::TDeviceTypeDefinitions> deviceTypes_;
    WorkFolderDisposal workDisposal_;
};

}  // namespace qor::workspace
