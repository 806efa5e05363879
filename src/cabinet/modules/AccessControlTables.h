// The library tables of the keypad displays: their buzzer definitions and the priority queues they
// show, by market.
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::cabinet {

void RegisterAccessControlTables(db::TableRegistry& registry);

}  // namespace qor::cabinet
