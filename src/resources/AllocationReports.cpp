// The allocation's report models.
#include "resources/AllocationReports.h"

#include <ctime>
#include <map>
#include <set>

#include "resources/SelectionLists.h"
#include "resources/UloSql.h"
#include "resources/UloTables.h"

namespace qor::resources {

using core::BandedReport;
using core::ReportAlign;
using sql::Int;
using sql::Row;
using sql::Text;

namespace {

using DeviceKey = std::pair<std::int64_t, std::int64_t>;

// Company, a second text, four quantities: the layout of the assignment and allocation lists.
void SixColumns(BandedReport& r, const ReportRow6& headings) {
    // Each quantity's column holds its heading whole ("TRANSLATION SPACE" where the dialers are listed).
    const double lefts[] = {0.0, 3.0, 5.3, 6.85, 7.95, 8.85};
    // A left plus its width must not pass the next left, or neighbouring texts overlap: 3.0 + 2.2
    // ends at 5.2, before 5.3. The fifth column ends exactly where the sixth begins (7.95 + 0.9 =
    // 8.85), so widening it means moving the last one.
    const double widths[] = {2.9, 2.2, 1.45, 1.0, 0.9, 1.15};
    for (int i = 0; i < 6; ++i)
        r.columns.push_back({headings[static_cast<std::size_t>(i)], lefts[i], widths[i],
                             i < 2 ? ReportAlign::Left : ReportAlign::Right});
}

// The common start of the reports here. The time is taken when the model is built, and a report
// may still override what is set here, as the summary's does with its margin.
BandedReport Started(const std::string& title) {
    BandedReport r;
    r.title = title;
    r.marginInches = 0.5;  // 12.7 mm
    r.Stamp(std::time(nullptr));
    return r;
}

// The query must select the key first and the label second. Where a key comes twice, emplace keeps
// the label read first.
std::map<std::int64_t, std::string> LabelMap(TdmULOTables& t, const std::string& alias,
                                             const std::string& sql) {
    std::map<std::int64_t, std::string> m;
    for (const Row& r : sql::Read(t.GetSession(), alias, sql)) m.emplace(Int(r[0]), Text(r[1]));
    return m;
}

// An index without a label gives an empty text, so its row still prints.
std::string LabelOf(const std::map<std::int64_t, std::string>& m, std::int64_t key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

}  // namespace

// A stored zero prints as "0"; a blank cell therefore means that there is no quantity, not that it
// is nil.
std::string QuantityText(const db::Value& value) {
    return value.IsNull() ? std::string() : std::to_string(value.AsInteger());
}

// The rows print in the order given, without groups, so any sorting is up to the caller.
BandedReport TfrmAssignRpt::Build(const std::vector<ReportRow6>& rows) const {
    BandedReport r = Started(Title);
    SixColumns(r, Headings);
    for (const ReportRow6& row : rows) r.AddDetail({row.begin(), row.end()});
    return r;
}

// The fields are selected in the order of the report's headings, since the cells are filled by
// position; ROW_NO restores the order of the grid.
std::vector<ReportRow6> TfrmAssignRpt::AssignedRows(TdmULOTables& tables) {
    std::vector<ReportRow6> rows;
    for (const Row& r : sql::Read(tables.GetSession(), kUloFolder,
                                  "SELECT COMPANY_LABEL_STR, DEV_LABEL_STR, CARDHOLDER_QTY, SCHEDULE_QTY, "
                                  "HOLIDAY_QTY, ACCESS_LEVEL FROM \"ULO_ASSIGNED.DB\" ORDER BY ROW_NO"))
        rows.push_back({Text(r[0]), Text(r[1]), QuantityText(r[2]), QuantityText(r[3]), QuantityText(r[4]),
                        QuantityText(r[5])});
    return rows;
}

// Labels and device names are loaded into maps first, so the door rows are walked once without a
// query for each of them.
BandedReport TfrmUloReports::Build(TdmULOTables& tables) const {
    BandedReport r = Started(Title);
    r.headingsInTitle = false;
    r.pageNumbers = true;
    SixColumns(r, Headings);
    db::Session& s = tables.GetSession();
    const auto companies =
        LabelMap(tables, kUloFolder, "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\"");
    const auto buildings =
        LabelMap(tables, kUloFolder, "SELECT BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\"");
    std::map<DeviceKey, std::string> devices;
    // Supplies a name for a device that has no label of its own, made from its two index numbers.
    const DeviceNames names(tables);
    for (const Row& d : sql::Read(
             s, kUloFolder, "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_LABEL_STR FROM \"ULO_KEL_DEVICE.DB\""))
        devices[{Int(d[0]), Int(d[1])}] = names.Name(Text(d[2]), Int(d[0]), Int(d[1]));
    std::string sqlText =
        "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO, CARDHOLDER_QTY, SCHEDULE_QTY, "
        "HOLIDAY_QTY, ACCESS_LEVEL FROM \"ULO_BUILDING_DOOR.DB\"";
    // The condition goes into the statement as text and only its values are bound, so it needs one
    // "?" for each entry of Params, in the same order. "CARDHOLDER_QTY = ?" goes with a single
    // value, for example.
    if (!Where.empty()) sqlText += " WHERE " + Where;
    // The company must stay the first sort key: a group is opened wherever the company differs
    // from the row before, and scattered rows would repeat its heading.
    sqlText += " ORDER BY COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, DOV_SEQ_NO, DEV_INDEX_NO";
    bool first = true;
    std::string group;
    for (const Row& d : sql::Read(s, kUloFolder, sqlText, Params)) {
        const std::string company = LabelOf(companies, Int(d[0]));
        // Groups are told apart by label, so neighbouring companies with the same label share one.
        // The flag is needed because a first company without a label equals the initial empty
        // group and would get no headings.
        if (first || company != group) {
            r.AddGroup(company);
            r.AddHeadings();
            group = company;
            first = false;
        }
        // Devices are found by both numbers together; a door whose device is not in the table
        // prints an empty name.
        const auto device = devices.find({Int(d[2]), Int(d[3])});
        ReportRow6 cells = {LabelOf(buildings, Int(d[1])),
                            device == devices.end() ? std::string() : device->second,
                            QuantityText(d[4]),
                            QuantityText(d[5]),
                            QuantityText(d[6]),
                            QuantityText(d[7])};
        // Emptying a heading blanks the cells under it but keeps the column's place, so the other
        // columns don't move.
        for (std::size_t i = 0; i < 6; ++i)
            if (Headings[i].empty()) cells[i].clear();
        r.AddDetail({cells.begin(), cells.end()});
    }
    return r;
}

BandedReport TfrmNotAssigned::Build() const {
    BandedReport r = Started(Title);
    // The columns leave a gap of 0.2 between them: 0.0 + 4.0 before 4.2, and 4.2 + 3.5 = 7.7
    // before 7.9.
    r.pageNumbers = true;
    r.columns = {{"DEVICE", 0.0, 4.0, ReportAlign::Left},
                 {"PARTITIONS", 4.2, 3.5, ReportAlign::Left},
                 {"SERIAL NUMBER", 7.9, 2.0, ReportAlign::Right}};
    for (const auto& row : Rows) r.AddDetail({row.begin(), row.end()});
    return r;
}

// Works on the row and the labels alone, without a database. A row of building 96001 labelled
// "North" prints no building and "North" as its device, while building 95999 still prints as an
// ordinary one.
std::array<std::string, 7> TfrmQR_MultGrp::PrintedTexts(const SummaryRow& row, bool muster,
                                                        const std::string& buildingLabel,
                                                        const std::string& partitionLabel,
                                                        const std::string& deviceLabel) {
    // Indexes above 95999 are the dialer buildings and accounts: a translation row has neither a
    // building nor a partition of its own, and names its dialer as the device.
    const bool dialerBuilding = row.building > 95999;
    std::array<std::string, 7> t;
    t[0] = dialerBuilding ? std::string() : buildingLabel;
    // The partition is tested by its own index, so it can be blank while the building prints.
    t[1] = row.partition > 95999 ? std::string() : partitionLabel;
    t[2] = dialerBuilding ? buildingLabel : deviceLabel;
    const bool reader = row.devType == kVyro || row.devType == kVyroXm;
    // Keypads and dialers keep their first quantity and lose the other three; a reader that is a
    // muster station loses all four, the first one on the next line.
    const bool noExtras = row.devType == kKeypad || row.devType == kDialerDoor || (reader && muster);
    t[3] = reader && muster ? std::string() : QuantityText(row.cardholders);
    t[4] = noExtras ? std::string() : QuantityText(row.schedules);
    t[5] = noExtras ? std::string() : QuantityText(row.holidays);
    t[6] = noExtras ? std::string() : QuantityText(row.access);
    return t;
}

// The rows come from the caller already filtered and sorted. Only the labels are read here, and
// the rows' own label fields are not used.
BandedReport TfrmQR_MultGrp::Build(TdmULOTables& tables, const std::vector<SummaryRow>& rows) const {
    BandedReport r = Started(Title);
    r.headingsInTitle = false;
    r.pageNumbers = true;
    r.printWhenEmpty = false;
    r.marginInches = 0.39;  // 9.906 mm
    // The second heading is empty because the first one names both the building and the partition
    // column.
    const char* headings[] = {"BUILDING / PARTITION", "", "DEVICE", "CARDHOLDERS", "SCHEDULES", "HOLIDAYS",
                              "ACCESS LEVELS"};
    const double lefts[] = {0.0, 2.1, 4.2, 6.3, 7.4, 8.3, 9.1};
    // Each column ends before the next begins: 6.3 + 1.05 = 7.35 before 7.4, and the last one ends
    // at 10.2.
    const double widths[] = {2.0, 2.0, 2.0, 1.05, 0.85, 0.75, 1.1};
    for (int i = 0; i < 7; ++i)
        r.columns.push_back(
            {headings[i], lefts[i], widths[i], i < 3 ? ReportAlign::Left : ReportAlign::Right});

    db::Session& s = tables.GetSession();
    // The company's name as the allocation keeps it, which the user may have changed in Ulodesk since
    // the import: the summary's grid shows that name, and so does its report.
    const auto companies =
        LabelMap(tables, kUloFolder, "SELECT COMPANY_INDEX_NO, COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\"");
    const auto partitions = LabelMap(
        tables, kUloFolder, "SELECT PARTITION_INDEX_NO, PARTITION_LABEL_STR FROM \"ULO_PARTITION.DB\"");
    // A building's label is kept per company, so its key is the pair of company and building; the
    // devices use the pair of their two numbers.
    std::map<DeviceKey, std::string> companyBuildings, devices;
    for (const Row& b : sql::Read(s, kUloFolder,
                                  "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM "
                                  "\"ULO_COMPANY_BUILDING.DB\""))
        companyBuildings[{Int(b[0]), Int(b[1])}] = Text(b[2]);
    const DeviceNames names(tables);
    for (const Row& d : sql::Read(
             s, kUloFolder, "SELECT DOV_SEQ_NO, DEV_INDEX_NO, DEV_LABEL_STR FROM \"ULO_KEL_DEVICE.DB\""))
        devices[{Int(d[0]), Int(d[1])}] = names.Name(Text(d[2]), Int(d[0]), Int(d[1]));
    // Collected once, so that each row needs only a lookup to know whether its reader is a muster
    // station.
    std::set<DeviceKey> musters;
    for (const Row& v : sql::Read(s, kUloFolder,
                                  "SELECT DOV_SEQ_NO, DEV_INDEX_NO FROM \"ULO_KEL_VYRO_DTL.DB\" WHERE "
                                  "VYRO_MUSTER_STATION = 1"))
        musters.emplace(Int(v[0]), Int(v[1]));

    // Without the flag, a first row of company 0 would match the initial group and print without
    // its headings.
    bool first = true;
    std::int64_t group = 0;
    for (const SummaryRow& row : rows) {
        // Compares the index with the row before, so companies of the same name stay apart. Rows
        // sorted by another column open a new group each time the company changes.
        if (first || row.company != group) {
            r.AddGroup(LabelOf(companies, row.company), true);
            r.AddHeadings(true);
            group = row.company;
            first = false;
        }
        const auto building = companyBuildings.find({row.company, row.building});
        const auto device = devices.find({row.dovSeqNo, row.devIndex});
        const auto t = PrintedTexts(row, musters.count({row.dovSeqNo, row.devIndex}) > 0,
                                    building == companyBuildings.end() ? std::string() : building->second,
                                    LabelOf(partitions, row.partition),
                                    device == devices.end() ? std::string() : device->second);
        r.AddDetail({t.begin(), t.end()});
    }
    return r;
}

}  // namespace qor::resources
