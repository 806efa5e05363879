// Logic groups, time controls, command lists and logical outputs: what a comparison writes for each kind,
// and the load that stops at an object its kind cannot hold.
#include <gtest/gtest.h>

#include "ObjectsFixture.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::kZoneDov;
using Table = std::vector<std::vector<std::string>>;

// The DOV addresses of three group kinds. The group's object row and the "Group DOV" of its
// LOGICDEV members use the same value, which tells apart groups of different kinds with the same
// number.
constexpr int kPartitionDov = 23, kGuardDov = 31, kAndDov = 10;

// Makes the device at cabinet 1, slot 3 a member of a group. The columns text must begin with a
// comma, since it is spliced in after the fixed columns, and must list its names in the order of
// the values.
void AddMember(const fs::path& dir, const char* table, int address, int group, const std::string& columns,
               const std::vector<db::Value>& values) {
    // These six follow the fixed columns of the statement, and cabinet, slot, flag and DOV address
    // match the member objects the test adds. The extra values go behind them.
    std::vector<db::Value> params = {1, 3, address, "L", 1, group};
    params.insert(params.end(), values.begin(), values.end());
    std::string marks;
    // One placeholder for each extra value: a zone member with its group DOV alone has six fixed
    // marks and one more, seven in all.
    for (std::size_t i = 0; i < values.size(); ++i) marks += ", ?";
    test::Exec(dir,
               "INSERT INTO " + std::string(table) +
                   " (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
                   "\"DOV Address\", \"Group Address\"" +
                   columns + ") VALUES (?, ?, ?, ?, ?, ?" + marks + ")",
               params);
}

class LogicGroupsTest : public test::ObjectsTest {};

