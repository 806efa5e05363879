/*
 * Writes small comparison result files through the engine's own writer and builds, piece by piece,
 * the HTML that a report is compared against. ResultFile keeps no state: the output path lives in
 * Values() and the open database in DataUtility(), both shared, so one result file is written at a
 * time and rows can be added only between construction and Close. WriteComparison fills such a
 * file with records that refer to each other by ID, address and slot. The html functions return
 * exact text, in which blanks, letter case and line ends all count.
 */
#include "ReportFixture.h"

#include <filesystem>

#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "platform/db/DatabaseFile.h"

namespace qor::compare::report::test {

// The path must be set first, as CreateOutputDB and OpenOutputDB take none. EXPECT is used because
// ASSERT returns from its function, which a constructor does not allow.
ResultFile::ResultFile(const std::filesystem::path& file) {
    Values().OutputDBPath = file;
    EXPECT_TRUE(DataUtility().CreateOutputDB());
    EXPECT_TRUE(DataUtility().OpenOutputDB());
}

// After an explicit Close this closes the shared output database a second time.
ResultFile::~ResultFile() { Close(); }

void ResultFile::Close() { DataUtility().CloseOutputDB(); }

// Record kind and group fields keep the defaults of TDataDeviceRec. A failed ASSERT leaves this
// helper only; the calling test goes on with the failure recorded.
void ResultFile::Add(const Device& d) {
    TDataDeviceRec rec;
    rec.ID = d.id;
    rec.DeviceCategory = static_cast<std::uint8_t>(d.category);
    rec.DeviceTypeID = d.type;
    rec.DifferenceType = static_cast<std::uint8_t>(d.diff);
    rec.CabinetNumber = d.cabinet;
    rec.SlotPosition = d.slot;
    rec.FunctionFlag = d.flag;
    rec.DOVAddress = d.dov;
    rec.DeviceAddress = d.address;
    rec.LabelText = d.label;
    rec.LocationText = d.location;
    ASSERT_TRUE(DataUtility().WriteDeviceRecord(rec));
}

// A member is tied to its group by the group's address and DOV address, not by the group's record
// ID. The record kind marks it as a member, and the device category keeps its default.
void ResultFile::Member(std::int32_t id, int group, int groupDov, int type, int diff, int cabinet, int slot,
                        int dov, int address, const std::string& label, const std::string& location,
                        int guardRoute) {
    TDataDeviceRec rec;
    rec.RecordKind = kGroupMemberRecord;
    rec.ID = id;
    rec.GroupID = group;
    rec.GroupDOVAddress = groupDov;
    rec.DeviceTypeID = type;
    rec.GuardRouteNumber = guardRoute;
    rec.DifferenceType = static_cast<std::uint8_t>(diff);
    rec.CabinetNumber = cabinet;
    rec.SlotPosition = slot;
    rec.DOVAddress = dov;
    rec.DeviceAddress = address;
    rec.LabelText = label;
    rec.LocationText = location;
    ASSERT_TRUE(DataUtility().WriteGroupDeviceRecord(rec));
}

// The DeviceID column takes the record ID of the route, unlike Member, which refers to an address.
// Columns not named here are left to the database.
void ResultFile::RouteMember(std::int32_t id, std::int32_t route, int diff, int cabinet,
                             const std::string& label) {
    Sql("INSERT INTO \"MekGroupMembers\" (\"ID\", \"DeviceID\", \"DifferenceType\", \"CabinetNumber\", "
        "\"LabelText\") VALUES (?, ?, ?, ?, ?)",
        {id, route, diff, cabinet, label});
}

// The braces fill TDataChangeRec by position, so their order must follow its fields.
void ResultFile::Change(std::int32_t device, int property, const std::string& master,
                        const std::string& compare, const std::string& dynamic) {
    TDataChangeRec rec{0, device, property, master, compare, dynamic};
    ASSERT_TRUE(DataUtility().WriteChangeRecord(rec));
}

// Uses the same record as Change, but the second field holds a member's ID and another writer call
// takes it; sent through Change, the ID would be taken for a device's.
void ResultFile::MemberChange(std::int32_t member, int property, const std::string& master,
                              const std::string& compare) {
    TDataChangeRec rec{0, member, property, master, compare, {}};
    ASSERT_TRUE(DataUtility().WriteMemberChangeRecord(rec));
}

// DeviceID names the record that the response belongs to, while ID is the response's own.
void ResultFile::Response(std::int32_t id, std::int32_t device, const std::string& action, int diff,
                          const std::string& master, const std::string& compare) {
    TDataDeviceRec rec;
    rec.RecordKind = kResponseRecord;
    rec.ID = id;
    rec.DeviceID = device;
    rec.Action = action;
    rec.DifferenceType = static_cast<std::uint8_t>(diff);
    rec.MasterValue = master;
    rec.CompareValue = compare;
    ASSERT_TRUE(DataUtility().WriteResponseRecord(rec));
}

// The same ID may be written once for each type table, as WriteComparison does with ID 1.
void ResultFile::DeviceType(int id, const std::string& text, int typeTable) {
    ASSERT_TRUE(DataUtility().WriteLookupRow(kMekDeviceTypeLookup, id, text, typeTable));
}

void ResultFile::Property(int id, const std::string& text) {
    ASSERT_TRUE(DataUtility().WriteLookupRow(kMekPropertyLookup, id, text));
}

// Runs on the database the writer holds open, so it must come before Close.
void ResultFile::Sql(const std::string& sql, const std::vector<db::Value>& params) {
    DataUtility().OutputDatabase()->Exec(sql, params);
}

namespace html {

// The text goes in as it is, so a caller passes it already escaped. FONT closes before P, which
// the comparison of whole documents needs to match.
std::string Cell(const std::string& cls, const std::string& text) {
    return "    <TD CLASS=\"" + cls +
           "\">\r\n      <FONT FACE=\"Arial\" Size=2 Color=\"BLACK\"><P ALIGN=\"left\">&nbsp;" + text +
           "</Font></P>\r\n    </TD>\r\n";
}

// The width is a percentage: Head(5, "Item") gives WIDTH="5%".
std::string Head(int width, const std::string& caption) {
    return "    <TD CLASS=\"TABLEHEADER\" WIDTH=\"" + std::to_string(width) +
           "%\">\r\n      <FONT FACE=\"Arial\" Size=3 Color=\"BLACK\"><P ALIGN=\"left\">&nbsp;" + caption +
           "</Font></P>\r\n    </TD>\r\n";
}

std::string Row(std::initializer_list<std::string> cells) {
    std::string row = "  <TR>\r\n";
    for (const auto& c : cells) row += c;
    return row + "  </TR>\r\n";
}

// Gives all texts one class; a row that mixes classes is put together with Row and Cell.
std::string Cells(const std::string& cls, std::initializer_list<std::string> texts) {
    std::string row = "  <TR>\r\n";
    for (const auto& t : texts) row += Cell(cls, t);
    return row + "  </TR>\r\n";
}

std::string Spacer(int height) {
    return "<table height=" + std::to_string(height) + "><tr><td></td></tr></table>\r\n";
}

// Leaves the table open; kEnd closes it.
std::string Table(const std::string& cls) {
    return "<TABLE Class=\"" + cls + "\" BORDER=0 CELLSPACING=0 CELLPADDING=0>\r\n";
}

// A complete one-cell table, followed by its spacer. rowTag is the opening TR itself and brings
// the background, so color has to be readable on it: white on kBlack, for example.
std::string Heading(const std::string& title, const std::string& table, const std::string& rowTag,
                    const std::string& color) {
    return kCrLf + Table(table) + rowTag + "    <TD>\r\n      <FONT FACE=\"Arial\" Size=4 Color=\"" + color +
           "\"><P ALIGN=\"left\">&nbsp;" + title + "</Font></P>\r\n    </TD>\r\n  </TR>\r\n</TABLE>\r\n" +
           Spacer(5);
}

// The mixed case of the style tags is part of the expected text.
std::string Style() {
    const std::string table1 =
        "BORDER-RIGHT: black 1px solid; PADDING-RIGHT: 0px; BORDER-TOP: black 1px solid; PADDING-LEFT: 0px; "
        "PADDING-BOTTOM: 0px; MARGIN: 0px; VERTICAL-ALIGN: middle; BORDER-LEFT: black 1px solid; "
        "PADDING-TOP: 0px; "
        "BORDER-BOTTOM: black 1px solid";
    // Unlike table1 this has no top border and ends in "; ", because a left margin is appended to
    // it. Width and margin add up to 99% for both users, 94 + 5 and 91 + 8, the same as the width
    // of MAINTABLE.
    const std::string table0 =
        "BORDER-RIGHT: black 1px solid; PADDING-RIGHT: 0px; BORDER-TOP: black 0px solid; PADDING-LEFT: 0px; "
        "PADDING-BOTTOM: 0px; MARGIN: 0px; VERTICAL-ALIGN: middle; BORDER-LEFT: black 1px solid; "
        "PADDING-TOP: 0px; "
        "BORDER-BOTTOM: black 1px solid; ";
    // Ends at the property's colon; each use must append a colour.
    const std::string head =
        "BORDER-RIGHT: black 1px solid; BORDER-TOP: black 1px solid; BORDER-LEFT: black 1px solid; "
        "BORDER-BOTTOM: "
        "black 2px solid; BACKGROUND-COLOR: ";
    // Has no closing semicolon, so whatever is appended starts with one.
    const std::string sides = "BORDER-RIGHT: black 1px solid; BORDER-LEFT: black 1px solid";
    return "<style>TABLE.MAINTABLE{WIDTH: 99%; " + table1 + "}</style>\r\n" +
           "<style>TABLE.PROPTABLE{WIDTH: 94%; " + table0 + "MARGIN-LEFT: 5%;}</style>\r\n" +
           "<style>TABLE.PROP1TABLE{WIDTH: 91%; " + table0 + "MARGIN-LEFT: 8%;}</style>\r\n" +
           "<Style>TD.TABLEHEADER{" + head + "#e5e5e5}</STYLE>\r\n" + "<Style>TD.TABLEITEMHEADER{" + head +
           "#f0f0f0}</STYLE>\r\n" + "<Style>TD.TABLEODD{" + sides + "}</STYLE>\r\n" + "<Style>TD.TABLEEVEN{" +
           sides + "; BACKGROUND-COLOR: #f0f0f0}</STYLE>\r\n" + "<Style>TD.TABLELASTODD{" + sides +
           "; BORDER-BOTTOM: black 1px solid}</STYLE>\r\n" + "<Style>TD.TABLELASTEVEN{" + sides +
           "; BORDER-BOTTOM: black 1px solid; BACKGROUND-COLOR: #f0f0f0}</STYLE>\r\n";
}

// The widths add up to 100: 5 + 5 + 12 + 5 + 15 + 29 + 29.
std::string DataHeader() {
    return Row({Head(5, "Item"), Head(5, "Cab"), Head(12, "Address"), Head(5, "Slot"), Head(15, "Type"),
                Head(29, "Label"), Head(29, "Location Text")});
}

std::string PropertyHeader() {
    return Row({Head(30, "Property"), Head(35, "Currently Open"), Head(35, "Compared To")});
}

std::string ResponseHeader() {
    return Row(
        {Head(10, "Response"), Head(10, "Action"), Head(40, "Currently Open"), Head(40, "Compared To")});
}

}  // namespace html

// Devices have the IDs 1 to 12, group members 13 to 15, responses 16 to 19 and route members 21
// and 22; changes and responses point at these numbers, so renumbering a record means following
// its references. The difference types are 0 for added, 1 for deleted and 2 for changed.
void WriteComparison(const std::filesystem::path& file) {
    ResultFile f(file);
    // Cabinet type 1 and device type 1 share their ID: a cabinet shows its cabinet type.
    f.DeviceType(1, "Cabinet", kCabinetTypeTable);
    // These go into the device type table, where ID 1 is "Pull"; a cabinet looked up in the wrong
    // table would show that text.
    for (auto [id, text] : std::initializer_list<std::pair<int, const char*>>{{1, "Pull"},
                                                                              {7, "Smoke"},
                                                                              {8, "Pseudo"},
                                                                              {9, "Switch"},
                                                                              {31, "Guard Station"},
                                                                              {50, "Loop Card"},
                                                                              {60, "Relay Card"},
                                                                              {167, "Cabinet Route"},
                                                                              {200, "Zone Group"},
                                                                              {210, "Guard Group"}})
        f.DeviceType(id, text);
    f.Property(201, "Label");
    f.Property(301, "Slot Label");
    f.Property(401, "Sensitivity");
    f.Add({1, 0, 0, 2, 0, 0, "", 0, 0, "North", ""});
    // No cabinet record has the number 255, so this point belongs to none of the cabinets below.
    f.Add({2, 3, 8, 0, 255, 0, "", 0, 1, "Pseudo One", "Lobby"});
    f.Add({3, 4, 167, 2, 0, 0, "", 0, 3, "Route Three", ""});
    f.Add({4, 5, 200, 0, 0, 0, "", 0, 12, "Zone Twelve", ""});
    f.Add({5, 5, 210, 2, 0, 0, "", 31, 5, "Guard Five", ""});
    f.Add({6, 1, 1, 2, 1, 0, "", 0, 0, "Main Cab", ""});
    // Points 9 and 10 and the members repeat this module's cabinet 1, slot 3 and DOV address 2,
    // which places them under it; point 11 does the same with the relay module at slot 4.
    f.Add({7, 2, 50, 2, 1, 3, "L", 2, 0, "Loop A", ""});
    f.Add({8, 2, 60, 0, 1, 4, "", 4, 0, "Relays", ""});
    f.Add({9, 3, 7, 2, 1, 3, "L", 2, 7, "Smoke 7", "Hall"});
    f.Add({10, 3, 7, 1, 1, 3, "L", 2, 8, "Smoke 8", "Stair"});
    f.Add({11, 3, 9, 0, 1, 4, "", 4, 1, "Relay 1", "Door"});
    f.Add({12, 1, 1, 1, 2, 0, "", 0, 0, "Annex", ""});
    // Group 12 is the address of "Zone Twelve", whose record ID is 4.
    f.Member(13, 12, 0, 7, 0, 1, 3, 2, 9, "Smoke 9", "Hall 9");
    f.Member(14, 12, 0, 7, 0, 1, 3, 2, 10, "Smoke 10", "Hall 10");
    // Matches "Guard Five" by address 5 and DOV address 31.
    f.Member(15, 5, 31, 31, 2, 1, 3, 2, 11, "Station 11", "Roof", 7);
    f.RouteMember(21, 3, 0, 4, "Cab Four");
    f.RouteMember(22, 3, 1, 5, "Cab Five");
    f.Change(1, 201, "North", "South");
    f.Change(3, 201, "Route Three", "Route 3");
    f.Change(6, 201, "Main", "Main Cab");
    f.Change(7, 301, "Loop A", "Loop One");
    f.Change(9, 401, "Normal", "High");
    // Property -1 has no row in the lookup, so the change brings its own name, "Delay".
    f.Change(9, -1, "5", "10", "Delay");
    f.MemberChange(15, 401, "Normal", "High");
    f.Response(16, 5, "ON", 2, "a", "b");
    // Two responses share the action A and differ in type; the added one has no value on the
    // compared side.
    f.Response(17, 9, "A", 0, "x1", "");
    f.Response(18, 9, "A", 1, "x2", "y2");
    f.Response(19, 9, "B", 2, "x3", "y3");
}

// The members are built before this body runs, so temp already exists when Reports() is called.
// Values() and CompareInfo() are shared by all tests, and both sides are assigned whole for each
// one.
ReportTest::ReportTest() {
    Values().ReportsDir = Reports();
    std::filesystem::create_directories(Reports());
    TCompareInfo& info = CompareInfo();
    info.Open = {"North",  "1.0.2",  "3",           "12/03/2024 10:00", "13/03/2024 08:30",
                 "Site A", "Bldg 1", "Open version"};
    info.Compared = {"North",  "1.0.1",  "7",      "02/01/2024 09:00", "05/01/2024 17:45",
                     "Site A", "Bldg 0", "Earlier"};
}

// This body runs before temp is destroyed, so the database is closed while its folder still
// stands.
ReportTest::~ReportTest() { DataUtility().CloseOutputDB(); }

}  // namespace qor::compare::report::test
