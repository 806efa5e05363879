// Where the subsystems plug into the program: menu commands by entry name, the callbacks that close a
// subsystem's tables before project files are copied, the project-store hooks, table definitions and
// help contexts. Each subsystem fills the registry from its own folder with one `Register…` function
// (and one `Register…Forms` for its windows); the program's main calls them at start and the main
// window dispatches through the registry. Qt-free.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qor::db {
class TableRegistry;
}

namespace qor::core {

// The compiler messages report of a compile's "Rule Compile" messages: the rule compiler opens this
// window after a compile with syntax errors; the reports register it (it is on no menu).
inline constexpr const char* kCompilerMessagesReportCommand = "TfmCompilerMsg";

// What a subsystem wants to hear of the project store. Any of them may be empty.
struct ProjectHooks {
    std::function<void()> afterOpen{};   // the project's files are in the work directory
    std::function<void()> beforeSave{};  // before the work directory is copied to the version
    std::function<void()> afterClose{};  // the project was closed or discarded
};

class SubsystemRegistry {
  public:
    using Command = std::function<void()>;
    using TableRegistration = std::function<void(db::TableRegistry&)>;

    // The program's registry; tests make their own.
    static SubsystemRegistry& Program();

    // The handler of a main-menu entry (its component name, "mnuCabinet"). One entry has one owner: a
    // second registration for it raises std::logic_error.
    void AddMenuCommand(std::string_view entry, Command handler);
    // nullptr when no subsystem handles the entry (the window shows it disabled).
    const Command* MenuCommand(std::string_view entry) const;
    std::vector<std::string> MenuCommandEntries() const;

    // Called before project files are copied, replaced or deleted, in the order of registration.
    void AddCloseTables(std::string_view owner, Command closeTables);
    // Runs every callback; one that throws is logged with its owner and the others still run.
    // Answers false when any failed.
    bool CloseAllTables() const;

    void AddProjectHooks(std::string_view owner, ProjectHooks hooks);
    // Each runs the hooks in registration order. A throwing hook stops the chain and the exception
    // reaches the caller (a failed after-open check must not be passed over silently).
    void RunAfterOpen() const;
    void RunBeforeSave() const;
    // Runs every after-close hook; failures are logged, the others still run.
    void RunAfterClose() const;

    // The settings window of a kind of rail module ("CorvelEditor"), opened by the cabinet window for the
    // module in a cabinet's slot. One kind has one owner, as menu entries do. A window that needs more
    // of the cabinet window than the slot (the access-control module's "Q-KEL" override) takes the
    // whole opening.
    struct ModuleOpening {
        int cabinet = 0;
        int slot = 0;
        bool kelOverride = false;  // the cabinet window's "Q-KEL" box
    };
    using ModuleSettings = std::function<void(const ModuleOpening&)>;
    void AddModuleSettings(std::string_view windowKind, ModuleSettings open);
    void AddModuleSettings(std::string_view windowKind, std::function<void(int cabinet, int slot)> open);
    // nullptr when no subsystem has built that window.
    const ModuleSettings* ModuleSettingsWindow(std::string_view windowKind) const;

    // A window one subsystem builds and another opens by its form class ("TfmRulesEditor"), so the
    // opener needs no include of the builder. One class has one owner, as menu entries do.
    void AddWindow(std::string_view formClass, Command open);
    // nullptr when no subsystem has built that window.
    const Command* Window(std::string_view formClass) const;
    // The database conversion run (the Tools menu's database builds): builds the panel databases of the
    // work items and returns when its window has closed. One owner, as menu entries have; nullptr while
    // no subsystem builds panel databases.
    struct ConversionWorkItem {
        int cabinet = 0;
        int slot = 0;
        int kind = 0;  // 0 access module, 1 dialer, 2 and 4 loop controllers, 5 the CPU images
    };
    using DatabaseConversion = std::function<void(const std::vector<ConversionWorkItem>&)>;
    void SetDatabaseConversion(DatabaseConversion run);
    const DatabaseConversion* GetDatabaseConversion() const;

    // The rules compiled for a build the user has asked for (a database command that found the rules
    // changed since their compile): the compile as Rules > Compile runs it, but without offering a build
    // at its end, as the build asked for follows it. True when the rules compiled. One owner; nullptr
    // while no subsystem compiles rules.
    using RuleCompile = std::function<bool()>;
    void SetRuleCompile(RuleCompile compile);
    const RuleCompile* GetRuleCompile() const;

    // The upload of one loop controller's loop data for the mapping (the mapping chooser's "Upload Loop"):
    // the communications window uploads the card's tables and converts them into the project, and is
    // shown modally until it closes. One owner; nullptr while no subsystem runs the communications.
    struct LoopUploadRequest {
        int cabinet = 0;
        int slot = 0;
        std::string port;
        int baud = 0;
        bool network = true;
    };
    struct LoopUpload {
        std::function<bool()> isOpen;  // a communications window is open now
        std::function<void(const LoopUploadRequest&)> run;
    };
    void SetLoopUpload(LoopUpload upload);
    const LoopUpload* GetLoopUpload() const;
    // The conversion of a loop controller's uploaded tables into the project's actual-device tables, in
    // its status window (modal): true when it finished. `cancellable` false greys the window's Cancel (the
    // communications window's own run). One owner; nullptr while no subsystem converts uploads.
    using UploadConversion = std::function<bool(int cabinet, int slot, bool cancellable)>;
    void SetUploadConversion(UploadConversion run);
    const UploadConversion* GetUploadConversion() const;

    // A subsystem's table definitions; applied to a table registry by RegisterTables.
    void AddTables(TableRegistration registration);
    void RegisterTables(db::TableRegistry& tables) const;

    // The help topic of a form class ("TfmMainCabCfg"); kNoHelpContext when none was registered. A form
    // class has one topic: a second registration raises std::logic_error.
    static constexpr int kNoHelpContext = 9999;
    void AddHelpContext(std::string_view formClass, int context);
    int HelpContext(std::string_view formClass) const;

    // Objects a subsystem keeps for the whole run (its data modules): StartProgram makes them in
    // registration order, StopProgram (and the registry's end) destroys them in reverse order.
    using ProgramObjectFactory = std::function<std::shared_ptr<void>()>;
    void AddProgramObject(std::string_view owner, ProgramObjectFactory make);
    void StartProgram();
    void StopProgram();

    // Forgets everything (tests); program objects are destroyed first.
    void Clear();

    SubsystemRegistry() = default;
    ~SubsystemRegistry();
    SubsystemRegistry(const SubsystemRegistry&) = delete;
    SubsystemRegistry& operator=(const SubsystemRegistry&) = delete;

  private:
    struct Owned {
        std::string owner;
        Command command;
    };
    struct OwnedHooks {
        std::string owner;
        ProjectHooks hooks;
    };
    std::map<std::string, Command, std::less<>> menu_;
    std::map<std::string, ModuleSettings, std::less<>> moduleSettings_;
    std::map<std::string, Command, std::less<>> windows_;
    DatabaseConversion databaseConversion_;
    RuleCompile ruleCompile_;
    LoopUpload loopUpload_;
    UploadConversion uploadConversion_;
    std::vector<Owned> closeTables_;
    std::vector<OwnedHooks> projectHooks_;
    std::vector<TableRegistration> tables_;
    std::map<std::string, int, std::less<>> help_;
    std::vector<std::pair<std::string, ProgramObjectFactory>> objectFactories_;
    std::vector<std::shared_ptr<void>> objects_;
};

}  // namespace qor::core
