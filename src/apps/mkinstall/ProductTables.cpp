#include "apps/mkinstall/ProductTables.h"

namespace qor::apps {

void RegisterProductTables(db::TableRegistry& registry) {
    // Each subsystem adds its registration call here as its tables are defined
    // (e.g. core::RegisterCoreTables(registry)).
    (void)registry;
}

}  // namespace qor::apps
