// The comparison report's document at its three levels, its file and its escaping.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "ReportFixture.h"
#include "compare/engine/MekValues.h"
#include "compare/report/HtmlReport.h"
#include "platform/fs/FileOps.h"
#include "support/PeakMemory.h"

namespace qor::compare::report::test {
namespace {

using namespace html;
namespace fs = std::filesystem;

// Row classes alternate from odd at the first row, and the final row of a table takes the LAST
// form of its class: a single row is TABLELASTODD, and the second of two is TABLELASTEVEN.
const std::string kOdd = "TABLEODD", kEven = "TABLEEVEN", kLastOdd = "TABLELASTODD",
                  kLastEven = "TABLELASTEVEN";

// The project information table that opens every document, filled with the values of the open and
// the compared project. It has eight rows, so the final one, Description, is both even and last.
std::string Info() {
    return Heading("Compare Project Information", "MAINTABLE", kBlack, "WHITE") + Table("MAINTABLE") +
           Row({Head(20, "Property"), Head(40, "Currently Open"), Head(40, "Compared To")}) +
           Cells(kOdd, {"Project Name", "North", "North"}) +
           Cells(kEven, {"Project Version", "1.0.2", "1.0.1"}) + Cells(kOdd, {"Revision", "3", "7"}) +
           Cells(kEven, {"Conversion", "12/03/2024 10:00", "02/01/2024 09:00"}) +
           Cells(kOdd, {"Last Update", "13/03/2024 08:30", "05/01/2024 17:45"}) +
           Cells(kEven, {"User Label 1", "Site A", "Site A"}) +
           Cells(kOdd, {"User Label 2", "Bldg 1", "Bldg 0"}) +
           Cells(kLastEven, {"Description", "Open version", "Earlier"}) + kEnd + Spacer(10);
}

// Wraps the expected sections in the fixed frame of a report. The tests compare whole documents
// for equality, so each spacer and line break in the helpers below counts, and so does the order
// of the sections.
std::string Document(const std::string& sections) {
    return "<HTML>\r\n" + Style() + "<BODY>\r\n<BR>" + Info() + sections + "</BODY>\r\n</HTML>\r\n";
}

std::string ListTitle(const std::string& title) { return Heading(title, "MAINTABLE", kPlain, "Black"); }

std::string ProjectSection() {
    return Heading("Project Data", "MAINTABLE", kBlack, "WHITE") + ListTitle("Project Data Addition") +
           kCrLf + Table("MAINTABLE") + DataHeader() +
           Cells(kLastOdd, {"1", "255", "255000001", "00", "Pseudo&nbsp;", "Pseudo One", "Lobby"}) + kEnd +
           Spacer(5) + ListTitle("Project Data Change") + kCrLf + Table("PROPTABLE") + PropertyHeader() +
           Cells(kLastOdd, {"Label", "North", "South"}) + kEnd + Spacer(5) + Spacer(5);
}

// A changed route is followed by two tables of its own: the changed properties, then the members
// it gained and lost. The membership rows are numbered as one list, so the deletion is the second
// row and takes the even class.
std::string RouteSection() {
    return Heading("Routings", "MAINTABLE", kBlack, "WHITE") + ListTitle("Routing Change") + kCrLf +
           Table("MAINTABLE") +
           Row({Head(5, "Item"), Head(10, "Address"), Head(25, "Type"), Head(30, "Label")}) +
           Cells(kLastOdd, {"1", "3", "Cabinet Route&nbsp;", "Route Three"}) + kEnd + Table("PROPTABLE") +
           PropertyHeader() + Cells(kLastOdd, {"Label", "Route Three", "Route 3"}) + kEnd +
           Table("PROPTABLE") +
           Row({Head(30, "Membership"), Head(35, "Cabinet Number"), Head(35, "Cabinet Label")}) +
           Cells(kOdd, {"Addition", "4", "Cab Four"}) + Cells(kLastEven, {"Deletion", "5", "Cab Five"}) +
           kEnd + Spacer(5) + Spacer(5);
}

// Covers a group that was added with its members and a group that changed. The title is plural for
// the two added members and singular for the one changed member, whose table also has a Route
// column that the plain data table lacks.
std::string LogicSection() {
    const std::string memberTitle = Heading("Member Additions", "PROPTABLE", kSilver, "Black");
    return Heading("Logic Groups", "MAINTABLE", kBlack, "WHITE") + ListTitle("Logic Group Addition") + kCrLf +
           Table("MAINTABLE") + DataHeader() +
           Cells(kLastOdd, {"1", "00", "00000012", "00", "Zone Group&nbsp;", "Zone Twelve", ""}) + kEnd +
           Spacer(5) + memberTitle + kCrLf + Table("PROPTABLE") + DataHeader() +
           Cells(kOdd, {"1", "01", "01020009", "03", "Smoke&nbsp;", "Smoke 9", "Hall 9"}) +
           Cells(kLastEven, {"2", "01", "01020010", "03", "Smoke&nbsp;", "Smoke 10", "Hall 10"}) + kEnd +
           Spacer(5) + Spacer(5) + Spacer(5) +
           // The changed guard group: its response, then its changed member with the member's route.
           ListTitle("Logic Group Change") + kCrLf + Table("MAINTABLE") + DataHeader() +
           Cells(kLastOdd, {"1", "00", "00310005", "00", "Guard Group&nbsp;", "Guard Five", ""}) + kEnd +
           Table("PROPTABLE") + ResponseHeader() + Cells(kLastOdd, {"ON", "Changed", "a", "b"}) + kEnd +
           Spacer(16) + Heading("Member Change", "PROPTABLE", kSilver, "Black") + kCrLf + Table("PROPTABLE") +
           Row({Head(5, "Item"), Head(5, "Cab"), Head(12, "Address"), Head(5, "Slot"), Head(6, "Route"),
                Head(17, "Type"), Head(21, "Label"), Head(29, "Location Text")}) +
           Cells(kLastOdd, {"1", "01", "01020011", "03", "07", "Guard Station&nbsp;", "Station 11", "Roof"}) +
           kEnd + Table("PROP1TABLE") + PropertyHeader() +
           Cells(kLastOdd, {"Sensitivity", "Normal", "High"}) + kEnd + Spacer(8) + Spacer(5) + Spacer(5) +
           Spacer(5);
}

// Builds the cabinet section for a nesting depth: 0 goes down to devices, 1 stops at the DOVs and
// 2 at the cabinets. One function serves the three depths, so the parts they share cannot drift
// apart.
std::string CabinetSection(int level) {
    const std::string cabHeader = Row({Head(5, "Item"), Head(5, "Cab"), Head(45, "Type"), Head(45, "Label")});
    const std::string deletedRow = Cells(kLastOdd, {"1", "02", "Cabinet&nbsp;", "Annex"});
    std::string s;
    // The deleted cabinet: one shared table at the cabinet level, a block of its own (with its empty
    // module list) below it.
    s += Heading("Cabinet Deletion", "MAINTABLE", kBlack, "WHITE") + kCrLf + Table("MAINTABLE") + cabHeader +
         deletedRow + kEnd + Spacer(5);
    // Below the cabinet level the deleted cabinet gets one more spacer, which comes from its own
    // empty module list.
    if (level != 2) s += Spacer(5);
    s += Heading("Cabinet Change", "MAINTABLE", kBlack, "WHITE") + kCrLf + Table("MAINTABLE") + cabHeader +
         Cells(kLastOdd, {"1", "01", "Cabinet&nbsp;", "Main Cab"}) + kEnd + Table("PROPTABLE") +
         PropertyHeader() + Cells(kLastOdd, {"Label", "Main", "Main Cab"}) + kEnd + Spacer(16);
    if (level != 2) {
        const std::string relayRow =
            Cells(kLastOdd, {"1", "01", "01040000", "04", "Relay Card&nbsp;", "Relays", ""});
        s += Heading("DOV Addition", "MAINTABLE", kSilver, "Black") + kCrLf + Table("MAINTABLE") +
             DataHeader() + relayRow + kEnd + Spacer(5);
        if (level == 0)
            s += ListTitle("Device Addition") + kCrLf + Table("MAINTABLE") + DataHeader() +
                 Cells(kLastOdd, {"1", "01", "01040001", "04", "Switch&nbsp;", "Relay 1", "Door"}) + kEnd +
                 Spacer(5) + Spacer(5);
        // The row of a changed DOV or device has the plain odd class even when it stands alone in
        // its table, unlike the changed cabinet above, which has the LAST class.
        s += Heading("DOV Change", "MAINTABLE", kSilver, "Black") + kCrLf + Table("MAINTABLE") +
             DataHeader() + Cells(kOdd, {"1", "01", "01020000", "03", "Loop Card&nbsp;", "Loop A", ""}) +
             kEnd + Table("PROPTABLE") + PropertyHeader() +
             Cells(kLastOdd, {"Slot Label", "Loop A", "Loop One"}) + kEnd + Spacer(16);
        // The changed device shows both kinds of detail, properties first and responses after
        // them. Event A has two responses, so its name appears on the first row only and the next
        // row holds a blank in its place. Only the name cell alternates its class; the other
        // response cells keep the LAST one.
        if (level == 0)
            s += ListTitle("Device Deletion") + kCrLf + Table("MAINTABLE") + DataHeader() +
                 Cells(kLastOdd, {"1", "01", "01020008", "03", "Smoke&nbsp;", "Smoke 8", "Stair"}) + kEnd +
                 Spacer(5) + ListTitle("Device Change") + kCrLf + Table("MAINTABLE") + DataHeader() +
                 Cells(kOdd, {"1", "01", "01020007", "03", "Smoke&nbsp;", "Smoke 7", "Hall"}) + kEnd +
                 Table("PROPTABLE") + PropertyHeader() + Cells(kOdd, {"Delay", "5", "10"}) +
                 Cells(kLastEven, {"Sensitivity", "Normal", "High"}) + kEnd + Spacer(16) +
                 Table("PROPTABLE") + ResponseHeader() +
                 Row({Cell(kOdd, "A"), Cell(kLastOdd, "Added"), Cell(kLastOdd, "x1"), Cell(kLastOdd, "")}) +
                 Row({Cell(kOdd, "&nbsp;"), Cell(kLastOdd, "Deleted"), Cell(kLastOdd, "x2"),
                      Cell(kLastOdd, "y2")}) +
                 Row({Cell(kLastOdd, "B"), Cell(kLastOdd, "Changed"), Cell(kLastOdd, "x3"),
                      Cell(kLastOdd, "y3")}) +
                 kEnd + Spacer(5) + Spacer(5);
        s += Spacer(5);
    }
    s += Spacer(5) + Spacer(5);
    return s;
}

// Within this namespace fs means std::filesystem, so the program's own file functions need their
// full name.
std::string ReadFile(const fs::path& file) { return qor::fs::ReadTextFile(file); }

TEST_F(ReportTest, AResultFileWithoutRowsGivesTheInformationAloneAndIsStillWritten) {
    // Creates a result file that has its tables but no rows, and closes it before the report opens
    // the same path.
    ResultFile(Database()).Close();
    const std::string& text = GenHTML(Database(), 0);
    EXPECT_EQ(text, Document(""));
    // The saved file holds the returned text and one more line break. Its name joins the open
    // project's name, version and revision, a V, the compared version and revision, and a letter
    // for the level, with the dots of the versions turned into underscores.
    EXPECT_EQ(ReadFile(Reports() / "North_1_0_2_3V1_0_1_7_D.HTML"), text + "\r\n");
}

TEST_F(ReportTest, EachLevelNestsTheCabinetSectionAsDeepAsItAsksAndNamesItsFile) {
    WriteComparison(Database());
    const std::string sections = ProjectSection() + RouteSection() + LogicSection();
    const struct {
        std::uint8_t level;
        int nesting;
        const char* file;
    } cases[] = {{0, 0, "North_1_0_2_3V1_0_1_7_D.HTML"},
                 {1, 1, "North_1_0_2_3V1_0_1_7_L.HTML"},
                 {2, 2, "North_1_0_2_3V1_0_1_7_C.HTML"},
                 {7, 0, "North_1_0_2_3V1_0_1_7_D.HTML"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        const std::string& text = GenHTML(Database(), c.level);
        const std::string expected = Document(sections + CabinetSection(c.nesting));
        EXPECT_EQ(text, expected);
        EXPECT_EQ(ReadFile(Reports() / c.file), expected + "\r\n");
    }
    // Four runs leave three files, because level 7 writes to the same name as level 0 and replaces
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Reports()), fs::directory_iterator()), 3);
    EXPECT_TRUE(prompt.Messages().empty());
}

