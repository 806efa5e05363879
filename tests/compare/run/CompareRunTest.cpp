// A whole comparison run through the controller: two small versions of a project differing in a cabinet
// added, one deleted and one changed, a project setting, a group member and a rule response; the
// progress texts of the run; a cancel while loading; the project settings and the key lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/OptionMasks.h"
#include "compare/objects/MekProject.h"
#include "compare/objects/ObjectsFixture.h"
#include "compare/run/MekConnection.h"
#include "platform/db/Durability.h"
#include "platform/db/Table.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::Exec;
using Table = std::vector<std::vector<std::string>>;

// DOV address of the Zone 7 group object. The object row, the member rows and the rule input row
// use this same value, so they all point at one group.
constexpr int kZoneDov = 12;

// Every text and bar move of a run, in order.
class RecordingStatus final : public TMekStatusBar {
  public:
    void SetMainLabel(const std::string& t) override { events.push_back("main " + t); }
    void SetSubLabel(const std::string& t) override { events.push_back("sub " + t); }
    void SetItemLabel(const std::string& t) override { events.push_back("item " + t); }
    // Each event is a prefix plus the value. A setting of the bar and a change of its maximum
    // therefore stay apart: "process 8" and "process max 8" are different strings, and an expected
    // entry must match the whole text.
    void SetProjectStatus(int p) override { events.push_back("overall " + std::to_string(p)); }
    void SetSubStatus(int p) override { events.push_back("process " + std::to_string(p)); }
    void SetProjectMax(int m) override { events.push_back("overall max " + std::to_string(m)); }
    void SetSubMax(int m) override { events.push_back("process max " + std::to_string(m)); }
    std::vector<std::string> events;

    // True when `wanted` occur in this order (not necessarily next to each other).
    bool InOrder(const std::vector<std::string>& wanted) const {
        // The search position moves forward through the events and is not reset between wanted
        // entries. An empty list of wanted entries gives true.
        auto at = events.begin();
        for (const auto& w : wanted) {
            at = std::find(at, events.end(), w);
            if (at == events.end()) return false;
            // Stepping past the match makes a repeated entry need a second event. An expected list
            // with "item Master" twice fails if the run sent it once.
            ++at;
        }
        return true;
    }
};

// The row's other columns are fixed, so two cabinets with the same number in the two versions
// differ in nothing but their label.
void Cabinet(const fs::path& dir, int n, const std::string& label) {
    Exec(dir,
         "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\", "
         "\"Rail1 Type\", \"Port 1 Type\", \"Port 2 Type\", \"CCU Code Version\") VALUES (?, ?, 'Q-CAB7', 1, "
         "'Q-CHAS7', 0, 0, 'V1')",
         {n, label});
}

// Writes the project's settings row. The keys value is bound to both key columns, so pressures and
// access levels start from the same bytes. The parameters take the description before the market,
// while the statement binds the market first.
void Parameters(const fs::path& dir, const std::string& description, const std::string& market = "USA",
                const db::Value& keys = db::Value()) {
    // Clearing the table first leaves exactly one settings row, so a test can call this again for
    // the same folder with other values.
    Exec(dir, "DELETE FROM PV_PROJ");
    Exec(dir,
         "INSERT INTO PV_PROJ (\"Project Name\", \"Version Number\", \"Market Place Name\", \"Description\", "
         "\"Communications Class\", \"KeyPressures\", \"KeyAccessLvls\") VALUES ('TEST', '01.00.00', ?, ?, "
         "'A', ?, ?)",
         {market, description, keys, keys});
}

// Puts a device of cabinet 1, slot 3 into group 7. The address picks the device the fixture
// created there: 1 is the horn, 2 the smoke detector.
void ZoneMember(const fs::path& dir, int address) {
    Exec(
        dir,
        "INSERT INTO LOGICDEV (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Group Address\", \"Group DOV\") VALUES (1, 3, ?, 'L', 1, 7, ?)",
        {address, kZoneDov});
}

// Adds an output for the horn under rule sequence 1, rule 1. The fixture's RULE_IN row carries the
// same pair with Zone 7 as input, which is what ties this response to the zone. The priority is
// the one value a caller can vary.
void HornOutput(const fs::path& dir, int priority) {
    Exec(dir,
         "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object Command\", "
         "\"Object Index\", \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
         "\"DOV Address\", \"Priority\", \"Attribute\") VALUES (1, 1, 1, 1, 1, 1, 3, 1, 'L', 1, ?, 0)",
         {priority});
}

