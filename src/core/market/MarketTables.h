// The library tables of the markets: MARKET.DB (one row per market, with its definition file's place
// and the names of its market-specific tables) and QUEUES.DB (the market's four event queues).
#pragma once

#include "platform/db/TableDefs.h"

namespace qor::core {

void RegisterMarketTables(db::TableRegistry& registry);

}  // namespace qor::core
