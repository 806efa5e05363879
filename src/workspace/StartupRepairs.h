// One-time repairs of the library tables when the main window is first shown, and the loop-controller
// model names of the installation's edition.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace qor::workspace {

// The names under which the loop-controller device types 93, 89, 68 and 69 are shown; set at start-up
// by edition and read by the loop-controller forms, filters and converters.
extern std::string ModelName93;
extern std::string ModelName89;
extern std::string ModelName68;
extern std::string ModelName69;

// Finishes or rolls back every version save that a crash interrupted, in every project below
// `projectsDirectory`. Runs at start-up, before anything reads a version directory; what it cannot put
// right is logged and left for the recovery before that version's next open, save or delete.
void RecoverInterruptedSaves(const std::filesystem::path& projectsDirectory);

enum class VersionOnDisk {
    kPresent,     // the version directory is there (after any recovery)
    kMissing,     // neither the directory nor any copy of it exists
    kUnresolved,  // a copy of it lies beside it that could not be put back: the version is not lost
};

// Recovers one version directory before it is opened, saved or deleted. `why` receives the cause when
// the answer is kUnresolved; a caller must then keep the version's PROJECT.DB row.
VersionOnDisk RecoverVersionDirectory(const std::filesystem::path& versionDirectory,
                                      std::string* why = nullptr);

// Adds the library tables' password to the engine's password list. The tables carry no password of
// their own here (files are protected by their permissions), so nothing else needs undoing.
void UnprotectProjectList(std::string_view libraryPassword, db::Session& session = db::Session::Default());

// Adds FieldName to the table when it lacks it; the field type is given as in SQL ("CHAR(16)",
// "BOOLEAN"). A table that does not exist is left alone. Returns whether the field was added.
bool EnsureTableField(std::string_view databaseName, std::string_view tableName, std::string_view fieldType,
                      std::string_view fieldName, db::Session& session = db::Session::Default());

// Adds to the table in `databaseName` the fields of `layout` it lacks, after its own (a table made by an
// earlier release of the program, whose layout has grown since). A table that does not exist is left
// alone. Returns whether fields were added.
bool AddMissingFields(std::string_view databaseName, const db::TableDef& layout,
                      db::Session& session = db::Session::Default());

// The tables whose layout grew after projects were made with the shorter one (ASM.DB with eight
// channels, SOUNDMSG.DB with its sound fields, PV_PROJ.DB with "ULO Content Version"), brought to the current
// layout in `databaseName`: the skeleton at start, so new projects get it, and each project's work tables
// when it opens.
void UpgradeGrownTables(std::string_view databaseName, db::Session& session = db::Session::Default());

// Sets the four model names for the edition and writes them into DEV_TYPE.DB ("Device Type" of the rows
// 93, 89, 68, 69) and DOVTYPE.DB ("DOV Type" of the rows with those "Tav Index" values). A library
// table that is not installed is skipped; engine errors reach the caller.
void SetLoopControllerModelNames(int editionNumber, db::Session& session = db::Session::Default());

}  // namespace qor::workspace
