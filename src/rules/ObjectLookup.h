// Objects of the compiler's scratch object table found by a rule's label pattern (upper case, "%" for
// the user's "*", "#" for "_"). A pattern comes from the rules file, so it reaches SQL only as a bound
// value of LIKE, never as text of the statement.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::rules {

std::int64_t CountObjectsLike(std::string_view pattern, std::string_view tempDatabase = "TAV_TEMP",
                              db::Session& session = db::Session::Default());
inline bool ObjectLabelExists(std::string_view pattern, std::string_view tempDatabase = "TAV_TEMP",
                              db::Session& session = db::Session::Default()) {
    return CountObjectsLike(pattern, tempDatabase, session) > 0;
}

}  // namespace qor::rules
