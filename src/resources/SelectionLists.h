// The lists of the selection dialog: its seven configurations (captions and buttons), the queries of what
// a company may still be given, and the rows read with the key each selection hands back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

enum class SelectionKind {
    Buildings,
    Partitions,
    Vyros,
    Keypads,
    CompaniesToExport,
    ZeroCardholders,
    NotAssigned
};

struct SelectionConfig {
    const char* caption;
    const char* title;
    const char* column;  // what the list's one column shows
    bool ok = true, print = false, selectAll = true, unselectAll = true;
    bool buildingButtons = false;  // New, Edit and Delete
};
const SelectionConfig& ConfigFor(SelectionKind kind);

inline constexpr const char* kNotAssignedCaption = "CANNOT Export.  These devices have no assignment.";

// A list's rows: the query (its label column named DEV_LABEL_STR), its bound values, and the columns that
// make up a row's key.
struct ListSource {
    std::string sql;
    std::vector<db::Value> params;
    std::vector<std::string> keyColumns;
};

ListSource AvailableBuildings(std::int64_t company);
ListSource AvailablePartitions(std::int64_t company);
ListSource AvailableVyros(std::int64_t company);
ListSource AvailableKeypads(std::int64_t company);
ListSource CompaniesRequiringExport();

// A list's row: the label it shows, and its key. A device without a label is shown by its place.
struct ListRow {
    std::string label;
    sql::Row key;
};
std::vector<ListRow> ReadList(TdmULOTables& tables, const ListSource& source);

// The name a device is listed and printed by: its label or, for a device without one, its place in the
// panel ("Cabinet 1, Slot 16, Address 300"), so that no row names nothing.
class DeviceNames {
  public:
    explicit DeviceNames(TdmULOTables& tables);
    explicit DeviceNames(db::Session& session);
    std::string Name(const std::string& label, std::int64_t dovSeqNo, std::int64_t devIndex) const;

  private:
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> modules_;  // cabinet, slot by DOV_SEQ_NO
};

}  // namespace qor::resources
