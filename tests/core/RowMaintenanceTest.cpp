/*
 * Fills project and global tables with small sets of rows, runs the clean-up routines on them and
 * counts what is left. The database tests share a fixture whose helpers build a device with rows
 * in many tables and read results back through the filter builders that the first test pins down
 * as text. Some deletions run while a second session holds one table exclusively, which shows that
 * a late failure undoes the earlier steps. The removal of loop point rows is an installed hook, so
 * it must be registered before such a deletion, and tests that swap it put it back.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "RowOwnersAboveCore.h"
#include "core/RowMaintenance.h"

namespace qor::core::test {
namespace {

// The texts are compared character by character because callers join them: FunctionFlagCondition
// brings its own leading " and ", so it can follow another filter but not stand first. An upper
// address of -1, or one below the lower address (7 to 3), gives a plain equality, while 7 to 9
// gives two inclusive bounds. The loop device filter spells its fields without spaces.
TEST(RowMaintenanceFilters, TextsAreThoseOtherPartsPassOn) {
    struct Case {
        std::string actual, expected;
    };
    const Case cases[] = {
        {SlotFilter(1, 5), "[Cabinet Number] = 1 and [Slot Position] = 5"},
        {KelSlotFilter(2, 7), "[Cabinet_No] = 2 and [Slot_No] = 7"},
        {SlotFilter(1, 5) + FunctionFlagCondition("L"),
         "[Cabinet Number] = 1 and [Slot Position] = 5 and [Function Flag] = 'L'"},
        {KelDeviceFilter(3, 12), "[DOV_SEQ_NO] = 3 and [DEV_INDEX_NO] = 12"},
        {KelModuleFilter(3), "[DOV_SEQ_NO] = 3"},
        {PreventRowsFilter("ALPHA", "01.00.00"), "[Project Name] = 'ALPHA' and [Version] = '01.00.00'"},
        // A quote in a value cannot end the literal.
        {PreventRowsFilter("O'X", ""), "[Project Name] = 'O''X' and [Version] = ''"},
        {DeviceAddressFilter(1, 2, 7, -1),
         "[Cabinet Number] = 1 and [Slot Position] = 2 and [Device Address] = 7"},
        {DeviceAddressFilter(1, 2, 7, 3),
         "[Cabinet Number] = 1 and [Slot Position] = 2 and [Device Address] = 7"},
        {DeviceAddressFilter(1, 2, 7, 9),
         "[Cabinet Number] = 1 and [Slot Position] = 2 and [Device Address] >= 7 and [Device Address] <= 9"},
        {LoopDeviceAddressFilter(1, 2, 1001, -1),
         "[CabinetNumber] = 1 and [SlotPosition] = 2 and [DeviceAddress] = 1001"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

class RowMaintenanceTest : public ProjectFixture {
  protected:
    // Installs the row writers of the loop devices and cabinets before the test body runs. Without
    // the loop devices' removal, deleting a device that has point rows throws std::logic_error.
    RowMaintenanceTest() { qor::test::RegisterRowOwnersAboveCore(); }
    // A device with rows in every table a device deletion touches.
    void AddDevice(int cab, int slot, int addr, const char* flag = "L") {
        AddObject(cab, slot, addr, flag);
        const Row key = {{"Cabinet Number", cab},
                         {"Slot Position", slot},
                         {"Device Address", addr},
                         {"Function Flag", flag}};
        // Copies the four key fields and appends a table's own fields, so the shared key stays
        // unchanged for the next table.
        auto with = [&](Row more) {
            Row r = key;
            r.insert(r.end(), more.begin(), more.end());
            return r;
        };
        AddWork("CHECKDEV.DB", with({{"Group Address", 1}}));
        // Station number 0 stands for a member not yet placed in the route, which renumbering
        // leaves alone.
        AddWork("GUARDDEV.DB", with({{"Group Address", 1}, {"Route ID", 1}, {"Station Number", 0}}));
        AddWork("LOGICDEV.DB", with({{"Group Address", 1}, {"Group DOV", 25}}));
        AddWork("MATRXDEV.DB", with({{"Group Address", 1}}));
        AddWork("MODULE.DB", with({{"Loop Number", 1}}));
        AddWork("SENSOR.DB", with({{"Loop Number", 1}}));
        AddWork("ACTSENS.DB", with({{"Loop Number", 1}, {"Short Address", addr}}));
        AddWork("ACTMOD.DB", with({{"Loop Number", 1}, {"Short Address", addr}}));
        // This row is written without a function flag, so it does not use the shared key.
        AddWork("InterLockGps.DB",
                {{"Cabinet Number", cab}, {"Slot Position", slot}, {"Device Address", addr}});
    }

    // The upper address of -1 makes the filter match one address exactly. The function flag is not
    // part of it, so an "L" and an "A" row at the same address count together.
    static std::int64_t RowsOf(const std::string& table, int cab, int slot, int addr) {
        return CountWork(table, DeviceAddressFilter(cab, slot, addr, -1));
    }

    // Returns the station numbers of one route in order of device address, not of station. A test
    // can therefore tell which device holds which number, and an unplaced device shows as 0 at its
    // own position.
    static std::vector<std::int64_t> Stations(int group, int route) {
        db::Query q("TAV_WORK",
                    "SELECT \"Station Number\" FROM \"GUARDDEV.DB\" WHERE \"Group Address\" = ?1 AND \"Route "
                    "ID\" = ?2 "
                    "ORDER BY \"Device Address\"");
        q.SetParam(1, group);
        q.SetParam(2, route);
        q.Open();
        std::vector<std::int64_t> r;
        for (q.First(); !q.Eof(); q.Next()) r.push_back(q.Fields(0).AsInteger());
        return r;
    }

    // Adds a guard member in cabinet 1, slot 4. The slot is fixed, so members of one route need
    // different addresses here.
    static void AddStation(int addr, int group, int route, int station) {
        AddWork("GUARDDEV.DB", {{"Cabinet Number", 1},
                                {"Slot Position", 4},
                                {"Device Address", addr},
                                {"Function Flag", "L"},
                                {"Group Address", group},
                                {"Route ID", route},
                                {"Station Number", station}});
    }
};

TEST_F(RowMaintenanceTest, DeleteDeviceRowsTakesOneAddressOrARange) {
    struct Case {
        int from, to;
        std::vector<int> gone, kept;
    };
    // The first three cases take device 5 alone: an upper end of -1, one equal to the start and
    // one below it (5 to 2) all mean a single address. The last takes 4 and 5 as an inclusive
    // range and leaves 6.
    const Case cases[] = {
        {5, -1, {5}, {4, 6}}, {5, 5, {5}, {4, 6}}, {5, 2, {5}, {4, 6}}, {4, 5, {4, 5}, {6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to));
        for (int a : {4, 5, 6}) AddDevice(1, 3, a);
        // The two true arguments ask for the module, sensor and active rows as well, which stay
        // when both are false.
        DeleteDeviceRows(1, 3, c.from, c.to, "L", true, true);
        for (const char* t : {"OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB",
                              "MODULE.DB", "SENSOR.DB", "ACTSENS.DB", "ACTMOD.DB", "InterLockGps.DB"}) {
            for (int a : c.gone) EXPECT_EQ(RowsOf(t, 1, 3, a), 0) << t << " " << a;
            for (int a : c.kept) EXPECT_EQ(RowsOf(t, 1, 3, a), 1) << t << " " << a;
        }
        // Clears the devices this case kept, since the next case adds addresses 4, 5 and 6 again
        // and expects one row for each.
        DeleteDeviceRows(1, 3, 0, 100, "L", true, true);
    }
}

// With both switches off, the module, sensor and active rows of the address survive. The "A"
// object shares its address with the deleted "L" object, so a deletion that ignored the flag would
// leave 0 objects instead of 1. The InterLockGps.DB row goes regardless of the switches.
TEST_F(RowMaintenanceTest, DeleteDeviceRowsKeepsPointsActiveRowsAndOtherFlagsUnlessAsked) {
    AddDevice(1, 3, 5, "L");
    AddObject(1, 3, 5, "A");
    DeleteDeviceRows(1, 3, 5, -1, "L", false, false);
    EXPECT_EQ(RowsOf("OBJECT.DB", 1, 3, 5), 1);  // the "A" object
    EXPECT_EQ(RowsOf("MODULE.DB", 1, 3, 5), 1);
    EXPECT_EQ(RowsOf("SENSOR.DB", 1, 3, 5), 1);
    EXPECT_EQ(RowsOf("ACTSENS.DB", 1, 3, 5), 1);
    EXPECT_EQ(RowsOf("ACTMOD.DB", 1, 3, 5), 1);
    EXPECT_EQ(RowsOf("InterLockGps.DB", 1, 3, 5), 0);
}

TEST_F(RowMaintenanceTest, AFailureHalfWayLeavesEveryTableAsItWas) {
    for (int a : {1, 2}) AddDevice(1, 3, a);
    // Another part of the program holds the matrix members exclusively: the deletion reaches that table
    // after it emptied the object, check-in, guard and logic rows of the device.
    db::Session other;
    // The lock must belong to a session other than the default one the deletion uses, and that
    // session needs its own alias for the work directory.
    other.SetAlias("TAV_WORK", installation_->Work());
    db::Table held("TAV_WORK", "MATRXDEV.DB", other);
    // Exclusive use is requested before the table is opened, so that the open itself takes the
    // lock.
    held.SetExclusive(true);
    held.Open();

    EXPECT_THROW(DeleteDeviceRows(1, 3, 1, 2, "L", true, true), db::ETableInUse);
    held.Close();
    // The count of 2 is one row each for devices 1 and 2. Tables emptied before the lock was met
    // must show it just as the ones not yet reached do.
    for (const char* t :
         {"OBJECT.DB", "CHECKDEV.DB", "GUARDDEV.DB", "LOGICDEV.DB", "MATRXDEV.DB", "MODULE.DB"})
        EXPECT_EQ(CountWork(t, SlotFilter(1, 3)), 2) << t;
    // The failed deletion must also end its transaction, or later work in the default session
    // would run inside it.
    EXPECT_FALSE(db::Session::Default().InTransaction());

    // Nothing is left locked: the same call now goes through.
    DeleteDeviceRows(1, 3, 1, 2, "L", true, true);
    EXPECT_EQ(CountWork("OBJECT.DB", SlotFilter(1, 3)), 0);
}

// A process whose loop devices installed no removal of their rows (a tool that registers nothing) must not
// leave a removed device's point rows behind: the removal stops and changes nothing. With none to remove it
// goes on.
TEST_F(RowMaintenanceTest, WithoutTheLoopDevicesRemovalPointRowsStopTheRemovalInsteadOfStaying) {
    // Remembers the installed removal and puts it back when the test leaves, even by an early
    // return or an exception. The hook outlives the test, so an empty one would otherwise carry
    // over into later tests.
    struct Restore {
        LoopPointRemoval installed = InstalledLoopPointRemoval();
        ~Restore() { SetLoopPointRemoval(installed); }
    } restore;
    SetLoopPointRemoval({});
    AddDevice(1, 3, 5);
    AddObject(1, 3, 6);  // a device with no point rows
    // The cabinet number is left out, which makes this a row for DeleteBlankKeyRows; a filter on
    // cabinet 1, slot 3 does not find it.
    AddWork("SENSOR.DB", {{"Slot Position", 3}, {"Device Address", 7}, {"Loop Number", 1}});  // blank key

    // Device 6 has just an object row, so the missing hook is not needed and the deletion goes
    // through.
    EXPECT_NO_THROW(DeleteDeviceRows(1, 3, 6, -1, "L", true, true));
    EXPECT_EQ(RowsOf("OBJECT.DB", 1, 3, 6), 0);
    // Three different entry points can meet point rows: deletion by device, by slot and by blank
    // key. Each must throw rather than skip those rows, and the counts below show that device 5
    // kept its other rows too.
    EXPECT_THROW(DeleteDeviceRows(1, 3, 5, -1, "L", true, true), std::logic_error);
    EXPECT_THROW(DeleteSlotRows(1, 3, "B"), std::logic_error);
    EXPECT_THROW(DeleteBlankKeyRows("TAV_WORK"), std::logic_error);
    EXPECT_FALSE(db::Session::Default().InTransaction());
    for (const char* t : {"OBJECT.DB", "CHECKDEV.DB", "LOGICDEV.DB", "MODULE.DB", "SENSOR.DB", "ACTMOD.DB"})
        EXPECT_EQ(RowsOf(t, 1, 3, 5), 1) << t;

    // The loop devices' own removal, as their registration installs it, takes them all.
    SetLoopPointRemoval(restore.installed);
    // Both calls are needed to reach empty tables: the slot deletion takes device 5, and the blank
    // key deletion takes the sensor row without a cabinet number.
    DeleteSlotRows(1, 3, "B");
    DeleteBlankKeyRows("TAV_WORK");
    for (const char* t : {"OBJECT.DB", "CHECKDEV.DB", "LOGICDEV.DB", "MODULE.DB", "SENSOR.DB", "ACTMOD.DB"})
        EXPECT_EQ(CountWork(t), 0) << t;
}

// The loop devices remove their rows inside the device removal's change: a failure after they went brings
// them back with the rest.
TEST_F(RowMaintenanceTest, PointRowsTheLoopDevicesRemovedComeBackWhenTheRemovalFailsLater) {
    // Keeps the real removal for two uses: the wrapper below calls it, and the destructor
    // reinstalls it. This also drops the wrapper, which refers to local variables of this test.
    struct Restore {
        LoopPointRemoval installed = InstalledLoopPointRemoval();
        ~Restore() { SetLoopPointRemoval(installed); }
    } restore;
    int removed = 0;  // the point rows had gone when the removal failed
    LoopPointRemoval counting = restore.installed;
    // Wraps the real removal and then looks at its effect from inside the same change. The query
    // uses the change's own session so that it sees deletions not yet committed.
    counting.deleteRows = [&](RowChange& change, const LoopPointRows& rows) {
        restore.installed.deleteRows(change, rows);
        db::Query left("TAV_WORK",
                       "SELECT (SELECT COUNT(*) FROM \"SENSOR.DB\") + (SELECT COUNT(*) FROM \"MODULE.DB\")",
                       change.GetSession());
        left.Open();
        // Adds 1 when both point tables are empty and 0 otherwise. The later check for 1 thus
        // proves that the rows had really gone before the failure, so that finding them afterwards
        // means they were brought back.
        removed += static_cast<int>(left.Fields(0).AsInteger() == 0);
    };
    SetLoopPointRemoval(counting);
    AddDevice(1, 3, 1);
    db::Session other;
    other.SetAlias("TAV_WORK", installation_->Work());
    db::Table held("TAV_WORK", "InterLockGps.DB", other);  // the removal's last table
    held.SetExclusive(true);
    held.Open();
    EXPECT_THROW(DeleteDeviceRows(1, 3, 1, -1, "L", true, true), db::ETableInUse);
    held.Close();
    EXPECT_EQ(removed, 1);
    for (const char* t :
         {"OBJECT.DB", "LOGICDEV.DB", "MODULE.DB", "SENSOR.DB", "ACTSENS.DB", "InterLockGps.DB"})
        EXPECT_EQ(RowsOf(t, 1, 3, 1), 1) << t;
    EXPECT_FALSE(db::Session::Default().InTransaction());
}

TEST_F(RowMaintenanceTest, ASlotCleanUpStoppedAtItsLastTableDeletesNothing) {
    AddDevice(1, 6, 1);
    // This row ties slot 6 to sequence number 9, and the KEL_DEVICE.DB row carries just that
    // number. A slot deletion has to go through KEL_3.DB to find it.
    AddWork("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 6}, {"DOV_SEQ_NO", 9}});
    AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 9}, {"DEV_INDEX_NO", 1}});
    AddWork("DISPLAY.DB", {{"Cabinet Number", 1}, {"Slot Position", 6}});
    db::Session other;
    other.SetAlias("TAV_WORK", installation_->Work());
    db::Table held("TAV_WORK", "DISPLAY.DB", other);
    held.SetExclusive(true);
    held.Open();
    // The lock on DISPLAY.DB stays in place until the test ends, so the counts that follow read
    // just the other tables.
    EXPECT_THROW(DeleteSlotRows(1, 6, "B"), db::ETableInUse);
    EXPECT_EQ(CountWork("OBJECT.DB"), 1);
    EXPECT_EQ(CountWork("KEL_3.DB"), 1);
    EXPECT_EQ(CountWork("KEL_DEVICE.DB"), 1);
    EXPECT_EQ(CountWork("ACTMOD.DB"), 1);
}

// Runs the same slot deletion with each flag. "A" takes the "A" objects and the display row; "L"
// takes the "L" objects, the task list, the loop definitions and the KEL rows; "B" takes both
// sets. Slot 6 and sequence number 5 stay in each case.
TEST_F(RowMaintenanceTest, DeleteSlotRowsScopeFollowsTheFunctionFlag) {
    struct Case {
        const char* flag;
        bool objectsLGone, objectsAGone, taskListGone, loopDefsGone, kelGone, displayGone;
    };
    const Case cases[] = {
        {"A", false, true, false, false, false, true},
        {"L", true, false, true, true, true, false},
        {"B", true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        AddObject(2, 5, 1, "L");
        AddObject(2, 5, 1, "A");
        AddObject(2, 6, 1, "L");  // another slot
        AddWork("ACTVERS.DB", {{"Cabinet Number", 2},
                               {"Slot Position", 5},
                               {"DOV Type", "Q-KEL"},
                               {"Function Flag", "L"},
                               {"Device Address", 0},
                               {"Data Type", 0}});
        AddWork("LOOPDEFS.DB", {{"Cabinet Number", 2},
                                {"Slot Position", 5},
                                {"ModelId", 1},
                                {"ModelType", "S"},
                                {"DeviceNumber", 1}});
        // Sequence number 4 links the slot to its device and detail rows. Number 5 has no such
        // link, so its device row must outlive the deletion.
        AddWork("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 4}});
        AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 4}, {"DEV_INDEX_NO", 1}});
        AddWork("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", 4}, {"DEV_INDEX_NO", 1}});
        AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 5}, {"DEV_INDEX_NO", 1}});  // another module's
        AddWork("DISPLAY.DB", {{"Cabinet Number", 2}, {"Slot Position", 5}});

        DeleteSlotRows(2, 5, c.flag);
        // Comparing two booleans checks both directions: a false entry in the case table requires
        // that rows are still there, not merely that nothing is asserted.
        EXPECT_EQ(CountWork("OBJECT.DB", "[Function Flag] = 'L' and [Slot Position] = 5") == 0,
                  c.objectsLGone);
        EXPECT_EQ(CountWork("OBJECT.DB", "[Function Flag] = 'A'") == 0, c.objectsAGone);
        EXPECT_EQ(CountWork("OBJECT.DB", "[Slot Position] = 6"), 1);
        EXPECT_EQ(CountWork("ACTVERS.DB") == 0, c.taskListGone);
        EXPECT_EQ(CountWork("LOOPDEFS.DB") == 0, c.loopDefsGone);
        EXPECT_EQ(CountWork("KEL_3.DB") == 0, c.kelGone);
        EXPECT_EQ(CountWork("KEL_DEVICE.DB", "[DOV_SEQ_NO] = 4") == 0, c.kelGone);
        EXPECT_EQ(CountWork("KEL_PLX_DTL.DB") == 0, c.kelGone);
        EXPECT_EQ(CountWork("KEL_DEVICE.DB", "[DOV_SEQ_NO] = 5"), 1);
        EXPECT_EQ(CountWork("DISPLAY.DB") == 0, c.displayGone);
        // Resets the tables for the next flag. The device row with sequence number 5 has no
        // KEL_3.DB row leading to it, so the slot deletions leave it and the table is emptied
        // directly.
        DeleteSlotRows(2, 5, "B");
        DeleteSlotRows(2, 6, "B");
        Empty("TAV_WORK", "KEL_DEVICE.DB");
    }
}

TEST_F(RowMaintenanceTest, DeleteSlotRowsClosesTheGapsOfGuardRoutes) {
    // Written out in full because AddStation places its members in slot 4. This one sits in slot 9
    // and holds station 2 of a route whose stations 1 and 3 lie in the other slot.
    AddWork("GUARDDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 9},
                            {"Device Address", 1},
                            {"Function Flag", "L"},
                            {"Group Address", 1},
                            {"Route ID", 1},
                            {"Station Number", 2}});
    AddStation(1, 1, 1, 1);
    AddStation(3, 1, 1, 3);
    // Deleting slot 9 opens a gap in a route that reaches beyond it, so the member in slot 4 must
    // move from station 3 to 2.
    DeleteSlotRows(1, 9, "L");
    EXPECT_EQ(Stations(1, 1), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(RowMaintenanceTest, GuardStations) {
    // Station 2 of three removed: the stations after it move up.
    AddStation(1, 1, 1, 1);
    AddStation(3, 1, 1, 3);
    AddStation(4, 1, 2, 3);  // another route of the group
    db::Query q("TAV_WORK", "");
    // The arguments are group, route and the vacated station. Station 3 becomes 2, station 1 lies
    // before the gap and stays, and route 2 keeps its 3 because it is another route.
    ShiftGuardStations(q, 1, 1, 2);
    EXPECT_EQ(Stations(1, 1), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Stations(1, 2), (std::vector<std::int64_t>{3}));

    // Stations 1, 3, 7 of a route become 1, 2, 3; each route counts on its own; unplaced members stay.
    Empty("TAV_WORK", "GUARDDEV.DB");
    AddStation(1, 1, 1, 1);
    AddStation(2, 1, 1, 3);
    AddStation(3, 1, 1, 7);
    AddStation(4, 1, 1, 0);
    AddStation(5, 1, 2, 4);
    AddStation(6, 2, 1, 5);
    RenumberGuardStations();
    // Read by device address, the stations 1, 3, 7, 0 become 1, 2, 3, 0. Device 5 goes from 4 to 1
    // and device 6 from 5 to 1, because group and route together decide where counting restarts.
    EXPECT_EQ(Stations(1, 1), (std::vector<std::int64_t>{1, 2, 3, 0}));
    EXPECT_EQ(Stations(1, 2), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(Stations(2, 1), (std::vector<std::int64_t>{1}));
}

// Gives device 2 in slot 4 memberships in the logic, matrix, check-in and guard tables, then lets
// each test change its type. The tests differ in the type index they pass, which selects the use
// flags stored in DEV_TYPE.DB.
class GroupMembershipTest : public RowMaintenanceTest {
  protected:
    void SetUp() override {
        // 10: nothing; 50: partition and non-alarm logics; 201: access-control input with partition use.
        AddGlobal("DEV_TYPE.DB", {{"Tav Index", 10}, {"CCU Index", 1}});
        AddGlobal("DEV_TYPE.DB", {{"Tav Index", 50},
                                  {"CCU Index", 1},
                                  {"Use In PARTITION", true},
                                  {"Use In NON ALARM Logics", true},
                                  {"Use In GUARD", true}});
        AddGlobal("DEV_TYPE.DB", {{"Tav Index", 201}, {"CCU Index", 1}, {"Use In PARTITION", true}});
        const Row key = {
            {"Cabinet Number", 1}, {"Slot Position", 4}, {"Device Address", 2}, {"Function Flag", "L"}};
        // One membership for each group kind, all starting with queue type 8. The tests expect
        // other values or null, so a row that was kept but not adjusted is noticed.
        for (int dov : {23, 24, 25, 26, 27}) {
            Row r = key;
            r.insert(r.end(), {{"Group Address", 1}, {"Group DOV", dov}, {"Queue Type", db::Bytes{8}}});
            AddWork("LOGICDEV.DB", r);
        }
        Row m = key;
        m.insert(m.end(), {{"Group Address", 1}, {"Queue Type", db::Bytes{8}}});
        AddWork("MATRXDEV.DB", m);
        Row c = key;
        c.push_back({"Group Address", 1});
        AddWork("CHECKDEV.DB", c);
        // Device 2 holds the middle station, so its removal must show as device 3 moving from 3 to
        // 2.
        AddStation(1, 1, 1, 1);
        AddStation(2, 1, 1, 2);
        AddStation(3, 1, 1, 3);
    }

    // Reads the queue type of device 2's first matching row. Extra conditions must start with "
    // and " because they are appended to the address condition.
    static db::Value QueueType(const std::string& table, const std::string& extra = "") {
        db::Table t("TAV_WORK", table);
        t.SetFilter("[Device Address] = 2" + extra);
        t.SetFiltered(true);
        t.Open();
        // A missing row gives the text "missing", which keeps it apart from a row that exists with
        // a null queue type.
        return t.Eof() ? db::Value("missing") : t.FieldByName("Queue Type").AsValue();
    }
};

TEST_F(GroupMembershipTest, ATypeWithoutUseLosesEveryMembership) {
    UpdateDeviceGroupMemberships(1, 4, 2, "L", 10);
    EXPECT_EQ(CountWork("LOGICDEV.DB"), 0);
    EXPECT_EQ(CountWork("MATRXDEV.DB"), 0);
    EXPECT_EQ(CountWork("CHECKDEV.DB"), 0);
    EXPECT_EQ(Stations(1, 1), (std::vector<std::int64_t>{1, 2}));  // device 3 moved up
}

// Type 50 carries the partition, non-alarm and guard flags. Kind 23 stays with queue type 1, kinds
// 24 and 27 and the matrix row stay with a null one, and kinds 25 and 26 and the check-in row go.
// The guard route stays whole, so its stations do not move.
TEST_F(GroupMembershipTest, ATypeThatMayStayKeepsItsMembershipsAdjusted) {
    UpdateDeviceGroupMemberships(1, 4, 2, "L", 50);
    EXPECT_EQ(QueueType("LOGICDEV.DB", " and [Group DOV] = 23"), db::Value(db::Bytes{1}));
    EXPECT_TRUE(QueueType("LOGICDEV.DB", " and [Group DOV] = 24").IsNull());
    EXPECT_TRUE(QueueType("LOGICDEV.DB", " and [Group DOV] = 27").IsNull());
    EXPECT_EQ(QueueType("LOGICDEV.DB", " and [Group DOV] = 25"), db::Value("missing"));
    EXPECT_EQ(QueueType("LOGICDEV.DB", " and [Group DOV] = 26"), db::Value("missing"));
    EXPECT_TRUE(QueueType("MATRXDEV.DB").IsNull());
    EXPECT_EQ(CountWork("CHECKDEV.DB"), 0);
    EXPECT_EQ(Stations(1, 1), (std::vector<std::int64_t>{1, 2, 3}));
}

// Type 201 has the partition flag like type 50, yet kind 23 gets queue type 2 instead of 1. The
// total of 1 shows that the other four kinds are gone.
TEST_F(GroupMembershipTest, AnAccessControlInputKeepsItsPartitionAsStandard) {
    UpdateDeviceGroupMemberships(1, 4, 2, "L", 201);
    EXPECT_EQ(QueueType("LOGICDEV.DB", " and [Group DOV] = 23"), db::Value(db::Bytes{2}));
    EXPECT_EQ(CountWork("LOGICDEV.DB"), 1);
}

// An unknown type index and an unknown column both answer false instead of raising an error, and
// the column name is matched without regard to case.
TEST_F(GroupMembershipTest, AnUnknownTypeHasNoUse) {
    EXPECT_FALSE(IsDevTypeFlagSet("Use In PARTITION", 999));
    EXPECT_FALSE(IsDevTypeFlagSet("No Such Column", 50));
    EXPECT_TRUE(IsDevTypeFlagSet("use in partition", 50));
}

// Device index 2 owns the object addresses 200 to 299, that is, the index times 100 and the 99
// after it. Addresses 199 and 300 lie just outside and test both ends of the block.
TEST_F(RowMaintenanceTest, KelDeviceRowsByAddressBlockAndDetailKey) {
    for (int a : {199, 200, 250, 299, 300}) AddObject(1, 7, a);
    AddWork("ACTVERS.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 7},
                           {"DOV Type", "VYRO"},
                           {"Function Flag", "L"},
                           {"Device Address", 200},
                           {"Data Type", 0}});
    for (int d : {2, 3}) {
        for (const char* t :
             {"KEL_VYRO_CMDLIST.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB", "KEL_PLX_DTL.DB"})
            AddWork(t, {{"DOV_SEQ_NO", 1}, {"DEV_INDEX_NO", d}});
        AddWork("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 1}, {"DEV_INDEX_NO", d}});
    }
    // The arguments are cabinet, slot, sequence number and device index. The reader deletion takes
    // index 2 from the three VYRO tables and leaves KEL_PLX_DTL.DB alone.
    DeleteKelReaderRows(1, 7, 1, 2);
    EXPECT_EQ(CountWork("OBJECT.DB"), 2);  // 199 and 300
    EXPECT_EQ(CountWork("ACTVERS.DB"), 0);
    for (const char* t : {"KEL_VYRO_CMDLIST.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB"})
        EXPECT_EQ(CountWork(t), 1) << t;
    EXPECT_EQ(CountWork("KEL_PLX_DTL.DB"), 2);

    // The keypad deletion takes object 300, in the block of index 3, and that index's
    // KEL_PLX_DTL.DB row, leaving object 199 and the row of index 2.
    DeleteKelKeypadRows(1, 7, 1, 3);
    EXPECT_EQ(CountWork("OBJECT.DB"), 1);
    EXPECT_EQ(CountWork("KEL_PLX_DTL.DB"), 1);

    // Works by sequence number alone, so it takes the remaining rows of both indexes, the
    // KEL_DEVICE.DB rows included.
    DeleteKelModuleDetails(1);
    for (const char* t : {"KEL_VYRO_CMDLIST.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_LOOP_DTL.DB", "KEL_PLX_DTL.DB",
                          "KEL_DEVICE.DB"})
        EXPECT_EQ(CountWork(t), 0) << t;
}

TEST_F(RowMaintenanceTest, LoopDeviceRowsAndTheCardsDefaults) {
    for (int a : {1001, 1002}) {
        AddObject(1, 8, a);
        AddWork("LOOPDEVICE.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"DeviceAddress", a}});
    }
    AddWork("LoopDeviceDefault.DB", {{"CabinetNumber", 1}, {"SlotPosition", 8}, {"ModelID", 5}});
    // A single address takes the object and loop device rows of 1001 and leaves the card's default
    // row, which has a model but no device address.
    DeleteLoopDeviceRows(1, 8, 1001, -1, "L");
    EXPECT_EQ(CountWork("OBJECT.DB"), 1);
    EXPECT_EQ(CountWork("LOOPDEVICE.DB"), 1);
    EXPECT_EQ(CountWork("LoopDeviceDefault.DB"), 1);
    // The range from 0 to 2127 covers the remaining device 1002, and this call removes the card's
    // default row too.
    DeleteLoopDeviceRows(1, 8, 0, 2127, "L");
    EXPECT_EQ(CountWork("OBJECT.DB"), 0);
    EXPECT_EQ(CountWork("LOOPDEVICE.DB"), 0);
    EXPECT_EQ(CountWork("LoopDeviceDefault.DB"), 0);
}

TEST_F(RowMaintenanceTest, HistoryOfVersionsThatNoLongerExistIsPurged) {
    AddGlobal("PROJECT.DB", {{"Project Name", "ALPHA"}, {"Version Number", "01.00.00"}});
    // Gives each event its own time, so the two events of the same project and version remain
    // separate rows.
    int second = 0;
    auto event = [&](const db::Value& name, const db::Value& version) {
        AddGlobal("PREVENT.DB", {{"Date", db::Date{2024, 1, 1}},
                                 {"Time", db::Time{10, 0, second++}},
                                 {"Serial Number", "S"},
                                 {"Project Name", name},
                                 {"Version", version},
                                 {"Type", "OPEN"}});
    };
    event("ALPHA", "01.00.00");
    event("ALPHA", "01.00.00");
    event("ALPHA", "02.00.00");  // version deleted outside the program
    event("BETA", "01.00.00");
    event(db::Value(), db::Value());  // neither name nor version
    event("", "");
    // Of six events, the two for ALPHA 01.00.00 match a row in PROJECT.DB. A wrong version, an
    // unknown project, null names and empty names all count as having no project.
    PurgeOrphanPreventRows();
    EXPECT_EQ(Count("TAV_GLOBAL", "PREVENT.DB"), 2);
    EXPECT_EQ(Count("TAV_GLOBAL", "PREVENT.DB", PreventRowsFilter("ALPHA", "01.00.00")), 2);

    DeleteProjectPreventRows("ALPHA", "01.00.00", true);
    EXPECT_EQ(Count("TAV_GLOBAL", "PREVENT.DB"), 0);
}

}  // namespace
}  // namespace qor::core::test
