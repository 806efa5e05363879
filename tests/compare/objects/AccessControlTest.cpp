// Comparing access-control modules with the card reader controllers and keypad displays on their bus:
// each setting's change row, the keys that are compared but never shown, the devices found by their bus
// index, and the indexes the collections refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ModuleRows.h"
#include "compare/engine/ErrorHandler.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::Exec;
using test::OneChange;
using test::ResultRows;

// Master and compare get identical rows before each test, so one statement run against one
// directory is the only difference that the comparison can report.
class AccessControlTest : public test::ModulesTest {
  protected:
    // Adds a bus device under DOV_SEQ_NO 9, the number that the KEL_3 row in Standard also
    // carries. The index, type, description and partition vary, while serial number, firmware, key
    // size and both keys are the same for each device, so none of those yields a change row until
    // a test edits it.
    static void Device(const fs::path& dir, int index, int type, const std::string& description,
                       int partition) {
        Exec(dir,
             "INSERT INTO KEL_DEVICE (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_DESC_STR, DEV_SERIAL_NO, "
             "DEV_FIRMWARE_VERS_STR, DEV_KEY_SIZE, DEV_PARTITION_INDEX_NO, DEV_MASTER_KEY, DEV_WORKING_KEY) "
             "VALUES (9, ?, ?, ?, 'S1', '1.0', 128, ?, 'MKEY0000', 'WKEY0000')",
             {index, type, description, partition});
    }
    // An access-control module in slot 6 whose object rows are 0 (the module), 100 (a card reader, bus
    // device 1), 110 and 111 (the reader's input circuits) and 200 (a keypad display, bus device 2).
    static void Standard(const fs::path& dir) {
        Cabinet(dir, 1, "Lobby");
        Module(dir, 1, 6, 94, "Q-KEL", "Doors");
        Exec(dir,
             "INSERT INTO KEL_3 (CABINET_NO, SLOT_NO, DOV_SEQ_NO, COMM_CLASS_CD, BAUD_RATE_CD, VERSION) "
             "VALUES "
             "(1, 6, 9, 0, 1, 'K1')");
        // The hundreds of a device address give the bus index: 100 belongs to KEL_DEVICE row 1 and
        // 200 to row 2. The reader and the keypad therefore need an object row here and a device
        // row below that agree on that number.
        Point(dir, 1, 6, 100, 95, "Front door");
        Point(dir, 1, 6, 110, 1, "Door contact");
        Point(dir, 1, 6, 111, 1, "Exit button");
        Point(dir, 1, 6, 200, 99, "Entry keypad");
        // The reader starts in partition 1 and the keypad in partition 0, which names no
        // partition. This lets the change table cover both directions: 1 to 0 gives a row ending
        // in N/A, while 0 to 2 gives no row because the master has no entry to compare.
        Device(dir, 1, 4, "Reader", 1);
        Device(dir, 2, 6, "Keypad", 0);
        Exec(dir,
             "INSERT INTO KEL_VYRO_DTL (DOV_SEQ_NO, DEV_INDEX_NO, VYRO_DELAYED_EGRESS_SECS, VYRO_LOCK_TYPE, "
             "VYRO_OUTPUT_CIRCUIT, VYRO_ANTI_PASSBACK, VYRO_ANTI_PASSBACK_TIME, VYRO_MUSTER, "
             "VYRO_RELAY_OPEN_SECS) VALUES (9, 1, 5, 0, 2, 1, 10, 0, 3)");
        // Only the grant list is filled in. The command list columns left out read as NONE, which
        // is the master value that the CommandListNoneAgainstX case expects.
        Exec(dir,
             "INSERT INTO KEL_VYRO_CMDLIST (DOV_SEQ_NO, DEV_INDEX_NO, ACC_GRANT_CL_INDEX_NO) VALUES (9, 1, "
             "1)");
        Exec(dir,
             "INSERT INTO KEL_VYRO_LOOP_DTL (DOV_SEQ_NO, DEV_INDEX_NO, LOOP_1_TYPE, LOOP_1_APPLICATION_TYPE, "
             "LOOP_1_PERSONALITY_TYPE, LOOP_1_PARTITION_INDEX_NO, LOOP_1_RESTORE_COUNT, LOOP_1_DELAYS_TYPE, "
             "LOOP_1_SEND_TO_PANEL, LOOP_2_TYPE) VALUES (9, 1, 12, 0, 1, 1, 2, 0, 1, 2)");
        // The priority mask starts at 5, binary 101. Setting it to 4, binary 100, clears just the
        // lowest bit, so the KeypadFilterMask case expects a single True to False row and nothing
        // for the other bits.
        Exec(dir,
             "INSERT INTO KEL_PLX_DTL (DOV_SEQ_NO, DEV_INDEX_NO, PLX_DEBOUNCE_TIME, PLX_LOGIN_RETRIES, "
             "PLX_USER_TIMEOUT_PERIOD, PLX_USER_LOGIN_PERIOD, PLX_USER_LOCKOUT_PERIOD, PLX_KEYPAD_LBL1, "
             "PLX_KEYPAD_LBL2, PLX_ANNUN_REMINDER_TIME, PLX_ROUTE_PRIORITY_MASK, PLX_PROUTING, "
             "PLX_PANEL_ROUTING, "
             "PLX_RESET_ROUTING, PLX_PANEL_SILENCE_ROUTING, PLX_ALARM_SILENCE_ROUTING, "
             "PLX_BELL_INSTRUCTION_NUM, "
             "AutoDisarmOnEntry, AlwaysDisplayStatus) VALUES "
             "(9, 2, 2, 3, 30, 60, 120, 'Main', 'Entry', 300, 5, 1, 1, 1, 2, 2, 1, 0, 1)");
        // Settings that hold a list index are reported by the label found here, so index 1 shows
        // as Unlock. Two lists are needed so that a case can point a setting at the other one, or
        // give both the same label.
        Exec(dir, "INSERT INTO CL_CMDLIST (CL_INDEX_NO, CL_LABEL_STR) VALUES (1, 'Unlock'), (2, 'X')");
        // The partitions are object rows in cabinet 0, slot 0, with the partition index as the
        // address. Index 1 is thus reported as East wing, and index 40 finds no row and is
        // reported as empty text.
        test::AddObject(dir, test::Object(0, 0, 1, "G", 0, 78, "East wing"));
        test::AddObject(dir, test::Object(0, 0, 2, "G", 0, 78, "West wing"));
        Exec(dir,
             "INSERT INTO ROUTING (\"Routing ID\", \"Routing Label\") VALUES (1, 'Floor 1'), (2, 'Floor 2')");
        // The keypad's PLX_PROUTING refers to this entry. Renaming it therefore gives two rows,
        // 201 for the entry itself and 1811 for the keypad that uses it.
        Exec(dir,
             "INSERT INTO PART_ROUTING (\"PRouting ID\", \"PRouting Label\") VALUES (1, 'All partitions')");
    }
    void SetUp() override {
        Standard(master);
        Standard(compare);
    }

