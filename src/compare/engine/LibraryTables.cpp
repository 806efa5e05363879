// The comparison's own library tables.
#include "compare/engine/LibraryTables.h"

#include "platform/db/TableDefs.h"

namespace qor::compare {

using db::Alpha;
using db::Long;
using db::MakeTable;
using db::Short;
using db::TableHome;

// Adds the layouts of two library tables under the global home. TPropertyConvert reads
// PropertyVerbiage.DB by the column names given here, so the names must change in both places
// together.
void RegisterCompareLibraryTables(db::TableRegistry& r) {
    r.Add(TableHome::Global,
          MakeTable("PropertyVerbiage.DB", {Long("ID", true), Alpha("VerbiageText", 64)}, {"ID"}));
    r.Add(TableHome::Global,
          MakeTable("KeyFunctions.DB", {Short("Function ID", true), Alpha("Description", 40)},
                    {"Function ID"}));
}

}  // namespace qor::compare
