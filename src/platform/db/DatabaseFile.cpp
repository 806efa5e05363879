// A database file of several tables on a connection of its own.
#include "platform/db/DatabaseFile.h"

#include <sqlite3.h>

#include "platform/db/FileLocks.h"
#include "platform/db/Sqlite.h"
#include "platform/db/TableFile.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace fsys = std::filesystem;

// The connection is declared after the lock, so it is destroyed first: the file is closed before
// its shared lock is given up. Keep that order, or a Create elsewhere could replace a file that is
// still open here.
struct DatabaseFile::Impl {
    fsys::path path;
    std::string label;
    detail::FileLock lock;
    std::unique_ptr<FileConnection> connection;
    // Follows Begin, Commit and Rollback only; a BEGIN passed as text to Exec does not show here.
    bool inTransaction = false;
    std::uint64_t durabilityGeneration = 0;

    sqlite3* Db() const { return connection->db; }
    // Before a write: the durability chosen for the file now, not when it was opened.
    void FollowDurability() {
        const auto generation = sql::DurabilityGeneration();
        // Autocommit is off inside a transaction, where the setting cannot change. Returning
        // without noting the new generation keeps the two numbers different, so the next call
        // outside a transaction applies the choice.
        if (generation == durabilityGeneration || !sqlite3_get_autocommit(Db())) return;
        sql::ApplyDurability(Db(), "main", DurabilityOf(path), label);
        // Noted last, so a change that raised an error is tried again by the next call.
        durabilityGeneration = generation;
    }
};

void DatabaseFile::Create(const fsys::path& file, const std::vector<TableDef>& tables, WriterSite site) {
    if (detail::FileInUse(file)) throw ETableInUse(file.filename().string(), "Table is in use.");
    CreateDatabaseFile(file, tables, site);
}

DatabaseFile::DatabaseFile(const fsys::path& file, bool readOnly, WriterSite site)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = file;
    impl_->label = file.filename().string();
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as missing instead of
    // raising a filesystem error.
    if (!fsys::is_regular_file(file, ec))
        throw EDatabaseError(impl_->label, "Table does not exist in " + TablePlace(file));
    // The lock comes before the connection, so no Create can swap the file between opening it and
    // marking it in use.
    impl_->lock = detail::FileLock::Take(file, detail::FileLockKind::Shared, impl_->label);
    impl_->connection = std::make_unique<FileConnection>(file, readOnly, site);
    // A result file may be one the user was handed: a view in a table's place could read forever, a
    // trigger write anywhere in it.
    RefuseForeignSchema(impl_->Db(), "main", impl_->label);
    // Pages written by a large transaction stay in memory until it commits. Never mapped (see Session).
    impl_->connection->Exec("PRAGMA cache_size = -262144");
    // Choices made up to now count as in force; FollowDurability acts only on later ones.
    impl_->durabilityGeneration = sql::DurabilityGeneration();
}

