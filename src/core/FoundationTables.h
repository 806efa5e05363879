// The library tables the foundation routines read: the device-type catalogue DEV_TYPE.DB, the user
// preferences NEWPREFS.DB and the pictures PICTURE.DB, all in GLOBAL.
#pragma once

#include "platform/db/Schema.h"
#include "platform/db/TableDefs.h"

namespace qor::core {

db::TableDef DevTypeTableDef();
db::TableDef NewPrefsTableDef();
db::TableDef PictureTableDef();

void RegisterFoundationTables(db::TableRegistry& registry);

}  // namespace qor::core
