// Helpers shared by the rule-compile steps of this folder.
#pragma once

#include <string_view>

#include "platform/db/Table.h"

namespace qor::rules {

// The field must exist: a missing one raises the table layer's error naming it.
inline int IntField(db::RecordSource& row, std::string_view field) {
    return static_cast<int>(row.FieldByName(field).AsInteger());
}

}  // namespace qor::rules
