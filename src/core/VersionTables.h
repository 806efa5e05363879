// The library tables of firmware versions and hardware compatibility (GLOBAL): MVERSION.DB, COMPAT.DB,
// DOVTYPE.DB, MODTYPE.DB and SENSTYPE.DB.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::core {

void RegisterVersionTables(db::TableRegistry& registry);

}  // namespace qor::core
