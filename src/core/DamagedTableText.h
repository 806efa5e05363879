// What a box tells of an error the table engine raised: a table whose bytes the engine found damaged is
// named in the user's words, with where the project is repaired, instead of the engine's words and the
// statement it ran (those go to the log). Any other error keeps its own text.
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
// The text of `e` for a box: for a damaged table of the open project's work folder, its words above (a
// table of the library, or of elsewhere, is named without a project's repair), the engine's own words
// logged with `where` saying what was under way; any other error's own text.
std::string ErrorText(const std::exception& e, std::string_view where = {},
                      db::Session& session = db::Session::Default());
// What failed and why: `failed` ("The report could not be opened"), ": " and e.what(); for a damaged
// table, `failed` with a full stop and the table's words on the lines after it.
std::string FailureText(std::string_view failed, const std::exception& e,
                        db::Session& session = db::Session::Default());

}  // namespace qor::core
