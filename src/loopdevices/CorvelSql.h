// Short forms of the bound-parameter statements the Corvel editor's classes run on the project and
// library databases. Values reach SQL only as parameters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ProjectData.h"
#include "loopdevices/DeviceObjects.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"

namespace qor::loopdevices::corvelsql {

using Rows = std::vector<std::vector<db::Value>>;

inline Rows Select(const char* database, const std::string& sql, std::initializer_list<db::Value> params) {
    db::Query q(database, sql);
    int i = 1;
    for (const auto& p : params) q.SetParam(i++, p);
    q.Open();
    Rows rows;
    for (q.First(); !q.Eof(); q.Next()) {
        auto& r = rows.emplace_back();
        for (int f = 0; f < q.FieldCount(); ++f) r.push_back(q.Fields(f).AsValue());
    }
    return rows;
}
inline Rows Work(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    return Select(kWorkDatabase, sql, params);
}
inline Rows Global(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    return Select(kGlobalDatabase, sql, params);
}
inline std::int64_t Exec(const std::string& sql, std::initializer_list<db::Value> params = {}) {
    db::Query q(kWorkDatabase, sql);
    int i = 1;
    for (const auto& p : params) q.SetParam(i++, p);
    return q.ExecSQL();
}
// The first column of the first row, or `none` when there is no row or it is null.
inline std::int64_t FirstInt(const Rows& rows, std::int64_t none = 0) {
    return rows.empty() || rows[0].empty() || rows[0][0].IsNull() ? none : rows[0][0].AsInteger();
}
inline std::string FirstText(const Rows& rows) {
    return rows.empty() || rows[0].empty() || rows[0][0].IsNull() ? std::string() : rows[0][0].AsText();
}
// Every write of the editor's tables marks the open project changed.
inline void MarkProjectModified() {
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}
inline int Int(const db::Value& v) { return v.IsNull() ? 0 : static_cast<int>(v.AsInteger()); }
inline bool Bool(const db::Value& v) { return !v.IsNull() && v.AsBool(); }
inline std::string Text(const db::Value& v) { return db::TextOr(v); }

}  // namespace qor::loopdevices::corvelsql
