// Small SQL helpers of the allocation data module: reading a result into rows, running a statement with
// bound values, and one prepared statement run for many rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/JoinedTransaction.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace qor::resources::sql {

using Row = std::vector<db::Value>;

// Every row of a SELECT on `database` (an alias), values in column order.
std::vector<Row> Read(db::Session& session, const std::string& database, const std::string& sqlText,
                      const std::vector<db::Value>& params = {});
// The column names of a SELECT's result, with its rows.
std::vector<Row> Read(db::Session& session, const std::string& database, const std::string& sqlText,
                      const std::vector<db::Value>& params, std::vector<db::FieldDef>& columns);
// Runs a statement; the rows it changed.
std::int64_t Exec(db::Session& session, const std::string& database, const std::string& sqlText,
                  const std::vector<db::Value>& params = {});
// Runs one statement per row of `rows` through one prepared statement.
std::int64_t ExecEach(db::Session& session, const std::string& database, const std::string& sqlText,
                      const std::vector<Row>& rows);

// The transaction of one step; inside a caller's transaction it joins that one, so a caller can make
// several steps one change (and one commit).
using StepTransaction = db::JoinedTransaction;

inline std::int64_t Int(const db::Value& v) { return v.AsInteger(); }
inline std::string Text(const db::Value& v) { return v.AsText(); }
// A value that may be NULL: 0 or false then.
inline std::int64_t IntOr0(const db::Value& v) { return v.AsInteger(); }

}  // namespace qor::resources::sql
