// The result file: its tables, the writers and identifiers, the BLOB readers and the lookup fillers.
#include <gtest/gtest.h>

#include <map>

#include "CompareFixture.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/ErrorHandler.h"
#include "compare/engine/FillTable.h"
#include "compare/engine/ResultDatabase.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::compare {
namespace {

using Rows = std::vector<std::vector<db::Value>>;

// Runs a query on the result file that DataUtility currently holds open and returns each row as
// its values in column order, so a test can compare whole tables with a literal; nullptr in such a
// literal stands for NULL. Row order is part of the comparison, so a query that may return several
// rows should name an ORDER BY.
Rows Select(const std::string& sql) {
    Rows rows;
    DataUtility().OutputDatabase()->ForEach(sql, {}, [&](db::DatabaseFile::Statement& st) {
        std::vector<db::Value> row;
        for (int i = 0; i < st.ColumnCount(); ++i) row.push_back(st.Column(i));
        rows.push_back(std::move(row));
    });
    return rows;
}

// Gives each test a new, open result file in the temporary directory with the shared object
// counter reset. On empty tables the first identifier drawn is 1, and the literal IDs in the tests
// rely on that.
class ResultDatabaseTest : public test::CompareTest {
  protected:
    // The path must be set before the file is created there, and the file must be open before the
    // counter is reset, because the reset looks for the highest object row. The checks are EXPECT
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    ResultDatabaseTest() {
        Values().OutputDBPath = temp / "compareoutput.mdb";
        EXPECT_TRUE(DataUtility().CreateOutputDB());
        EXPECT_TRUE(DataUtility().OpenOutputDB());
        EXPECT_TRUE(DataUtility().ResetBaseDevRecID());
    }
};

TEST_F(ResultDatabaseTest, TheFileHoldsTheNineTablesWithTheirColumnsAndTheReportsIndexes) {
    auto* file = DataUtility().OutputDatabase();
    EXPECT_EQ(file->TableNames(),
              (std::vector<std::string>{"MekActionLookup", "MekActions", "MekChanges", "MekDevices",
                                        "MekDeviceTypeLookup", "MekGroupMembers", "MekMemberChanges",
                                        "MekPropertyLookup", "MekResponses"}));
    // The layout is asked for in lower case although the table is listed as MekDevices: table
    // names are matched whatever their letter case.
    const db::TableDef devices = file->TableLayout("mekdevices");
    std::vector<std::string> names;
    for (const auto& f : devices.fields) names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"ID", "DeviceTypeID", "IsFire", "IsSecurity", "DeviceCategory",
                                        "DifferenceType", "CabinetNumber", "SlotPosition", "DOVAddress",
                                        "FunctionFlag", "DeviceAddress", "LabelText", "LocationText"}));
    EXPECT_TRUE(devices.fields[0].required);
    EXPECT_FALSE(devices.fields[1].required);
    EXPECT_EQ(devices.FindField("LabelText")->size, 64);
    EXPECT_EQ(devices.FindField("LocationText")->size, 48);
    // ID is required but is no primary key, and its index below is not unique either, so unique
    // IDs depend on the code that numbers the rows and not on the file.
    EXPECT_TRUE(devices.primaryKey.empty());
    const std::map<std::string, std::vector<std::string>> linkIndexes = {
        {"MekDevices", {"ID"}},         {"MekChanges", {"DeviceID"}},    {"MekMemberChanges", {"MemberID"}},
        {"MekResponses", {"DeviceID"}}, {"MekDeviceTypeLookup", {"ID"}}, {"MekPropertyLookup", {"ID"}}};
    for (const auto& [table, fields] : linkIndexes) {
        const auto def = file->TableLayout(table);
        ASSERT_EQ(def.indexes.size(), 1u) << table;
        EXPECT_EQ(def.indexes[0].fields, fields) << table;
        EXPECT_FALSE(def.indexes[0].unique) << table;
    }
    EXPECT_EQ(file->TableLayout("MekGroupMembers").indexes.size(), 2u);
    EXPECT_EQ(file->TableLayout("MekChanges").FindField("DynamicVerbiageStr")->size, 255);
}

