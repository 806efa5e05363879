#include "core/CoreTables.h"

#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/VersionTables.h"

namespace qor::core {

void RegisterCoreTables(db::TableRegistry& registry) {
    RegisterFoundationTables(registry);
    RegisterVersionTables(registry);
    RegisterProjectTables(registry);
}

}  // namespace qor::core
