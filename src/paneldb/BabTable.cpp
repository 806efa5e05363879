// The layout of the module table catalogue BAB.DB.
#include "paneldb/BabTable.h"

#include "platform/db/TableDefs.h"

namespace qor::paneldb {

void RegisterBabTable(db::TableRegistry& registry) {
    using namespace db;
    registry.Add(TableHome::Global,
                 MakeTable(std::string(kBabTable),
                           {Alpha("Database Type", 10), Alpha("Table Name", 12), Long("Table Size"),
                            Short("Bab Table Index"), Logical("Purge Zero"), Short("Loop Mask"),
                            Logical("Upload Configuration"), Logical("Download Mapping Enabled"),
                            Logical("Download Mapping Disabled")},
                           {"Database Type", "Bab Table Index"}));
}

}  // namespace qor::paneldb