DatabaseFile::~DatabaseFile() {
    // A destructor cannot report a failure, so the result is ignored. Work not committed by now is
    // dropped.
    if (impl_->inTransaction) sqlite3_exec(impl_->Db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

const fsys::path& DatabaseFile::Path() const { return impl_->path; }

std::vector<std::string> DatabaseFile::TableNames() const {
    return TableNamesIn(impl_->Db(), "main", impl_->label);
}

// The name is matched against the stored names first, so the layout is read and returned under the
// file's own spelling, whatever case the caller used.
TableDef DatabaseFile::TableLayout(std::string_view table) const {
    for (const auto& name : TableNames()) {
        if (!helper::EqualsNoCase(name, table)) continue;
        TableDef def = ReadTableDef(impl_->Db(), "main", impl_->label, name);
        def.name = name;
        return def;
    }
    throw EDatabaseError(impl_->label, "no table \"" + std::string(table) + "\" in the file");
}

DatabaseFile::Statement DatabaseFile::Prepare(std::string_view sqlText) {
    impl_->FollowDurability();
    try {
        // The statement keeps a bare pointer to this object and a handle on its connection, so it
        // must be gone before the DatabaseFile is.
        return Statement(this, sql::Prepare(impl_->Db(), sqlText, impl_->label));
    } catch (const EDatabaseError& e) {
        // This call has to throw: there is no Statement to return after it.
        impl_->connection->RaiseWithRefusal(e);
    }
}

std::int64_t DatabaseFile::Exec(std::string_view sqlText, const std::vector<Value>& params) {
    impl_->FollowDurability();
    // Any ';' chooses this path, even a trailing one or one inside a quoted text. The difference
    // of the running totals covers all the statements: 3 rows inserted and then 2 deleted give 5,
    // where sqlite3_changes64 would give only the last 2.
    if (params.empty() && sqlText.find(';') != std::string_view::npos) {
        const auto before = sqlite3_total_changes64(impl_->Db());
        impl_->connection->Exec(std::string(sqlText));
        return sqlite3_total_changes64(impl_->Db()) - before;
    }
    Statement st = Prepare(sqlText);
    for (std::size_t i = 0; i < params.size(); ++i) st.Bind(static_cast<int>(i + 1), params[i]);
    st.Run();
    return sqlite3_changes64(impl_->Db());
}

void DatabaseFile::ForEach(std::string_view sqlText, const std::vector<Value>& params,
                           const std::function<void(Statement& row)>& onRow) {
    // The callback gets the live statement standing on its row, so it must not step or reset it,
    // and must copy whatever it keeps. If it throws, the statement's destructor still finalizes
    // the query.
    Statement st = Prepare(sqlText);
    for (std::size_t i = 0; i < params.size(); ++i) st.Bind(static_cast<int>(i + 1), params[i]);
    while (st.Step()) onRow(st);
}

void DatabaseFile::Begin() {
    if (impl_->inTransaction) throw EDatabaseError(impl_->label, "a transaction is already active");
    // The last moment to change durability: once BEGIN has run, it is fixed until the transaction
    // ends.
    impl_->FollowDurability();
    sql::Exec(impl_->Db(), "BEGIN", impl_->label);
    // Set only after BEGIN succeeded, so a failed one leaves nothing to roll back.
    impl_->inTransaction = true;
}

void DatabaseFile::Commit() {
    if (!impl_->inTransaction) throw EDatabaseError(impl_->label, "no transaction is active");
    // Cleared before the outcome is known, because a failed COMMIT is rolled back below: either
    // way no transaction remains for the destructor to end.
    impl_->inTransaction = false;
    int rc = sqlite3_exec(impl_->Db(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // Message and code are read before the ROLLBACK, which would overwrite them on the
        // connection.
        std::string msg = sqlite3_errmsg(impl_->Db());
        rc = sqlite3_extended_errcode(impl_->Db());
        sqlite3_exec(impl_->Db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw EDatabaseError(impl_->label, "the transaction could not be committed: " + msg, rc);
    }
}

void DatabaseFile::Rollback() {
    // Does nothing without a transaction, so cleanup code may call it even after a Commit that
    // failed.
    if (!impl_->inTransaction) return;
    impl_->inTransaction = false;
    sqlite3_exec(impl_->Db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool DatabaseFile::InTransaction() const { return impl_->inTransaction; }

// --- Statement ---

DatabaseFile::Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), statement_(other.statement_) {
    // The handle has one owner; finalizing the null left behind does nothing.
    other.statement_ = nullptr;
}

DatabaseFile::Statement& DatabaseFile::Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The handle held so far is finalized or it would leak. The self-check above keeps an
        // assignment to itself from destroying the handle it should keep.
        sqlite3_finalize(statement_);
        owner_ = other.owner_;
        statement_ = other.statement_;
        other.statement_ = nullptr;
    }
    return *this;
}

DatabaseFile::Statement::~Statement() { sqlite3_finalize(statement_); }

void DatabaseFile::Statement::Bind(int position, const Value& value) {
    sql::Bind(statement_, position, value);
}

void DatabaseFile::Statement::BindBorrowed(int position, const Value& value) {
    sql::BindBorrowed(statement_, position, value);
}

void DatabaseFile::Statement::BindInt(int position, std::int64_t value) {
    sqlite3_bind_int64(statement_, position, value);
}

void DatabaseFile::Statement::BindText(int position, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // away right after it.
    sqlite3_bind_text(statement_, position, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void DatabaseFile::Statement::BindNull(int position) { sqlite3_bind_null(statement_, position); }

bool DatabaseFile::Statement::Step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* db = sqlite3_db_handle(statement_);
    std::string label = owner_->impl_->label;
    // Reset before raising, so the failed statement does not stay active on the connection. The
    // code passed on is the one the step returned.
    sqlite3_reset(statement_);
    sql::Fail(db, rc, label, "");
}

void DatabaseFile::Statement::Run() {
    // Rows, if the statement yields some, are stepped over, so it runs to completion.
    while (Step()) {
    }
    Reset();
}

void DatabaseFile::Statement::Reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bound values. Clearing them makes a parameter left unbound in the
    // next round null instead of the previous row's value, and lets go of borrowed values.
    sqlite3_clear_bindings(statement_);
}

int DatabaseFile::Statement::ColumnCount() const { return sqlite3_column_count(statement_); }

std::string DatabaseFile::Statement::ColumnName(int column) const {
    const char* n = sqlite3_column_name(statement_, column);
    // SQLite answers null for a column out of range or when memory runs out.
    return n ? n : "";
}

Value DatabaseFile::Statement::Column(int column) const { return sql::Column(statement_, column); }

void DatabaseFile::Statement::ColumnInto(int column, Value& into) const {
    sql::ColumnInto(statement_, column, into);
}

bool DatabaseFile::Statement::ColumnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t DatabaseFile::Statement::ColumnInt(int column) const {
    return sqlite3_column_int64(statement_, column);
}

DatabaseFile::Statement::Kind DatabaseFile::Statement::ColumnKind(int column) const {
    // Ask for the kind before reading the cell in another form: SQLite may convert the cell when
    // it is read, and its type is then no longer defined.
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return Kind::Integer;
        case SQLITE_FLOAT:
            return Kind::Float;
        case SQLITE_TEXT:
            return Kind::Text;
        case SQLITE_BLOB:
            return Kind::Bytes;
        default:
            return Kind::Null;
    }
}

double DatabaseFile::Statement::ColumnFloat(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string_view DatabaseFile::Statement::ColumnView(int column) const {
    // The text form first when it is text, so the length is that of the same form.
    const bool text = sqlite3_column_type(statement_, column) == SQLITE_TEXT;
    const void* p = text ? static_cast<const void*>(sqlite3_column_text(statement_, column))
                         : sqlite3_column_blob(statement_, column);
    // The length is asked after the pointer, since fetching the pointer may convert the cell. A
    // null and a bytes value of length 0 both come back as an empty view; ColumnIsNull tells them
    // apart.
    const auto n = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    return p ? std::string_view(static_cast<const char*>(p), n) : std::string_view();
}

}  // namespace qor::db
