#include "platform/db/Sqlite.h"

#include <atomic>

namespace qor::db::sql {

void Fail(sqlite3* db, int rc, std::string_view table, std::string_view what) {
    std::string msg(what);
    if (!msg.empty()) msg += ": ";
    msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The connection's extended code says more than a primary code a caller passed on.
    if (db && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) rc = sqlite3_extended_errcode(db);
    Raise(rc, table, msg);
}

void Raise(int rc, std::string_view table, const std::string& msg) {
    int primary = rc & 0xff;
    if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE ||
        rc == SQLITE_CONSTRAINT_ROWID || rc == SQLITE_CONSTRAINT)
        throw EKeyViolation(std::string(table), "Key violation.", rc);
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        throw EDamagedTable(std::string(table), msg, rc);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw ETableInUse(std::string(table), "Table is busy: " + msg, rc);
    throw EDatabaseError(std::string(table), msg, rc);
}

namespace {
std::atomic<std::uint64_t> preparedBytes{0};
}  // namespace

std::uint64_t PreparedSqlBytes() { return preparedBytes.load(std::memory_order_relaxed); }

sqlite3_stmt* Prepare(sqlite3* db, std::string_view sqlText, std::string_view table) {
    preparedBytes.fetch_add(sqlText.size(), std::memory_order_relaxed);
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sqlText.data(), static_cast<int>(sqlText.size()), &s, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(s);
        Fail(db, rc, table, "cannot prepare statement");
    }
    return s;
}

void Exec(sqlite3* db, const std::string& sqlText, std::string_view table) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sqlText.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw EKeyViolation(std::string(table), "Key violation.", rc);
        Raise(rc, table, msg);
    }
}

namespace {

void BindWith(sqlite3_stmt* stmt, int index, const Value& value, sqlite3_destructor_type keep) {
    const auto& raw = value.Raw();
    switch (raw.index()) {
        case 0:
            sqlite3_bind_null(stmt, index);
            break;
        case 1:
            sqlite3_bind_int64(stmt, index, std::get<std::int64_t>(raw));
            break;
        case 2:
            sqlite3_bind_double(stmt, index, std::get<double>(raw));
            break;
        case 3: {
            const auto& s = std::get<std::string>(raw);
            sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), keep);
            break;
        }
        case 4: {
            const auto& b = std::get<Bytes>(raw);
            // An empty blob must stay a zero-length blob, not NULL.
            sqlite3_bind_blob(stmt, index, b.empty() ? "" : static_cast<const void*>(b.data()),
                              static_cast<int>(b.size()), keep);
            break;
        }
    }
}

}  // namespace

void Bind(sqlite3_stmt* stmt, int index, const Value& value) {
    BindWith(stmt, index, value, SQLITE_TRANSIENT);
}

void BindBorrowed(sqlite3_stmt* stmt, int index, const Value& value) {
    BindWith(stmt, index, value, SQLITE_STATIC);
}

void ColumnInto(sqlite3_stmt* stmt, int index, Value& out) {
    auto& raw = out.Raw();
    switch (sqlite3_column_type(stmt, index)) {
        case SQLITE_INTEGER:
            raw = static_cast<std::int64_t>(sqlite3_column_int64(stmt, index));
            break;
        case SQLITE_FLOAT:
            raw = sqlite3_column_double(stmt, index);
            break;
        case SQLITE_TEXT: {
            auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
            if (auto s = std::get_if<std::string>(&raw)) {
                s->assign(p, n);
            } else {
                raw = std::string(p, n);
            }
            break;
        }
        case SQLITE_BLOB: {
            auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
            auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
            if (auto b = std::get_if<Bytes>(&raw)) {
                b->assign(p, p + n);
            } else {
                raw = Bytes(p, p + n);
            }
            break;
        }
        default:
            raw = std::monostate{};
            break;
    }
}

Value Column(sqlite3_stmt* stmt, int index) {
    Value v;
    ColumnInto(stmt, index, v);
    return v;
}

void Configure(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
#ifdef SQLITE_DBCONFIG_DQS_DML
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
#endif
}

}  // namespace qor::db::sql