class CompareRunTest : public test::ObjectsTest {
  protected:
    // Gives both versions the same starting content, so a difference found in a test comes from
    // the rows that the test itself adds.
    CompareRunTest() {
        Values().ReportsDir = temp / "REPORTS";
        // The library is handed the address of a member of this fixture, so the destructor has to
        // take it back.
        Library().SetStatusBar(&status);
        for (const fs::path& dir : {master, compare}) {
            test::AddObject(dir, test::Object(1, 3, 1, "L", 1, 8, "Horn"));
            test::AddObject(dir, test::Object(1, 3, 2, "L", 1, 3, "Smoke"));
            // A group stands at cabinet 0, slot 0, and its device address 7 is the group address
            // used in ZONE and LOGICDEV.
            test::AddObject(dir, test::Object(0, 0, 7, "G", kZoneDov, 75, "Zone 7"));
            Exec(dir, "INSERT INTO ZONE (\"Group Address\") VALUES (7)");
            // The horn is a member in both versions. A smoke detector added to one side later is
            // then the sole membership difference.
            ZoneMember(dir, 1);
            // The input of rule 1 names the zone by its full address: cabinet 0, slot 0, device 7,
            // flag G and the zone's DOV address.
            Exec(
                dir,
                "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
                "\"Device Address\", \"Function Flag\", \"DOV Address\", \"Profile Event Response\") VALUES "
                "(1, 1, 0, 0, 7, 'G', ?, 1)",
                {kZoneDov});
        }
    }
    // The destructor body runs before the members are destroyed, so the library is not left
    // holding a pointer to a dead status object.
    ~CompareRunTest() override { Library().SetStatusBar(nullptr); }

    // The earlier version had cabinets 1 and 2; the open one renamed 1, dropped 2 and added 3, changed
    // its description, put the smoke detector into zone 7 and raised the horn's priority.
    void TwoVersions() {
        Cabinet(compare, 1, "Lobby");
        Cabinet(compare, 2, "Garage");
        Cabinet(master, 1, "Lobby East");
        Cabinet(master, 3, "Annex");
        Parameters(compare, "Delivered");
        Parameters(master, "Extended");
        ZoneMember(master, 2);
        HornOutput(compare, 0);
        HornOutput(master, 1);
    }

    // Loading must succeed before comparing: when SetData fails, Compare is not called and the
    // result is false. A false result alone does not tell which of the two failed.
    bool Run(TMekConnection& connection) { return connection.SetData() && connection.Compare(); }

    RecordingStatus status;
};

TEST_F(CompareRunTest, TheRunWritesEveryDifferenceOfTheTwoVersions) {
    TwoVersions();
    {
        TMekConnection connection;
        ASSERT_TRUE(Run(connection)) << testing::PrintToString(test::Events(log));
        EXPECT_TRUE(connection.ClearData());
    }
    // The connection has been cleared and destroyed by now, so the output database is opened again
    // for the queries below.
    ASSERT_TRUE(DataUtility().OpenOutputDB());
    // Cabinets: 1 changed (its label), 3 added (master pass), 2 deleted (compare pass).
    EXPECT_EQ(test::Rows("SELECT CabinetNumber, DifferenceType, LabelText FROM MekDevices WHERE "
                         "DeviceCategory = 1 ORDER BY CabinetNumber"),
              (Table{{"1", "2", "Lobby East"}, {"2", "1", "Garage"}, {"3", "0", "Annex"}}));
    // The project-level record with its description change.
    EXPECT_EQ(
        test::Rows("SELECT d.CabinetNumber, d.DifferenceType, d.LabelText, c.PropertyID, c.MasterValue, "
                   "c.CompareValue FROM MekChanges c JOIN MekDevices d ON d.ID = c.DeviceID WHERE "
                   "d.LabelText = 'Project Data'"),
        (Table{{"0", "2", "Project Data", "27", "Extended", "Delivered"}}));
    // The zone's new member and the horn's changed response, both under Zone 7.
    EXPECT_EQ(test::Rows("SELECT GroupID, GroupDOVAddress, DifferenceType, LabelText FROM MekGroupMembers"),
              (Table{{"7", "12", "0", "Smoke"}}));
    // Type 2 means changed, as for the cabinets above. The horn's response exists in both versions
    // and differs in priority, 0 against 1, so it is one changed row and not a deletion plus an
    // addition.
    EXPECT_EQ(test::Rows("SELECT r.DifferenceType FROM MekResponses r JOIN MekDevices d ON d.ID = r.DeviceID "
                         "WHERE d.LabelText = 'Zone 7'"),
              (Table{{"2"}}));
    // A successful run must not show the user any message.
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
}