TEST_F(LogicGroupsTest, GroupsWriteTheirSettingsAndTheMembersThatEnteredLeftOrChanged) {
    // Rows written in this loop are in both versions, apart from the older label of device 1 and
    // the second guard route. Later statements add what differs.
    for (const fs::path& dir : {master, compare}) {
        // Member objects; their own labels differ between the versions and are not compared here.
        test::AddObject(dir, test::Object(1, 3, 1, "L", 1, 3, dir == master ? "Smoke A" : "Smoke A old"));
        test::AddObject(dir, test::Object(1, 3, 2, "L", 1, 3, "Smoke B"));
        test::AddObject(dir, test::Object(1, 3, 5, "L", 1, 31, "Station"));
        // A group's object row has cabinet and slot 0, the group number as device address and flag
        // "G"; the device type (75, 78, 72 or 70) gives its kind.
        test::AddObject(dir, test::Object(0, 0, 7, "G", kZoneDov, 75, "Zone 7"));
        test::AddObject(dir, test::Object(0, 0, 8, "G", kZoneDov, 75, "Zone 8"));
        test::AddObject(dir, test::Object(0, 0, 3, "G", kPartitionDov, 78, "Part 3"));
        test::AddObject(dir, test::Object(0, 0, 2, "G", kGuardDov, 72, "Guard 2"));
        test::AddObject(dir, test::Object(0, 0, 4, "G", kAndDov, 70, "And 4"));
        test::Exec(dir, "INSERT INTO ZONE (\"Group Address\", \"Trouble Enabled\") VALUES (7, 1), (8, 0)");
        test::Exec(dir,
                   "INSERT INTO GUARD (\"Group Address\", \"Number of Stations\", \"Number of Routes\") "
                   "VALUES (2, 1, 2)");
        // A zone member in both versions.
        AddMember(dir, "LOGICDEV", 1, 8, ", \"Group DOV\"", {kZoneDov});
        // The station is on routes 1 and 2 in the compare version, on route 1 only in the master.
        AddMember(dir, "GUARDDEV", 5, 2, ", \"Route ID\", \"Station Number\", \"Min Time\", \"Max Time\"",
                  {1, 1, 30, 60});
        // The extra route is expected as a member row of its own, with difference type 1 and route
        // number 2. Route 1, the same in both, gives none, so a station is matched by route as
        // well as by address.
        if (dir == compare)
            AddMember(dir, "GUARDDEV", 5, 2, ", \"Route ID\", \"Station Number\", \"Min Time\", \"Max Time\"",
                      {2, 1, 30, 60});
    }
    // Zone 7 gains member B.
    AddMember(master, "LOGICDEV", 1, 7, ", \"Group DOV\"", {kZoneDov});
    // Device 2 is in zone 7 in the master alone and comes out with difference type 0. Device 1 is
    // in the zone on both sides and is not listed.
    AddMember(master, "LOGICDEV", 2, 7, ", \"Group DOV\"", {kZoneDov});
    AddMember(compare, "LOGICDEV", 1, 7, ", \"Group DOV\"", {kZoneDov});
    // The partition's exit delay changed; its member's class is null (the first class) against "Standard".
    test::Exec(master,
               "INSERT INTO Partition (\"Group Address\", \"Exit Delay Timer\", \"Entry Delay Timer\", "
               "\"Max Bypassed\") VALUES (3, 90, 45, 1)");
    // Exit delay 60 against 90 is the one setting that differs; the entry delay and the bypass
    // limit are equal and must give no row.
    test::Exec(compare,
               "INSERT INTO Partition (\"Group Address\", \"Exit Delay Timer\", \"Entry Delay Timer\", "
               "\"Max Bypassed\") VALUES (3, 60, 45, 1)");
    AddMember(master, "LOGICDEV", 1, 3, ", \"Group DOV\", \"Queue Type\"", {kPartitionDov, db::Value()});
    // For a partition this column holds the member's class, and the byte 0x02 reads "Standard";
    // for the AND group below the same column holds queue flags.
    AddMember(compare, "LOGICDEV", 1, 3, ", \"Group DOV\", \"Queue Type\"", {kPartitionDov, db::Bytes{0x02}});
    // The AND group: an activation event outside 1 to 3 reads as queue 1 in both; the number changed; the
    // member's five queue flags (bit 0x20 is no queue) against queue 1 alone.
    test::Exec(master,
               "INSERT INTO \"AND\" (\"Group Address\", \"Activation Event\", \"Activation Number\") "
               "VALUES (4, 5, 2)");
    // Events 5 and 0 differ as stored but both read as queue 1, so the activation number, 2
    // against 3, is the only setting reported.
    test::Exec(compare,
               "INSERT INTO \"AND\" (\"Group Address\", \"Activation Event\", \"Activation Number\") "
               "VALUES (4, 0, 3)");
    // 0x3F has the bits 0x01 to 0x20 set, which is all five queues and the one bit that is none.
    // Against 0x08, queue 1 alone, the other four queues differ: 2402 to 2405 turn from "True" to
    // "False", and neither queue 1 nor bit 0x20 gives a row.
    AddMember(master, "LOGICDEV", 1, 4, ", \"Group DOV\", \"Queue Type\"", {kAndDov, db::Bytes{0x3F}});
    AddMember(compare, "LOGICDEV", 1, 4, ", \"Group DOV\", \"Queue Type\"", {kAndDov, db::Bytes{0x08}});

    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));

    // Every changed group once, in the order of the kinds; zone 8 is the same in both.
    EXPECT_EQ(test::Rows("SELECT DeviceCategory, DeviceTypeID, DifferenceType, DeviceAddress, DOVAddress, "
                         "FunctionFlag, LabelText FROM MekDevices ORDER BY ID"),
              (Table{{"5", "70", "2", "4", "10", "G", "And 4"},
                     {"5", "72", "2", "2", "31", "G", "Guard 2"},
                     {"5", "78", "2", "3", "23", "G", "Part 3"},
                     {"5", "75", "2", "7", "12", "G", "Zone 7"}}));
    // The guard and zone groups have no rows here: they count as changed through their members
    // alone.
    EXPECT_EQ(
        test::Rows("SELECT d.DeviceAddress, c.PropertyID, c.MasterValue, c.CompareValue FROM MekChanges c "
                   "JOIN MekDevices d ON d.ID = c.DeviceID ORDER BY c.ID"),
        (Table{{"4", "2202", "2", "3"}, {"3", "3201", "1m, 30s (90)", "1m, 0s (60)"}}));
    // The label is the master's "Smoke A", not the older one of the compare version.
    // GuardRouteNumber is filled for the guard member and null for the others.
    EXPECT_EQ(
        test::Rows("SELECT GroupID, GroupDOVAddress, DifferenceType, CabinetNumber, DeviceAddress, "
                   "DeviceTypeID, GuardRouteNumber, LabelText, DeviceID FROM MekGroupMembers ORDER BY ID"),
        (Table{{"4", "10", "2", "1", "1", "3", "null", "Smoke A", "null"},
               {"2", "31", "1", "1", "5", "31", "2", "Station", "null"},
               {"3", "23", "2", "1", "1", "3", "null", "Smoke A", "null"},
               {"7", "12", "0", "1", "2", "3", "null", "Smoke B", "null"}}));
    EXPECT_EQ(
        test::Rows("SELECT m.GroupID, c.PropertyID, c.MasterValue, c.CompareValue FROM MekMemberChanges c "
                   "JOIN MekGroupMembers m ON m.ID = c.MemberID ORDER BY c.ID"),
        (Table{{"4", "2402", "True", "False"},
               {"4", "2403", "True", "False"},
               {"4", "2404", "True", "False"},
               {"4", "2405", "True", "False"},
               {"3", "3301", "Warning", "Standard"}}));
    // A group's ID is drawn before its members' and its row written after theirs.
    EXPECT_EQ(
        test::Rows("SELECT COUNT(*) FROM MekGroupMembers m JOIN MekDevices d ON d.DeviceAddress = m.GroupID "
                   "AND d.DOVAddress = m.GroupDOVAddress WHERE m.ID < d.ID"),
        (Table{{"0"}}));
    prompt.VerifyDone();
}

