// The selection dialog's lists.
#include "resources/SelectionLists.h"

#include <algorithm>
#include <stdexcept>

#include "platform/helper/AsciiText.h"

namespace qor::resources {

const SelectionConfig& ConfigFor(SelectionKind kind) {
    static const SelectionConfig configs[] = {
        {"Building Selection", "List of Available Buildings", true, false, true, true, true},
        {"Partition Selection", "List of Available Partitions", true, false, true, true, false},
        {"VYRO Or VYRO-XM Selection", "List of Available Card Reader Controllers", true, false, true, true,
         false},
        {"Keypad Display Selection", "List of Available Keypad Displays (PLAVEX)", true, false, true, true,
         false},
        {"Companies to Export Selection", "List Of Companies Requiring Export", false, false, false, false,
         false},
        {"Advisory:  These devices have zero Cardholders Assigned.", "List Of Devices with Zero Cardholders",
         true, true, false, false, false},
        {kNotAssignedCaption, "List Of Devices with No Company Assignment", false, true, false, false, false},
    };
    return configs[static_cast<int>(kind)];
}

ListSource AvailableBuildings(std::int64_t company) {
    return {
        "SELECT BUILDING_INDEX_NO, BUILDING_DESC_STR, BUILDING_LABEL_STR AS DEV_LABEL_STR FROM "
        "\"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO NOT IN (SELECT BUILDING_INDEX_NO FROM "
        "\"ULO_COMPANY_BUILDING.DB\" WHERE COMPANY_INDEX_NO = ?) ORDER BY rowid",
        {company},
        {"BUILDING_INDEX_NO"}};
}

ListSource AvailablePartitions(std::int64_t company) {
    return {
        "SELECT PARTITION_INDEX_NO, PARTITION_DESC_STR, PARTITION_LABEL_STR AS DEV_LABEL_STR FROM "
        "\"ULO_PARTITION.DB\" WHERE (PARTITION_INDEX_NO < 32000) AND PARTITION_INDEX_NO NOT IN (SELECT "
        "PARTITION_INDEX_NO FROM \"ULO_BUILDING_PARTITION.DB\" WHERE COMPANY_INDEX_NO = ?) ORDER BY "
        "PARTITION_INDEX_NO",
        {company},
        {"PARTITION_INDEX_NO"}};
}

ListSource AvailableVyros(std::int64_t company) {
    return {
        "SELECT * FROM \"ULO_KEL_DEVICE.DB\" WHERE DEV_TYPE_CD IN (4,5) AND DEV_PARTITION_INDEX_NO > 32000 "
        "AND "
        "DEV_PARTITION_INDEX_NO NOT IN (SELECT A.DEV_PARTITION_INDEX_NO FROM \"ULO_KEL_DEVICE.DB\" A, "
        "\"ULO_BUILDING_DOOR.DB\" B WHERE A.DEV_PARTITION_INDEX_NO = B.PARTITION_INDEX_NO AND "
        "B.COMPANY_INDEX_NO = ?) ORDER BY DOV_SEQ_NO, DEV_INDEX_NO",
        {company},
        {"DOV_SEQ_NO", "DEV_INDEX_NO"}};
}

// A keypad is known by its module and index: two keypads may carry one label, and each is offered until
// the company has it as a keypad item.
ListSource AvailableKeypads(std::int64_t company) {
    return {
        "SELECT * FROM \"ULO_KEL_DEVICE.DB\" K WHERE K.DEV_TYPE_CD IN (6) AND NOT EXISTS (SELECT 1 FROM "
        "\"ULO_BUILDING_DOOR.DB\" B WHERE B.DOV_SEQ_NO = K.DOV_SEQ_NO AND B.DEV_INDEX_NO = K.DEV_INDEX_NO "
        "AND "
        "B.PARTITION_INDEX_NO > 64000 AND B.COMPANY_INDEX_NO = ?) ORDER BY K.DOV_SEQ_NO, K.DEV_INDEX_NO",
        {company},
        {"DOV_SEQ_NO", "DEV_INDEX_NO"}};
}

ListSource CompaniesRequiringExport() {
    return {
        "SELECT COMPANY_LABEL_STR AS DEV_LABEL_STR, COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" WHERE "
        "UPDATE_FLAG "
        "= 1 ORDER BY COMPANY_INDEX_NO",
        {},
        {"COMPANY_INDEX_NO"}};
}

std::vector<ListRow> ReadList(TdmULOTables& tables, const ListSource& source) {
    std::vector<db::FieldDef> columns;
    const auto rows = sql::Read(tables.GetSession(), kUloFolder, source.sql, source.params, columns);
    auto column = [&](const std::string& name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (helper::EqualsNoCase(columns[i].name, name)) return i;
        throw std::invalid_argument("selection list: no column " + name);
    };
    std::vector<ListRow> list;
    if (rows.empty()) return list;
    const std::size_t label = column("DEV_LABEL_STR");
    std::vector<std::size_t> keys;
    for (const std::string& k : source.keyColumns) keys.push_back(column(k));
    for (const sql::Row& r : rows) {
        ListRow l{sql::Text(r[label]), {}};
        for (std::size_t k : keys) l.key.push_back(r[k]);
        list.push_back(std::move(l));
    }
    return list;
}

}  // namespace qor::resources
