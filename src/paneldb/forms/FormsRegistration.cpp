// The panel database builder's window registration.
#include "paneldb/forms/FormsRegistration.h"

#include "paneldb/forms/ConversionProgressForm.h"
#include "paneldb/run/ConversionEntry.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::paneldb {

void RegisterPaneldbForms(core::SubsystemRegistry&) {
    SetConversionWindow([](TConversionRun& run) {
        ui::IMdiHost* host = ui::MdiHost();
        TfmConversionProgress form(run, host ? host->Window() : nullptr);
        ui::Prompt().RunModal(form);
    });
}

}  // namespace qor::paneldb
