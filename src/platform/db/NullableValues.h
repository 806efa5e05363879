// Reads of a value that may be NULL (a field left empty by an older program, an outer join's missing
// side), with the fallback the caller names. Text is trimmed of nothing and taken as stored.
#pragma once

#include <string>

#include "platform/db/Table.h"
#include "platform/db/Value.h"

namespace qor::db {

inline int IntOr(const Value& v, int fallback = 0) {
    return v.IsNull() ? fallback : static_cast<int>(v.AsInteger());
}
inline int IntOr(const Field& f, int fallback = 0) {
    return f.IsNull() ? fallback : static_cast<int>(f.AsInteger());
}
inline bool BoolOr(const Value& v, bool fallback = false) { return v.IsNull() ? fallback : v.AsBool(); }
inline bool BoolOr(const Field& f, bool fallback = false) { return f.IsNull() ? fallback : f.AsBoolean(); }
inline std::string TextOr(const Value& v, const std::string& fallback = {}) {
    return v.IsNull() ? fallback : v.AsText();
}

}  // namespace qor::db
