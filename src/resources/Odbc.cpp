// The export data source and the ODBC client of the export.
#include "resources/Odbc.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "platform/fs/FileNames.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "resources/UloContext.h"

namespace qor::resources {

// Registers the export data source in the user's ODBC settings and moves rows through a connection
// to it. A connection owns the environment and connection handles; statements allocated on it run
// SQL with values passed in bound buffers. Failed calls that are checked become an OdbcError
// carrying the driver's diagnostics, and the fallback in ToExportDatabase reads the SQLSTATE back
// out of that text. Export rows go through Prepare and then repeated Execute calls, which keep the
// bound buffers from row to row where they can. A statement must be destroyed before its
// connection, since disconnecting frees the statement handles beneath it.
static_assert(sizeof(SQLLEN) == sizeof(long), "the bound lengths are kept as long");

namespace {

// Texts up to this size are bound once and then only copied into their buffer for every row.
constexpr std::size_t kBoundTextSize = 256;

// SQL_SUCCESS_WITH_INFO is a success with a warning attached, so it must not be taken for a
// failure.
bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// SQL_NO_DATA passes as well: ODBC 3 returns it for an UPDATE or DELETE that matched no row, and
// Select uses it as the end of the rows. `handle` has to be the one holding the diagnostics, which
// for a failed allocation is the parent handle.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
    if (!Ok(rc) && rc != SQL_NO_DATA) throw OdbcError(what + ": " + OdbcDiagnostics(type, handle));
}

// Reads the installer library's first error record. These errors are kept apart from the handle
// diagnostics, so OdbcDiagnostics cannot fetch them.
std::string InstallerError() {
    DWORD code = 0;
    char message[SQL_MAX_MESSAGE_LENGTH] = {};
    WORD length = 0;
    if (SQLInstallerError(1, &code, message, sizeof message, &length) == SQL_SUCCESS) return message;
    return "the driver manager's installer reported no reason";
}

// Which odbc.ini is written, the user's or the system's, depends on the configuration mode in
// force, so the caller sets that mode first.
void WriteProfile(const char* section, const char* key, const std::string& value) {
    if (!SQLWritePrivateProfileString(section, key, value.c_str(), "odbc.ini"))
        throw OdbcError(std::string("Cannot write the data source entry ") + section + "/" + key + ": " +
                        InstallerError());
}

// A statement handle freed on scope exit.
struct StatementHandle {
    // Starts as null because the constructor may throw before a handle exists; the destructor does
    // not run in that case.
    SQLHSTMT h = SQL_NULL_HSTMT;
    explicit StatementHandle(SQLHDBC dbc) {
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc, "Cannot allocate a statement");
    }
    ~StatementHandle() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
};

// Binds `values` to the statement; the buffers must outlive its execution.
void BindValues(SQLHSTMT stmt, const std::vector<db::Value>& values, std::vector<std::int64_t>& integers,
                std::vector<double>& reals, std::vector<std::string>& texts, std::vector<long>& lengths) {
    // All four vectors get their full size before the first bind. The driver keeps the addresses
    // of their elements until execution, so growing a vector inside the loop would leave earlier
    // parameters pointing at freed memory.
    integers.assign(values.size(), 0);
    reals.assign(values.size(), 0);
    texts.assign(values.size(), {});
    lengths.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const db::Value& v = values[i];
        // ODBC numbers parameters from 1, the vectors from 0.
        const auto n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (v.IsNull()) {
            // The null is carried by the length entry alone; the text type and the size of 1
            // merely satisfy the call.
            lengths[i] = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, texts[i].data(), 0,
                                  &lengths[i]);
        } else if (v.IsInteger()) {
            // Numbers have a fixed size, so they need no length entry, and Execute can change them
            // by writing to the same element.
            integers[i] = v.AsInteger();
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &integers[i], 0,
                                  nullptr);
        } else if (v.IsFloat()) {
            reals[i] = v.AsFloat();
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &reals[i], 0,
                                  nullptr);
        } else if (v.IsBytes()) {
            const db::Bytes& b = *v.BytesPtr();
            // The string serves as a plain byte buffer; its length travels in lengths[i], so zero
            // bytes inside the value are kept.
            texts[i].reserve(kBoundTextSize);
            texts[i].assign(b.begin(), b.end());
            lengths[i] = static_cast<long>(texts[i].size());
            const SQLULEN capacity = std::max<SQLULEN>(kBoundTextSize, texts[i].size());
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, capacity, 0,
                                  texts[i].data(), static_cast<SQLLEN>(capacity), &lengths[i]);
        } else {
            // Room is reserved before the copy so that later texts of up to 256 bytes fit without
            // the string moving its buffer.
            texts[i].reserve(kBoundTextSize);
            texts[i] = *v.TextPtr();
            lengths[i] = static_cast<long>(texts[i].size());
            // The declared size covers later rows too: a text of 10 bytes is bound with 256, one
            // of 300 bytes with 300.
            const SQLULEN capacity = std::max<SQLULEN>(kBoundTextSize, texts[i].size());
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, capacity, 0,
                                  texts[i].data(), static_cast<SQLLEN>(capacity), &lengths[i]);
        }
        Check(rc, SQL_HANDLE_STMT, stmt, "Cannot bind parameter " + std::to_string(i + 1));
    }
}

}  // namespace