TEST_F(ReportTest, AResultFileOfAnEarlierVersionShowsTheProjectRecordUnderItsOwnSubtitle) {
    {
        ResultFile f(Database());
        // Pull and Cabinet share ID 1 and are told apart only by their type table. Once that
        // column is dropped, ID 1 finds the first row, which is why the expected cabinet reads as
        // Pull.
        f.DeviceType(1, "Pull");
        f.DeviceType(8, "Pseudo");
        f.DeviceType(1, "Cabinet", kCabinetTypeTable);
        f.Property(22, "User Label 2");
        f.Property(201, "Label");
        // The project's own record where earlier versions wrote it, beside a changed project pseudo point.
        f.Add({1, 0, 0, 2, 255, 0, "", 0, 0, "Project Data", "Project Data"});
        f.Add({2, 0, 8, 2, 255, 0, "L", 0, 1, "Pseudo One", "Lobby"});
        f.Add({3, 1, 1, 2, 1, 0, "", 0, 0, "Main Cab", ""});
        f.Change(1, 22, "Bldg 1", "Bldg 0");
        f.Change(2, 201, "Pseudo One", "Pseudo 1");
        f.Change(3, 201, "Main", "Main Cab");
        // Nor did they say which library table a type came from.
        f.Sql("ALTER TABLE MekDeviceTypeLookup DROP COLUMN TypeTable");
    }
    // The project's own record must appear under Project Data Change with its properties only,
    // while the pseudo point is listed below it as a changed device. Both are shown although the
    // report is asked for at the cabinet level.
    const std::string project =
        Heading("Project Data", "MAINTABLE", kBlack, "WHITE") + ListTitle("Project Data Change") + kCrLf +
        Table("PROPTABLE") + PropertyHeader() + Cells(kLastOdd, {"User Label 2", "Bldg 1", "Bldg 0"}) + kEnd +
        Spacer(5) + ListTitle("Device Change") + kCrLf + Table("MAINTABLE") + DataHeader() +
        Cells(kOdd, {"1", "255", "255000001", "00", "Pseudo&nbsp;", "Pseudo One", "Lobby"}) + kEnd +
        Table("PROPTABLE") + PropertyHeader() + Cells(kLastOdd, {"Label", "Pseudo One", "Pseudo 1"}) + kEnd +
        Spacer(16) + Spacer(5) + Spacer(5);
    // Its types read as they read then: the first row of an ID.
    const std::string cabinets =
        Heading("Cabinet Change", "MAINTABLE", kBlack, "WHITE") + kCrLf + Table("MAINTABLE") +
        Row({Head(5, "Item"), Head(5, "Cab"), Head(45, "Type"), Head(45, "Label")}) +
        Cells(kLastOdd, {"1", "01", "Pull&nbsp;", "Main Cab"}) + kEnd + Table("PROPTABLE") +
        PropertyHeader() + Cells(kLastOdd, {"Label", "Main", "Main Cab"}) + kEnd + Spacer(16) + Spacer(5) +
        Spacer(5);
    EXPECT_EQ(GenHTML(Database(), 2), Document(project + cabinets));
}

