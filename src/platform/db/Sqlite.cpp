/*
 * Turns SQLite failures into the engine's exceptions, moves values between Value and statements,
 * and gives connections their common settings. Errors from Prepare and Exec end in Raise, which
 * picks the exception type from the result code. The second half keeps a process-wide map from
 * paths to durability choices, guarded by one mutex. Configure applies the choice that covers a
 * connection's main file. A later change only raises a generation number, so an open connection
 * keeps its old flushing until its holder compares that number and calls ApplyDurability.
 */
#include "platform/db/Sqlite.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/db/Schema.h"

namespace qor::db::sql {

// The message is taken from the connection at once, since a further SQLite call on it may replace
// the text. Without a connection only the generic text for the code is available.
void Fail(sqlite3* db, int rc, std::string_view table, std::string_view what) {
    std::string msg(what);
    if (!msg.empty()) msg += ": ";
    msg += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The connection's extended code says more than a primary code a caller passed on.
    if (db && (sqlite3_extended_errcode(db) & 0xff) == (rc & 0xff)) rc = sqlite3_extended_errcode(db);
    Raise(rc, table, msg);
}

// Only key, unique and rowid violations, or a bare SQLITE_CONSTRAINT, count as key violations. A
// NOT NULL failure, 1299, has the primary code 1299 & 0xff = 19 but matches none of the four, so
// it ends as EDatabaseError.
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
// Relaxed order is enough, because this is a running total and no other data is published through
// it.
std::atomic<std::uint64_t> preparedBytes{0};
}  // namespace

std::uint64_t PreparedSqlBytes() { return preparedBytes.load(std::memory_order_relaxed); }

sqlite3_stmt* Prepare(sqlite3* db, std::string_view sqlText, std::string_view table) {
    // Counted before compiling, so text that SQLite rejects is in the total too.
    preparedBytes.fetch_add(sqlText.size(), std::memory_order_relaxed);
    sqlite3_stmt* s = nullptr;
    // The length is passed, so the text needs no terminating NUL. With no tail pointer, anything
    // after the first statement is ignored; text holding no statement at all succeeds and gives a
    // null statement.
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
        // The text is copied before it is freed, and freed before the throws below, which would
        // otherwise leak it.
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw EKeyViolation(std::string(table), "Key violation.", rc);
        Raise(rc, table, msg);
    }
}

namespace {

// The case numbers are the positions of the alternatives in Value's variant, so reordering that
// variant means reordering these cases. Parameter indexes start at 1, while the column indexes of
// ColumnInto start at 0.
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
            // The explicit size keeps text with NUL characters inside it whole.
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

// SQLite takes its own copy here, so the value may change or die as soon as the call returns.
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
            // The pointer is fetched before the length: sqlite3_column_text may convert the value
            // to UTF-8, and the byte count must be that of the converted text.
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
            // A zero-length blob comes back as a null pointer with length 0, which gives an empty
            // range and so empty Bytes, not a null value.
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
    // Raise tells a unique violation from other constraint failures by the extended code, so this
    // must be on for every connection.
    sqlite3_extended_result_codes(db, 1);
    // Milliseconds: a lock held by another connection is waited for this long before SQLITE_BUSY
    // comes back and becomes ETableInUse.
    sqlite3_busy_timeout(db, 5000);
#ifdef SQLITE_DBCONFIG_DQS_DML
    // With these off, a misspelt "Field" in double quotes is an error instead of silently becoming
    // a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
#endif
    // A table file may come from anywhere (an archive, a comparison's result, a folder a user was handed):
    // nothing its schema says may call a function with side effects or a virtual table, and no statement
    // may rewrite a file's schema or pages behind the engine's back.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    const char* file = sqlite3_db_filename(db, "main");
    // An in-memory or temporary database has no file name, so no choice can apply to it.
    if (file && *file) {
        const Durability mode = DurabilityOf(file);
        if (mode != Durability::Full) ApplyDurability(db, "main", mode, "");
    }
}

// --- durability choices ---

