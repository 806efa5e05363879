// What the compare dialog reads of the two projects and how it prepares the compare version: the
// parameter row of a project, its row in the installation's project list, the earlier versions to choose
// from, the last change in a directory, the font of a language, and the conversion of the copy in
// CONVERT to the installation's database version.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/ForeignTables.h"

namespace qor::workspace {
class TProjectConversion;
}

namespace qor::compare {

// The parameter row of a project (PV_PROJ.DB).
struct TProjectParameterRow {
    std::string ProjectName;
    std::string VersionNumber;
    std::string MarketPlaceName;
    std::string UserLabel1;  // "New User Label1", byte by byte
    std::string UserLabel2;
    std::string Description;
    int PrimaryLGID = 0;
};

// Reads the first row of PV_PROJ.DB in `dir`; raises std::runtime_error with `failureText` when the
// table cannot be opened or read.
TProjectParameterRow ReadProjectParameters(const std::filesystem::path& dir, const std::string& failureText);

// The row of the installation's project list (PROJECT.DB in GLOBAL) of a name and version, matched
// without regard to letter case.
struct TGlobalProjectRow {
    std::string Revision;
    // "Conversion Date" and "Conversion Time" as one text; empty when none can be formed.
    std::string Conversion;
};
std::optional<TGlobalProjectRow> LocateGlobalRecord(const std::filesystem::path& globalDir,
                                                    const std::string& name, const std::string& version);

// The saved versions of `name` below `masterVersion` that the store in `projectsDir` holds, sorted;
// raises std::runtime_error when the project list cannot be read.
std::vector<std::string> EarlierVersions(const std::filesystem::path& globalDir,
                                         const std::filesystem::path& projectsDir, const std::string& name,
                                         const std::string& masterVersion);
// The version the dialog offers first: the last of the sorted list below the master's, else the first;
// "None Available" for an empty list.
std::string PreselectVersion(const std::vector<std::string>& versions, const std::string& masterVersion);

// The date and time of the newest entry of `dir` ("yyyy-MM-dd hh:mm:ss", local time); empty when the
// directory has none.
std::string GetLastUpdate(const std::filesystem::path& dir);

struct TLanguageFont {
    std::string Name;
    int Charset = 0;
};
// The font of a language (FONT.DB of GLOBAL); nullopt when the language has none.
std::optional<TLanguageFont> GetFontCharSetName(const std::filesystem::path& globalDir, int languageID);

// The installation's edition (TAV.INI), which chooses the device models of the analog family; 0 when
// the settings cannot be read.
int InstallationEditionNumber();

// The first table file of the version copied into `convertDir` (its folders too) that an import would
// refuse (workspace::RefuseForeignTableFile: a definition of the sender's, damaged pages, an index that
// does not hold its table's rows, a value past its field, the parameters without a field the open reads),
// as its name and the reason; nothing when every one passes. Nothing of such a file may run or be read:
// the conversion and the comparison would read and write its tables.
std::optional<std::string> ForeignTableOfCopy(const std::filesystem::path& convertDir);

// The outcome of bringing the copy in CONVERT to the installation's database version.
struct TCompareConversion {
    bool Ok = false;                  // the copy is at the installation's version, with its layouts
    bool Converted = false;           // its version stamp was rewritten
    bool TooOldForResponses = false;  // saved at "02.00.00" or lower
    // The fields of the copy's tables that the installation's layouts do not have, dropped; or the table
    // that could not be made so and why ("OBJECT.DB: a row repeats ..."), which stops the comparison.
    std::vector<workspace::DroppedFields> Dropped;
    std::string RefusedTable;
    // The rows of the copy's tables the conversion set aside, and where (in CONVERT, with the copy).
    std::vector<std::string> SetAside;
};
// Converts the tables of `convertDir` (the program's conversion, with its messages) and makes each of them
// exactly the installation's layout, also when no conversion was needed; `show` runs the conversion window
// (empty: without a window).
TCompareConversion ConvertCompareProject(const std::filesystem::path& appDir,
                                         const std::filesystem::path& convertDir,
                                         const std::function<void(workspace::TProjectConversion&)>& show);

}  // namespace qor::compare