// The result file is made anew by each run, so its commits are not waited on at the disk; the other files
// of its folder keep theirs once it is made.
TEST_F(CompareRunTest, OnlyTheResultFileIsLeftUnflushed) {
    TwoVersions();
    // The path is taken from the shared settings before the run starts, so the checks below ask
    // about the same file after the connection is gone.
    const fs::path result = Values().OutputDBPath;
    {
        TMekConnection connection;
        ASSERT_TRUE(Run(connection));
    }
    EXPECT_EQ(db::DurabilityOf(result), db::Durability::Scratch);
    // A neighbour in the same folder must keep the full setting. The check goes by path, and this
    // test does not create such a file.
    EXPECT_EQ(db::DurabilityOf(result.parent_path() / "OTHER.DB"), db::Durability::Full);
    // The setting is still in force after the connection has gone, so it is put back here to keep
    // it from reaching later tests.
    db::SetDurability(result, db::Durability::Full);
}

TEST_F(CompareRunTest, TheRunShowsEveryStepInOrder) {
    TwoVersions();
    TMekConnection connection;
    ASSERT_TRUE(Run(connection)) << testing::PrintToString(test::Events(log));
    // The list is a selection: other events may come between its entries. The overall bar goes
    // from 1 to its maximum of 6. Annex is marked as an addition while the master project is
    // compared, and Garage as a deletion in the later pass over the compare project.
    EXPECT_TRUE(status.InOrder({"overall max 6",
                                "overall 1",
                                "main Initializing output database...",
                                "process max 8",
                                "item Creating output directories...",
                                "process 1",
                                "item Creating output database...",
                                "process 2",
                                "process 3",
                                "item Opening output database...",
                                "process 4",
                                "item Initializing tables...",
                                "item Filling Device Types...",
                                "item Filling Action Types...",
                                "item Filling Property Verbiage...",
                                "process 8",
                                "process 0",
                                "item Done.",
                                "main Initializing global collections:",
                                "process max 26",
                                "item Creating Device Types...",
                                "item Creating Rail Types...",
                                "overall 2",
                                "item Filling Device Types...",
                                "item Filling Rail Types...",
                                "process 26",
                                "main Creating projects:",
                                "overall 3",
                                "item Master",
                                "item Compare",
                                "main Initializing projects:",
                                "item Master",
                                "main Initializing Master project:",
                                "item Loading Project Properties...",
                                "item Filling Cabinets...",
                                "main Initializing Compare project:",
                                "main Syncopating Projects:",
                                "main Syncopating Master project:",
                                "item Syncopating Cabinets collection...",
                                "overall 4",
                                "main Comparing Master project:",
                                "item Comparing Project Properties...",
                                "main Comparing Cabinets...",
                                "sub Loading Master: Lobby East",
                                "sub Marking Addition: Annex",
                                "overall 5",
                                "main Comparing Compare project:",
                                "sub Marking Deletions: Garage...",
                                "overall 6"}))
        << testing::PrintToString(status.events);
}

TEST_F(CompareRunTest, ACancelWhileLoadingStaysSilentAndTheNextRunIsClean) {
    TwoVersions();
    {
        TMekConnection connection;
        // The pump asks for the cancel from inside the run, as a user's click handled during
        // loading would.
        Library().SetMessagePump([] { CancelCompare(); });
        EXPECT_FALSE(Run(connection));
        // Without removing the pump, the second run below would be cancelled as well.
        Library().SetMessagePump({});
    }
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
    EXPECT_EQ(test::Events(log).back(), "Compare cancelled by user.");
    // The flag lives in the shared values and not in the connection, so a new connection alone
    // does not reset it. The test clears it before running again.
    Values().CompareCancelled = false;
    TMekConnection connection;
    ASSERT_TRUE(Run(connection)) << testing::PrintToString(test::Events(log));
    // One row for the added Annex and one for the deleted Garage. Rows left over from the
    // cancelled run would raise the count above 2.
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekDevices WHERE LabelText IN ('Annex', 'Garage')"),
              (Table{{"2"}}));
}

TEST_F(CompareRunTest, ACabinetNumberOutsideTheNetworkEndsTheLoading) {
    Cabinet(master, 66, "Beyond");
    // The expectation is set before loading starts, and VerifyDone at the end checks that the
    // message really came.
    prompt.ExpectMessageContaining("TMekCabinet object could not be created.");
    TMekConnection connection;
    // SetData is called alone because the failure must come from loading, before any comparison.
    EXPECT_FALSE(connection.SetData());
    prompt.VerifyDone();
}

