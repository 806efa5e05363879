// Tables of the workspace that no other subsystem defines: the project's event log COEVENT.DB (a
// skeleton table, so every new project gets it) and the installation record ULCER.DB.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::workspace {

// The event log of the open project: compiler, check and program errors, one row each.
db::TableDef CoEventTableDef();
// The installation record: who the installation belongs to and the database version it writes.
db::TableDef UlcerTableDef();

void RegisterWorkspaceTables(db::TableRegistry& registry);

}  // namespace qor::workspace
