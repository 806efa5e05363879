// The tables the pseudo-point manager and the cabinet/slot/device queries read beyond the project tables
// of ProjectTables.h: the library Pseudo.DB and FirstSlot.DB (GLOBAL), the message texts TRANSLAT.DB
// (GLOBAL/TEXT/MLS), and the project tables ECP.DB, AND.DB, MATRX.DB and ACMONITORS.DB (skeleton).
// Each layout lists the fields known so far.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::core {

void RegisterPseudoPointTables(db::TableRegistry& registry);

}  // namespace qor::core
