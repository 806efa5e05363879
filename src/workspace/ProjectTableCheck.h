// A quick look at the project tables when a project is opened, so that a damaged table is named before
// anything reads it, and the user can have it rebuilt.
//
// Every table file of the work directory that the installation's skeleton also has is looked at: its
// header (an SQLite file of whole pages, as many as the header counts) and its schema and first row
// (readable, one table of ours). After the conversion the layout is compared with the skeleton's: a
// field that the table lacks is damage too. None of this reads the tables' rows; the integrity check of
// every page stays with the verify and repair.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/Session.h"

namespace qor::workspace {

struct TableDamage {
    std::string file;    // the table file's name in the work directory
    std::string reason;  // what is wrong, in a few words
    std::vector<std::string> missingFields;
};

// The header, schema and first row of every project table, and the stamp field of PV_PROJ.DB that the
// conversion reads.
std::vector<TableDamage> CheckTableHeaders(const std::filesystem::path& workDirectory,
                                           const std::filesystem::path& skeletonDirectory,
                                           db::Session& session = db::Session::Default());
// The fields of the skeleton that each project table lacks (for a project at the installation's
// version).
std::vector<TableDamage> CheckTableLayouts(const std::filesystem::path& workDirectory,
                                           const std::filesystem::path& skeletonDirectory,
                                           db::Session& session = db::Session::Default());
// Brings each table of `damage` to its skeleton's layout (its own extra fields kept), keeping its rows;
// the lines for the user.
std::vector<std::string> RestoreTableLayouts(const std::vector<TableDamage>& damage,
                                             const std::filesystem::path& workDirectory,
                                             const std::filesystem::path& skeletonDirectory,
                                             db::Session& session = db::Session::Default());
// "OBJECT.DB: is cut short" lines, one per table.
std::string DamageLines(const std::vector<TableDamage>& damage);

}  // namespace qor::workspace