// All cases are stored first and compared in one run; each is then looked up by device type and
// number, so that pair must be unique in the table.
TEST_F(LogicGroupsTest, TimeControlsCommandListsAndLogicalOutputsCompareTheirSettingsAsText) {
    // The values in mine go to the master and those in theirs to the compare version, both in the
    // order of columns.
    struct Case {
        int tavIndex, number;
        const char* table;
        std::string columns;
        std::vector<db::Value> mine, theirs;
        Table rows;  // property, master text, compare text
    };
    // A time control case must give six values in this order.
    const std::string schedule = "\"Hour\", \"Minute\", \"Month\", \"Day\", \"Day Of Week\", \"Duration\"";
    // Hours, months and days are bit sets. 0x10F has bits 0 to 3 and 8, hence "0-3, 8"; 0xC00000
    // has bits 22 and 23. Month 0x23 has bits 0, 1 and 5: Jan, Feb, Jun. Day 0x40000001 has bits 0
    // and 30, shown counting from one as 1 and 31. In the day of week, 128 asks for a holiday and
    // 256 for none; with both set, 128 wins. Command list texts differ by letter case alone, and a
    // null description reads as empty.
    const std::vector<Case> cases = {
        {76,
         1,
         "TIMECONT",
         schedule,
         {0x10F, 0, 0, 0, 0, 0},
         {0xC00000, 0, 0, 0, 0, 0},
         {{"3901", "0-3, 8", "22-23"}}},
        {76,
         2,
         "TIMECONT",
         schedule,
         {1, 5, 0x23, 0, 0, 0},
         {0, 5, 0, 0, 0, 0},
         {{"3901", "0", ""}, {"3903", "Jan-Feb, Jun", ""}}},
        {76,
         3,
         "TIMECONT",
         schedule,
         {0, 0, 0, 0x40000001, 128 | 1, 90},
         {0, 0, 0, 1, 256 | 1, 3600},
         {{"3904", "1, 31", "1"},
          {"3906", "1m, 30s (90)", "1h, 0s"},
          {"3907", "Specified date(s) if a holiday", "Specified date(s) if not a holiday"}}},
        {76,
         4,
         "TIMECONT",
         schedule,
         {0, 0, 0, 0, 0x7F | 128 | 256, 0},
         {0, 0, 0, 0, 0x7F, 0},
         {{"3907", "Specified date(s) if a holiday", "Specified date(s) only"}}},
        {98, 32767, "CL_CMDLIST", "CL_DESC_STR", {"abc"}, {"ABC"}, {{"4401", "abc", "ABC"}}},
        {184, 3, "LogicalOutputs", "DESCRIPTION", {db::Value()}, {"Old text"}, {{"4801", "", "Old text"}}},
        {184, 4, "LogicalOutputs", "DESCRIPTION", {"Same"}, {"Same"}, {}},
    };
    for (const Case& c : cases) {
        for (const auto& [dir, values] : {std::pair{master, c.mine}, std::pair{compare, c.theirs}}) {
            // The label is the same in both versions, so a case's rows come from its settings and
            // not from its name.
            test::AddObject(dir, test::Object(0, 0, c.number, "G", c.tavIndex, c.tavIndex,
                                              "Object " + std::to_string(c.number)));
            // The tables name their number column differently. INDEX is an SQL keyword and needs
            // the quotes.
            const std::string key = c.tavIndex == 98    ? "CL_INDEX_NO"
                                    : c.tavIndex == 184 ? "\"INDEX\""
                                                        : "\"Group Address\"";
            std::vector<db::Value> params = {c.number};
            params.insert(params.end(), values.begin(), values.end());
            std::string marks = "?";
            // The first mark stands for the number, so the values add theirs after it.
            for (std::size_t i = 0; i < values.size(); ++i) marks += ", ?";
            test::Exec(dir,
                       "INSERT INTO " + std::string(c.table) + " (" + key + ", " + c.columns + ") VALUES (" +
                           marks + ")",
                       params);
        }
    }
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    for (const Case& c : cases) {
        EXPECT_EQ(test::Rows(
                      "SELECT c.PropertyID, c.MasterValue, c.CompareValue FROM MekChanges c JOIN MekDevices "
                      "d ON d.ID = c.DeviceID WHERE d.DeviceTypeID = ? AND d.DeviceAddress = ? ORDER BY c.ID",
                      {c.tavIndex, c.number}),
                  c.rows)
            << c.tavIndex << " " << c.number;
        // An object row is expected just when the case has change rows: logical output 4, equal in
        // both versions, must leave none.
        EXPECT_EQ(
            test::Rows("SELECT DeviceCategory, DifferenceType FROM MekDevices WHERE DeviceTypeID = ? AND "
                       "DeviceAddress = ?",
                       {c.tavIndex, c.number}),
            c.rows.empty() ? Table{} : (Table{{"5", "2"}}))
            << c.tavIndex << " " << c.number;
    }
}

