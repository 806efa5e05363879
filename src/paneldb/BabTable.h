// BAB.DB, the library catalogue of the module tables: one row per table of a database type (the loop,
// analog and Vun controller families and the dialer), with its file name, size and number in the module,
// and the flags that say when it is purged, uploaded or downloaded. The builders write the table files it
// names; the downloads and the diagnostics read the same rows to know what to send and what to fetch.
#pragma once

#include <string_view>

namespace qor::db {
class TableRegistry;
}

namespace qor::paneldb {

inline constexpr std::string_view kBabTable = "BAB.DB";

void RegisterBabTable(db::TableRegistry& registry);

}  // namespace qor::paneldb