    // Tells whether some message sent to the prompt contains the fragment, so a test need not
    // spell out the whole message. The list is copied into a local first so that begin and end
    // belong to the same container.
    bool Shown(const std::string& fragment) const {
        const auto messages = prompt.Messages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(fragment) != std::string::npos; });
    }
};

// This is also the baseline for the change table: if the standard rows alone produced a
// difference, the rows expected for each edit could not be traced to that edit.
TEST_F(AccessControlTest, IdenticalModulesWriteNothing) {
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), ResultRows{});
}

class AccessChangeTest : public AccessControlTest, public ::testing::WithParamInterface<OneChange> {};

// The edit goes to the compare directory only, and the full list of changes is matched. An extra
// row fails the test just as a missing one does, and an empty expectation means that the edit must
// go unreported.
TEST_P(AccessChangeTest, OneSettingGivesExactlyItsRows) {
    Exec(compare, GetParam().sql);
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), GetParam().changes);
}

// Each entry holds a test name, the SQL for the compare version, and the expected rows of property
// ID, master value and compare value. References are compared by the name they resolve to: moving
// the grant list from index 1 to index 2 gives no row when both are labelled Unlock, while index 5
// has no label and gives Unlock against empty text. Missing values differ by case: circuit type
// 250 reads Unknown but NULL reads empty, whereas a NULL partition reads N/A and the unknown
// partition 40 reads empty.
const OneChange kAccessChanges[] = {
    // The module.
    {"CommunicationClass", "UPDATE KEL_3 SET COMM_CLASS_CD = 3", {{"1601", "Class-A", "Class-B"}}},
    {"ModuleVersion", "UPDATE KEL_3 SET VERSION = 'K2'", {{"1602", "K1", "K2"}}},
    {"BaudRate", "UPDATE KEL_3 SET BAUD_RATE_CD = 0", {{"1603", "9600 baud", "None"}}},
    // What every bus device has.
    {"Description",
     "UPDATE KEL_DEVICE SET DEV_DESC_STR = 'Door 1' WHERE DEV_INDEX_NO = 1",
     {{"1901", "Reader", "Door 1"}}},
    {"KeySize", "UPDATE KEL_DEVICE SET DEV_KEY_SIZE = 64 WHERE DEV_INDEX_NO = 2", {{"1904", "128", "64"}}},
    {"MasterKey",
     "UPDATE KEL_DEVICE SET DEV_MASTER_KEY = 'MKEY9999' WHERE DEV_INDEX_NO = 1",
     {{"1905", "{Intentionally Not Shown}", "{Intentionally Not Shown}"}}},
    {"WorkingKey",
     "UPDATE KEL_DEVICE SET DEV_WORKING_KEY = 'WKEY9999' WHERE DEV_INDEX_NO = 2",
     {{"1906", "{Intentionally Not Shown}", "{Intentionally Not Shown}"}}},
    {"ReaderPartitionGone",
     "UPDATE KEL_DEVICE SET DEV_PARTITION_INDEX_NO = 0 WHERE DEV_INDEX_NO = 1",
     {{"1907", "East wing", "N/A"}}},
    {"KeypadPartitionWithoutMasterEntry",
     "UPDATE KEL_DEVICE SET DEV_PARTITION_INDEX_NO = 2 WHERE DEV_INDEX_NO = 2",
     {}},
    // The card reader controller.
    {"DelayedEgress", "UPDATE KEL_VYRO_DTL SET VYRO_DELAYED_EGRESS_SECS = 7", {{"1701", "5", "7"}}},
    {"AntiPassback", "UPDATE KEL_VYRO_DTL SET VYRO_ANTI_PASSBACK = 3", {{"1703", "Log Only", "Strict"}}},
    {"LockType", "UPDATE KEL_VYRO_DTL SET VYRO_LOCK_TYPE = 1", {{"1707", "Strike", "MagLock"}}},
    {"OutputCircuit",
     "UPDATE KEL_VYRO_DTL SET VYRO_OUTPUT_CIRCUIT = 1",
     {{"1710", "Door Control", "Damper Control"}}},
    {"CommandListNoneAgainstX",
     "UPDATE KEL_VYRO_CMDLIST SET ACC_DENY_OUT2_INDEX_NO = 2",
     {{"1733", "NONE", "X"}}},
    {"CommandListNamingNoList",
     "UPDATE KEL_VYRO_CMDLIST SET ACC_GRANT_CL_INDEX_NO = 5",
     {{"1725", "Unlock", ""}}},
    {"RenumberedListOfTheSameName",
     "UPDATE CL_CMDLIST SET CL_LABEL_STR = 'Unlock' WHERE CL_INDEX_NO = 2; UPDATE KEL_VYRO_CMDLIST SET "
     "ACC_GRANT_CL_INDEX_NO = 2",
     {}},
    {"CircuitDeviceType", "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_TYPE = 2", {{"1712", "SMOKE", "HEAT"}}},
    {"CircuitTypeNotInTheCatalogue",
     "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_2_TYPE = 250",
     {{"1719", "HEAT", "Unknown"}}},
    {"CircuitTypeNull", "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_TYPE = NULL", {{"1712", "SMOKE", ""}}},
    {"CircuitSendToPanel",
     "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_SEND_TO_PANEL = 0",
     {{"1740", "True", "False"}}},
    {"CircuitRestoreCount", "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_RESTORE_COUNT = 4", {{"1711", "2", "4"}}},
    {"CircuitApplication",
     "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_APPLICATION_TYPE = 2",
     {{"1713", "Access Door Contact", "Emergency Exit Door Contact"}}},
    {"CircuitPersonality",
     "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_PERSONALITY_TYPE = 2",
     {{"1714", "Security Open", "Security Closed"}}},
    {"CircuitPartitionNull",
     "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_PARTITION_INDEX_NO = NULL",
     {{"1716", "East wing", "N/A"}}},
    {"CircuitPartitionUnknown",
     "UPDATE KEL_VYRO_LOOP_DTL SET LOOP_1_PARTITION_INDEX_NO = 40",
     {{"1716", "East wing", ""}}},
    {"CircuitLabel",
     "UPDATE OBJECT SET \"Label Text\" = 'Exit bar' WHERE \"Device Address\" = 111",
     {{"1724", "Exit button", "Exit bar"}}},
    // The keypad display.
    {"KeypadTimeout",
     "UPDATE KEL_PLX_DTL SET PLX_USER_TIMEOUT_PERIOD = 90",
     {{"1803", "30s (30)", "1m, 30s (90)"}}},
    {"KeypadLabel", "UPDATE KEL_PLX_DTL SET PLX_KEYPAD_LBL2 = 'Lobby'", {{"1807", "Entry", "Lobby"}}},
    {"KeypadFilterMask", "UPDATE KEL_PLX_DTL SET PLX_ROUTE_PRIORITY_MASK = 4", {{"1816", "True", "False"}}},
    {"BellInstruction", "UPDATE KEL_PLX_DTL SET PLX_BELL_INSTRUCTION_NUM = 2", {{"1810", "Unlock", "X"}}},
    {"AlwaysDisplayStatus", "UPDATE KEL_PLX_DTL SET AlwaysDisplayStatus = 0", {{"1822", "True", "False"}}},
    {"PanelRoute", "UPDATE KEL_PLX_DTL SET PLX_PANEL_ROUTING = 2", {{"1812", "Floor 1", "Floor 2"}}},
    {"PanelRouteNamingNoRoute", "UPDATE KEL_PLX_DTL SET PLX_PANEL_ROUTING = 9", {}},
    {"PartitionRoutingRenamed",
     "UPDATE PART_ROUTING SET \"PRouting Label\" = 'Every partition'",
     {{"201", "All partitions", "Every partition"}, {"1811", "All partitions", "Every partition"}}},
};

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so the first field of a new table entry must follow that rule.
INSTANTIATE_TEST_SUITE_P(AccessControl, AccessChangeTest, ::testing::ValuesIn(kAccessChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessControlTest, DistinctKeysReachNeitherTheResultNorTheLog) {
    // The two keys must differ, otherwise no change row would be written and the searches below
    // would prove nothing. They are long and unusual so that a match cannot come from ordinary
    // text.
    const std::string keys[] = {"K3YM4ST3RAAAA", "K3YM4ST3RBBBB"};
    // Without a WHERE clause the key goes to both the reader and the keypad, which is why two 1905
    // rows are expected below.
    Exec(master, "UPDATE KEL_DEVICE SET DEV_MASTER_KEY = ?", {keys[0]});
    Exec(compare, "UPDATE KEL_DEVICE SET DEV_MASTER_KEY = ?", {keys[1]});
    // Every trace the library can write is on, so that no routine's detail may carry a key either.
    ErrorHandler().SetTraceMask(kTraceAll);
    const bool ok = RunComparison();
    // The mask is cleared before the result is asserted, because a failing ASSERT leaves the test
    // at once and would skip the reset.
    ErrorHandler().SetTraceMask(0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(test::Rows("SELECT PropertyID, MasterValue, CompareValue FROM MekChanges ORDER BY ID"),
              (ResultRows{{"1905", "{Intentionally Not Shown}", "{Intentionally Not Shown}"},
                          {"1905", "{Intentionally Not Shown}", "{Intentionally Not Shown}"}}));
    // Searches every column of every row in the listed tables. The list is kept by hand, so a new
    // result table is covered only once its name is added here.
    for (const char* table :
         {"MekActionLookup", "MekActions", "MekChanges", "MekDevices", "MekDeviceTypeLookup",
          "MekGroupMembers", "MekMemberChanges", "MekPropertyLookup", "MekResponses"})
        for (const auto& row : test::Rows(std::string("SELECT * FROM ") + table))
            for (const std::string& value : row)
                for (const std::string& key : keys) EXPECT_EQ(value.find(key), std::string::npos) << table;
    // An empty log would let the following search pass without looking at anything.
    ASSERT_FALSE(log.Entries().empty());
    for (const auto& entry : log.Entries())
        for (const std::string& key : keys) EXPECT_EQ(entry.text.find(key), std::string::npos) << entry.text;
    for (const std::string& message : prompt.Messages())
        for (const std::string& key : keys) EXPECT_EQ(message.find(key), std::string::npos);
}

TEST_F(AccessControlTest, ReaderAtAddress310IsBusDeviceThree) {
    for (const fs::path& dir : {master, compare}) {
        // Only the reader's object row moves; its KEL_DEVICE row 1 stays in place. A new row 3 of
        // the same type is added for the moved reader to find.
        Exec(dir, "UPDATE OBJECT SET \"Device Address\" = 310 WHERE \"Device Address\" = 100");
        Device(dir, 3, 4, "Side door", 0);
    }
    // Only row 3 differs between the versions. A lookup that still used row 1 would find Reader on
    // both sides and report nothing, so the expected row proves which index was used.
    Exec(compare, "UPDATE KEL_DEVICE SET DEV_DESC_STR = 'Back door' WHERE DEV_INDEX_NO = 3");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), (ResultRows{{"1901", "Side door", "Back door"}}));
}

