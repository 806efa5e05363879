// The session's bookkeeping, shared by Session, Table and Query only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/Durability.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/WriteSizes.h"

namespace qor::db::detail {

constexpr int kMaxAttachedPerConnection = 10;
// The connections a session opens to keep each folder's idle files attached beside their own folder's.
constexpr std::size_t kConnectionsBeforeEviction = 16;

struct FileSlot;

// A read transaction the engine holds on a connection outside a writing one: for the length of one call
// that runs several statements (Batch), or until the session's read scope ends (Scope).
enum class ReadHold { None, Batch, Scope };

// What a statement touches, as the authorizer saw it when the statement was prepared.
struct StatementAccess {
    std::string schema;
    std::string table;
    bool write = false;
    bool ddl = false;
    int action = 0;  // the authorizer's action code (SQLITE_INSERT, ...)
};

// A query's statement kept on its connection for the next query of the same text, since preparing is a
// good part of what a short query costs. It holds only while the connection's files stay as they were
// when it was prepared: attaching or detaching a file, or altering a table, forgets every one.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    std::vector<StatementAccess> accesses;
    // What it writes into sized fields, read once (null: nothing to hold).
    std::shared_ptr<const WriteSizes> sizes;
    bool busy = false;       // stepping now: a query of the same text run from its rows prepares its own
    bool forgotten = false;  // forgotten while busy: the query stepping it finalizes it when done
};

struct Connection {
    sqlite3* db = nullptr;
    std::vector<FileSlot*> attached;
    bool inTransaction = false;
    ReadHold read = ReadHold::None;
    sqlite3_stmt* begin = nullptr;           // cached "BEGIN"
    sqlite3_stmt* commit = nullptr;          // cached "COMMIT"
    std::uint64_t durabilityGeneration = 0;  // of the durability choices its files follow
    bool authorizerInstalled = false;        // see Query: installed once, since installing expires statements
    bool keyedValuesInstalled = false;       // row_value and row_given (Query::SetKeyedValues)
    std::unordered_map<std::string, std::shared_ptr<CachedStatement>> statements;  // by their SQL text

    // Finalizes the kept statements; one being stepped is finalized by its query when it is done.
    void ForgetStatements() {
        for (auto& [text, cached] : statements) {
            if (cached->busy)
                cached->forgotten = true;
            else
                sqlite3_finalize(cached->stmt);
        }
        statements.clear();
    }
};

// Holds one read transaction on the connection for the length of an engine call that runs several
// statements, so they take the file's lock and check its header once, and read one state of it. Nothing
// when the connection is already in a transaction or in the session's read scope; `join` only joins a
// read scope (for a call of one statement, which SQLite makes a transaction of itself).
class ReadBatch {
  public:
    ReadBatch(Session& session, Connection* connection, bool join = false);
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

  private:
    Session& session_;
    Connection* connection_;
    bool mine_ = false;
};

struct FileSlot {
    Session* session = nullptr;
    std::filesystem::path path;  // absolute, as found on disk
    std::string key;             // the path as the slot map's key
    std::string label;           // the file name, for messages
    std::string stem;            // upper-case file stem, the table name
    std::uint64_t device = 0;    // the file's identity when attached: a file replaced since (a copy,
    std::uint64_t inode = 0;     // a restore) must be attached anew, not read through the old handle
    Connection* conn = nullptr;
    std::string schema;     // "f12"
    std::string qualified;  // "f12"."OBJECT"
    std::string tableName;  // the table's name inside the file
    TableDef def;
    int refs = 0;
    std::uint64_t generation = 1;   // changes whenever rows may have changed
    std::uint64_t epoch = 0;        // changes when the file moves to another connection
    std::uint64_t lastUse = 0;      // when last acquired, by the session's count: the idle file let go
                                    // first is the one unused longest
    std::int64_t dataVersion = -1;  // last seen PRAGMA data_version, to notice other processes
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    std::unordered_map<int, std::int64_t> autoIncNext;
    sqlite3_stmt* pollStatement = nullptr;
    std::uint64_t pollEpoch = 0;  // field index -> next value
    Durability durability = Durability::Full;
    bool fewPages = false;  // attached in a FewPagesScope, its cache kept small
    // The path's folder, which each statement asks of every file its connection holds.
    std::filesystem::path folder;

    // A cached statement for the slot's current attachment; reset by the caller after use.
    sqlite3_stmt* Statement(const std::string& sql);
    void FinalizeStatements();
    // Asks SQLite whether another connection changed the file since last asked; bumps generation if so.
    void PollDataVersion();
};

}  // namespace qor::db::detail
