// The layouts of the resource-allocation tables: the 38 tables of a project's ULO folder (skeletons in
// GLOBAL/SKELETON/ULO), the access-control catalogues of GLOBAL they copy, and the RES_ tables of the
// export database ULODB.MDB. The project conversion adds and restructures the ULO tables by file name.
//
// A ULO table that mirrors a project or library table takes that table's layout from its owner's
// registration, and a RES_ table takes the columns of its ULO source in the source's order: the export
// copies rows column by column by position, so the orders cannot be allowed to drift apart.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/TableDefs.h"

namespace qor::resources {

void RegisterAllocationTables(db::TableRegistry& registry);

// The 38 allocation tables in the order the start-up creates them.
const std::vector<std::string>& AllocationTableNames();

// A ULO table kept as a copy of a table of the project (WORK) or of the library (GLOBAL).
struct ProjectCopy {
    std::string source;
    std::string copy;
    bool inGlobal = false;  // the source lies in GLOBAL, else in WORK
    bool rebuilt = false;   // refilled by the import, never overwritten by a whole-table copy
};
// The 22 copies in the order the start-up refreshes them.
const std::vector<ProjectCopy>& ProjectCopies();

// One table of the export database and the allocation table it is filled from.
struct ExportTable {
    std::string name;    // "RES_BUILDING_DOOR"
    std::string source;  // "ULO_BUILDING_DOOR.DB"
};
const std::vector<ExportTable>& ExportTables();

// The layout of a RES_ table: its source's fields, in their order, and its source's primary key.
db::TableDef ExportTableDef(const ExportTable& table);
const db::TableDef& AllocationTableDef(std::string_view fileName);

// "CREATE TABLE ..." of a RES_ table, with the column types the table engine declares.
std::string ExportCreateStatement(const db::TableDef& def);

// The export database's file name in the skeleton and work folders.
inline constexpr const char* kExportDatabaseFile = "ULODB.MDB";

// Writes an empty export database with every RES_ table to `file` (aside, then swapped in), as a
// database file of several tables of the table engine.
void CreateExportDatabase(const std::filesystem::path& file);

}  // namespace qor::resources