// Each comparer returns whether it found a difference and writes a row only then. The calls here
// mix equal and different values, and the two selects at the end show which of them left a row.
TEST_F(ResultDatabaseTest, ComparersWriteOnlyDifferencesWithTheTextsTheReportShows) {
    auto& du = DataUtility();
    ASSERT_TRUE(du.BeginPass());
    EXPECT_FALSE(du.CompareProperty1(5, 201, "Lobby", "Lobby", "", ""));
    EXPECT_TRUE(du.CompareProperty1(5, 201, "Lobby", "lobby", "", ""));             // letter case counts
    // The values "3" and "4" decide that there is a difference, but the row stores SMOKE and HEAT.
    // Where the display texts are empty, as in the call above, the compared values themselves are
    // stored.
    EXPECT_TRUE(du.CompareProperty1(5, 203, "3", "4", "SMOKE", "HEAT"));            // display texts win
    // With property ID -1 the fifth argument is no display text but the property's caption, stored
    // in DynamicVerbiageStr. The sixth is dropped, and the row keeps the raw values "1" and "0".
    EXPECT_TRUE(du.CompareProperty1(5, -1, "1", "0", "Loop2 Mapping", "ignored"));  // dynamic caption
    EXPECT_TRUE(du.CompareProperty2(6, 204, 0, 1, "Hardware", "Annunciator"));
    // The codes 0 and 1 differ, yet the two texts are equal, so no row is written: here the texts
    // alone decide.
    EXPECT_FALSE(du.CompareProperty2(6, 204, 0, 1, "Hardware", "Hardware"));  // codes are not compared
    EXPECT_TRUE(du.CompareMemberProperty1(9, 301, "1", "2"));
    EXPECT_FALSE(du.CompareMemberProperty1(9, 301, "1", "1"));
    EXPECT_FALSE(du.CompareNumberProperty(7, 207, -12, -12));
    // 2147483648 is one more than a signed 32-bit number holds, so a narrower parameter would
    // store a wrong text or miss a difference.
    EXPECT_TRUE(du.CompareNumberProperty(7, 207, -12, 2147483648));  // as decimal texts, past 32 bits
    ASSERT_TRUE(du.EndPass());
    // The IDs run from 1 to 5 without a gap, so a comparison that finds no difference uses up no
    // ID.
    EXPECT_EQ(Select("SELECT ID, DeviceID, PropertyID, MasterValue, CompareValue, DynamicVerbiageStr FROM "
                     "MekChanges ORDER BY ID"),
              (Rows{{1, 5, 201, "Lobby", "lobby", nullptr},
                    {2, 5, 203, "SMOKE", "HEAT", nullptr},
                    {3, 5, -1, "1", "0", "Loop2 Mapping"},
                    {4, 6, 204, "Hardware", "Annunciator", nullptr},
                    {5, 7, 207, "-12", "2147483648", nullptr}}));
    // Member changes go to a table of their own and are numbered apart: this row has ID 1 although
    // MekChanges already holds five.
    EXPECT_EQ(Select("SELECT ID, MemberID, PropertyID, MasterValue, CompareValue FROM MekMemberChanges"),
              (Rows{{1, 9, 301, "1", "2"}}));
}

