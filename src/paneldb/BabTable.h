// BAB.DB, the library catalogue of the module tables: one row per table of a database type (the loop,
// analog and Vun controller families and the dialer), with its file name, size and number in the module,
// and the flags that say when it is purged, uploaded or downloaded. The builders write the table files it
// names; the downloads and the diagnostics read the same rows to know what to send and what to fetch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::db {
class TableRegistry;
class Session;
}  // namespace qor::db

namespace qor::paneldb {

inline constexpr std::string_view kBabTable = "BAB.DB";

void RegisterBabTable(db::TableRegistry& registry);

// One table of a database type as the catalogue lists it.
struct TBabRow {
    std::string databaseType;
    std::string tableName;
    std::int32_t tableSize = 0;
    std::int32_t tableIndex = 0;
    bool purgeZero = false;
    std::int32_t loopMask = 0;  // 1 loop 1, 2 loop 2, 3 both loops in one file (loop 1 first)
};

// The rows a fixed catalogue filter selects (a level filter of the loop controllers with its purge
// conditions), in the catalogue's key order.
std::vector<TBabRow> ReadBabRows(const std::string& filter, db::Session& session);

}  // namespace qor::paneldb
