// The library tables of the panel display's user-interface data (GLOBAL/TEXT/MLS): the structure images
// of each layout and user-interface version (UICFG.DB), the panel's data types and structures
// (DTYPES.DB, STRUCTS.DB) and the message-id ranges of each version and layout (VersionAlias.DB,
// MsgIDMap.DB). PanelDisplayData.h reads them.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::core {

void RegisterPanelDisplayTables(db::TableRegistry& registry);

}  // namespace qor::core
