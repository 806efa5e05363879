// One table file: creating it from a layout and reading its layout back. Used by the session when it
// attaches a file and by the table-definition operations (copy, restructure, verify, rebuild, pack).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/FileLocks.h"
#include "platform/db/Schema.h"
#include "platform/db/TableOwners.h"

struct sqlite3;

namespace qor::db {

class Session;

// The statements that create the table and its indexes inside `schema` ("main" for a file opened alone).
std::vector<std::string> CreateTableStatements(std::string_view schema, const TableDef& def);

// A table file holds its tables and their indexes, each exactly as CreateTableStatements writes the layout
// read from it, and nothing else: the text SQLite keeps of each definition is compared with the text this
// engine writes for the same layout, blanks and the letter case of keywords and names aside (a name that
// is no keyword may stand quoted or not). Whatever else a definition holds is SQL of the file's sender
// that SQLite would run at a read or write of a row, whatever its words (a check, a default, a computed
// field, a reference, an index of some rows or on an expression, a collation of its own). Raises
// EDamagedTable naming the first table, index or other object (a trigger, a view, a virtual table, a
// table of SQLite's own such as planner statistics) that is not one of ours, and how; a table of more
// fields than the old engine allowed (255) is refused as well.
void RefuseForeignSchema(sqlite3* db, std::string_view schema, std::string_view label);
// The same for a file not open yet, read on a connection of its own (a file just taken from an archive).
void RefuseForeignSchema(const std::filesystem::path& file);
// Whether the file begins as an SQLite database does, whatever its name: a comparison's result file is a
// table file too.
bool HoldsTableFileHeader(const std::filesystem::path& file);
// For a file that comes from outside (an archive): RefuseForeignSchema; then every value against its
// field's kind and size (ValuePastItsField, which reads no value past the largest a field of the table
// takes); then SQLite's integrity check of every page and of each index against its table's rows, which
// the quick check of an open does not make. Its cost follows the file's size, which the archive's limits
// bound. Raises EDamagedTable naming the file and the first damage or value found.
void RefuseForeignOrDamagedFile(const std::filesystem::path& file);

namespace detail {
// Tests that make one write of a multi-table change fail plant a trigger that raises in a work table;
// this lets triggers (and only them) pass the check above for the rest of the process. The program
// never calls it.
void AdmitTriggersForFaultInjection();
}  // namespace detail

// Reads the layout of the one table in `schema`. `label` names the table in errors. Raises
// EDamagedTable when the schema holds no table of ours (foreign or damaged file) or anything besides the
// table and its indexes (RefuseForeignSchema).
TableDef ReadTableDef(sqlite3* db, std::string_view schema, std::string_view label);
// As ReadTableDef, with the name the file stores the table under (which SQL must use: the file's own name
// may differ in case).
std::pair<std::string, TableDef> ReadNamedTableDef(sqlite3* db, std::string_view schema,
                                                   std::string_view label);
// Reads the layout of table `table` of a file that may hold several (DatabaseFile.h).
TableDef ReadTableDef(sqlite3* db, std::string_view schema, std::string_view label, const std::string& table);
// The layout of a table file as `session` has it attached, attaching the file when it is not: for a file
// about to be worked on through the session, this spares the connection of its own that ReadLayout
// opens. Raises as attaching does (EDatabaseError for a missing file, EDamagedTable for a foreign one).
TableDef AttachedLayout(Session& session, const std::filesystem::path& file);
// The tables of `schema`, in the order they were created.
std::vector<std::string> TableNamesIn(sqlite3* db, std::string_view schema, std::string_view label);

// Creates a new table file (replacing an existing one only when `replace`), written to a temporary file
// and renamed into place. The file's mode is 0600. Making a shared table's file, as replacing it, is held
// for `site` as a whole-table write (TableOwners.h): refused (EDatabaseError) outside its owner and the
// writers allowed one.
void CreateTableFile(const std::filesystem::path& file, const TableDef& def, bool replace = false,
                     WriterSite site = QOR_WRITER_SITE);
// Creates a file that holds several tables, each with its indexes, in the order given; written aside and
// renamed into place, replacing a file there. Held as CreateTableFile is, for the file's name (OBJECT.DB is
// the objects' file whatever table it is made to hold) and for each table it holds.
void CreateDatabaseFile(const std::filesystem::path& file, const std::vector<TableDef>& defs,
                        WriterSite site = QOR_WRITER_SITE);

// Opens a table file alone, for the file-level operations; raises EDamagedTable for a file that is not
// an SQLite database. A write of a shared table's rows through it is held for `site` as the session
// holds one (TableOwners.h).
struct FileConnection {
    explicit FileConnection(const std::filesystem::path& file, bool readOnly = false,
                            WriterSite site = QOR_WRITER_SITE);
    ~FileConnection();
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;
    void Exec(const std::string& sql);
    // Raises `failed` (caught by the caller) again, naming the owners' rule behind it when the rule refused
    // the statement: SQLite's own text says only "not authorized".
    [[noreturn]] void RaiseWithRefusal(const EDatabaseError& failed);
    sqlite3* db = nullptr;
    std::string label;

  private:
    static int Authorize(void* self, int action, const char* table, const char* arg4, const char* schema,
                         const char* trigger);
    detail::FileIdentity identity_;       // what SQLite has open, for the lock registry
    WriterSite site_;                     // who writes through it
    std::optional<std::string> refusal_;  // why the owners' rule refused the last statement refused
};

// The name under which index `indexName` of table `tableName` is stored in the file.
std::string StoredIndexName(std::string_view tableName, std::string_view indexName);

}  // namespace qor::db
