// The layouts of the communications' library tables.
#include "comms/CommsTables.h"

#include "platform/db/TableDefs.h"

namespace qor::comms {

void RegisterCommsTables(db::TableRegistry& registry) {
    using namespace db;
    // The actions a task row may ask for (the task list's "Action" column).
    registry.Add(TableHome::Global,
                 MakeTable("DLACTION.DB", {Short("Action"), Alpha("Description", 30)}, {"Action"}));
    // The states of a task (its "Status").
    registry.Add(TableHome::Global,
                 MakeTable("DLSTATUS.DB", {Short("Status"), Alpha("Description", 30)}, {"Status"}));
    // The data types of a module with their names and the order in which a session sends them.
    registry.Add(
        TableHome::Global,
        MakeTable("DATATYPE.DB", {Short("Data Type"), Alpha("Data Type Desc", 30), Short("DownloadOrder")},
                  {"Data Type"}));
    // The database states a module reports in its version reply.
    registry.Add(TableHome::Global,
                 MakeTable("STATTYPE.DB", {Alpha("Database Status", 1), Alpha("Database Status Desc", 30)},
                           {"Database Status"}));
    // What a module's negative reply code means.
    registry.Add(TableHome::Global,
                 MakeTable("XCPNACK.DB", {Short("XCP NACK Code"), Alpha("XCP NACK Description", 60)},
                           {"XCP NACK Code"}));
    // The texts of the loop controllers' status bits, mapping errors, trouble bits and message counters,
    // by family ("Type"), byte and bit.
    registry.Add(TableHome::Global,
                 MakeTable("STATSMSG.DB",
                           {Long("Type"), Short("Byte"), Short("Bit"), Short("Display Position"),
                            Alpha("Display Msg", 40), Short("Loop"), Memo("Msg")},
                           {"Type", "Byte", "Bit"}));
}

}  // namespace qor::comms
