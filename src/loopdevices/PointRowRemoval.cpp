// The removal of the loop devices' own rows that go with what core removes.
#include "loopdevices/PointRowRemoval.h"

#include "platform/db/BoundStatements.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"

namespace qor::loopdevices {

void DeletePointRows(core::RowChange& change, const core::LoopPointRows& rows) {
    const std::string filter = core::LoopPointFilter(rows);
    if (rows.modules) change.DeleteWhere(core::kWorkAlias, "MODULE.DB", filter);
    if (rows.sensors) change.DeleteWhere(core::kWorkAlias, "SENSOR.DB", filter);
}

void DeleteBlankKeyPointRows(std::string_view databaseName, db::Session& session) {
    for (const char* table : {"MODULE.DB", "SENSOR.DB"}) {
        db::Table t(databaseName, table, session);
        if (!t.Exists()) continue;
        t.Open();
        // An older project's table may be laid out otherwise: its own first field is the one that counts.
        const std::string first = t.Def().fields.at(0).name;
        t.Close();
        db::ExecBound(databaseName,
                      "DELETE FROM " + db::QuoteIdent(table) + " WHERE " + db::QuoteIdent(first) + " IS NULL",
                      {}, session);
    }
}

core::LoopPointRemoval PointRowRemoval() { return {DeletePointRows, DeleteBlankKeyPointRows}; }

}  // namespace qor::loopdevices
