// The list of the product's subsystems.
#include "apps/ProductSubsystems.h"

#include "audio/Registration.h"
#include "cabinet/Registration.h"
#include "comms/Registration.h"
#include "compare/engine/Registration.h"
#include "core/Registration.h"
#include "loopdevices/Registration.h"
#include "objects/Registration.h"
#include "paneldb/Registration.h"
#include "reports/Registration.h"
#include "resources/Registration.h"
#include "rules/Registration.h"
#include "workspace/Registration.h"

namespace qor::apps {

// Runs each subsystem's own registration against the caller's registry and keeps nothing itself. A
// subsystem added here also reaches RegisterProductTables, which works from this same list.
void RegisterProductSubsystems(core::SubsystemRegistry& registry) {
    // One line per subsystem: <name>::Register<Name>(registry);
    core::RegisterCore(registry);
    workspace::RegisterWorkspace(registry);
    loopdevices::RegisterLoopDevices(registry);
    cabinet::RegisterCabinet(registry);
    objects::RegisterObjects(registry);
    rules::RegisterRules(registry);
    resources::RegisterResources(registry);
    paneldb::RegisterPaneldb(registry);
    comms::RegisterComms(registry);
    compare::RegisterCompareEngine(registry);
    reports::RegisterReports(registry);
    audio::RegisterAudio(registry);
}

// Collects the subsystems in a registry that lives only for this call, then has it pass their
// table layouts to the caller's. No second list of tables has to be kept in step.
void RegisterProductTables(db::TableRegistry& tables) {
    core::SubsystemRegistry registry;
    RegisterProductSubsystems(registry);
    registry.RegisterTables(tables);
}

// Every call repeats the entire registration and returns a fresh registry by value.
db::TableRegistry ProductTables() {
    db::TableRegistry tables;
    RegisterProductTables(tables);
    return tables;
}

}  // namespace qor::apps
