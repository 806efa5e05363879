/*
 * Adds the core tables, then the workspace tables, to the registry the caller passes in.
 */
#include "apps/mkinstall/ProductTables.h"

#include "core/CoreTables.h"
#include "workspace/WorkspaceTables.h"

namespace qor::apps {

void RegisterProductTables(db::TableRegistry& registry) {
    core::RegisterCoreTables(registry);
    workspace::RegisterWorkspaceTables(registry);
}

}  // namespace qor::apps