// Follows the shared counter through three tables: device 1, members 2 and 3, response 4, and the
// route's row 5, which draws its own. Change rows are numbered separately, from 1.
TEST_F(ResultDatabaseTest, ObjectRowsShareOneCounterAndChangeRowsContinueTheirTable) {
    auto& du = DataUtility();
    ASSERT_TRUE(du.BeginPass());
    TDataDeviceRec device;
    device.ID = du.GetNextDevRecID();
    device.DeviceCategory = kCategoryPoint;
    device.DeviceTypeID = 3;
    device.DifferenceType = kAddition;
    device.CabinetNumber = 255;
    device.SlotPosition = 2;
    device.DOVAddress = 7;
    device.DeviceAddress = 31;
    device.LabelText = "Lobby smoke";
    device.LocationText = "Lobby\r\nNorth\r\nwing";
    ASSERT_TRUE(du.WriteDeviceRecord(device));
    EXPECT_EQ(device.LocationText, "Lobby North\r\nwing");  // the first line break, in the record itself
    TDataDeviceRec member;
    member.ID = du.GetNextDevRecID();
    member.RecordKind = kGroupMemberRecord;
    member.GroupID = 4;
    member.GroupDOVAddress = 31;
    member.DeviceTypeID = kGuardPatrolMemberType;
    member.GuardRouteNumber = 2;
    ASSERT_TRUE(du.WriteGroupDeviceRecord(member));
    // A copy that still carries route number 2 but gets another member type. The select below
    // shows NULL for its GuardRouteNumber: the route is written only for the guard patrol member,
    // not for this one of type 5.
    TDataDeviceRec other = member;
    other.ID = du.GetNextDevRecID();
    other.DeviceTypeID = 5;
    ASSERT_TRUE(du.WriteGroupDeviceRecord(other));
    TDataDeviceRec response;
    response.ID = du.GetNextDevRecID();
    response.DeviceID = device.ID;
    response.Action = "ALARM";
    response.DifferenceType = kChange;
    response.MasterValue = "ON SIREN";
    response.CompareValue = "OFF SIREN";
    ASSERT_TRUE(du.WriteResponseRecord(response));
    // A record without an identifier (a route's row) still draws from the shared counter, so the object
    // numbered next cannot get its ID.
    TDataDeviceRec routeRow;
    routeRow.DeviceCategory = kCategoryRoute;
    ASSERT_TRUE(du.WriteDeviceRecord(routeRow));
    // The shared counter has already given out 5, yet the next change row is 1, because MekChanges
    // continues from its own rows.
    EXPECT_EQ(du.DAOGetNextID("MekChanges"), 1);
    ASSERT_TRUE(du.CompareProperty1(device.ID, 201, "a", "b", "", ""));
    EXPECT_EQ(du.DAOGetNextID("MekChanges"), 2);
    ASSERT_TRUE(du.EndPass());

    // An empty function flag is stored as NULL, whereas empty label and location texts are stored
    // as empty strings. A query looking for missing values has to treat the two differently.
    EXPECT_EQ(Select("SELECT ID, DeviceCategory, DeviceTypeID, DifferenceType, CabinetNumber, SlotPosition, "
                     "FunctionFlag, DOVAddress, DeviceAddress, LabelText, LocationText, IsFire FROM "
                     "MekDevices ORDER BY ID"),
              (Rows{{1, 3, 3, 0, 255, 2, nullptr, 7, 31, "Lobby smoke", "Lobby North\r\nwing", nullptr},
                    {5, 4, 0, 0, 0, 0, nullptr, 0, 0, "", "", nullptr}}));
    EXPECT_EQ(Select("SELECT ID, DeviceID, GroupID, GroupDOVAddress, GuardRouteNumber, DeviceTypeID FROM "
                     "MekGroupMembers "
                     "ORDER BY ID"),
              (Rows{{2, nullptr, 4, 31, 2, 31}, {3, nullptr, 4, 31, nullptr, 5}}));
    EXPECT_EQ(
        Select("SELECT ID, DeviceID, Action, DifferenceType, MasterValue, CompareValue FROM MekResponses"),
        (Rows{{4, 1, "ALARM", 2, "ON SIREN", "OFF SIREN"}}));
    // A new session starts after the highest object row.
    EXPECT_TRUE(du.ResetBaseDevRecID());
    // The highest object row is the route's 5 in MekDevices, above the members' 3 and the
    // response's 4, so numbering resumes at 6.
    EXPECT_EQ(du.GetNextDevRecID(), 6);
    // The highest member row is 3, but the answer is 7 and not 4: for an object table the next ID
    // comes from the shared counter, which has just given out 6.
    EXPECT_EQ(du.DAOGetNextID("MekGroupMembers"), 7);
}

TEST_F(ResultDatabaseTest, AValueTooLongOrOutOfRangeIsCutOrLeftEmptyAndTheRowKept) {
    auto& du = DataUtility();
    TDataDeviceRec rec;
    rec.ID = 1;
    // The limit of 64 counts characters, not bytes: 60 x's and the four letters after them fit,
    // and "end" is cut. Counting bytes would cut earlier and could split a letter in two.
    rec.LabelText = std::string(60, 'x') + "ÄÖÜßend";  // 67 characters, more bytes
    rec.FunctionFlag = "LA";
    // 300 does not fit the column, while 255 is stored in the test above. A number out of range
    // becomes NULL instead of being wrapped to some other cabinet's number.
    rec.CabinetNumber = 300;
    rec.DeviceAddress = 70000;
    ASSERT_TRUE(du.WriteDeviceRecord(rec));
    EXPECT_EQ(Select("SELECT LabelText, FunctionFlag, CabinetNumber, DeviceAddress FROM MekDevices"),
              (Rows{{std::string(60, 'x') + "ÄÖÜß", "L", nullptr, nullptr}}));
    const auto events = test::Events(log);
    // One event for each of the four altered values: two numbers left empty and two texts cut.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_NE(events[0].find("TDataUtility.WriteDeviceRecord:  The CabinetNumber 300 of a MekDevices row"),
              std::string::npos);
    EXPECT_NE(events[3].find("The LabelText of a MekDevices row was cut to 64 characters"),
              std::string::npos);
    prompt.VerifyDone();  // nothing shown
}

