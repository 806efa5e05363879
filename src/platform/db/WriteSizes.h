// Which values a statement writes into which sized fields of a table file, read from its text once when it
// is prepared, so that each value bound to it is held to its field's size by a comparison of its length.
// Shared by the engine's sources only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldValues.h"
#include "platform/db/Schema.h"
#include "platform/db/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qor::db::detail {

struct WriteSizes {
    // The written file's name, as messages name it.
    std::string table;
    // The field each parameter (by its 1-based index) is written into, where that field's values are held
    // (HoldsCheckedValues).
    std::vector<std::optional<FieldDef>> params;
    // The field each of the caller's keyed values (row_value(key, n), by n) is written into, likewise.
    std::vector<std::optional<FieldDef>> keyed;
    // The statement writes a held field from something else than a bound value or a constant that fits
    // (an expression, another table's rows, a statement of a shape not read here): each row is held to
    // the sizes as SQLite writes it.
    bool rowsHeld = false;

    // Why the value bound to parameter `index` is past its field's size or otherwise what the import would
    // refuse (RefusedValue); nothing when it may be written.
    std::optional<std::string> ParamMisfit(int index, const Value& value) const {
        if (index < 0 || static_cast<std::size_t>(index) >= params.size() || !params[index])
            return std::nullopt;
        return RefusedValue(*params[index], value);
    }
    // The same for keyed value `n`.
    std::optional<std::string> KeyedMisfit(std::size_t n, const Value& value) const;
    bool HoldsNothing() const { return !rowsHeld && params.empty() && keyed.empty(); }
};

// The sizes statement `stmt` (prepared from `sql`) writes into table `def` of file `table`: the one table
// file it inserts into or updates. The statement's own text tells which parameter (?, ?NNN, :name), keyed
// value or constant goes into which field of an INSERT ... VALUES or an UPDATE ... SET; for any other
// statement, or another value, the rows are held as they are written.
WriteSizes ReadWriteSizes(std::string_view sql, sqlite3_stmt* stmt, const TableDef& def, std::string table);

// Holds each row a statement writes into `files` to the sizes of their fields as SQLite writes it: for a
// statement whose values are not all bound ones (WriteSizes::rowsHeld). The statement runs inside a
// savepoint, which a row past a field's size undoes whole.
class HeldRows {
  public:
    struct File {
        std::string schema;  // as the connection has it attached
        std::string table;   // the table's name inside the file
        std::string label;   // the file's name, as messages name it
        const TableDef* def = nullptr;
    };
    // Nothing is held when `files` is empty.
    HeldRows(sqlite3* db, std::vector<File> files);
    // Undoes the statement's rows when Finish did not run (the statement failed).
    ~HeldRows();
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;
    // After the statement's last step: keeps its rows, or undoes them all and raises EFieldValueError naming
    // the table, the field and the sizes when one did not keep to them.
    void Finish();

  private:
    static void Watch(void* self, sqlite3* db, int op, const char* schema, const char* table,
                      long long oldKey, long long newKey);
    void Leave(bool undo);

    sqlite3* db_;
    std::vector<File> files_;
    bool open_ = false;
    // The savepoint began the connection's transaction: undoing it ends the transaction.
    bool began_ = false;
    // The first row's misfit: the file's name and why.
    std::optional<std::pair<std::string, std::string>> misfit_;
};

}  // namespace qor::db::detail
