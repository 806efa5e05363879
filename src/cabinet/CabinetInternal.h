// What the cabinet folder's sources share at file level: the database aliases, the highest cabinet
// number and the small readers many of them need. Private to src/cabinet.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"

namespace qor::cabinet::detail {

inline constexpr const char* kWork = "TAV_WORK";
inline constexpr const char* kGlobal = "TAV_GLOBAL";

inline constexpr int kHighestCabinet = 64;

inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The rows a query selects, read whole.
inline std::unique_ptr<db::Query> Select(std::string_view alias, const std::string& sql,
                                         const std::vector<db::Value>& params, db::Session& session) {
    return db::OpenBound(alias, sql, params, session);
}

// A field of the current row as a number; an empty field reads as 0.
inline int Int(db::Query& q, int i) { return db::IntOr(q.Fields(i)); }

}  // namespace qor::cabinet::detail
