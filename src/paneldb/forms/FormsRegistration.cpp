// The panel database builder's window registration.
#include "paneldb/forms/FormsRegistration.h"

#include "paneldb/forms/ConversionProgressForm.h"
#include "paneldb/forms/ModulePickerForm.h"
#include "paneldb/run/ConversionEntry.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "workspace/ModulePicking.h"

namespace qor::paneldb {

// Installs two callbacks through which other code opens this module's windows; no window is
// created until one is called. The first keeps the progress form on the stack while it runs
// modally, and the form detaches itself from the run when destroyed. The second maps the requested
// family, with loop controllers as the fallback, and returns cabinet and slot pairs, none if the
// user cancels. Without a host window, both forms open without a parent.
void RegisterPaneldbForms(core::SubsystemRegistry&) {
    SetConversionWindow([](TConversionRun& run) {
        ui::IMdiHost* host = ui::MdiHost();
        TfmConversionProgress form(run, host ? host->Window() : nullptr);
        ui::Prompt().RunModal(form);
    });
    workspace::SetModulePicker([](workspace::PickedModules family) {
        const PickerFamily picked = family == workspace::PickedModules::Dialers ? PickerFamily::Dialers
                                    : family == workspace::PickedModules::AccessControllers
                                        ? PickerFamily::AccessControllers
                                        : PickerFamily::LoopControllers;
        ui::IMdiHost* host = ui::MdiHost();
        std::vector<std::pair<int, int>> modules;
        for (const auto& [cabinet, slot] : PickModules(picked, host ? host->Window() : nullptr))
            modules.emplace_back(cabinet, slot);
        return modules;
    });
}

}  // namespace qor::paneldb