TEST_F(AccessControlTest, ReaderAtAddress6300IsRefused) {
    Point(master, 1, 6, 6300, 95, "Far door");
    // Address 6300 leads to bus index 63. The matching device row is supplied so that the refusal
    // comes from the collection and not from a failed lookup.
    Device(master, 63, 4, "Far reader", 0);
    EXPECT_FALSE(RunComparison());
    EXPECT_TRUE(Shown("Error adding Vyro to collection."));
}

TEST_F(AccessControlTest, DeviceFilteredOutOfItsTableIsNotFound) {
    // The keypad's object row at address 200 remains, but type 0 keeps its device row from being
    // matched. The run must then fail and show both the lookup error and the keypad's own error.
    Exec(compare, "UPDATE KEL_DEVICE SET DEV_TYPE_CD = 0 WHERE DEV_INDEX_NO = 2");
    EXPECT_FALSE(RunComparison());
    EXPECT_TRUE(Shown("Could not find a key matching the VRIN device in KEL_Device."));
    EXPECT_TRUE(Shown("The KeyPad could not be initialized."));
}

TEST_F(AccessControlTest, DevicesOnOneSideAreAddedOrDeleted) {
    // Removing the object row is enough to take the keypad out of the master, even though its
    // device and detail rows stay. The compare version still has it, which is reported as
    // difference type 1.
    Exec(master, "DELETE FROM OBJECT WHERE \"Device Address\" = 200");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(test::Rows("SELECT DifferenceType, DeviceTypeID, DeviceAddress FROM MekDevices WHERE "
                         "DeviceCategory = 3"),
              (ResultRows{{"1", "99", "200"}}));
}

}  // namespace
}  // namespace qor::compare
