// What an open does to a project saved by an older release, after its files are in the work directory:
// the conversion of its tables to the installation's database version with the version stamp, the
// prefabricated device types, the loop-controller names of the edition and the audio-unit check.
//
// RegisterConversion plugs this into the program: the tables (Convert.DB, PREFABDEVICETYPES.DB) and an
// after-open project hook. The hook raises ProjectConversionError when the project cannot be brought to the
// installation's version (newer project, no conversion path), after telling the user, so an unconverted
// project is never taken for a current one. A step that fails leaves the project at the version the
// chain reached, stamped so; the open goes on after the error is shown, and the next open converts again.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/Subsystems.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "workspace/ForeignTables.h"
#include "workspace/ProjectConversion.h"

namespace qor::workspace {

// The version a project without a usable "DB Version Number" is taken to have.
inline constexpr const char* kOldestStampedVersion = "01.30.00";

struct OpenEnvironment {
    std::filesystem::path appDirectory;   // the installation root (alias TAV)
    std::filesystem::path workDirectory;  // alias TAV_WORK
    std::string projectName, projectVersion;
    std::string targetVersion;  // "DB Version Number" of ULCER.DB
    int editionNumber = 0;
    std::function<void()> markModified{};
    // Shows the conversion window modally while it runs; empty: the run happens without a window.
    std::function<void(TProjectConversion&)> showConversion{};
    // The hourglass of the longer steps; empty: none.
    std::function<void(bool busy)> busyCursor{};
    // The work directory holds a copy of tables that may not have come from this installation (a
    // comparison's earlier version), held to what this program writes as it was taken
    // (FirstRefusedTableFile): they are brought to its layouts also when no conversion runs. Otherwise the
    // tables of a project to be converted are held to it before the first step.
    bool tablesFromOutside = false;
    // Where a conversion keeps the rows its restructures cannot take (TProjectConversion::
    // SetSetAsideDirectory); empty: beside their tables.
    std::filesystem::path setAsideDirectory{};
};

// The environment of the program's open project: aliases TAV and TAV_WORK, the project settings
// (TProjectData), ULCER.DB and TAV.INI's edition through the project settings. Rows a conversion sets
// aside go to a folder of the project's version under TEMP ("TEMP/Set aside/NAME_01_00_00"), out of the
// work directory that a save stores.
OpenEnvironment ProgramOpenEnvironment(db::Session& session = db::Session::Default());
// Replaces how the conversion window is shown (forms/).
void SetConversionWindow(std::function<void(TProjectConversion&)> show);
// Replaces how the hourglass is shown (forms/).
void SetOpenBusyCursor(std::function<void(bool busy)> busy);

class ProjectConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ConversionOutcome {
    ConversionStart start = ConversionStart::Current;
    std::string startVersion;
    std::string reachedVersion;
    bool failed = false;   // a step failed: the project stays at reachedVersion
    bool stamped = false;  // "DB Version Number" was written
    bool damaged = false;  // PV_PROJ.DB lacks "DB Version Number": nothing was converted
    std::vector<std::string> status;
    // Brought to the installation's version, every project table is made exactly its layout: the fields
    // that were dropped, or the table that could not be made so and why ("OBJECT.DB: a row repeats ...");
    // or, before any step, the table an older project's conversion refuses to read, and why.
    std::vector<DroppedFields> dropped;
    std::string refusedTable;
    // The rows the conversion set aside and where (TProjectConversion::SetAsideLines).
    std::vector<std::string> setAside;
};

// The project's stamped version (first 10 characters), or kOldestStampedVersion when the field is missing
// or shorter than 8 characters. (RunProjectConversion refuses a PV_PROJ.DB without the field as damaged.)
std::string ReadProjectDBVersion(const std::filesystem::path& workDirectory, db::Session& session);

// Converts and stamps. Writes only a version the project really has: the target when it already was
// current or the chain reached it, the last step's version after a failure, nothing for a newer project
// or one without a path. A project the chain brought to the target (or, with `tablesFromOutside`, one
// that was there already) then has every table made exactly the installation's layout
// (ConformProjectTables); the caller names what was dropped, or the table refused.
ConversionOutcome RunProjectConversion(
    const OpenEnvironment& env, db::Session& session = db::Session::Default(),
    ConversionRoutineRegistry& routines = ConversionRoutineRegistry::Program());

// Every DEV_TYPE.DB "Tav Index" missing from PREFABDEVICETYPES.DB gets its row.
void FillPrefabDeviceTypes(const std::filesystem::path& appDirectory, db::Session& session);

// The four loop-controller module names of the edition in ACTVERS.DB and DOV.DB.
void RenameLoopControllerTypes(int editionNumber, const std::filesystem::path& workDirectory,
                               db::Session& session);

// One error box per ASM.DB row that lacks one of the channel types 1, 2, 3 and 5.
void CheckAudioSourceChannels(const std::filesystem::path& workDirectory, db::Session& session);

// All the upgrades in the open's order; raises ProjectConversionError as described above.
void RunOpenUpgrades(const OpenEnvironment& env, db::Session& session = db::Session::Default());

void RegisterConversion(core::SubsystemRegistry& registry);

}  // namespace qor::workspace
