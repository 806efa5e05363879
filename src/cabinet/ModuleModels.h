// One module model replaced by another across the project, as a market change asks of the display modules.
#pragma once

#include <string_view>

#include "platform/db/Session.h"

namespace qor::cabinet {

// Every module of type `from` becomes type `to`, with `toTavIndex` as its "Param 1". Where `to` takes
// fewer slots than `from`, the slots it no longer covers become empty slots, except those before the
// cabinet's first module slot, which the rail never offers.
void ReplaceModuleModel(std::string_view from, std::string_view to, int toTavIndex, db::Session& session);

}  // namespace qor::cabinet
