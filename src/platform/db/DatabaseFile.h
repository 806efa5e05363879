// A database file that holds several tables (the comparison's result file): created whole from a list of
// layouts, opened on a connection of its own beside the session's one-table files, and used through SQL
// with bound values and prepared statements.
//
// While a DatabaseFile is open it holds the file's shared "in use" lock (FileLocks.h), so Create refuses
// to replace a file that this or another process still has open. Transactions are the file's own: Begin
// starts one, Commit or Rollback ends it; statements outside one commit one by one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Schema.h"
#include "platform/db/TableOwners.h"
#include "platform/db/Value.h"

struct sqlite3_stmt;

namespace qor::db {

class DatabaseFile {
  public:
    // Creates the file with `tables` (each with its primary key and indexes), built aside and put in place
    // of an earlier file. Raises ETableInUse while an earlier file is open, EDatabaseError when the file
    // cannot be made (the earlier file is then left as it was). A shared table among `tables` is made only
    // for its owner (CreateDatabaseFile, TableOwners.h).
    static void Create(const std::filesystem::path& file, const std::vector<TableDef>& tables,
                       WriterSite site = QOR_WRITER_SITE);

    // Opens an existing file. Raises EDatabaseError when it is missing, EDamagedTable when it is not a
    // database file or holds anything besides tables and their indexes as this engine writes them
    // (RefuseForeignSchema). A write of a shared table's rows through it is held for `site` as the
    // session holds one (TableOwners.h).
    explicit DatabaseFile(const std::filesystem::path& file, bool readOnly = false,
                          WriterSite site = QOR_WRITER_SITE);
    ~DatabaseFile();
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    const std::filesystem::path& Path() const;
    // The tables in the order they were created.
    std::vector<std::string> TableNames() const;
    // The layout of one table (name without regard to case); EDatabaseError when there is none.
    TableDef TableLayout(std::string_view table) const;

    // One prepared statement. Values are bound by 1-based position; Step runs it and answers true while
    // it stands on a row. A statement is reset before it is bound again.
    class Statement {
      public:
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        ~Statement();

        void Bind(int position, const Value& value);
        // As Bind, a text or bytes value not copied: `value` stays unchanged until the statement is
        // reset (Run resets it), so a writer of many rows it already holds copies none of them.
        void BindBorrowed(int position, const Value& value);
        void BindInt(int position, std::int64_t value);
        void BindText(int position, std::string_view text);
        void BindNull(int position);
        bool Step();
        // Step for a statement that returns no rows.
        void Run();
        void Reset();
        int ColumnCount() const;
        std::string ColumnName(int column) const;
        Value Column(int column) const;
        // The same value into `into`, whose text or bytes keep their room: a reader of many rows then
        // allocates only where a value outgrows the one before.
        void ColumnInto(int column, Value& into) const;
        bool ColumnIsNull(int column) const;
        std::int64_t ColumnInt(int column) const;
        // The kind of the value as stored, and its parts read in place (valid until the next step): a
        // reader that keeps rows in its own form then makes no Value of each cell.
        enum class Kind : std::uint8_t { Null, Integer, Float, Text, Bytes };
        Kind ColumnKind(int column) const;
        double ColumnFloat(int column) const;
        // The bytes of a text or bytes value.
        std::string_view ColumnView(int column) const;

      private:
        friend class DatabaseFile;
        Statement(DatabaseFile* owner, sqlite3_stmt* statement) : owner_(owner), statement_(statement) {}
        DatabaseFile* owner_ = nullptr;
        sqlite3_stmt* statement_ = nullptr;
    };

    Statement Prepare(std::string_view sql);
    // Runs one statement (or several separated by ';' when `params` is empty); the rows it changed.
    std::int64_t Exec(std::string_view sql, const std::vector<Value>& params = {});
    // Runs a query and hands over its rows one at a time.
    void ForEach(std::string_view sql, const std::vector<Value>& params,
                 const std::function<void(Statement& row)>& onRow);

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qor::db
