// Where each table is defined, and the operations on whole table files.
//
// Every subsystem defines its tables once, in a registration function that adds them to a registry
// (`RegisterCoreTables(TableRegistry&)` and the like); the installation generator, the project
// conversion and the checks all read the layouts from there. The file-level operations work on one
// table file at a time, as the old engine's utilities did: create, copy, restructure to a template's
// layout, verify, rebuild and pack.
//
// The file operations refuse a file that a Table of this or another process has open (ETableInUse)
// and hold an exclusive lock on it while they run, so no Table opens it half-way. Each one builds its
// result in a temporary file beside the table and renames it into place: a failure leaves the table
// as it was.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/Schema.h"
#include "platform/db/Session.h"
#include "platform/db/TableOwners.h"

namespace qor::db {

// The directory of an installation in which a table lives.
enum class TableHome {
    Global,       // GLOBAL: the library tables
    Skeleton,     // GLOBAL/SKELETON: the empty project tables a new project is made of
    Mls,          // GLOBAL/TEXT/MLS: language and font tables
    Temp,         // TEMP: scratch tables
    UloSkeleton,  // GLOBAL/SKELETON/ULO: the empty resource-allocation tables of a project
};

inline constexpr TableHome kAllTableHomes[] = {TableHome::Global, TableHome::Skeleton, TableHome::Mls,
                                               TableHome::Temp, TableHome::UloSkeleton};

// The home's directory relative to the installation root ("GLOBAL/TEXT/MLS").
std::filesystem::path HomeDirectory(TableHome home);
// The home whose directory is `relative` (compared component by component without regard to case).
std::optional<TableHome> HomeFromDirectory(const std::filesystem::path& relative);

struct RegisteredTable {
    TableHome home;
    TableDef def;
    // The table file relative to the installation root.
    std::filesystem::path RelativePath() const { return HomeDirectory(home) / def.name; }
};

// Checks a layout before it is registered or created: a plain ".DB" file name, at least one field,
// field and index names unique without regard to case, sizes that fit their types, key and index
// fields that exist. Raises EDatabaseError naming the table.
void ValidateTableDef(const TableDef& def);

class TableRegistry {
  public:
    // Adds a table to a home. Adding the same layout again (to the same or another home) is allowed, so
    // registration functions may run more than once; one name with two different layouts raises
    // EDatabaseError, as does an invalid layout.
    void Add(TableHome home, TableDef def);

    // The layout registered under a file name, compared without regard to case (".DB" may be left out).
    const TableDef* Find(std::string_view fileName) const;
    const RegisteredTable* Find(TableHome home, std::string_view fileName) const;
    std::vector<const RegisteredTable*> InHome(TableHome home) const;

