// Every table layout of the project core: library tables, version tables and the project tables.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::core {

void RegisterCoreTables(db::TableRegistry& registry);

}  // namespace qor::core
