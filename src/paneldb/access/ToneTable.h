// Plavex_TONE_INFO.DB, the library's kinds of the keypad displays' tones: a tone of type 0 plays its
// steps once, any other type repeats them (its list ends with FFFF).
#pragma once

namespace qor::db {
class TableRegistry;
}

namespace qor::paneldb {

inline constexpr const char* kToneInfoTable = "Plavex_TONE_INFO.DB";

void RegisterToneInfoTable(db::TableRegistry& registry);

}  // namespace qor::paneldb
