// A project's tables that did not come from this installation (an imported archive, a comparison's copy of
// an earlier version, a project converted from an older release), made exactly the installation's layouts.
//
// Such a table may hold fields of the sender's beside ours, named anything, ours spelt or typed otherwise,
// or another key or index. Each table file is first held to what this program writes, whatever its version
// (RefuseForeignTableFile: no SQL of the sender's, whole pages and indexes, every value within its field);
// each table the installation lays out is then made anew from its layout and takes the file's rows field
// by field (db::ConformTable); what the layout does not have is dropped, and the user is told which fields
// of which table went. An import, a comparison's copy and an older project's conversion all do both.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "workspace/TableFileStamp.h"

namespace qor::workspace {

struct DroppedFields {
    std::string table;                    // as it lies under the directory brought ("ULO/ULO_INFO.DB")
    std::vector<db::FieldChange> fields;  // in the file's order
};

// Every table file directly in `directory` whose name (without regard to case) a table of
// `layoutDirectory` has, brought to exactly that table's layout, but for the names of `except`. `prefix`
// goes before each table's name in the result. The fields dropped, table by table. Raises
// db::EDatabaseError naming the first table a layout refuses (its rows break the layout's key or a
// required field); the tables before it are brought already, so a caller works on a copy it throws away
// when this raises.
//
// Given `keepSetAside`, the rows a layout cannot take do not refuse their table: they are set aside beside
// it (db::RefusedRows::SetAside), and `keepSetAside` is handed them with the table's name (prefix included)
// to keep them where they belong and say so, before the next table is brought.
using KeepRowsSetAside = std::function<void(const std::string& table, const db::RowsSetAside& rows)>;
std::vector<DroppedFields> ConformToLayouts(const std::filesystem::path& directory,
                                            const std::filesystem::path& layoutDirectory,
                                            db::Session& session = db::Session::Default(),
                                            const std::vector<std::string>& except = {},
                                            std::string_view prefix = "",
                                            db::ConformValues values = db::ConformValues::Check,
                                            const KeepRowsSetAside& keepSetAside = {});
// The project tables of `directory` and of its ULO folder, brought to the skeleton layouts of the
// installation whose GLOBAL directory is `globalDirectory` (ConformToLayouts).
std::vector<DroppedFields> ConformProjectTables(const std::filesystem::path& directory,
                                                const std::filesystem::path& globalDirectory,
                                                db::Session& session = db::Session::Default(),
                                                db::ConformValues values = db::ConformValues::Check,
                                                const KeepRowsSetAside& keepSetAside = {});

// Raises db::EDatabaseError with `named` as its table when a table file brought from outside is not as
// this program writes one (db::RefuseForeignOrDamagedFile: its definitions, pages, indexes and values)
// or, being the project's parameters, lacks a field that an open reads before any conversion.
void RefuseForeignTableFile(const std::filesystem::path& file, const std::string& named);
// How much of a table file FirstRefusedTableFile holds to what this program writes.
enum class ForeignCheck {
    Whole,    // RefuseForeignTableFile: definitions, pages, indexes, values and the parameters' fields
    Values,   // the definitions and each value against its field's kind and size (db::FileValuePastItsField,
              // db::ValueRule::Readable): for the store's own files, whose pages an open has checked already
    Written,  // the same, each value held to what the program writes (db::ValueRule::AsWritten): whether the
              // import takes the store's own files again
};
// What the user is told of a value of the tables of project `name` version `version` that an import of the
// project would refuse (`refused`, as FirstRefusedTableFile with ForeignCheck::Written names it), and how to
// mend it.
std::string UnimportableValueMessage(std::string_view name, std::string_view version,
                                     const std::string& refused);

// The first table file in `directory` or below it, in the order of their names, that `check` refuses, as
// "ULO/ULO_INFO.DB: why"; nothing when every one passes.
std::optional<std::string> FirstRefusedTableFile(const std::filesystem::path& directory,
                                                 ForeignCheck check = ForeignCheck::Whole);
// The same, leaving out the table files for which `unchanged` (given the name as the result names it) holds.
std::optional<std::string> FirstRefusedTableFile(const std::filesystem::path& directory, ForeignCheck check,
                                                 const std::function<bool(const std::string&)>& unchanged);

// The table files of the open project that the last check found to hold only what an import takes, known by
// their stamps in the folder the checked files were copied from (the work folder): a later check of a copy of
// that folder reads again only the tables written since. A file whose stamps are the same holds the same
// bytes (TableFileStamp.h), so what Save As stores is still checked whole, at the cost of what changed.
class ImportableTables {
  public:
    using Stamps = std::map<std::string, TableFileStamp>;
    // The stamps of the files in `directory` and below, by their names relative to it.
    static Stamps StampsOf(const std::filesystem::path& directory);
    // FirstRefusedTableFile(directory, ForeignCheck::Written, ...) of `directory`, a copy of a folder whose
    // files had the stamps `source` when it was made, leaving out each table whose stamp there is the one the
    // last check that refused nothing saw. A check that refuses nothing remembers `source`.
    std::optional<std::string> FirstRefused(const std::filesystem::path& directory, const Stamps& source);
    void Forget() { clean_.clear(); }

  private:
    Stamps clean_;
};

// The fields, quoted, each with why when it was not simply unknown to the layout:
// "\"CHECK\", \"Count\" (ALPHA(5) cannot become SHORT)". A name is shown with what could disguise the
// message escaped (helper::VisibleText).
std::string FieldList(const std::vector<db::FieldChange>& fields);
// One line per table, "OBJECT.DB: " and its FieldList, for a message to the user.
std::string DroppedFieldLines(const std::vector<DroppedFields>& dropped);

}  // namespace qor::workspace
