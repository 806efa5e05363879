// The layouts of the dialer module's library and project tables and of the company link tables.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::cabinet {

// Library tables go to GLOBAL (MC_KEY_SEQ.DB among them: it is written, so the installation keeps it
// in its user-writable GLOBAL directory and the dialer never opens it read-only), project tables to
// the skeleton.
void RegisterDialerTables(db::TableRegistry& registry);

}  // namespace qor::cabinet
