// The list of the product's subsystems.
#include "apps/ProductSubsystems.h"

#include "cabinet/Registration.h"
#include "core/Registration.h"
#include "workspace/Registration.h"

namespace qor::apps {

void RegisterProductSubsystems(core::SubsystemRegistry& registry) {
    core::RegisterCore(registry);
    workspace::RegisterWorkspace(registry);
    cabinet::RegisterCabinet(registry);
}

void RegisterProductTables(db::TableRegistry& tables) {
    core::SubsystemRegistry registry;
    RegisterProductSubsystems(registry);
    registry.RegisterTables(tables);
}

}  // namespace qor::apps
