// A quick look at the project tables when a project is opened, so that a damaged table is named before
// anything reads it, and the user can have it rebuilt.
//
// Every table file of the work directory that the installation's skeleton also has is looked at: its
// header (an SQLite file of whole pages, as many as the header counts), its schema and first row
// (readable, one table of ours) and every page (SQLite's quick check: a page zeroed or overwritten
// anywhere in the table or its indexes). Something else in a table's place (a directory) is damage, and
// so is a table that is not there at all once the project is at the installation's version (an older
// project gets its newer tables from the conversion). After the conversion the layout is compared with
// the skeleton's: a field that the table lacks is damage too. The comparison of every index with the
// rows stays with the verify and repair.
//
// A table that cannot bring its rows back is made anew with the skeleton's layout and no rows, and the
// line for the user says that its rows are lost; whatever stood in its place is kept beside it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Schema.h"
#include "platform/db/Session.h"

namespace qor::workspace {

struct TableDamage {
    std::string file;    // the table file's name in the work directory
    std::string reason;  // what is wrong, in a few words
    std::vector<std::string> missingFields;
    bool absent = false;  // no table file there: missing, or something else in its place
};

// The header, schema, first row and pages of every project table, and the stamp field of PV_PROJ.DB that
// the conversion reads. A skeleton table the work directory lacks is damage when `missingIsDamage` (the
// project needs no conversion); PV_PROJ.DB always, every project has it.
std::vector<TableDamage> CheckTableHeaders(const std::filesystem::path& workDirectory,
                                           const std::filesystem::path& skeletonDirectory,
                                           db::Session& session = db::Session::Default(),
                                           bool missingIsDamage = false);
// The fields of the skeleton that each project table lacks (for a project at the installation's
// version), and, when `missingIsDamage`, the skeleton tables it lacks.
std::vector<TableDamage> CheckTableLayouts(const std::filesystem::path& workDirectory,
                                           const std::filesystem::path& skeletonDirectory,
                                           db::Session& session = db::Session::Default(),
                                           bool missingIsDamage = false);
// Brings each table of `damage` to its skeleton's layout (its own extra fields kept), keeping its rows;
// an absent one is made anew, empty. The lines for the user.
std::vector<std::string> RestoreTableLayouts(const std::vector<TableDamage>& damage,
                                             const std::filesystem::path& workDirectory,
                                             const std::filesystem::path& skeletonDirectory,
                                             db::Session& session = db::Session::Default());
// Makes the table `name` anew in the work directory with the skeleton's layout and no rows; whatever
// stood under its name (a directory, a file that could not be read at all) is kept as
// "<name>.damaged". The line for the user, which says that the table's rows are lost.
std::string RestoreEmptyTable(const std::filesystem::path& workDirectory,
                              const std::filesystem::path& skeletonDirectory, const std::string& name,
                              db::Session& session = db::Session::Default());
// The fields of PV_PROJ.DB that every layout of it has and that the open reads before any conversion,
// the stamp the conversion starts from first.
inline constexpr const char* kParameterFieldsReadAtOpen[] = {"DB Version Number", "Project Name",
                                                             "Version Number", "Market Place Name"};
// Those of them that `def` lacks, in that order.
std::vector<std::string> MissingParameterFields(const db::TableDef& def);

// What the open knows of the project whatever PV_PROJ.DB holds: its name and version (PROJECT.DB's row)
// and the installation's database version.
struct ProjectIdentity {
    std::string name, version, dbVersionNumber;
};
// Brings PV_PROJ.DB of the work directory back to a table the open can read after damage or its repair:
// made anew when it cannot be read or holds none of the fields of kParameterFieldsReadAtOpen; given
// those it lacks, its row kept, each taking `project`'s value or its default; and, when it holds no
// row, its one row again through `makeRow` (the project's name and version, the installation's
// database version and a new project's defaults). The lines for the user, which name the values lost;
// none when the table was sound.
std::vector<std::string> RestoreProjectParameters(const std::filesystem::path& workDirectory,
                                                  const std::filesystem::path& skeletonDirectory,
                                                  const ProjectIdentity& project,
                                                  const std::function<void()>& makeRow,
                                                  db::Session& session = db::Session::Default());

// "OBJECT.DB: is cut short" lines, one per table.
std::string DamageLines(const std::vector<TableDamage>& damage);

}  // namespace qor::workspace