// Joins the records of the handle as "state message", separated by "; ". ToExportDatabase searches
// this text for a state, so the state has to stay in it. The records belong to the handle, so this
// must be called before the handle is freed or used for another call.
std::string OdbcDiagnostics(short type, void* handle) {
    std::string all;
    SQLCHAR state[6] = {};
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Records are numbered from 1, and the loop ends at the first one not returned with plain
    // SQL_SUCCESS.
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length) == SQL_SUCCESS;
         ++i) {
        if (!all.empty()) all += "; ";
        all += std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
    }
    return all.empty() ? "no diagnostics" : all;
}

std::string OdbcDriverSetting() {
    try {
        ini::IniFile tav(paths::ConfigFile("TAV.INI"));
        std::string driver = tav.ReadString(kUloDataSource, "Driver", kDefaultOdbcDriver);
        // An entry that is present but empty counts as not set.
        return driver.empty() ? std::string(kDefaultOdbcDriver) : driver;
    } catch (const std::exception& e) {
        // An unreadable settings file does not stop the export; the default driver is used and the
        // reason logged.
        log::Warning(std::string("allocation: TAV.INI unreadable, default ODBC driver used: ") + e.what());
        return kDefaultOdbcDriver;
    }
}

std::filesystem::path ExportDatabasePath(const std::filesystem::path& appDir) {
    return fs::ResolvePathNoCase(appDir, "WORK/ULO/ULODB.MDB");
}

void RegisterUloDataSource(const std::filesystem::path& database, const std::string& driver) {
    // The mode applies to the whole process, so it is put back on both ways out below. Left at the
    // user setting, later lookups would miss the system data sources.
    if (!SQLSetConfigMode(ODBC_USER_DSN))
        throw OdbcError("Cannot select the user data sources: " + InstallerError());
    try {
        // This section lists the data sources by name; the section named after the source holds
        // its details. Entries written before a failure stay written.
        WriteProfile("ODBC Data Sources", kUloDataSource, driver);
        WriteProfile(kUloDataSource, "Driver", driver);
        WriteProfile(kUloDataSource, "Database", database.string());
        WriteProfile(kUloDataSource, "Description", kUloDataSourceDescription);
    } catch (...) {
        SQLSetConfigMode(ODBC_BOTH_DSN);
        throw;
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
}

void RegisterUloDataSource(const UloContext& context) {
    RegisterUloDataSource(ExportDatabasePath(context.appDir), context.odbcDriver);
}

// --- connection ---

OdbcConnection::OdbcConnection(const std::string& connectionString) {
    SQLHENV env = SQL_NULL_HENV;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) throw OdbcError("Cannot start ODBC");
    env_ = env;
    // The version must be declared before a connection is allocated from the environment, or the
    // driver manager refuses the allocation.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        // A constructor that throws gets no destructor call, so each failure path here frees by
        // hand what was allocated so far.
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw OdbcError("Cannot allocate an ODBC connection");
    }
    dbc_ = dbc;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // The ODBC interface takes a non-const pointer, hence the copy; the other calls that pass SQL
    // text do the same.
    std::string in = connectionString;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                          sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!Ok(rc)) {
        // The reason is fetched first, because freeing the connection handle discards its
        // diagnostics.
        std::string why = OdbcDiagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw OdbcError("Cannot connect to the data source: " + why);
    }
}