TEST_F(ReportTest, TextsFromTheResultFileCannotAddMarkup) {
    {
        ResultFile f(Database());
        f.DeviceType(9, "Relay <b>");
        // The second value picks the section, here 4 for routings and 0 for project data, and the
        // fourth the kind of difference: 0 added, 1 deleted, 2 changed. The markup is spread over
        // a type name, labels, a property name and property values, so each of these texts is
        // tested.
        f.Add({1, 4, 9, 0, 0, 0, "", 0, 2, "<script>alert(1)</script>", ""});
        f.Add({2, 4, 9, 2, 0, 0, "", 0, 3, "R&D \"lab\"", ""});
        f.Add({3, 0, 0, 2, 0, 0, "", 0, 0, "Project", ""});
        f.Change(3, -1, "a<b", "a&b", "Note <i>");
    }
    // The project information comes from CompareInfo and not from the result file, so its texts
    // are tested separately.
    CompareInfo().Open.UserLabel1 = "Fish & Chips";
    CompareInfo().Open.UserLabel2 = "<br>";
    CompareInfo().Open.Description = "\"quoted\"";
    const std::string& text = GenHTML(Database(), 0);
    // Searching for the raw tags is not enough, since a text that was dropped would pass as well.
    // The loop below therefore also requires each text in its escaped form.
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    EXPECT_EQ(text.find("<b>"), std::string::npos);
    EXPECT_EQ(text.find("<i>"), std::string::npos);
    for (const char* shown :
         {"&lt;script&gt;alert(1)&lt;/script&gt;", "Relay &lt;b&gt;&nbsp;", "R&amp;D &quot;lab&quot;",
          "&nbsp;Note &lt;i&gt;</Font>", "&nbsp;a&lt;b</Font>", "&nbsp;a&amp;b</Font>",
          "&nbsp;Fish &amp; Chips</Font>", "&nbsp;&lt;br&gt;</Font>", "&nbsp;&quot;quoted&quot;</Font>"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
}

TEST_F(ReportTest, FileNamesCarryTheVersionsAndStayInsideTheReportsFolder) {
    // Dots are replaced in the versions but kept in a project name such as My.Site. Slashes,
    // backslashes, line breaks and semicolons become underscores in the name, and a slash in a
    // version does too. The name ../x has to come out as __x, so it can no longer lead to a parent
    // folder.
    const struct {
        const char* project;
        const char* open;
        const char* openRevision;
        const char* compared;
        const char* comparedRevision;
        std::uint8_t level;
        const char* name;
    } cases[] = {
        {"North", "1.0.2", "3", "1.0.1", "7", 2, "North_1_0_2_3V1_0_1_7_C.HTML"},
        {"P", "2.10.0", "1", "2.9.4", "12", 1, "P_2_10_0_1V2_9_4_12_L.HTML"},
        {"My.Site", "1.0.0", "1", "0.9.0", "2", 0, "My.Site_1_0_0_1V0_9_0_2_D.HTML"},
        {"../x", "1.0.0", "1", "0.9.0", "2", 7, "__x_1_0_0_1V0_9_0_2_D.HTML"},
        {"a/b", "1.0.0", "1", "0.9.0", "2", 0, "a_b_1_0_0_1V0_9_0_2_D.HTML"},
        {"a\\b\nc", "1/0", "1", "0.9", "2", 0, "a_b_c_1_0_1V0_9_2_D.HTML"},
        // The report list keeps a file's name and date apart with ";": a name never carries one.
        {"a;b", "1.0.0", "1", "0.9.0", "2", 0, "a_b_1_0_0_1V0_9_0_2_D.HTML"},
    };
    ResultFile(Database()).Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GenHTML receives only the database and the level, and takes the names and versions from
        // this shared record, so the record must be filled before the call.
        TCompareInfo& info = CompareInfo();
        info.Open.ProjectName = c.project;
        info.Open.ProjectVersion = c.open;
        info.Open.Revision = c.openRevision;
        info.Compared.ProjectVersion = c.compared;
        info.Compared.Revision = c.comparedRevision;
        // The computed name and the file on disk are checked separately: the first shows the
        // naming rule, the second that GenHTML really writes under that name.
        EXPECT_EQ(ReportFileName(info, c.level), c.name);
        GenHTML(Database(), c.level);
        EXPECT_TRUE(fs::is_regular_file(Reports() / c.name));
    }
    // Nothing was written beside the reports folder.
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        EXPECT_TRUE(entry.path() == Reports() || entry.path() == Database() ||
                    entry.path().filename().string().starts_with("compareoutput"))
            << entry.path();
}

TEST_F(ReportTest, AReportThatCannotBeWrittenIsStillShownAndTheUserIsTold) {
    ResultFile(Database()).Close();
    // The parent folder does not exist either, so the file cannot be opened for writing. The text
    // must still be returned complete, the user gets a message, and the log names the full path.
    Values().ReportsDir = temp / "missing" / "REPORTS";
    prompt.ExpectMessageContaining("The report could not be saved.").Kind(ui::MsgKind::Error);
    const std::string& text = GenHTML(Database(), 0);
    EXPECT_EQ(text, Document(""));
    prompt.VerifyDone();
    EXPECT_TRUE(log.Contains(
        log::Level::kError,
        "Error opening " + (temp / "missing" / "REPORTS" / "North_1_0_2_3V1_0_1_7_D.HTML").string()));
}

TEST_F(ReportTest, AMissingResultFileRaisesAndTheEntryAnswersNothing) {
    // The function in this namespace lets the exception through. The global entry of the same
    // name, which takes C strings, has to turn it into a message and a null result.
    EXPECT_ANY_THROW(GenHTML(temp / "none.mdb", 0));
    prompt.ExpectMessageContaining("none.mdb");
    EXPECT_EQ(::GenHTML((temp / "none.mdb").c_str(), 0), nullptr);
    prompt.VerifyDone();
    EXPECT_TRUE(fs::is_empty(Reports()));
}

// A result file the user was handed may define its tables with SQL of its sender's: nothing of it runs,
// the file is refused at open and no report is written.
TEST_F(ReportTest, AResultFileWhoseTablesAreDefinedWithCodeIsRefusedBeforeAnyOfItRuns) {
    // 64 MB made at each read or write of a row.
    const std::string big = "hex(zeroblob(64000000))";
    // Each pair holds the SQL that is planted in the file and the reason the refusal must give. In
    // the last one the closing bracket of the table definition is part of the reason, because the
    // text is quoted from CHECK to the end of the definition.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ALTER TABLE MekDevices DROP COLUMN LabelText; ALTER TABLE MekDevices ADD COLUMN LabelText ALPHA "
         "TEXT(40) AS (" +
             big + ")",
         "field \"LabelText\" of table \"MekDevices\" is computed by the file"},
        {"CREATE INDEX \"MekDevices.big\" ON MekDevices (" + big + ")",
         "index \"MekDevices.big\" of table \"MekDevices\" is on an expression"},
        {"CREATE INDEX \"MekDevices.some\" ON MekDevices (ID) WHERE length(" + big + ") > 0",
         "index \"MekDevices.some\" of table \"MekDevices\" holds only some rows"},
        {"CREATE TABLE MekExtra (\"ID\" LONG INTEGER, \"Value\" MEMO TEXT(1) DEFAULT (" + big + "))",
         "field \"Value\" of table \"MekExtra\" has a default of the file's"},
        {"CREATE TABLE MekChecked (\"ID\" LONG INTEGER CHECK (length(" + big + ") > 0))",
         "the definition of table \"MekChecked\" holds CHECK (length(hex(zeroblob(64000000))) > 0))"},
    };
    for (const auto& [planted, why] : cases) {
        SCOPED_TRACE(planted);
        {
            // Gives MekDevices a row, so that a computed field or an index expression would have
            // something to be evaluated for.
            ResultFile f(Database());
            f.Add({1, 4, 9, 0, 0, 0, "", 0, 2, "One", ""});
        }
        // The file is changed through SQLite directly and not through the program's table layer.
        // This happens before the measurement starts, because creating an index already evaluates
        // its expression for the existing row.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, planted.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        const std::string message =
            "compareoutput.mdb: " + why +
            "; a table file holds only its tables and indexes, as this program writes them";
        prompt.ExpectMessageContaining(message);
        const qor::test::WorkCost cost = qor::test::MeasureWork([&] { ::GenHTML(Database().c_str(), 2); });
        // The limits are 4 MiB written and 32 MiB of memory, the latter scaled for sanitizer
        // builds. Together with the null result they show that the refusal comes before any
        // planted expression is evaluated.
        EXPECT_LT(cost.bytesWritten, 4u << 20);
        EXPECT_LT(cost.peakMemoryGrowth, (32u << 20) * qor::test::kSanitizedMemoryScale);
        EXPECT_EQ(::GenHTML(Database().c_str(), 2), nullptr);
        prompt.VerifyDone();
        EXPECT_TRUE(fs::is_empty(Reports()));
    }
}

