// Small SQL helpers of the allocation data module.
#include "resources/UloSql.h"

#include "platform/db/BoundStatements.h"

namespace qor::resources::sql {

// Reads query results whole into memory and runs statements with bound values. The shorter Read
// calls the longer one and drops the columns; Exec passes on a single statement, and ExecEach
// repeats one for many rows.
std::vector<Row> Read(db::Session& session, const std::string& database, const std::string& sqlText,
                      const std::vector<db::Value>& params, std::vector<db::FieldDef>& columns) {
    db::Query q(database, sqlText, session);
    db::BindValues(q, params);
    std::vector<Row> rows;
    bool first = true;
    q.OpenForEach([&] {
        // The definitions are taken once, at the first row, so a result without rows leaves
        // columns as the caller passed it.
        if (first) {
            columns.clear();
            for (int i = 0; i < q.FieldCount(); ++i) columns.push_back(q.Fields(i).Def());
            first = false;
        }
        Row& row = rows.emplace_back();
        row.reserve(static_cast<std::size_t>(q.FieldCount()));
        for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).AsValue());
    });
    return rows;
}

std::vector<Row> Read(db::Session& session, const std::string& database, const std::string& sqlText,
                      const std::vector<db::Value>& params) {
    std::vector<db::FieldDef> columns;
    return Read(session, database, sqlText, params, columns);
}

std::int64_t Exec(db::Session& session, const std::string& database, const std::string& sqlText,
                  const std::vector<db::Value>& params) {
    return db::ExecBound(database, sqlText, params, session);
}

std::int64_t ExecEach(db::Session& session, const std::string& database, const std::string& sqlText,
                      const std::vector<Row>& rows) {
    // Without rows no query is made, and the count is 0.
    if (rows.empty()) return 0;
    db::Query q(database, sqlText, session);
    // Run i gets rows[i], whose values must stand in the order of the statement's placeholders.
    return q.ExecSQLForEach(rows.size(),
                            [&](std::size_t i, std::vector<db::Value>& values) { values = rows[i]; });
}

}  // namespace qor::resources::sql
