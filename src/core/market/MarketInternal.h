// Helpers shared by the marketplace readers of this folder.
#pragma once

#include <cstdint>

#include "platform/db/Table.h"

namespace qor::core {

// A column that an older marketplace file lacks reads as 0, like an empty one.
inline std::int32_t IntField(db::RecordSource& row, const char* field) {
    db::Field* f = row.FindField(field);
    return f != nullptr ? static_cast<std::int32_t>(f->AsInteger()) : 0;
}

}  // namespace qor::core