OdbcConnection::~OdbcConnection() {
    // ODBC refuses to disconnect while a transaction is open, so uncommitted changes are rolled
    // back first. The handles are then released from child to parent.
    if (!autoCommit_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

std::unique_ptr<OdbcConnection> OdbcConnection::ToExportDatabase(const std::filesystem::path& database,
                                                                 const std::string& driver) {
    // The data source names the driver; the file is named here as well, so a data source written for
    // another installation cannot send the export elsewhere. The driver takes the attribute up to the
    // next ';', so a path holding one cannot be passed and is refused.
    const std::string file = database.string();
    // Braces are refused along with the semicolon because they quote values in a connection
    // string.
    if (file.find_first_of(";{}") != std::string::npos)
        throw OdbcError("The export database's path cannot be given to the data source: " + file);
    try {
        return std::make_unique<OdbcConnection>(std::string("DSN=") + kUloDataSource + ";Database=" + file +
                                                ";");
    } catch (const OdbcError& e) {
        // IM002 is the state for a data source name that was not found. Other failures, such as a
        // database the driver cannot open, are passed on, since connecting directly would hide the
        // real reason. A driver name holding a semicolon or brace cannot be put inside
        // DRIVER={...}, so the first error stands then too.
        if (std::string(e.what()).find("IM002") == std::string::npos ||
            driver.find_first_of(";{}") != std::string::npos)
            throw;
        log::Warning(std::string("allocation: data source not found, its driver is used directly: ") +
                     e.what());
        return std::make_unique<OdbcConnection>("DRIVER={" + driver + "};Database=" + file + ";");
    }
}

// The SQL text doubles as the start of the error message. A statement that changes no rows is not
// an error, as Check accepts SQL_NO_DATA.
void OdbcConnection::Exec(const std::string& sql) {
    StatementHandle stmt(dbc_);
    std::string text = sql;
    Check(SQLExecDirect(stmt.h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, stmt.h,
          sql);
}

std::unique_ptr<OdbcStatement> OdbcConnection::Prepare(const std::string& sql) {
    // The constructor is private and open to this class as a friend; std::make_unique could not
    // call it.
    return std::unique_ptr<OdbcStatement>(new OdbcStatement(*this, sql));
}

std::vector<std::vector<db::Value>> OdbcConnection::Select(const std::string& sql,
                                                           const std::vector<db::Value>& params) {
    StatementHandle stmt(dbc_);
    std::vector<std::int64_t> integers;
    std::vector<double> reals;
    std::vector<std::string> texts;
    std::vector<long> lengths;
    BindValues(stmt.h, params, integers, reals, texts, lengths);
    std::string text = sql;
    Check(SQLExecDirect(stmt.h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_HANDLE_STMT, stmt.h,
          sql);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt.h, &columns);
    std::vector<std::vector<db::Value>> rows;
    while (true) {
        const SQLRETURN rc = SQLFetch(stmt.h);
        if (rc == SQL_NO_DATA) break;
        Check(rc, SQL_HANDLE_STMT, stmt.h, sql);
        std::vector<db::Value>& row = rows.emplace_back();
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            std::string value;
            // Holds 511 characters and the terminator that SQLGetData writes, so longer values
            // arrive in pieces. A value of 1200 characters comes as 511, 511 and 178: the first
            // two calls return SQL_SUCCESS_WITH_INFO and the third SQL_SUCCESS, which ends the
            // loop.
            char buffer[512];
            SQLLEN indicator = 0;
            bool isNull = false;
            while (true) {
                const SQLRETURN g = SQLGetData(stmt.h, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (g == SQL_NO_DATA) break;
                Check(g, SQL_HANDLE_STMT, stmt.h, sql);
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                value += std::string(buffer, strnlen(buffer, sizeof buffer));
                if (g == SQL_SUCCESS) break;
            }
            // The flag keeps NULL apart from an empty text, which would otherwise both end as an
            // empty string.
            row.push_back(isNull ? db::Value() : db::Value(value));
        }
    }
    return rows;
}

std::vector<std::string> OdbcConnection::Columns(const std::string& table) {
    StatementHandle stmt(dbc_);
    std::string name = table;
    Check(SQLColumns(stmt.h, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS,
                     nullptr, 0),
          SQL_HANDLE_STMT, stmt.h, "columns of " + table);
    std::vector<std::pair<long, std::string>> found;
    while (SQLFetch(stmt.h) != SQL_NO_DATA) {
        char column[256] = {};
        SQLLEN indicator = 0;
        // In the result of SQLColumns, column 4 is the column's name and column 17 its position in
        // the table, counted from 1.
        SQLGetData(stmt.h, 4, SQL_C_CHAR, column, sizeof column, &indicator);
        SQLINTEGER position = 0;
        SQLGetData(stmt.h, 17, SQL_C_SLONG, &position, 0, &indicator);
        found.emplace_back(position, column);
    }
    // The pairs compare by position first, which gives the table's own column order.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [position, column] : found) names.push_back(std::move(column));
    return names;
}

void OdbcConnection::SetAutoCommit(bool on) {
    Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc_, "Cannot set the commit mode");
    // Recorded after the call succeeded, so the destructor's rollback follows the mode really in
    // force.
    autoCommit_ = on;
}

void OdbcConnection::Commit() {
    // The connection stays in its commit mode; with auto-commit off, the next statement opens a
    // new transaction.
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_, "Cannot commit the export");
}

// The result is not checked, so a rollback made while handling another error does not throw over
// it.
void OdbcConnection::Rollback() { SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK); }

