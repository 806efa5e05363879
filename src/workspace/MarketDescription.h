// The description text of a market (MARKET.DB of TAV_GLOBAL, read only), for the market description
// dialog of the project parameters.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::workspace {

// The "Description" of the market of that "Market Place Name"; "" for a market that is not in the
// table (never another market's text).
std::string MarketPlaceDescription(std::string_view marketName,
                                   db::Session& session = db::Session::Default());

}  // namespace qor::workspace
