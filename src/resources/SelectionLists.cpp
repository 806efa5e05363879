// The selection dialog's lists.
#include "resources/SelectionLists.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/helper/AsciiText.h"

namespace qor::resources {

// The kind's numeric value is the index, so the entries must stay in the order of SelectionKind; a
// new kind needs its entry at the same place. The table is static, which keeps the returned
// reference valid.
const SelectionConfig& ConfigFor(SelectionKind kind) {
    static const SelectionConfig configs[] = {
        {"Building Selection", "List of Available Buildings", "Building", true, false, true, true, true},
        {"Partition Selection", "List of Available Partitions", "Partition", true, false, true, true, false},
        {"VYRO Or VYRO-XM Selection", "List of Available Card Reader Controllers", "Card Reader Controller",
         true, false, true, true, false},
        {"Keypad Display Selection", "List of Available Keypad Displays (PLAVEX)", "Keypad Display", true,
         false, true, true, false},
        {"Companies to Export Selection", "List Of Companies Requiring Export", "Company", false, false,
         false, false, false},
        {"Advisory:  These devices have zero Cardholders Assigned.", "List Of Devices with Zero Cardholders",
         "Device", true, true, false, false, false},
        {kNotAssignedCaption, "List Of Devices with No Company Assignment", "Device", false, true, false,
         false, false},
    };
    return configs[static_cast<int>(kind)];
}

// A building is offered until the company has a row for it in ULO_COMPANY_BUILDING.DB. The label
// is renamed to DEV_LABEL_STR because ReadList looks for that column.
ListSource AvailableBuildings(std::int64_t company) {
    return {
        "SELECT BUILDING_INDEX_NO, BUILDING_DESC_STR, BUILDING_LABEL_STR AS DEV_LABEL_STR FROM "
        "\"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO NOT IN (SELECT BUILDING_INDEX_NO FROM "
        "\"ULO_COMPANY_BUILDING.DB\" WHERE COMPANY_INDEX_NO = ?) ORDER BY rowid",
        {company},
        {"BUILDING_INDEX_NO"}};
}

// Numbers from 32000 up stand for single devices, which have lists of their own, so they are kept
// out here.
ListSource AvailablePartitions(std::int64_t company) {
    return {
        "SELECT PARTITION_INDEX_NO, PARTITION_DESC_STR, PARTITION_LABEL_STR AS DEV_LABEL_STR FROM "
        "\"ULO_PARTITION.DB\" WHERE (PARTITION_INDEX_NO < 32000) AND PARTITION_INDEX_NO NOT IN (SELECT "
        "PARTITION_INDEX_NO FROM \"ULO_BUILDING_PARTITION.DB\" WHERE COMPANY_INDEX_NO = ?) ORDER BY "
        "PARTITION_INDEX_NO",
        {company},
        {"PARTITION_INDEX_NO"}};
}

// A reader is taken off the list by its own partition number, once the company has a door row on
// it. The selection still hands back the module and device index as its key.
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

// The flag is the one StoreSingleCompanyMode sets on the first company. There is no placeholder in
// the query, so the parameters stay empty.
ListSource CompaniesRequiringExport() {
    return {
        "SELECT COMPANY_LABEL_STR AS DEV_LABEL_STR, COMPANY_INDEX_NO FROM \"ULO_COMPANY.DB\" WHERE "
        "UPDATE_FLAG "
        "= 1 ORDER BY COMPANY_INDEX_NO",
        {},
        {"COMPANY_INDEX_NO"}};
}

// Runs the source's query and turns its rows into labels and keys. The columns are found by name
// from the result itself, so a query may select them in any order or with a star.
std::vector<ListRow> ReadList(TdmULOTables& tables, const ListSource& source) {
    std::vector<db::FieldDef> columns;
    const auto rows = sql::Read(tables.GetSession(), kUloFolder, source.sql, source.params, columns);
    // A missing column is a mistake in the ListSource and throws instead of yielding wrong labels
    // or keys.
    auto column = [&](const std::string& name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (helper::EqualsNoCase(columns[i].name, name)) return i;
        throw std::invalid_argument("selection list: no column " + name);
    };
    std::vector<ListRow> list;
    // An empty result returns before the columns are looked up, so a wrong column name shows only
    // once there are rows.
    if (rows.empty()) return list;
    const std::size_t label = column("DEV_LABEL_STR");
    std::vector<std::size_t> keys;
    for (const std::string& k : source.keyColumns) keys.push_back(column(k));
    // A list of devices names each by its place where it has no label.
    std::optional<std::pair<std::size_t, std::size_t>> place;
    std::optional<DeviceNames> names;
    // Asks without throwing, since lists of buildings, partitions or companies rightly lack the
    // device columns.
    const auto has = [&](const char* name) {
        return std::any_of(columns.begin(), columns.end(),
                           [name](const db::FieldDef& f) { return helper::EqualsNoCase(f.name, name); });
    };
    // Both columns together mark a list of devices. DeviceNames reads the module table when it is
    // built, so the other lists are spared that query.
    if (has("DOV_SEQ_NO") && has("DEV_INDEX_NO")) {
        place.emplace(column("DOV_SEQ_NO"), column("DEV_INDEX_NO"));
        names.emplace(tables);
    }
    for (const sql::Row& r : rows) {
        ListRow l{sql::Text(r[label]), {}};
        if (place)
            l.label = names->Name(l.label, r[place->first].IsNull() ? 0 : r[place->first].AsInteger(),
                                  r[place->second].IsNull() ? 0 : r[place->second].AsInteger());
        // The key values are copied as read, in the order of keyColumns; whoever takes the
        // selection must read them in that order.
        for (std::size_t k : keys) l.key.push_back(r[k]);
        list.push_back(std::move(l));
    }
    return list;
}

DeviceNames::DeviceNames(TdmULOTables& tables) : DeviceNames(tables.GetSession()) {}

DeviceNames::DeviceNames(db::Session& session) {
    // Modules are held by number for the lookups in Name. A row without a number is skipped, a
    // missing cabinet or slot becomes 0, and of two rows with one number the later wins.
    for (const sql::Row& m :
         sql::Read(session, kUloFolder, "SELECT DOV_SEQ_NO, CABINET_NO, SLOT_NO FROM \"ULO_KEL_3.DB\""))
        if (!m[0].IsNull())
            modules_[m[0].AsInteger()] = {m[1].IsNull() ? 0 : m[1].AsInteger(),
                                          m[2].IsNull() ? 0 : m[2].AsInteger()};
}

// A label of blanks alone counts as none. Device 3 of a module in cabinet 1, slot 16 then becomes
// "Cabinet 1, Slot 16, Address 300"; if module 9 is not in the table it becomes "Module 9, Address
// 300".
std::string DeviceNames::Name(const std::string& label, std::int64_t dovSeqNo, std::int64_t devIndex) const {
    if (label.find_first_not_of(' ') != std::string::npos) return label;
    const auto module = modules_.find(dovSeqNo);
    // A device is addressed as its number times 100 within its module's slot.
    const std::string address = "Address " + std::to_string(devIndex * 100);
    if (module == modules_.end()) return "Module " + std::to_string(dovSeqNo) + ", " + address;
    return "Cabinet " + std::to_string(module->second.first) + ", Slot " +
           std::to_string(module->second.second) + ", " + address;
}

}  // namespace qor::resources
