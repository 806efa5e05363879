// The module dialogs' statements on the project tables: values only as bound parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/Query.h"

namespace qor::cabinet {

// Runs the statement on TAV_WORK with the values bound to ?1, ?2, ...; the rows it changed.
inline std::int64_t ExecWork(db::Session& session, const std::string& sql,
                             const std::vector<db::Value>& params) {
    db::Query q("TAV_WORK", sql, session);
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    return q.ExecSQL();
}

}  // namespace qor::cabinet