namespace {

namespace fsys = std::filesystem;

// Guards durabilityChoices. The generation is atomic, so it can be compared without taking this
// lock.
std::mutex durabilityMutex;
// Starts at 1 while a new Connection holds 0, so a fresh connection never looks up to date by
// accident.
std::atomic<std::uint64_t> durabilityGeneration{1};
// By path as given (absolute, normalised) and, when it differs, as the system resolves it: SQLite names
// its files by their resolved path.
std::map<std::string, Durability> durabilityChoices;

// The plain absolute form comes first, followed by the symlink-resolved form if it differs and
// could be found. Trailing slashes go, so "/data/a/" and "/data/a" are one key; the root keeps its
// only slash.
std::vector<std::string> Spellings(const fsys::path& p) {
    std::error_code ec;
    std::string plain = fsys::absolute(p, ec).lexically_normal().string();
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    std::vector<std::string> out{plain};
    std::string resolved = fsys::weakly_canonical(p, ec).string();
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    if (!ec && resolved != plain) out.push_back(resolved);
    return out;
}

}  // namespace

// Looks for this exact path and no parent folder. The first spelling is enough, because
// RestoreDurability writes a choice under every spelling.
std::optional<Durability> DurabilityChosenFor(const fsys::path& fileOrDirectory) {
    std::lock_guard guard(durabilityMutex);
    const auto it = durabilityChoices.find(Spellings(fileOrDirectory).front());
    if (it == durabilityChoices.end()) return std::nullopt;
    return it->second;
}

void RestoreDurability(const fsys::path& fileOrDirectory, std::optional<Durability> mode) {
    // Worked out before locking, so the mutex is not held during file system calls.
    const auto keys = Spellings(fileOrDirectory);
    std::lock_guard guard(durabilityMutex);
    for (const auto& key : keys) {
        if (mode)
            durabilityChoices[key] = *mode;
        else
            durabilityChoices.erase(key);
    }
    // Raised while the lock is still held, so whoever sees the new number and then looks up a
    // choice finds the changed map.
    durabilityGeneration.fetch_add(1);
}

std::uint64_t DurabilityGeneration() { return durabilityGeneration.load(); }

// SQLite refuses to change synchronous inside a transaction, so this must be called outside one.
void ApplyDurability(sqlite3* db, std::string_view schema, Durability mode, std::string_view table) {
    // The journal stays, so a commit is still all-or-nothing when the process dies; only the flushes go.
    Exec(db, "PRAGMA " + QuoteIdent(schema) + ".synchronous = " + (mode == Durability::Full ? "FULL" : "OFF"),
         table);
}

}  // namespace qor::db::sql

namespace qor::db {

// Full is stored as no choice at all, so the path then follows its nearest parent folder's choice,
// if there is one.
void SetDurability(const std::filesystem::path& fileOrDirectory, Durability mode) {
    sql::RestoreDurability(fileOrDirectory,
                           mode == Durability::Full ? std::nullopt : std::optional<Durability>(mode));
}

Durability DurabilityOf(const std::filesystem::path& file) {
    {
        std::lock_guard guard(sql::durabilityMutex);
        // With no choices made, the usual case costs no path resolution.
        if (sql::durabilityChoices.empty()) return Durability::Full;
    }
    const auto keys = sql::Spellings(file);
    std::lock_guard guard(sql::durabilityMutex);
    // The nearest choice: the file's own, else its directory's, and so on up.
    std::size_t best = 0;
    Durability mode = Durability::Full;
    for (const auto& key : keys) {
        for (const auto& [where, chosen] : sql::durabilityChoices) {
            // A folder covers a path only at a slash: "/data/a" covers "/data/a/x.db", whose
            // character 7 is '/', but not "/data/ab/x.db", where it is 'b'. The root already ends
            // in its slash and needs its own test.
            const bool covers = key == where || (key.size() > where.size() && key.starts_with(where) &&
                                                 (where == "/" || key[where.size()] == '/'));
            // The longest covering path wins: for "/data/a/x.db" the folder "/data/a" scores 8 and
            // the file's own entry 13, whatever order the map gives them in.
            if (covers && where.size() + 1 > best) {
                best = where.size() + 1;
                mode = chosen;
            }
        }
    }
    return mode;
}

// The earlier choice is read in the initializer list, before the body overwrites it. Nested scopes
// on one path must end in reverse order, or an outer choice is put back too early.
DurabilityScope::DurabilityScope(const std::filesystem::path& fileOrDirectory, Durability mode)
    : where_(fileOrDirectory), before_(sql::DurabilityChosenFor(fileOrDirectory)) {
    SetDurability(where_, mode);
}

// Where no choice existed before, this erases the entry rather than storing Full.
DurabilityScope::~DurabilityScope() { sql::RestoreDurability(where_, before_); }

}  // namespace qor::db