    // In the order of registration. References stay valid while tables are added.
    const std::deque<RegisteredTable>& Entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    std::deque<RegisteredTable> entries_;
};

// The program's registry, filled by the registration functions the program calls at start.
TableRegistry& Tables();

// --- operations on table files ---
//
// `file` is a table file's path; its name is found in its directory without regard to case.

// Creates an empty table. `dirOrFile` is a directory (the file is named def.name inside it) or the
// file's path. An existing table is replaced only when `replace`. A shared table's file is made or
// replaced only for its owner and the writers allowed a whole-table write, as CopyTable below.
std::filesystem::path CreateTable(const std::filesystem::path& dirOrFile, const TableDef& def,
                                  bool replace = false, Session& session = Session::Default(),
                                  WriterSite site = QOR_WRITER_SITE);

// The layout of a table file, read on a connection of its own: the file is not attached to a session,
// so reading many layouts one after another does not push the files a session is using out of its
// places. The file's name is found in its directory without regard to case, as the table's label.
// Raises EDatabaseError when the file is missing, EDamagedTable when it holds no table of ours.
TableDef ReadLayout(const std::filesystem::path& file);

// Copies the whole table (layout, indexes, rows) to `destination`, replacing a table there; the copy's
// table is named after its own file. Returns true; raises EDatabaseError when the copy fails.
//
// This, CreateTable, RestructureTable, ConformTable and RebuildTable write every row of the table they make:
// onto a shared table they are held for `site` as any write of its rows is (TableOwners.h), and refused
// (EDatabaseError) outside its owner and the writers allowed a whole-table write ("FILE").
bool CopyTable(const std::filesystem::path& source, const std::filesystem::path& destination,
               Session& session = Session::Default(), WriterSite site = QOR_WRITER_SITE);

struct FieldChange {
    std::string field;   // the field's name in the table as it was
    std::string reason;  // why it is reported ("not in the template", "ALPHA(20) cannot become SHORT", ...)
};

// The rows a table made anew in another layout could not take, kept beside the table in tables of the
// new layout without its key, indexes or required fields, so that any row fits.
struct RowsSetAside {
    std::int64_t keyViolations = 0;  // rows that repeat the key or a unique index of another row
    std::optional<std::filesystem::path> keyViolTable;  // KEYVIOL.DB beside the table, when rows went there
    std::int64_t problemRows = 0;  // rows that break another constraint (required fields)
    std::optional<std::filesystem::path> problemTable;  // PROBLEM.DB beside the table, when rows went there
    // A field of the layout's key that the file lacks, or holds in a type the key's cannot take: every row
    // of the file is then among the problem rows.
    std::string keyFieldMissing;
};

struct RestructureResult : RowsSetAside {
    std::vector<std::string> keptFields;       // carried over unchanged (in the template's spelling)
    std::vector<std::string> convertedFields;  // carried over with a lossless conversion of type or size
    std::vector<std::string> addedFields;      // new, NULL in every row
    std::vector<FieldChange> droppedFields;    // their values are gone
    std::int64_t rowsKept = 0;
};

// Brings a table to the template's layout (fields, their order, primary key and indexes). Fields are
// matched by name without regard to case: a field of the same type and size keeps its values; a field
// whose type or size changed keeps them where the change cannot lose anything (a wider Alpha, Short to
// Long or Number, Long to Number, Alpha to Memo, ...) and is dropped otherwise; new fields are NULL.
// Rows that would break the new primary key or a unique index go to KEYVIOL.DB, rows that break a
// required field to PROBLEM.DB (each replaced, in the table's directory).
RestructureResult RestructureTable(const std::filesystem::path& file, const TableDef& templateDef,
                                   Session& session = Session::Default(), WriterSite site = QOR_WRITER_SITE);

struct ConformResult : RowsSetAside {
    bool rewritten = false;                  // false: the file had the layout already and was left alone
    std::vector<FieldChange> droppedFields;  // the file's fields whose values are gone, in the file's order
    std::vector<std::string> addedFields;    // the layout's fields the file lacked
    std::int64_t rowsKept = 0;
};

// Makes a table file that did not come from this installation exactly `layout`. Unless the file's table
// and indexes stand in it in exactly the text this engine writes for the layout (names in brackets or
// other blanks of the same meaning are the sender's writing), its rows are copied field by field, matched
// by name without regard to case, into a table made from the layout, which takes the file's place:
// nothing of the file's own definition is kept. A field of the file that the layout does not have, or
// whose values the layout's type cannot hold without loss, is dropped; a field of the layout that the file
// lacks gets what a new row gets (nothing; an auto-increment field numbers the rows in their order).
// Raises EDatabaseError, leaving the file as it was, when a value taken does not keep to the kind and size
// of its field (ValuePastItsField, which reads no value larger than a field takes). The rows the layout
// cannot take (they break its key, a unique index or a required field, or the file holds rows but no field
// of the layout's key, or one of a type the key's cannot take) refuse the table, with the first rows named
// by their number in the file and their key, so that a table from outside is taken whole or not at all;
// or, `refused` being RefusedRows::SetAside, they are set aside (RowsSetAside) and the table keeps the rest.
// `values`: whether the file's values are still to be held to their fields here, or were held already by
// the caller (ValuePastItsField on this file's own fields, or on the tables it was made from by this
// program), which spares a second read of every row.
enum class ConformValues { Check, HeldAlready };
enum class RefusedRows { Refuse, SetAside };
ConformResult ConformTable(const std::filesystem::path& file, const TableDef& layout,
                           Session& session = Session::Default(), WriterSite site = QOR_WRITER_SITE,
                           ConformValues values = ConformValues::Check,
                           RefusedRows refused = RefusedRows::Refuse);

struct VerifyResult {
    bool ok = true;
    std::vector<std::string> problems;
    // The layout found in the file, when it could be read: a caller that compares it with another
    // afterwards need not open the file again for it.
    std::optional<TableDef> layout;
};

// Checks a table file without changing it: SQLite's integrity check (pages, and indexes that agree with
// the rows), a layout of ours with valid declared types, values of their field's kind and size and, when
// `expected` is given, the layout against it (fields, key, indexes present). A damaged, foreign, empty or
// missing file is reported, never raised; only a table in use raises (ETableInUse).
VerifyResult VerifyTable(const std::filesystem::path& file, const TableDef* expected = nullptr,
                         Session& session = Session::Default());
// The same for a file that every session has let go of already (Session::ReleaseFile): it touches no
// session, so checks of several files may run at once, each on a thread of its own.
VerifyResult VerifyReleasedTable(const std::filesystem::path& file, const TableDef* expected = nullptr);

// SQLite's quick check of a table file: every page of the table and its indexes is read and its
// structure checked (a page zeroed or overwritten is found), without the comparison of each index with
// the rows that VerifyTable makes; what an open can afford for every table. The problems found, none when
// the file is whole; a file that cannot be opened as a table file is one problem.
std::vector<std::string> QuickCheckTable(const std::filesystem::path& file,
                                         Session& session = Session::Default());

struct RebuildResult {
    std::int64_t rowsCopied = 0;
    std::optional<std::int64_t> rowsBefore;  // unknown when the damage hides the row count
    // Rows lost to the damage: counted when the old row count is readable, otherwise the row numbers
    // passed over at the damaged places (damage that runs to the end of the table is not counted).
    std::int64_t rowsLost = 0;
    std::vector<std::string> problems;
    std::int64_t keyViolations = 0;
    std::optional<std::filesystem::path> keyViolTable;
};

// Copies every readable row into a fresh file of the same layout and puts it in the table's place; the
// old file stays as NAME.DB.bak until the new one is in place. The layout is read from the file, or
// taken from `layout` when given (needed when the damage reaches the layout).
RebuildResult RebuildTable(const std::filesystem::path& file, const TableDef* layout = nullptr,
                           Session& session = Session::Default(), WriterSite site = QOR_WRITER_SITE);

// Gives the space of deleted rows back to the file system; a file with no such space is left as it is.
void PackTable(const std::filesystem::path& file, Session& session = Session::Default());

}  // namespace qor::db
