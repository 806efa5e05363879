// One module model replaced by another across the project, as a market change asks of the display modules,
// and a model's name changed where the edition opening the project calls it otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::cabinet {

// Every module of type `from` becomes type `to`, with `toTavIndex` as its "Param 1". Where `to` takes
// fewer slots than `from`, the slots it no longer covers become empty slots, except those before the
// cabinet's first module slot, which the rail never offers.
void ReplaceModuleModel(std::string_view from, std::string_view to, int toTavIndex, db::Session& session);

// Every module of type `from` in the rail modules (DOV.DB) of `databaseName` is called `to`, and
// nothing else about it changes. The two names are the same model under two editions, so the module
// keeps its slots and settings. Returns the number of modules renamed.
std::int64_t RenameModuleModel(std::string_view databaseName, std::string_view from, std::string_view to,
                               db::Session& session = db::Session::Default());

}  // namespace qor::cabinet
