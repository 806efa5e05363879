// The scratch tables of a compile: the copies of the project's tables that the pre-compile run makes in
// TAV_TEMP for the compiler, and the stamp written with them. The TEMP directory is one for every project
// of the installation, so the compiler may read the copies only while the stamp says they were made from
// this project's tables as they stand now.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::rules {

// The tables the pre-compile run writes in TAV_TEMP.
inline constexpr std::array<std::string_view, 6> kScratchTables = {"OBJECT.DB", "CHANNEL.DB", "DOV.DB",
                                                                   "ASM.DB",    "CABINET.DB", "ROUTING.DB"};
inline constexpr std::string_view kScratchStampFile = "SCRATCH.STAMP";

// The project's name and version and the state (size, time of last change) of each of its work tables
// but those the compile itself writes: what the scratch tables were copied from.
std::string ProjectTablesStamp(std::string_view workDatabase = "TAV_WORK",
                               db::Session& session = db::Session::Default());

// After the copies are made: the stamp of the project's tables as they are now.
void WriteScratchStamp(std::string_view workDatabase = "TAV_WORK", std::string_view tempDatabase = "TAV_TEMP",
                       db::Session& session = db::Session::Default());
// Before they are remade: no stamp, so a run broken off halfway is never taken for a finished one.
void DropScratchStamp(std::string_view tempDatabase = "TAV_TEMP",
                      db::Session& session = db::Session::Default());

// True when the stamp exists and matches the project's tables now, and the object copy exists.
bool ScratchTablesCurrent(std::string_view workDatabase = "TAV_WORK",
                          std::string_view tempDatabase = "TAV_TEMP",
                          db::Session& session = db::Session::Default());

// Deletes the scratch tables and the stamp (a project was opened or closed). Never raises: what cannot be
// deleted is logged, and the missing stamp keeps it from being used.
void EmptyScratchTables(std::string_view tempDatabase = "TAV_TEMP",
                        db::Session& session = db::Session::Default());

}  // namespace qor::rules