// --- statement ---

OdbcStatement::OdbcStatement(OdbcConnection& connection, const std::string& sql)
    : connection_(connection), sql_(sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt), SQL_HANDLE_DBC, connection.Handle(),
          "Cannot allocate a statement");
    handle_ = stmt;
    std::string text = sql;
    const SQLRETURN rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
    if (!Ok(rc)) {
        // Diagnostics first, then the handle: the destructor will not run after this throw.
        std::string why = OdbcDiagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        handle_ = nullptr;
        throw OdbcError(sql + ": " + why);
    }
}

OdbcStatement::~OdbcStatement() {
    if (handle_) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
}

// Reuses the bindings when the row has as many values as the last bound one, of the same kinds,
// and its texts still fit the bound buffers; then new contents are simply written into them.
// Otherwise everything is bound again from `values`, so it does no harm that the loop may have
// updated some buffers before it found a mismatch. A null after a null needs no work, as its
// length entry still says null.
void OdbcStatement::Execute(const std::vector<db::Value>& values) {
    // 0 null, 1 integer, 2 real, 3 text, 4 bytes
    auto kindOf = [](const db::Value& v) {
        return v.IsNull() ? 0 : v.IsInteger() ? 1 : v.IsFloat() ? 2 : v.IsText() ? 3 : 4;
    };
    bool rebind = kinds_.size() != values.size();
    if (!rebind) {
        for (std::size_t i = 0; i < values.size() && !rebind; ++i) {
            const int kind = kindOf(values[i]);
            if (kind != kinds_[i]) {
                rebind = true;
            } else if (kind == 1) {
                integers_[i] = values[i].AsInteger();
            } else if (kind == 2) {
                reals_[i] = values[i].AsFloat();
            } else if (kind >= 3) {
                const std::size_t size =
                    kind == 3 ? values[i].TextPtr()->size() : values[i].BytesPtr()->size();
                // The test is against 256, not the size bound last: after a row with 300 bytes,
                // another of 300 binds again, while one of 10 is copied into the larger buffer.
                if (size > kBoundTextSize) {
                    rebind = true;
                } else {
                    if (kind == 3)
                        texts_[i].assign(*values[i].TextPtr());
                    else
                        texts_[i].assign(values[i].BytesPtr()->begin(), values[i].BytesPtr()->end());
                    lengths_[i] = static_cast<long>(size);
                    // The driver still holds the old address, so a string that moved its buffer
                    // must be bound again.
                    if (texts_[i].data() != buffers_[i]) rebind = true;
                }
            }
        }
    }
    if (rebind) {
        // The old bindings are dropped first, because BindValues may move the vectors they point
        // into.
        SQLFreeStmt(handle_, SQL_RESET_PARAMS);
        BindValues(handle_, values, integers_, reals_, texts_, lengths_);
        kinds_.clear();
        buffers_.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            kinds_.push_back(kindOf(values[i]));
            buffers_.push_back(texts_[i].data());
        }
    }
    Check(SQLExecute(handle_), SQL_HANDLE_STMT, handle_, sql_);
}

}  // namespace qor::resources
