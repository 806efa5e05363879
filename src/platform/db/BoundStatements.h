// A statement with its values bound in order (?1, ?2, ...), for the many one-off statements of the
// subsystems. Values only ever reach the engine bound, never spliced into the text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Value.h"

namespace qor::db {

// Binds `values` (anything a Value is made from) to the parameters `first`, `first` + 1, ...
template <class Values>
void BindValues(Query& q, const Values& values, int first = 1) {
    for (const auto& v : values) q.SetParam(first++, Value(v));
}
inline void BindValues(Query& q, std::initializer_list<Value> values, int first = 1) {
    for (const auto& v : values) q.SetParam(first++, v);
}

// Runs a statement that returns no rows; the number of rows it changed.
inline std::int64_t ExecBound(std::string_view databaseName, std::string_view sql,
                              const std::vector<Value>& values, Session& session = Session::Default(),
                              WriterSite site = QOR_WRITER_SITE) {
    Query q(databaseName, sql, session, site);
    BindValues(q, values);
    return q.ExecSQL();
}

// Opens a query, positioned on its first row.
inline std::unique_ptr<Query> OpenBound(std::string_view databaseName, std::string_view sql,
                                        const std::vector<Value>& values,
                                        Session& session = Session::Default(),
                                        WriterSite site = QOR_WRITER_SITE) {
    auto q = std::make_unique<Query>(databaseName, sql, session, site);
    BindValues(*q, values);
    q->Open();
    return q;
}

}  // namespace qor::db
