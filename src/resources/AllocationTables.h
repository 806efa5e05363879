// The layouts of the resource-allocation tables that a project keeps in its ULO folder, as skeleton tables
// of GLOBAL/SKELETON/ULO. The project conversion adds and restructures them by file name.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::resources {

void RegisterAllocationTables(db::TableRegistry& registry);

}  // namespace qor::resources
