// Thin helpers over the SQLite C API, shared by the engine's sources only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Durability.h"
#include "platform/db/Errors.h"
#include "platform/db/Value.h"

namespace qor::db::sql {

// Raises EDatabaseError (EKeyViolation for a key or unique violation, EDamagedTable for a damaged or
// foreign file, ETableInUse for a busy one) with SQLite's message and extended result code.
[[noreturn]] void Fail(sqlite3* db, int rc, std::string_view table, std::string_view what);
[[noreturn]] void Raise(int rc, std::string_view table, const std::string& message);

inline void Check(sqlite3* db, int rc, std::string_view table, std::string_view what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db, rc, table, what);
}

sqlite3_stmt* Prepare(sqlite3* db, std::string_view sqlText, std::string_view table);
// The length of all SQL text the engine has prepared in this process: a long generated filter must be
// prepared once per use, not once per step, and the tests hold it to that.
std::uint64_t PreparedSqlBytes();
void Exec(sqlite3* db, const std::string& sqlText, std::string_view table);

void Bind(sqlite3_stmt* stmt, int index, const Value& value);
// Binds without copying text or bytes: the value must stay unchanged until the statement is reset.
void BindBorrowed(sqlite3_stmt* stmt, int index, const Value& value);
Value Column(sqlite3_stmt* stmt, int index);
// Reads a column into an existing value, reusing its storage where it can.
void ColumnInto(sqlite3_stmt* stmt, int index, Value& out);

// Finalizes on scope exit.
class Statement {
  public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : s_(s) {}
    Statement(sqlite3* db, std::string_view sqlText, std::string_view table)
        : s_(Prepare(db, sqlText, table)) {}
    ~Statement() { sqlite3_finalize(s_); }
    Statement(Statement&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept {
        if (this != &o) {
            sqlite3_finalize(s_);
            s_ = o.s_;
            o.s_ = nullptr;
        }
        return *this;
    }
    sqlite3_stmt* get() const { return s_; }
    operator sqlite3_stmt*() const { return s_; }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// Resets the statement and clears its bindings on scope exit, so a cached statement never keeps a lock.
class ResetGuard {
  public:
    explicit ResetGuard(sqlite3_stmt* s) : s_(s) {}
    ~ResetGuard() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    ResetGuard(const ResetGuard&) = delete;
    ResetGuard& operator=(const ResetGuard&) = delete;

  private:
    sqlite3_stmt* s_;
};

// Options every connection of the engine gets: no double-quoted string literals, rollback journal,
// a busy time-out for other processes' short locks, extended error codes, the schema of a file not
// trusted (trusted_schema off, defensive on); and the durability chosen for the connection's main file,
// when it has one.
void Configure(sqlite3* db);

// The durability choices (Session.h). The choice made for exactly this path, if any, and putting it back.
std::optional<Durability> DurabilityChosenFor(const std::filesystem::path& fileOrDirectory);
void RestoreDurability(const std::filesystem::path& fileOrDirectory, std::optional<Durability> mode);
// Raised by every change of the choices: a connection compares it with the one it applied.
std::uint64_t DurabilityGeneration();
// Gives the file attached as `schema` the flushing of `mode`.
void ApplyDurability(sqlite3* db, std::string_view schema, Durability mode, std::string_view table);

}  // namespace qor::db::sql
