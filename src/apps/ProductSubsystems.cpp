// The list of the product's subsystems.
#include "apps/ProductSubsystems.h"

#include "audio/SoundTables.h"
#include "cabinet/CabinetRegistration.h"
#include "cabinet/DialerService.h"
#include "cabinet/Registration.h"
#include "comms/Registration.h"
#include "compare/engine/Registration.h"
#include "core/Registration.h"
#include "loopdevices/LoopDeviceTables.h"
#include "objects/ObjectTables.h"
#include "paneldb/Registration.h"
#include "reports/ReportFrame.h"
#include "resources/Registration.h"
#include "rules/RuleTables.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/Registration.h"

namespace qor::apps {

void RegisterProductSubsystems(core::SubsystemRegistry& registry) {
    core::RegisterCore(registry);
    workspace::RegisterWorkspace(registry);
    workspace::RegisterConversion(registry);
    cabinet::RegisterCabinet(registry);
    cabinet::RegisterCabinetLayout(registry);
    cabinet::RegisterDialer(registry);
    loopdevices::RegisterLoopDevices(registry);
    audio::RegisterAudio(registry);
    objects::RegisterObjects(registry);
    rules::RegisterRules(registry);
    resources::RegisterResources(registry);
    comms::RegisterComms(registry);
    paneldb::RegisterPaneldb(registry);
    compare::RegisterCompareEngine(registry);
    reports::RegisterReports(registry);
}

void RegisterProductTables(db::TableRegistry& tables) {
    core::SubsystemRegistry registry;
    RegisterProductSubsystems(registry);
    registry.RegisterTables(tables);
}

}  // namespace qor::apps
