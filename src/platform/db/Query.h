// SQLite SQL over table files, iterated like a table.
//
// Tables are named in the SQL by file name in double quotes ("OBJECT.DB"), optionally with an alias
// (":TAV_GLOBAL:DEV_TYPE.DB"), or by bare table name (OBJECT); unqualified names are found in the
// query's database (alias or directory). The files are attached on demand on one connection, so a
// statement and a transaction can span several of them. Parameters are positional (?, ?1) or named
// (:name, @name, $name); values are always bound, never spliced into the text.
//
// A SELECT is read whole when opened, so the query holds no lock afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableOwners.h"
#include "platform/db/Value.h"

namespace qor::db {

class Query : public RecordSource {
  public:
    // `site`, the caller's source file, is who writes when the statement changes rows (TableOwners.h).
    explicit Query(Session& session = Session::Default(), WriterSite site = QOR_WRITER_SITE);
    Query(std::string_view databaseName, std::string_view sql, Session& session = Session::Default(),
          WriterSite site = QOR_WRITER_SITE);
    ~Query() override;

    void SetDatabaseName(std::string_view aliasOrDirectory);
    void SetSQL(std::string_view sql);
    const std::string& SQL() const { return sql_; }

    // Parameters: by 1-based position or by name (without its prefix character).
    void SetParam(int position, Value value);
    void SetParam(std::string_view name, Value value);
    void ClearParams();

    // Runs a statement that returns rows and reads them all.
    void Open();
    // Runs a statement (or several separated by ';') that returns none; the rows it changed.
    std::int64_t ExecSQL();
    // Runs one statement that returns none once per row of positional values, prepared and locked
    // once: the way to apply many keyed changes or inserts without parsing the statement for each of
    // them. `fill` sets the values of row `row` (the vector keeps its size between rows). The rows it
    // changed in all. A plain insert ("INSERT INTO t (...) VALUES (?, ..., ?)") reaches SQLite a few
    // rows to a statement, so `fill` may run a few rows ahead of the inserts: it must not read the
    // table the statement writes. A failure leaves the rows before the failing one, as row by row.
    using ParameterFill = std::function<void(std::size_t row, std::vector<Value>& values)>;
    std::int64_t ExecSQLForEach(std::size_t rows, const ParameterFill& fill);
    // Runs a statement that returns rows and hands them over one at a time: `onRow` reads the current
    // row through Fields(). Nothing is kept, so a large result costs no memory; the query is closed
    // afterwards. `onRow` must not change the tables the statement reads.
    void OpenForEach(const std::function<void()>& onRow);
    // The current row of OpenForEachRow, read from the statement as it steps: a column is fetched only
    // when asked for and no row is copied into values first, for walks over many rows of integers.
    class RowReader {
      public:
        explicit RowReader(sqlite3_stmt* stmt) : stmt_(stmt) {}
        int ColumnCount() const;
        bool IsNull(int column) const;
        // An integer column's value; nullopt for NULL and any other kind of value.
        std::optional<std::int64_t> Integer(int column) const;
        Value Get(int column) const;
        // A column read as Value::AsInteger, AsText and AsBytes read it, without a Value made first: a
        // text or bytes column is handed over where the statement holds it, valid until the next row
        // (a number's text until the next row or the next read of the same column).
        std::int64_t AsInteger(int column) const;
        std::string_view AsText(int column) const;
        std::span<const std::uint8_t> AsBytes(int column) const;

      private:
        sqlite3_stmt* stmt_;
        // The texts of number columns, made for AsText.
        mutable std::vector<std::string> numberTexts_;
    };
    // As OpenForEach, the row handed over through a reader instead of Fields(); the reader is valid only
    // inside the call.
    void OpenForEachRow(const std::function<void(const RowReader& row)>& onRow);
    // Values the caller works out for some of a table's rows, by key: `keys` ascending and unique, and
    // `width` values for each, `row(index, values)` setting those of the key at `index` of `keys` into
    // `values` (sized `width`, holding whatever the call before left there, so a text can reuse its
    // room). A key's values are asked for once, when a statement first needs one of them, and kept
    // until it needs another key's, so the values of all rows need not be held at once. An exception
    // thrown there fails the statement.
    struct KeyedValues {
        std::span<const std::int64_t> keys;
        std::size_t width = 0;
        std::function<void(std::size_t index, std::vector<Value>& values)> row;
    };
    // Gives the statements this query runs from now on the caller's values (nullptr: none): in them the
    // SQL function row_value(key, n) is the n-th (from 0) of the values for `key` (NULL for a key without
    // values; an error for n outside 0 to width - 1), row_given(key) whether `key` has values, and
    // row_same(key, n, a, b, ...) whether it has and its n-th, (n + 1)-th, ... values are exactly a, b, ...
    // (of the same kind, so 1 is not 1.0; one call compares a whole row); in the statements of other
    // queries they are errors. The caller keeps the keys and what `value` reads alive
    // and unchanged while the query runs. So one pass over a table writes each row its own values, instead of
    // a statement run for every row:
    //   UPDATE t SET a = row_value(rowid, 0), b = row_value(rowid, 1) WHERE row_given(rowid)
    // A row given the values it already holds, in columns that no index covers, is left as it was in the
    // file (SQLite rewrites no page for it).
    void SetKeyedValues(const KeyedValues* values);
    void Close();
    bool Active() const { return active_; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    std::int64_t RecordCount() const { return static_cast<std::int64_t>(rows_.size()); }
    bool IsEmpty() const { return rows_.empty(); }

    const std::string& Name() const override { return sql_; }

  protected:
    const Value& CurrentValue(int index) const override;

  private:
    struct Prepared;
    struct Batch {
        std::size_t rows = 0;
        const ParameterFill* fill = nullptr;
    };
    void Run(bool wantRows, std::int64_t* changed, const Batch* batch = nullptr,
             const std::function<void()>* onRow = nullptr,
             const std::function<void(const RowReader&)>* onReader = nullptr);

    Session& session_;
    WriterSite site_;
    std::string databaseName_;
    std::string sql_;
    std::vector<std::pair<std::string, Value>> named_;
    std::vector<std::pair<int, Value>> positional_;
    std::vector<std::vector<Value>> rows_;
    std::size_t pos_ = 0;
    bool active_ = false;
    bool eof_ = true;
    bool bof_ = true;
    const KeyedValues* keyedValues_ = nullptr;
};

}  // namespace qor::db
