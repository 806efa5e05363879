// What a box tells of an error the table engine or the file system raised, in the user's words: what failed
// and what to do, never the engine's words, the statement it ran or a path of the machine (those go to the
// log, with what the user asked for). A table whose bytes the engine found damaged is named with where the
// project is repaired. An error of the program's own keeps its text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::core {

// "The table OBJECT.DB of the project is damaged.\r\nOpen the project again with ..." for a table of the
// open project, or of its saved `version` when one is named; an empty `table` (one that could not be
// told) speaks of a table of the project.
std::string DamagedProjectTableText(std::string_view table, std::string_view version = {});
// True when the engine found the bytes of a table damaged.
bool IsDamagedTable(const std::exception& e);
// True for an error the engine met in SQLite or in a file (a full disk, a busy or read-only file, a
// statement that failed), and for an error of the file system: its own text is not the user's to read.
bool IsEngineOrFileError(const std::exception& e);
// The text of `e` for a box. For a damaged table of the open project's work folder, its words above (a
// table of the library, or of elsewhere, is named without a project's repair); for another error of the
// engine or the file system, the table or the file (by its name and its folder's) with what failed and
// what to do. Either is logged whole with `where`, what the user asked for ("Build > All Databases").
// Any other error's own text.
std::string ErrorText(const std::exception& e, std::string_view where = {},
                      db::Session& session = db::Session::Default());
// Called in a handler of `e`: a failure of a table or a file is thrown on as it is, the log keeping
// `context` ("Error writing the table SENSTAB0"), so that whoever tells the user can word it (a full disk,
// a folder that may not be written); any other failure returns, for the handler to wrap in its words.
void PassOnTableOrFileFailure(const std::exception& e, std::string_view context);
// What failed and why: `failed` ("The report could not be opened"), ": " and e.what(); for an error of
// the engine or the file system, `failed` with a full stop and ErrorText's words on the lines after it.
std::string FailureText(std::string_view failed, const std::exception& e,
                        db::Session& session = db::Session::Default());

}  // namespace qor::core