TEST_F(ReportTest, RowsListedInTablesTakeTheirClassesAndTitlesTheirPlural) {
    {
        ResultFile f(Database());
        // The three routes have types without a stored name, so the type cell holds the default
        // blank followed by the blank that ends every type name.
        f.Add({1, 4, 9, 0, 0, 0, "", 0, 2, "One", ""});
        f.Add({2, 4, 9, 1, 0, 0, "", 0, 4, "Two", ""});
        f.Add({3, 4, 9, 1, 0, 0, "", 0, 3, "Three", ""});
    }
    const std::string& text = GenHTML(Database(), 0);
    const std::string routeHeader =
        Row({Head(5, "Item"), Head(10, "Address"), Head(25, "Type"), Head(30, "Label")});
    EXPECT_NE(text.find(ListTitle("Routing Addition") + kCrLf + Table("MAINTABLE") + routeHeader +
                        Cells(kLastOdd, {"1", "2", "&nbsp;&nbsp;", "One"}) + kEnd),
              std::string::npos);
    // Deletions listed by address, the plural in the title.
    EXPECT_NE(text.find(ListTitle("Routing Deletions") + kCrLf + Table("MAINTABLE") + routeHeader +
                        Cells(kOdd, {"1", "3", "&nbsp;&nbsp;", "Three"}) +
                        Cells(kLastEven, {"2", "4", "&nbsp;&nbsp;", "Two"}) + kEnd),
              std::string::npos);
}

