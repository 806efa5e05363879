// The core's window registration.
#include "core/forms/FormsRegistration.h"

#include "core/FeatureRequirements.h"
#include "core/forms/FeaturesForm.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

// Installs the presenter that shows the features dialog modally; the host is looked up at each
// showing, so none need exist at registration.
void RegisterCoreForms(SubsystemRegistry&) {
    SetFeaturesPresenter([](TFeaturesModel& model) {
        ui::IMdiHost* host = ui::MdiHost();
        // Without a host the dialog has no parent.
        TfmFeatures form(model, host ? host->Window() : nullptr);
        return ui::Prompt().RunModal(form);
    });
}

}  // namespace qor::core
