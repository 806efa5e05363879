// A tiny table registry and data directory for the tests of the table engine's installation code:
// DEMO_TYPE.DB (a library table with data in demo-data/GLOBAL) and DEMO_ITEM.DB (an empty skeleton
// table). Not part of the product.
#pragma once

#include <filesystem>

#include "platform/db/TableDefs.h"

namespace qor::test {

db::TableDef DemoTypeTable();
db::TableDef DemoItemTable();
void RegisterDemoTables(db::TableRegistry& registry);

// tests/support/demo-data: GLOBAL/DEMO_TYPE.DB.csv and a market file GLOBAL/MARKET/DEMO/DEMO.DAT.
std::filesystem::path DemoDataDir();

}  // namespace qor::test