TEST_F(ReportTest, AnEmptyLabelShowsTheBlankAndAMissingOneTheDefault) {
    {
        ResultFile f(Database());
        f.Add({1, 4, 9, 0, 0, 0, "", 0, 2, "", ""});
        f.Add({2, 4, 9, 0, 0, 0, "", 0, 3, "x", ""});
        // The row is first added with a text and then set to NULL by SQL, so that it differs from
        // the row whose label is an empty string.
        f.Sql("UPDATE \"MekDevices\" SET \"LabelText\" = NULL WHERE \"ID\" = 2");
    }
    const std::string& text = GenHTML(Database(), 0);
    EXPECT_NE(text.find(Cells(kOdd, {"1", "2", "&nbsp;&nbsp;", ""}) +
                        Cells(kLastEven, {"2", "3", "&nbsp;&nbsp;", "&nbsp;"})),
              std::string::npos);
}

TEST_F(ReportTest, ARouteOfAnotherKindListsItsMembersWithoutAHeader) {
    {
        ResultFile f(Database());
        // Type 170 is not one whose membership columns have titles, so the member table must begin
        // directly with its row, whereas the Cabinet Route in RouteSection gets a header first.
        f.Add({1, 4, 170, 2, 0, 0, "", 0, 2, "Odd route", ""});
        f.RouteMember(2, 1, 2, 3, "Three");
    }
    const std::string& text = GenHTML(Database(), 0);
    EXPECT_NE(
        text.find(kEnd + Table("PROPTABLE") + Cells(kLastOdd, {"Change", "3", "Three"}) + kEnd + Spacer(5)),
        std::string::npos);
}

}  // namespace
}  // namespace qor::compare::report::test
