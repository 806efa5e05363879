// The list of the subsystems' window registrations.
#include "apps/tav/ProductForms.h"

#include "audio/forms/AudioForms.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/CompanyForms.h"
#include "comms/forms/FormsRegistration.h"
#include "core/forms/FeaturesForm.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "paneldb/forms/FormsRegistration.h"
#include "rules/forms/RulesForms.h"
#include "workspace/forms/ConversionForms.h"
#include "workspace/forms/WorkspaceCommands.h"

namespace qor::apps {

void RegisterProductForms(core::SubsystemRegistry& registry) {
    // One line per subsystem with windows: <name>::Register<Name>Forms(registry);
    audio::RegisterAudioForms(registry);
    cabinet::RegisterCabinetForms(registry);
    rules::RegisterRulesForms(registry);
    workspace::RegisterConversionForms(registry);
    loopdevices::RegisterLoopDevicesForms(registry);
    cabinet::RegisterDialerForms(registry);
    workspace::RegisterWorkspaceForms(registry);
    core::RegisterCoreForms(registry);
    comms::RegisterCommsForms(registry);
    paneldb::RegisterPaneldbForms(registry);
    objects::RegisterObjectsForms(registry);
}

}  // namespace qor::apps
