// The allocation summary.
#include "resources/AllocationSummary.h"

#include "platform/ui/Prompt.h"
#include "resources/SelectionLists.h"
#include "resources/UloSql.h"

namespace qor::resources {

using sql::Int;
using sql::Row;

namespace {

// Lists the allocation's door and translation rows with their labels, filtered by four choices and
// sorted by a clicked title. Creating the form fills the choice lists and the set of muster
// stations, then runs the first query. Each later change of filter or sort rebuilds the rows from
// the database. The cell texts, the greying and the printed report work from those rows, so
// creation must come before them. The order of the names below is a contract: the rows are filled
// by position, and the default sort counts on the first six.
constexpr const char* kColumns =
    "COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DEV_TYPE_CD, DOV_SEQ_NO, DEV_INDEX_NO, "
    "CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, PRIMARY_COMPANY, PRIMARY_PARTITION, "
    "COMPANY_LABEL_STR, BUILDING_LABEL_STR, PARTITION_LABEL_STR, DEV_LABEL_STR, DEV_TYPE_DESC_STR";

// The door rows and, shaped as door rows of a dialer, the translation rows (module number = building index
// - 90000, device index = company), joined once with their labels: each table is named once, so the
// statement stays within the tables one connection can hold. Buildings and partitions are matched with
// their company too: a building's or partition's label is kept per company, and matching on the index
// alone repeats a door once for every company's spelling of it. A dialer row's device is the company's
// dialer building.
constexpr const char* kJoin =
    "SELECT DISTINCT A.COMPANY_INDEX_NO, A.BUILDING_INDEX_NO, A.PARTITION_INDEX_NO, A.DEV_TYPE_CD, "
    "A.DOV_SEQ_NO, "
    "A.DEV_INDEX_NO, A.CARDHOLDER_QTY, A.SCHEDULE_QTY, A.HOLIDAY_QTY, A.ACCESS_LEVEL, A.PRIMARY_COMPANY, "
    "A.PRIMARY_PARTITION, B.COMPANY_LABEL_STR, C.BUILDING_LABEL_STR, D.PARTITION_LABEL_STR, "
    "CASE WHEN A.DIALER = 1 THEN C.BUILDING_LABEL_STR ELSE F.DEV_LABEL_STR END AS DEV_LABEL_STR, "
    "E.DEV_TYPE_DESC_STR FROM (SELECT 0 AS DIALER, COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
    "DEV_TYPE_CD, DOV_SEQ_NO, DEV_INDEX_NO, CARDHOLDER_QTY, SCHEDULE_QTY, HOLIDAY_QTY, ACCESS_LEVEL, "
    "PRIMARY_COMPANY, PRIMARY_PARTITION FROM \"ULO_BUILDING_DOOR.DB\" UNION ALL SELECT 1, COMPANY_INDEX_NO, "
    "BUILDING_INDEX_NO, PARTITION_INDEX_NO, 83, BUILDING_INDEX_NO - 90000, COMPANY_INDEX_NO, "
    "TRANSLATION_SPACE, "
    "0, 0, 0, 0, 0 FROM \"ULO_MC_TRANSLATION.DB\") A JOIN \"ULO_COMPANY.DB\" B ON A.COMPANY_INDEX_NO = "
    "B.COMPANY_INDEX_NO JOIN \"ULO_COMPANY_BUILDING.DB\" C ON A.COMPANY_INDEX_NO = C.COMPANY_INDEX_NO AND "
    "A.BUILDING_INDEX_NO = C.BUILDING_INDEX_NO JOIN \"ULO_BUILDING_PARTITION.DB\" D ON A.COMPANY_INDEX_NO = "
    "D.COMPANY_INDEX_NO AND A.BUILDING_INDEX_NO = D.BUILDING_INDEX_NO AND A.PARTITION_INDEX_NO = "
    "D.PARTITION_INDEX_NO JOIN \"ULO_DEV_TYPE.DB\" E ON A.DEV_TYPE_CD = E.DEV_TYPE_CD LEFT JOIN "
    "\"ULO_KEL_DEVICE.DB\" F ON A.DIALER = 0 AND A.DOV_SEQ_NO = F.DOV_SEQ_NO AND A.DEV_INDEX_NO = "
    "F.DEV_INDEX_NO "
    "WHERE (A.DIALER = 1 OR F.DOV_SEQ_NO IS NOT NULL)";

// The position is the sort state: 0 is the default order, 1 to 4 sort upwards by company,
// building, partition and type, and 5 to 8 sort downwards by the same four. The distance of 4
// between a column's two directions is relied on when a title is clicked.
const char* const kOrders[] = {
    "ORDER BY 1,2,3,4,5,6",
    "ORDER BY COMPANY_INDEX_NO",
    "ORDER BY BUILDING_INDEX_NO",
    "ORDER BY PARTITION_INDEX_NO",
    "ORDER BY DEV_TYPE_CD",
    "ORDER BY COMPANY_INDEX_NO DESC",
    "ORDER BY BUILDING_INDEX_NO DESC",
    "ORDER BY PARTITION_INDEX_NO DESC",
    "ORDER BY DEV_TYPE_CD DESC",
};

// The four columns accepted here are those that have entries in the order table; accepting another
// needs new entries and a new distance between the directions.
bool Sortable(SummaryColumn c) {
    return c == SummaryColumn::Company || c == SummaryColumn::Building || c == SummaryColumn::Partition ||
           c == SummaryColumn::Type;
}

// The entry that stands for no filter comes first, even when the table is empty.
std::vector<std::string> LabelsOf(db::Session& s, const char* sqlText) {
    std::vector<std::string> labels{kAll};
    for (const Row& r : sql::Read(s, kUloFolder, sqlText)) labels.push_back(sql::Text(r[0]));
    return labels;
}

}  // namespace

// The table is indexed by the enum's value, so its lines must stay in the enum's order; the value
// is not checked against the table's size.
const SummaryColumnInfo& SummaryColumnOf(SummaryColumn column) {
    static const SummaryColumnInfo infos[] = {
        {"COMPANY_LABEL_STR", "COMPANY", 26},     {"BUILDING_LABEL_STR", "BUILDING", 22},
        {"PARTITION_LABEL_STR", "PARTITION", 23}, {"DEV_TYPE_DESC_STR", "TYPE", 10},
        {"DEV_LABEL_STR", "DEVICE", 22},          {"CARDHOLDER_QTY", "CARDHOLDERS", 13},
        {"SCHEDULE_QTY", "SCHEDULES", 10},        {"HOLIDAY_QTY", "HOLIDAYS", 9},
        {"ACCESS_LEVEL", "ACCESS LEVELS", 14},
    };
    return infos[static_cast<int>(column)];
}

TSummaryLogic::TSummaryLogic(TdmULOTables& tables) : tables_(tables) {}

// Can run again: the lists are assigned anew, and the sort and the filters go back to their
// defaults.
void TSummaryLogic::FormCreate() {
    db::Session& s = tables_.GetSession();
    Companies = LabelsOf(s, "SELECT COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" ORDER BY COMPANY_INDEX_NO");
    Buildings = LabelsOf(s, "SELECT BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\" ORDER BY rowid");
    Partitions =
        LabelsOf(s, "SELECT PARTITION_LABEL_STR FROM \"ULO_PARTITION.DB\" ORDER BY PARTITION_INDEX_NO");
    // Only the types that the allocation really has are offered. The texts are compared literally
    // when the filter is built, so a text changed here must change there too.
    DeviceTypes = {kAll};
    std::set<std::int64_t> types;
    for (const Row& r : sql::Read(s, kUloFolder, "SELECT DISTINCT DEV_TYPE_CD FROM \"ULO_KEL_DEVICE.DB\""))
        if (!r[0].IsNull()) types.insert(Int(r[0]));
    if (types.count(kVyro)) DeviceTypes.push_back("VYRO");
    if (types.count(kVyroXm)) DeviceTypes.push_back("VYRO - XM");
    if (types.count(kKeypad)) DeviceTypes.push_back("PLAVEX");
    // A count without grouping returns one row even for an empty table, so the first cell can be
    // read without a check.
    if (Int(sql::Read(s, kUloFolder, "SELECT count(*) FROM \"ULO_MC_TRANSLATION.DB\"")[0][0]) > 0)
        DeviceTypes.push_back("PARLON");
    // The set must be emptied first, or a device that is no longer a muster station would stay
    // greyed after a second call.
    musters_.clear();
    for (const Row& r : sql::Read(s, kUloFolder,
                                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO FROM \"ULO_KEL_VYRO_DTL.DB\" WHERE "
                                  "VYRO_MUSTER_STATION = 1"))
        musters_.emplace(Int(r[0]), Int(r[1]));
    SortState = 0;
    // The sort and the choices must be set before the query is built, because it reads them.
    Company = Building = Partition = DeviceType = kAll;
    BuildSummaryQuery();
}

// The condition is applied outside the joined statement, so it uses the plain column names without
// the table letters of the join.
std::string TSummaryLogic::SummarySql(int sortState, const std::string& where) {
    std::string text = std::string("SELECT ") + kColumns + " FROM (" + kJoin + ")";
    if (!where.empty()) text += " WHERE " + where;
    text += " ";
    // A state outside 0 to 8 falls back to the default order instead of reading past the table.
    text += kOrders[sortState < 0 || sortState > 8 ? 0 : sortState];
    return text;
}

// Writes the same condition twice: the returned text carries the values, while the other text
// carries a "?" for each and its values go to the list. Company 5 with building 12 gives
// "COMPANY_INDEX_NO = 5 AND BUILDING_INDEX_NO = 12" and the values 5 and 12.
std::string TSummaryLogic::BuildFilter(std::vector<db::Value>& params, std::string& where) const {
    db::Session& s = tables_.GetSession();
    std::string filter;
    auto term = [&](const char* field, std::int64_t value) {
        if (!filter.empty()) {
            filter += " AND ";
            where += " AND ";
        }
        filter += std::string(field) + " = " + std::to_string(value);
        where += std::string(field) + " = ?";
        // Added in the same step as its "?", which keeps the values in the order of the
        // placeholders.
        params.push_back(value);
    };
    // Turns a chosen label into its index. The first stored row wins when several share the label,
    // and a label that is not found adds no condition.
    auto locate = [&](const std::string& label, const char* table, const char* key, const char* labelField) {
        if (label == kAll) return;
        const auto rows = sql::Read(s, kUloFolder,
                                    std::string("SELECT ") + key + " FROM \"" + table + "\" WHERE " +
                                        labelField + " = ? ORDER BY rowid LIMIT 1",
                                    {label});
        if (!rows.empty() && !rows[0][0].IsNull()) term(key, Int(rows[0][0]));
    };
    locate(Company, "ULO_COMPANY.DB", "COMPANY_INDEX_NO", "COMPANY_LABEL_STR");
    locate(Building, "ULO_BUILDING.DB", "BUILDING_INDEX_NO", "BUILDING_LABEL_STR");
    locate(Partition, "ULO_PARTITION.DB", "PARTITION_INDEX_NO", "PARTITION_LABEL_STR");
    // Any text other than the three named ones counts as the dialer type, which is how "PARLON"
    // gets its code.
    if (DeviceType != kAll)
        term("DEV_TYPE_CD", DeviceType == "VYRO"        ? kVyro
                            : DeviceType == "VYRO - XM" ? kVyroXm
                            : DeviceType == "PLAVEX"    ? kKeypad
                                                        : kDialerDoor);
    return filter;
}

void TSummaryLogic::BuildSummaryQuery() {
    // The filter's text is what the form shows; the query gets its values bound.
    std::vector<db::Value> params;
    std::string where;
    SummaryFilter = BuildFilter(params, where);
    // Emptied before the read, so a query that fails leaves no rows of the previous filter behind.
    Rows.clear();
    // A door's device without a label is named by its place, as the report names it; a dialer row's
    // device is its building.
    const DeviceNames names(tables_);
    for (const Row& r : sql::Read(tables_.GetSession(), kUloFolder, SummarySql(SortState, where), params)) {
        SummaryRow row;
        row.company = Int(r[0]);
        row.building = Int(r[1]);
        row.partition = Int(r[2]);
        row.devType = Int(r[3]);
        row.dovSeqNo = Int(r[4]);
        row.devIndex = Int(r[5]);
        row.cardholders = r[6];
        row.schedules = r[7];
        row.holidays = r[8];
        row.access = r[9];
        row.primaryCompany = r[10];
        row.primaryPartition = r[11];
        // From here on the positions are those of the label columns; the type's text is the last
        // of them, at 16, after the device's label at 15.
        row.companyLabel = sql::Text(r[12]);
        row.buildingLabel = sql::Text(r[13]);
        row.partitionLabel = sql::Text(r[14]);
        row.typeText = sql::Text(r[16]);
        row.deviceLabel = row.devType == kDialerDoor
                              ? sql::Text(r[15])
                              : names.Name(sql::Text(r[15]), row.dovSeqNo, row.devIndex);
        Rows.push_back(std::move(row));
    }
}

// Returns false only when the choices had to be reset, which tells the caller that its own display
// of them is out of date. An empty result without a filter is accepted as it is, since there is
// nothing to reset.
bool TSummaryLogic::FilterChanged() {
    BuildSummaryQuery();
    if (!Rows.empty() || SummaryFilter.empty()) return true;
    ui::Prompt().ShowMessage("Filter returned no records.");
    // The choices are reset before the second query, so that it lists the rows without a filter;
    // the sort order is kept.
    Company = Building = Partition = DeviceType = kAll;
    BuildSummaryQuery();
    return false;
}

// The first click on a title sorts upwards, the second downwards, the third upwards again. With
// company at position 0, the states go 1, 5, 1; a click on building then gives 2.
void TSummaryLogic::TitleClick(SummaryColumn column) {
    if (!Sortable(column)) return;
    const int ascending = static_cast<int>(column) + 1;
    SortState = SortState == ascending ? ascending + 4 : ascending;
    BuildSummaryQuery();
}

// In the default order each sortable title shows the same picture as a column sorted upwards. Once
// a column is chosen, the other sortable ones change to 36; -1 is returned for a title that cannot
// be sorted.
int TSummaryLogic::TitleImage(SummaryColumn column) const {
    if (!Sortable(column)) return -1;
    if (SortState == 0) return 37;
    const int ascending = static_cast<int>(column) + 1;
    if (SortState == ascending) return 37;
    if (SortState == ascending + 4) return 38;
    return 36;
}

// The row is checked by at(), which throws for one beyond the end; a negative number becomes a
// huge index and throws as well.
std::string TSummaryLogic::Text(int row, SummaryColumn column) const {
    const SummaryRow& r = Rows.at(static_cast<std::size_t>(row));
    switch (column) {
        case SummaryColumn::Company:
            return r.companyLabel;
        case SummaryColumn::Building:
            return r.buildingLabel;
        case SummaryColumn::Partition:
            return r.partitionLabel;
        case SummaryColumn::Type:
            return r.typeText;
        case SummaryColumn::Device:
            return r.deviceLabel;
        case SummaryColumn::Cardholders:
            return QuantityText(r.cardholders);
        case SummaryColumn::Schedules:
            return QuantityText(r.schedules);
        case SummaryColumn::Holidays:
            return QuantityText(r.holidays);
        case SummaryColumn::Access:
            return QuantityText(r.access);
    }
    return {};
}

// Follows the same device rules as the printed report, which blanks the quantities that are greyed
// here; a change to one belongs in both.
bool TSummaryLogic::Greyed(int row, SummaryColumn column) const {
    const SummaryRow& r = Rows.at(static_cast<std::size_t>(row));
    // A partition above 32000 is a single device's own, not one of the project's.
    if (column == SummaryColumn::Partition) return r.partition > 32000;
    // The rules go by the type code, whatever text the installation gives the type.
    const bool reader = r.devType == kVyro || r.devType == kVyroXm;
    // A muster station reader uses none of the four quantities. This is decided before the other
    // types and relies on the set filled when the form was created.
    if (reader && musters_.count({r.dovSeqNo, r.devIndex}))
        return column == SummaryColumn::Cardholders || column == SummaryColumn::Schedules ||
               column == SummaryColumn::Holidays || column == SummaryColumn::Access;
    // These types keep their cardholder quantity; for a dialer row that field holds the
    // translation space.
    if (r.devType == kKeypad || r.devType == kDialerDoor)
        return column == SummaryColumn::Schedules || column == SummaryColumn::Holidays ||
               column == SummaryColumn::Access;
    return false;
}

// Prints the rows now held, with their filter and sort order, without running the summary's query
// again; the labels are looked up anew.
core::BandedReport TSummaryLogic::Report() const { return TfrmQR_MultGrp().Build(tables_, Rows); }

}  // namespace qor::resources
