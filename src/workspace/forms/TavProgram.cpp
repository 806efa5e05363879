// The program's main window with its project settings, project store and the store's windows.
#include "workspace/forms/TavProgram.h"

#include <QPrinterInfo>

#include "core/MsgAnnunciationRoutes.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/forms/GridKeyGuard.h"
#include "core/forms/PasteGuard.h"
#include "core/forms/ProgramIcon.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "workspace/NewProjectSetup.h"
#include "workspace/ProjectIdentifiers.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/ProjectParametersForm.h"

namespace qor::workspace {

// The global project settings and the subsystems' objects for the whole run (their data modules):
// made before the main window, gone after it.
struct TavProgram::ProgramObjects {
    explicit ProgramObjects(core::SubsystemRegistry& r) : registry(r) {
        if (!core::ProjectDataExists()) {
            core::CreateProjectData();
            ownProjectData = true;
        }
        registry.StartProgram();
    }
    ~ProgramObjects() {
        registry.StopProgram();
        if (ownProjectData) core::FreeProjectData();
    }
    core::SubsystemRegistry& registry;
    bool ownProjectData = false;
};

TavProgram::TavProgram(Options options)
    : registry_(options.registry ? *options.registry : core::SubsystemRegistry::Program()),
      objects_(std::make_unique<ProgramObjects>(registry_)) {
    // Every dialog and MDI child fits the smallest screen and opens with the keyboard in its first field.
    core::InstallWindowHabits();
    // The main window, its dialogs and the windows inside it show the program's own icon.
    core::InstallProgramIcon();
    // A paste while the clipboard offers nothing does nothing, in the companions' windows too.
    core::InstallPasteGuard();
    // A character typed on a grid's cell that cannot be edited stays there instead of finding another row.
    core::InstallGridKeyGuard();
    // A one-line field takes no tab or line end from a paste, as none can be typed into it.
    core::InstallOneLineGuard();
    // A number field tells the keys and pasted characters it cannot take, instead of dropping them unsaid.
    core::InstallNumberFieldGuard();
    options.registry = &registry_;
    window_ = std::make_unique<TMainForm>(std::move(options));
    MainFormLogic& logic = window_->Logic();
    TMainForm* window = window_.get();
    logic.SetCoreHooks({
        .assignProjectIdentifiers =
            [] {
                ProjectIdentifiers identifiers;
                identifiers.AssignProjectIdentifiers();
                // The download program number is the installation's number.
                core::ProjectData().DownloadProgramNumber = identifiers.InstallationNumber();
            },
        .isMsgAnnunciationVersion =
            [window](std::string_view cpu) {
                return window->Logic().ProjectOpen() && core::IsMsgAnnunciationVersion(cpu);
            },
        .hasUnassignedModuleAddresses =
            [window] { return window->Logic().ProjectOpen() && core::HasUnassignedModuleAddresses(); },
        // Qt's PDF writer is a printer driver every installation has: reports preview and save without a
        // printer, and printing asks for a PDF file where none is set up.
        .printerCount = [] { return static_cast<int>(QPrinterInfo::availablePrinterNames().size()) + 1; },
    });
    project_ = std::make_unique<ProjectSession>();
    logic.SetProjectSettings(project_.get());
    storeForms_ = std::make_unique<QtProjectStoreForms>(window);
    store_ = std::make_unique<ProjectStore>(logic, *window, *project_);
    store_->SetForms(storeForms_.get());
    ProjectStoreHooks hooks;
    SetNewProjectHooks(hooks, logic);
    hooks.showProjectParameters = [] { ShowProjectParameters(); };
    hooks.verifyProject =
        MakeVerifyProjectHook([window] { return window->Logic().Directories().workDirectory; },
                              [window] { return window->Logic().Directories().globalDirectory; });
    store_->SetHooks(std::move(hooks));
    logic.SetProjectStore(store_.get());
}

TavProgram::~TavProgram() {
    // The window lets go of the store; the settings it reads go after it.
    window_->Logic().SetProjectStore(nullptr);
    store_.reset();
    storeForms_.reset();
    window_.reset();
    project_.reset();
    objects_.reset();
}

}  // namespace qor::workspace
