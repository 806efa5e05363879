// The list of the subsystems' window registrations.
#include "apps/tav/ProductForms.h"

#include "apps/ProductSubsystems.h"
#include "audio/forms/FormsRegistration.h"
#include "cabinet/forms/FormsRegistration.h"
#include "comms/forms/FormsRegistration.h"
#include "core/forms/FormsRegistration.h"
#include "loopdevices/forms/FormsRegistration.h"
#include "objects/forms/FormsRegistration.h"
#include "paneldb/forms/FormsRegistration.h"
#include "platform/db/TableDefs.h"
#include "reports/forms/FormsRegistration.h"
#include "rules/forms/CompileMessagesForm.h"
#include "rules/forms/FormsRegistration.h"
#include "workspace/MicroCodeUpgrades.h"
#include "workspace/forms/FormsRegistration.h"

namespace qor::apps {

void RegisterProductForms(core::SubsystemRegistry& registry) {
    core::RegisterCoreForms(registry);
    workspace::RegisterWorkspaceForms(registry);
    loopdevices::RegisterLoopDevicesForms(registry);
    cabinet::RegisterCabinetForms(registry);
    rules::RegisterRulesForms(registry);
    paneldb::RegisterPaneldbForms(registry);
    comms::RegisterCommsForms(registry);
    audio::RegisterAudioForms(registry);
    objects::RegisterObjectsForms(registry);
    reports::RegisterReportsForms(registry);
    // The open's micro-code report is shown in the rules' message-list window.
    workspace::SetMessageListWindow([](const std::string& caption) { rules::ShowMessageList(caption); });
}

void RegisterProgram(core::SubsystemRegistry& registry) {
    RegisterProductSubsystems(registry);
    RegisterProductForms(registry);
    // The layouts are applied at once, so a table two subsystems lay out differently stops the start
    // instead of waiting for the first installation or conversion that needs it.
    db::TableRegistry tables;
    registry.RegisterTables(tables);
}

}  // namespace qor::apps