// The points the program gives a module or a cabinet may carry the time controls' device type; they are
// not time controls, even at an address a time control cannot have.
TEST_F(LogicGroupsTest, APointOfTheTimeControlsDeviceTypeIsNoTimeControl) {
    for (const auto& dir : {master, compare}) {
        // Address 600 lies beyond what the time controls hold, as 257 is already refused, so
        // taking this point for one would stop the load.
        test::AddObject(dir, test::Object(1, 4, 600, "L", 0, 76, "LOOP_TROUBLE"));
        // Number 1 would be a valid time control, so the number cannot tell them apart; flag "L"
        // and the cabinet differ from a group's "G" and 0.
        test::AddObject(dir, test::Object(255, 0, 1, "L", 0, 76, "SYSTEM_TROUBLE"));
    }
    // A real time control in the master alone shows that the walk still finds them while passing
    // over the points.
    test::AddObject(master, test::Object(0, 0, 5, "G", 30, 76, "Night"));
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    EXPECT_EQ(
        test::Rows("SELECT DeviceCategory, DifferenceType, DeviceAddress, LabelText FROM MekDevices WHERE "
                   "DeviceTypeID = 76"),
        (Table{{"5", "0", "5", "Night"}}));
    prompt.VerifyDone();
}

TEST_F(LogicGroupsTest, AnObjectItsKindCannotHoldStopsTheLoadNamingTheKind) {
    struct Case {
        int tavIndex, number;
        const char* collection;
        const char* failure;
    };
    // Three numbers lie above their collection's capacity and one, zone 0, below the first slot,
    // which leads to one message fewer.
    const Case cases[] = {
        {70, 501, "TAndGroupsColl", "Error adding And-Group to collection."},
        {76, 257, "TTimeControlsColl", "Error adding Time-Control-Group to collection."},
        {184, 500, "TLogicalOutputsColl", "Error adding Logical-Output to collection."},
        {75, 0, "TZoneGroupsColl", "Error adding Zone-Group to collection."},
    };
    for (const Case& c : cases) {
        test::AddObject(master, test::Object(0, 0, c.number, "G", 0, c.tavIndex, "Too far"));
        // A number above the capacity is refused by the collection first; number 0 has no slot at all.
        if (c.number > 0)
            prompt.ExpectMessage(
                "Error #-1 has occurred in TArchitectureColl.Add:\r\nInvalid index obtained.");
        // The messages run from the inside out: the kind's own handler names the object it could
        // not add, then the general collection reports that its member data failed.
        prompt.ExpectMessage("Error #-1 has occurred in " + std::string(c.collection) +
                             ".SetDataHandler:\r\n" + c.failure);
        prompt.ExpectMessage(
            "Error #-1 has occurred in TArchitectureColl.SetData:\r\nError processing collection member "
            "data.");
        EXPECT_FALSE(RunComparison()) << c.collection;
        prompt.VerifyDone();
        // Removes the refused object, which would otherwise stop the next case's load as well.
        test::Exec(master, "DELETE FROM OBJECT");
    }
}

}  // namespace
}  // namespace qor::compare
