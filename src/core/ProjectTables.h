// The project tables that the row maintenance, the version checks and the code-version routines touch,
// as skeleton tables (GLOBAL/SKELETON: the empty tables a new project is made of), and the library
// tables of the project store (PROJECT.DB, PREVENT.DB in GLOBAL).
//
// Each layout lists the fields known so far; tables grow as more of the program is built (the
// restructure of an opened project brings it to the skeleton's layout).
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::core {

void RegisterProjectTables(db::TableRegistry& registry);

// The tables of the loop devices, project and library alike (part of RegisterProjectTables). The core
// holds their layouts because the core's routines, the workspace and the compiler read them too.
void RegisterLoopDeviceTables(db::TableRegistry& registry);
// The tables of the cabinets, their slots and modules (part of RegisterProjectTables), for the same
// reason: DOV, CABINET, ACTVERS, the cabinet, rail and port types, ASM, SOUNDMSG and FIREPHON, with the
// library's catalogues of audio channel types and of the access-control devices' types.
void RegisterCabinetTables(db::TableRegistry& registry);

}  // namespace qor::core
