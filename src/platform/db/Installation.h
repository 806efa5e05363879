// The installation tree and its generation from the registered layouts and the rows in data/.
//
// An installation is a directory holding GLOBAL (the library tables, with SKELETON, MARKET and TEXT/MLS),
// WORK, TEMP, PROJECT, MICRO, BIN and Help, every directory private to the user. The generator creates
// every registered table in its home, fills it with the rows of its data file, and copies the other
// files of the data directory (binary definition files and the like) as they are. The data format is
// described in data/README.md: one CSV file per table, "<home>/<NAME>.DB.csv".
//
// Rows go in through Table (Append, SetAsString, Post), so a value that does not fit its field stops
// the generation with an error naming the data file, the line and the field.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/db/TableDefs.h"

namespace qor::db {

// The installation's directories, relative to its root, parents before children.
const std::vector<std::filesystem::path>& InstallationDirectories();

// The data file of a table: "GLOBAL/DEV_TYPE.DB.csv".
std::filesystem::path DataFileOf(const RegisteredTable& table);

// Points the session's aliases at an installation: TAV (the root), TAV_GLOBAL, TAV_WORK, TAV_TEMP and
// TAV_MLS.
void SetInstallationAliases(Session& session, const std::filesystem::path& root);

struct InstallOptions {
    // An existing installation is replaced only when asked; an empty directory counts as none.
    bool replaceExisting = false;
    // A data file of a table the registry does not hold is skipped instead of refused. Only for
    // installations of part of the product (one subsystem's tests); the product's own generation keeps
    // refusing them, so a misnamed data file is never dropped unnoticed.
    bool skipUnregisteredData = false;
};

struct InstallReport {
    int tablesCreated = 0;
    int tablesFilled = 0;
    long long rowsInserted = 0;
    int filesCopied = 0;
};

// Generates an installation at `targetRoot` (missing parents are created, private to the user). The tree is
// written into a fresh sibling directory and swapped in, so a failure leaves no half tree. Raises
// EDatabaseError (a data error names "file:line" and the field) or qor::fs::FsError.
InstallReport GenerateInstallation(const TableRegistry& registry, const std::filesystem::path& dataDir,
                                   const std::filesystem::path& targetRoot,
                                   const InstallOptions& options = {});

// The same from several data directories laid over each other (the checked-in rows and the rows the build
// generates): the rows of one table, and any other file, may come from one of them only; a second one is
// an error naming both.
InstallReport GenerateInstallation(const TableRegistry& registry,
                                   const std::vector<std::filesystem::path>& dataDirs,
                                   const std::filesystem::path& targetRoot,
                                   const InstallOptions& options = {});

// --- the data files' CSV, exposed for the tools that check data files ---

struct CsvCell {
    std::string text;
    bool quoted = false;  // an unquoted empty cell is NULL, a quoted "" is empty text
};

struct CsvRecord {
    int line = 0;  // where the record starts, from 1
    std::vector<CsvCell> cells;
};

struct CsvFile {
    CsvRecord header;
    std::vector<CsvRecord> rows;
};

// Parses RFC 4180 CSV in UTF-8: comment lines ("#...") and blank lines before the header are skipped,
// blank lines after it too, a UTF-8 byte order mark is ignored. Raises EDatabaseError naming
// "<label>:<line>" for a malformed record, invalid UTF-8 or a row whose cell count differs from the header.
CsvFile ParseCsv(std::string_view text, const std::string& label);

}  // namespace qor::db
