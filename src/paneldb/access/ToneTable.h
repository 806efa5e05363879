// Plavex_TONE_INFO.DB, the library's kinds of the keypad displays' tones: a tone of type 0 plays its
// steps once, any other type repeats them (its list ends with FFFF). The cabinet subsystem, which edits
// the tones, owns the table.
#pragma once

namespace qor::paneldb {

inline constexpr const char* kToneInfoTable = "Plavex_TONE_INFO.DB";

}  // namespace qor::paneldb
