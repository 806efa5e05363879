// The layout of the module table catalogue BAB.DB.
#include "paneldb/BabTable.h"

#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

namespace qor::paneldb {

// Declares the column layout of the module table catalogue and reads filtered rows of it into
// plain structs. Both functions address the columns by the same name texts, so renaming a column
// means changing it in both.
void RegisterBabTable(db::TableRegistry& registry) {
    using namespace db;
    registry.Add(TableHome::Global,
                 MakeTable(std::string(kBabTable),
                           {Alpha("Database Type", 10), Alpha("Table Name", 16), Long("Table Size"),
                            Short("Bab Table Index"), Logical("Purge Zero"), Short("Loop Mask"),
                            Logical("Upload Configuration"), Logical("Download Mapping Enabled"),
                            Logical("Download Mapping Disabled"), Logical("Upload Diagnostic"),
                            Logical("Download Purge")},
                           {"Database Type", "Bab Table Index"}));
}

std::vector<TBabRow> ReadBabRows(const std::string& filter, db::Session& session) {
    std::vector<TBabRow> rows;
    db::Table bab("TAV_GLOBAL", kBabTable, session);
    // The catalogue is opened for reading, as the loop below only copies field values.
    bab.SetReadOnly(true);
    bab.Open();
    // The filter is in force before First, so the walk starts on the first matching row. When
    // nothing matches, Eof is true at once and the result is empty.
    bab.SetFilter(filter);
    bab.SetFiltered(true);
    for (bab.First(); !bab.Eof(); bab.Next())
        rows.push_back({bab.FieldByName("Database Type").AsString(), bab.FieldByName("Table Name").AsString(),
                        static_cast<std::int32_t>(bab.FieldByName("Table Size").AsInteger()),
                        static_cast<std::int32_t>(bab.FieldByName("Bab Table Index").AsInteger()),
                        bab.FieldByName("Purge Zero").AsBoolean(),
                        static_cast<std::int32_t>(bab.FieldByName("Loop Mask").AsInteger())});
    return rows;
}

}  // namespace qor::paneldb
