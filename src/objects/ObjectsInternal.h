// What the object folder's sources share at file level: the project alias, the change mark, quoting,
// bound statements and the member-key condition. Private to src/objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ProjectData.h"
#include "objects/GroupMembers.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace qor::objects::detail {

inline constexpr const char* kWork = "TAV_WORK";

// Every write of the object tables marks the open project changed.
inline void MarkModified() {
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

// A table or column name quoted for SQL.
inline std::string Ref(std::string_view table) { return "\"" + std::string(table) + "\""; }

inline std::int64_t Exec(db::Session& session, const std::string& sql, const std::vector<db::Value>& params) {
    return db::ExecBound(kWork, sql, params, session);
}

// A member row by its object key, bound from ?3 on.
inline constexpr const char* kKeyWhere =
    "\"Cabinet Number\" = ?3 AND \"Slot Position\" = ?4 AND \"Device Address\" = ?5 AND \"Function Flag\" = "
    "?6";

inline void BindKey(db::Query& q, const MemberKey& k) {
    db::BindValues(q, {k.cabinet, k.slot, k.address, k.functionFlag}, 3);
}

}  // namespace qor::objects::detail
