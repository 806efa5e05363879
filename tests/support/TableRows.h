// Rows written into a table field by field, as the tests build their projects.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/db/Table.h"

namespace qor::test {

using Row = std::vector<std::pair<std::string, db::Value>>;

// Appends one row to the table of the alias; the fields not named stay empty.
inline void AppendRow(const std::string& alias, const std::string& table, const Row& row) {
    db::Table t(alias, table);
    t.Open();
    t.Append();
    for (const auto& [field, value] : row) t.FieldByName(field).SetValue(value);
    t.Post();
}

}  // namespace qor::test