TEST_F(ResultDatabaseTest, ARowIsWrittenEvenWhenTheNextIDWasReadBeforeOtherRows) {
    auto& du = DataUtility();
    EXPECT_EQ(du.DAOGetNextID("MekChanges"), 1);
    TDataChangeRec rec;
    // The record brings its own ID, far past the 1 just read. The writer keeps it, and the next ID
    // follows the highest row: 41 + 1 = 42.
    rec.ID = 41;
    ASSERT_TRUE(du.WriteChangeRecord(rec));
    EXPECT_EQ(du.DAOGetNextID("MekChanges"), 42);
    EXPECT_TRUE(du.DAOTruncateTable("MekChanges"));
    EXPECT_EQ(du.DAOGetNextID("MekChanges"), 1);
    // 0 means that there is no such table; the first ID of an empty table is 1, so the two cannot
    // be confused.
    EXPECT_EQ(du.DAOGetNextID("NoSuchTable"), 0);
    // The argument must be exactly a table's name. Anything more is refused as a whole, and the
    // count below shows that no table was dropped.
    EXPECT_FALSE(du.DAOTruncateTable("MekChanges; DROP TABLE MekDevices"));
    EXPECT_EQ(DataUtility().OutputDatabase()->TableNames().size(), 9u);
}

TEST_F(ResultDatabaseTest, AFileStillOpenIsNotReplaced) {
    db::DatabaseFile reader(Values().OutputDBPath, true);  // the report still has it open
    // Closes this side's own connection first, so that the reader's is the only one left to stand
    // in the way of replacing the file.
    DataUtility().CloseOutputDB();
    EXPECT_FALSE(DataUtility().CreateOutputDB());
    EXPECT_EQ(test::Events(log).back(),
              "Error #-1 has occurred in TDataUtility.CreateOutputDB:  Could not delete the current output "
              "database.");
    EXPECT_EQ(reader.TableNames().size(), 9u);
}

TEST_F(ResultDatabaseTest, BlobReadersTakeBytesLeastSignificantFirst) {
    const auto dir = temp / "P";
    test::MakeProject(dir);
    test::Exec(dir,
               "INSERT INTO ROUTING (\"Routing ID\", \"Routing Matrix\") VALUES (1, ?), (2, NULL), (3, ?)",
               {db::Value(db::Bytes{0x01, 0x80}), db::Value(db::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9})});
    db::Table t(dir.string(), "ROUTING.DB");
    t.Open();
    // The reference stays bound to the column while the cursor moves, so the same field reads
    // another row's BLOB after each Next.
    db::Field& blob = t.FieldByName("Routing Matrix");
    std::unique_ptr<core::T_BitArray> bits;
    ASSERT_TRUE(TDataUtility::ReadBitField(bits, blob));
    // Bits are numbered from 1 and bit 0 stays clear, so two bytes give 2 * 8 + 1 = 17 bits. The
    // lowest bit of 0x01 is bit 1, and the highest bit of 0x80 in the second byte is bit 16.
    EXPECT_EQ(bits->GetBitCount(), 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(bits->GetBit(i), i == 1 || i == 16) << i;
    EXPECT_EQ(TDataUtility::ReadPropInt64(blob), 0x8001);
    EXPECT_EQ(TDataUtility::ReadPropByteArray(blob), (std::vector<std::uint8_t>{0x01, 0x80}));
    t.Next();
    auto* before = bits.get();
    // A NULL BLOB returns false and leaves the caller's array as it was, here still the first
    // row's bits. A caller must check the result before using them.
    EXPECT_FALSE(TDataUtility::ReadBitField(bits, blob));
    EXPECT_EQ(bits.get(), before);
    EXPECT_EQ(TDataUtility::ReadPropInt64(blob), 0);
    EXPECT_TRUE(TDataUtility::ReadPropByteArray(blob).empty());
    t.Next();
    // Nine bytes are stored, but a 64-bit number takes the first eight; the ninth is ignored.
    EXPECT_EQ(TDataUtility::ReadPropInt64(blob), 0x0807060504030201);
}