TEST_F(CompareRunTest, ElapsedTimeShowsThreeDigitMilliseconds) {
    // Seconds are padded to two digits and milliseconds to three: 125007 ms is 2 minutes, 5
    // seconds and 7 ms, giving "2:05.007". Minutes do not roll over into hours, so 3600000 ms
    // reads "60:00.000".
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {{5007, "0:05.007"}, {125007, "2:05.007"}, {0, "0:00.000"}, {3600000, "60:00.000"}};
    for (const auto& c : cases) EXPECT_EQ(ElapsedTimeText(c.ms), c.text) << c.ms;
}

// ------------------------------------------------------------------------------- project settings

TEST_F(CompareRunTest, KeyListsTakeFourBytesAndTheAustralianMarketDisablesKeyTwo) {
    // Fewer than four bytes, or no value, leave all entries at zero, and a fifth byte is ignored.
    // The market text must match exactly: "Australian" turns the second assignment into 255 and
    // leaves its access level at 2, while "Australia" changes nothing.
    const struct {
        const char* market;
        db::Value keys;
        std::array<int, 4> levels;
        std::array<int, 4> assignments;
    } cases[] = {
        {"USA", db::Value(), {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"USA", db::Bytes{1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"USA", db::Bytes{1, 2, 3, 4, 5}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"Australian", db::Bytes{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 255, 3, 4}},
        {"Australia", db::Bytes{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Parameters(master, "", c.market, c.keys);
        // A new project for each case keeps the lists of one case from carrying over into the
        // next, which matters for the cases that expect zeros.
        TMekProject project;
        // The folder has to be set before LoadProperties, which reads the settings row from it.
        project.ProjectDir = master;
        ASSERT_TRUE(project.LoadProperties());
        const TKeyAssignmentList* keys = project.GetKeyAssignmentList();
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(keys->AccessLevels[i], c.levels[i]) << c.market << " level " << i;
            EXPECT_EQ(keys->KeyAssignments[i], c.assignments[i]) << c.market << " key " << i;
        }
    }
}

TEST_F(CompareRunTest, SettingsThatReadTheSameWriteNoProjectRecord) {
    Parameters(master, "Same");
    Parameters(compare, "Same");
    // Two class texts other than "A" both read as Class-B.
    Exec(master, "UPDATE PV_PROJ SET \"Communications Class\" = 'B'");
    // The stored texts differ, B against X, yet no change may be recorded, so the comparison has
    // to work on the value as read and not on the raw column.
    Exec(compare, "UPDATE PV_PROJ SET \"Communications Class\" = 'X'");
    TMekConnection connection;
    ASSERT_TRUE(Run(connection)) << testing::PrintToString(test::Events(log));
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekDevices WHERE LabelText = 'Project Data'"), (Table{{"0"}}));
    // The rest of the two projects is the fixture's identical content, so the whole change table
    // must be empty.
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekChanges"), (Table{{"0"}}));
}

TEST(OptionMasksTest, BytesOfASixtyFourBitValue) {
    // Each byte repeats its own position, counted from 1 at the low end, so a wrong shift shows at
    // once: byte 4 lies 24 bits up and is 0x44.
    const std::uint64_t value = 0x8877665544332211ull;
    const struct {
        int n;
        int byte;
    } cases[] = {{0, 0}, {1, 0x11}, {4, 0x44}, {5, 0x55}, {8, 0x88}, {9, 0}};
    // Positions count from 1 to 8. Both 0 and 9 lie outside the value and give 0 instead of a
    // neighbouring byte.
    for (const auto& c : cases) EXPECT_EQ(ExtractByte(static_cast<std::uint8_t>(c.n), value), c.byte) << c.n;
    TKeyPadFilterList filters;
    // 0x15 is binary 10101. Bits 0, 2 and 4 are set, which switches on filters 1, 3 and 5, since
    // filter n reads bit n - 1.
    EXPECT_TRUE(filters.FillKeyPadFilterMask(0x15));
    EXPECT_EQ((std::array<bool, 5>{filters.Filter(1), filters.Filter(2), filters.Filter(3), filters.Filter(4),
                                   filters.Filter(5)}),
              (std::array<bool, 5>{true, false, true, false, true}));
    // Asking for a number past the five filters checked above gives false.
    EXPECT_FALSE(filters.Filter(6));
}

}  // namespace
}  // namespace qor::compare
