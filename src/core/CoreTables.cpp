/*
 * Hands one registry in turn to the registration routine of each group of tables; no layout is
 * defined here, so a new group needs its own routine and a call beside the others.
 */
#include "core/CoreTables.h"

#include "core/FoundationTables.h"
#include "core/PanelDisplayTables.h"
#include "core/ProjectTables.h"
#include "core/PseudoTables.h"
#include "core/VersionTables.h"
#include "core/market/MarketReferenceTables.h"
#include "core/market/MarketTables.h"

namespace qor::core {

void RegisterCoreTables(db::TableRegistry& registry) {
    RegisterFoundationTables(registry);
    RegisterVersionTables(registry);
    RegisterProjectTables(registry);
    RegisterMarketTables(registry);
    RegisterMarketReferenceTables(registry);
    RegisterPseudoPointTables(registry);
    RegisterPanelDisplayTables(registry);
}

}  // namespace qor::core