TEST_F(ResultDatabaseTest, SingleValueQueriesBindTheirValuesAndReportFailuresQuietly) {
    auto& du = DataUtility();
    const auto global = Values().GlobalDir;
    EXPECT_EQ(du.GetDBString(global, "SELECT a.\"Baud Description\" FROM Baud a WHERE a.\"Baud\" = ?",
                             "Baud Description", {db::Value(1)}),
              "9600 baud");
    EXPECT_EQ(du.GetDBInt(global, "SELECT COUNT(*) AS N FROM Baud", "N"), 6);
    // The text is bound as one value and never becomes part of the SQL, so it is compared with
    // Baud as a whole and matches no row.
    EXPECT_EQ(du.GetCount(global, "SELECT Baud FROM Baud WHERE Baud = ?", "Baud", {db::Value("1 OR 1=1")}),
              0);
    // A failed query also gives 0, the same as a count of nothing; only the log tells them apart.
    EXPECT_EQ(du.GetCount(global, "SELECT Count(*) As NumRecs from NoSuchTable", "NumRecs"), 0);
    // Being the first event, this also shows that the queries before it logged nothing.
    EXPECT_EQ(test::Events(log).front(),
              "Error #-1 has occurred in TDataUtility.GetCount:  TQuery object could not be opened.");
    prompt.VerifyDone();
}

TEST_F(ResultDatabaseTest, FillersRefillTheLookupTablesFromTheLibrary) {
    auto* file = DataUtility().OutputDatabase();
    // A row the library does not have. Had the fill only added rows, it would survive and upset
    // the row count checked below.
    file->Exec("INSERT INTO MekActionLookup (ID, ActionText) VALUES (99, 'stale')");
    for (int run = 0; run < 2; ++run) {  // a second fill gives the same rows
        TDeviceConvert devices;
        TActionConvert actions;
        TPropertyConvert properties;
        EXPECT_TRUE(devices.Output());
        EXPECT_TRUE(actions.Output());
        EXPECT_TRUE(properties.Output());
    }
    db::Query events(Values().GlobalDir.string(), "SELECT \"Event Type\" FROM INPSTATE");
    events.Open();
    const auto actionRows = Select("SELECT ID, ActionText FROM MekActionLookup ORDER BY rowid");
    ASSERT_EQ(actionRows.size(), static_cast<std::size_t>(events.RecordCount()));
    for (std::size_t i = 0; i < actionRows.size(); ++i, events.Next()) {
        // An action's ID is its row's position in INPSTATE, counted from 0, so the library's row
        // order decides which ID an event type gets.
        EXPECT_EQ(actionRows[i][0], db::Value(static_cast<std::int64_t>(i)));
        EXPECT_EQ(actionRows[i][1], db::Value(events.Fields(0).AsString().substr(0, 25)));
    }
    // Device types, cabinet types and module types share one ID column: an ID may stand for several rows,
    // each row naming the library table it comes from.
    EXPECT_EQ(Select("SELECT DeviceTypeText, TypeTable FROM MekDeviceTypeLookup WHERE ID = 1 ORDER BY rowid"),
              (Rows{{"PULL", std::int64_t{0}}, {"Q-CAB7", std::int64_t{1}}, {"Q-CPU", std::int64_t{2}}}));
    EXPECT_EQ(Select("SELECT VerbiageText FROM MekPropertyLookup WHERE ID = 201"), (Rows{{"Label Text"}}));
}

// Only the device type table is copied, so the fill adds those rows and then fails on the next
// table it opens. What was added stays, and the single event shows that no further tables are
// tried.
TEST_F(ResultDatabaseTest, AMissingLibraryTableEndsTheFillWithWhatWasAdded) {
    const auto global = temp / "GLOBAL";
    std::filesystem::create_directories(global);
    std::filesystem::copy_file(Values().GlobalDir / "DEV_TYPE.DB", global / "DEV_TYPE.DB");
    Values().GlobalDir = global;
    TDeviceConvert devices;
    EXPECT_FALSE(devices.Output());
    EXPECT_FALSE(Select("SELECT ID FROM MekDeviceTypeLookup").empty());
    EXPECT_EQ(test::Events(log),
              std::vector<std::string>{
                  "Error #-1 has occurred in TConvert.OpenTable:  Could not create a TTable object."});
}

}  // namespace
}  // namespace qor::compare
