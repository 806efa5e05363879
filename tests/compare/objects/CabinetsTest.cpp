// Comparing cabinets, their rail modules and points: two versions of a small cabinet that differ in one
// setting give exactly that setting's change row; moves, additions and deletions of whole cabinets and
// modules; and the failures that end a comparison.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ObjectsFixture.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/Cabinets.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/RailModules.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::Exec;
using Table = std::vector<std::vector<std::string>>;

// Both sides start from the same Standard cabinet, and a test then edits one side, so a row in the
// result tables can be traced to that edit. Helpers write straight into the database folder they
// are given; a test that adds something to one folder only makes it an addition or a deletion.
class CabinetsTest : public test::ObjectsTest {
  protected:
    // Writes the CABINET row alone, with the rail, port and version columns fixed, so two cabinets
    // made here differ in number, label and type and nothing else. A cabinet has no OBJECT row of
    // its own, unlike a module.
    static void Cabinet(const fs::path& dir, int n, const std::string& label,
                        const std::string& type = "Q-CAB7") {
        Exec(dir,
             "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\", "
             "\"Rail1 Type\", \"Port 1 Type\", \"Port 2 Type\", \"CCU Code Version\") VALUES (?, ?, ?, 1, "
             "'Q-CHAS7', 0, 0, 'V1')",
             {n, label, type});
    }
    // A module's rail row and its own object row.
    static void Module(const fs::path& dir, int cabinet, int slot, const std::string& flag, int tav,
                       const std::string& type, const std::string& label, int param1 = 0) {
        Exec(dir,
             "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
             "\"DOV Type\", \"DOV Label\", \"Param 1\", \"Param 2\") VALUES (?, ?, ?, 1, ?, ?, ?, 0)",
             {cabinet, slot, flag, type, label, param1});
        // Address 0 marks the module itself, and its points use other addresses. The row is
        // required: ModuleWithoutItsObjectRowEndsTheComparison deletes one and the run fails.
        test::AddObject(dir, test::Object(cabinet, slot, 0, flag, 0, tav, label));
    }
    // Adds the OBJECT row only. A detector or module on a loop also needs its settings row in
    // SENSOR or MODULE with the same cabinet, slot and address, which the caller inserts.
    static void Point(const fs::path& dir, int cabinet, int slot, int address, const std::string& flag,
                      int tav, const std::string& label) {
        test::AddObject(dir, test::Object(cabinet, slot, address, flag, 0, tav, label));
    }

    // One cabinet with a module of every family compared here.
    static void Standard(const fs::path& dir) {
        // The values below are quoted as master values in kCabinetChanges, so changing one here
        // means changing the expected row there. For example, a Page Trouble Timer of 1 is
        // expected as "1m, 0s (60)", and a capacitance of 1 as "Medium".
        Cabinet(dir, 1, "Lobby");
        Module(dir, 1, 1, "L", 82, "Q-CPU", "CPU");
        Module(dir, 1, 2, "L", 81, "Q-HEB", "Audio");
        Exec(dir,
             "INSERT INTO ASM (\"Cabinet Number\", \"Slot Position\", \"Page Trouble Timer\", \"Channel3 "
             "Label\", "
             "\"ASM Class\") VALUES (1, 2, 1, 'Stairs', 'A')");
        // Param 1 means something different for each module type: 1 here is expected as "Less than
        // 30 Amp Hours", 2 on the Q-OPS below as "Three Reverse Polarity Circuit", and 1 on the
        // Q-LCD as "Momentary".
        Module(dir, 1, 3, "L", 85, "Q-PS/M", "Power", 1);
        Module(dir, 1, 4, "L", 84, "Q-GROD", "Phone");
        Exec(dir,
             "INSERT INTO FIREPHON (\"Cabinet Number\", \"Slot Position\", \"Off Hook Timer\") VALUES (1, 4, "
             "1)");
        Module(dir, 1, 5, "L", 86, "Q-OPS", "City box", 2);
        Module(dir, 1, 6, "L", 89, "Q-FREL", "Loop");
        Exec(dir,
             "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\", \"XMLProperty\") "
             "VALUES "
             "(1, 6, 'A', '<CONTROLLER><CC2ACAPACITANCE>1</CC2ACAPACITANCE></CONTROLLER>')");
        Point(dir, 1, 6, 12, "L", 3, "Detector 12");
        Exec(
            dir,
            "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Sensitivity\", \"Tav Index\") VALUES (1, 6, 12, 1, 'L', 3, 3)");
        Point(dir, 1, 6, 126, "L", 8, "Module 126");
        Exec(
            dir,
            "INSERT INTO MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Timer\") VALUES (1, 6, 126, 1, 'L', 5)");
        // Shares cabinet 1, slot 1 with the Q-CPU. Only the function flag, 'A' against 'L', keeps
        // the two apart, so statements aimed at one of them must filter on the flag as well as the
        // slot.
        Module(dir, 1, 1, "A", 63, "Q-LCD", "Display", 1);
        Point(dir, 1, 1, 1, "A", 115, "Switch 1");
        Point(dir, 1, 1, 129, "A", 43, "LED 1");
        // Points the user labelled: the rows the program makes itself are the modules' pseudo points.
        Exec(dir, "UPDATE OBJECT SET \"Label Edit\" = 1 WHERE \"Device Address\" <> 0");
    }

    // Fills both sides identically, so a run without further edits has nothing to report.
    void SetUp() override {
        Standard(master);
        Standard(compare);
    }

    // Values come back as text in ID order, so an expected table fixes the number of rows, their
    // content and their order.
    static Table Changes() {
        return test::Rows("SELECT PropertyID, MasterValue, CompareValue FROM MekChanges ORDER BY ID");
    }
    // As the tests below show, category 1 is a cabinet, 2 a module and 3 a point; difference 0
    // means present in master only, 1 in compare only, and 2 present in both but changed. A
    // cabinet's own row has slot 0, address 0 and the text "null" as its flag.
    static Table Devices() {
        return test::Rows(
            "SELECT DeviceCategory, DifferenceType, CabinetNumber, SlotPosition, FunctionFlag, DeviceAddress "
            "FROM MekDevices ORDER BY ID");
    }
};

// The baseline for the other tests: if equal data produced rows, an expected row elsewhere could
// no longer be put down to the edit made there.
TEST_F(CabinetsTest, IdenticalVersionsWriteNothing) {
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), Table{});
    EXPECT_EQ(Changes(), Table{});
}

// One edit and the complete MekChanges content it must lead to. An empty `changes` says that the
// edit must not be reported at all.
struct CabinetChange {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    const char* sql;  // run on the compare version
    Table changes;
};

// GoogleTest builds a new fixture and runs SetUp for each case, so every edit is applied to the
// Standard cabinet and not on top of the previous case.
class CabinetChangeTest : public CabinetsTest, public ::testing::WithParamInterface<CabinetChange> {};

// The edit goes to the compare side, so the master value in the row is the one Standard wrote. The
// whole table is compared, which makes a surplus row fail the case just as a missing one does.
TEST_P(CabinetChangeTest, OneSettingGivesExactlyItsRow) {
    Exec(compare, GetParam().sql);
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), GetParam().changes);
}

// Statements without a WHERE rely on Standard writing a single row to CABINET, ASM, FIREPHON, LPC,
// SENSOR and MODULE; DOV has several, so its updates need a filter. RailBaudOfSameText writes the
// 1 that is already there and expects nothing. CpuPortTypeAlone alters three columns, yet only the
// type (0 to 1, "None" to "Printer") may appear. CpuBattery edits the power supply's rail row in
// slot 3. CorvelCapacitanceMissing shows that an absent XML element reads as an empty value.
const CabinetChange kCabinetChanges[] = {
    {"CabinetLabel", "UPDATE CABINET SET \"Cabinet Label\" = 'Hall'", {{"102", "Lobby", "Hall"}}},
    {"CabinetType", "UPDATE CABINET SET \"Cabinet Type\" = 'Q-CAB14'", {{"103", "Q-CAB7", "Q-CAB14"}}},
    {"RailBaudOfSameText", "UPDATE CABINET SET \"Rail Baud\" = 1", {}},
    {"DovType",
     "UPDATE DOV SET \"DOV Type\" = 'Q-OPS2' WHERE \"Slot Position\" = 5",
     {{"301", "Q-OPS", "Q-OPS2"}}},
    {"CpuAudioWiring", "UPDATE CABINET SET \"Audio Class Wiring\" = 1", {{"503", "False", "True"}}},
    {"CpuCodeVersionFirstEight", "UPDATE CABINET SET \"CCU Code Version\" = 'V2'", {{"554", "V1", "V2"}}},
    {"CpuPortTypeAlone",
     "UPDATE CABINET SET \"Port 1 Type\" = 1, \"Port 1 Baud\" = 2, \"Port 1 Filter\" = 1",
     {{"522", "None", "Printer"}}},
    {"CpuBattery",
     "UPDATE DOV SET \"Param 1\" = 2 WHERE \"Slot Position\" = 3",
     {{"574", "Less than 30 Amp Hours", "30 or more Amp Hours"}}},
    {"AudioTroubleTimer",
     "UPDATE ASM SET \"Page Trouble Timer\" = 2",
     {{"607", "1m, 0s (60)", "2m, 0s (120)"}}},
    {"AudioChannelLabel", "UPDATE ASM SET \"Channel3 Label\" = 'Roof'", {{"616", "Stairs", "Roof"}}},
    {"AudioWiring", "UPDATE ASM SET \"ASM Class\" = 'B'", {{"610", "Class-A", "Class-B"}}},
    {"PhoneOffHook", "UPDATE FIREPHON SET \"Off Hook Timer\" = 2", {{"4102", "1m, 0s (60)", "2m, 0s (120)"}}},
    {"SignallingType",
     "UPDATE DOV SET \"Param 1\" = 3 WHERE \"Slot Position\" = 5",
     {{"4201", "Three Reverse Polarity Circuit", "Single Reverse Polarity Circuit"}}},
    {"CorvelLoopClass", "UPDATE LPC SET \"Loop1 Class\" = 'B'", {{"1001", "Class-A", "Class-B"}}},
    {"CorvelCapacitance",
     "UPDATE LPC SET XMLProperty = '<CONTROLLER><CC2ACAPACITANCE>2</CC2ACAPACITANCE></CONTROLLER>'",
     {{"1008", "Medium", "High"}}},
    {"CorvelCapacitanceMissing",
     "UPDATE LPC SET XMLProperty = '<CONTROLLER></CONTROLLER>'",
     {{"1008", "Medium", ""}}},
    {"CorvelSensitivity", "UPDATE SENSOR SET Sensitivity = 5", {{"1204", "Normal", "Least"}}},
    {"CorvelModuleTimer", "UPDATE MODULE SET Timer = 7", {{"1109", "5", "7"}}},
    {"SwitchConfiguration",
     "UPDATE DOV SET \"Param 1\" = 3 WHERE \"Function Flag\" = 'A'",
     {{"4301", "Momentary", "Interlocked"}}},
};

// Names each case after its `name` field, so a failure reads as .../CabinetLabel and not as a bare
// index, and one case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Families, CabinetChangeTest, ::testing::ValuesIn(kCabinetChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A change deep in the tree must also bring its parents into MekDevices: here only the sensor
// differs, yet the cabinet and the controller get rows of type 2, because the sensor's row hangs
// below them.
TEST_F(CabinetsTest, ChangeRowsHangUnderTheirObjectsRow) {
    Exec(compare, "UPDATE SENSOR SET Sensitivity = 5");
    ASSERT_TRUE(RunComparison());
    // The cabinet, the controller and the sensor: each written once as changed, each row's ID below its
    // children's.
    EXPECT_EQ(Devices(), (Table{{"1", "2", "1", "0", "null", "0"},
                                {"2", "2", "1", "6", "L", "0"},
                                {"3", "2", "1", "6", "L", "12"}}));
    // The join proves that the change's DeviceID leads to the sensor's row and not to one of its
    // parents, which were written as changed too.
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekChanges c JOIN MekDevices d ON d.ID = c.DeviceID "
                         "WHERE d.DeviceCategory = 3 AND d.DeviceAddress = 12"),
              Table{{"1"}});
}

// The slot is part of the key in DOV, OBJECT and FIREPHON, so all three tables must move together.
// Master then has the phone module in slot 8 and compare still has it in slot 4: difference 0 for
// slot 8, 1 for slot 4.
TEST_F(CabinetsTest, MovedModuleIsDeletedAtTheOldSlotAndAddedAtTheNew) {
    Exec(master, "UPDATE DOV SET \"Slot Position\" = 8 WHERE \"Slot Position\" = 4");
    Exec(master, "UPDATE OBJECT SET \"Slot Position\" = 8 WHERE \"Slot Position\" = 4");
    Exec(master, "UPDATE FIREPHON SET \"Slot Position\" = 8");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(test::Rows("SELECT DeviceCategory, DifferenceType, SlotPosition FROM MekDevices "
                         "WHERE DeviceCategory = 2 ORDER BY SlotPosition"),
              (Table{{"2", "1", "4"}, {"2", "0", "8"}}));
    // An added or deleted module is told by its device row alone; its settings are not listed as
    // changes.
    EXPECT_EQ(Changes(), Table{});
}

TEST_F(CabinetsTest, AnnunciatorAndHardwareModuleOfOneSlotAreTwoObjects) {
    // The address filter leaves the labels of the switch and the LED in the same slot as they are,
    // so 201 can come from the annunciator only.
    Exec(compare,
         "UPDATE OBJECT SET \"Label Text\" = 'Front display' WHERE \"Function Flag\" = 'A' AND "
         "\"Device Address\" = 0");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), (Table{{"201", "Display", "Front display"}}));
    // The Q-CPU with flag 'L' in the same slot must stay out. Matching by slot alone would mix the
    // two up.
    EXPECT_EQ(test::Rows("SELECT SlotPosition, FunctionFlag FROM MekDevices WHERE DeviceCategory = 2"),
              (Table{{"1", "A"}}));
}

// All three modules exist in master only, so each would show as added if it were compared. Only
// slot 10 does; index 250 in slot 9 and the type 'None' in slot 11 are passed over without ending
// the run.
TEST_F(CabinetsTest, ModuleOfATypeWithoutAClassIsNotCompared) {
    Module(master, 1, 9, "L", 250, "Q-NEW", "Later type");
    Module(master, 1, 10, "L", 64, "Q-MULQ", "Multiplexer");
    // Written without an OBJECT row, unlike the modules above. For type 'None' that must not end
    // the comparison.
    Exec(master,
         "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
         "\"DOV Type\") VALUES (1, 11, 'L', 1, 'None')");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(test::Rows("SELECT DifferenceType, SlotPosition FROM MekDevices WHERE DeviceCategory = 2"),
              (Table{{"0", "10"}}));
}

// Cabinet 2 is in master only and so added; cabinet 3 is in compare only and so deleted. Each
// cabinet's row comes before its module's, and the unchanged cabinet 1 has none.
TEST_F(CabinetsTest, CabinetsOnOneSideAreAddedOrDeletedWithEverythingBelow) {
    Cabinet(master, 2, "Annex");
    Module(master, 2, 1, "L", 85, "Q-PS/M", "Annex power");
    Cabinet(compare, 3, "Old wing");
    Module(compare, 3, 1, "L", 84, "Q-GROD", "Old phone");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), (Table{{"1", "0", "2", "0", "null", "0"},
                                {"2", "0", "2", "1", "L", "0"},
                                {"1", "1", "3", "0", "null", "0"},
                                {"2", "1", "3", "1", "L", "0"}}));
    EXPECT_EQ(Changes(), Table{});
}

TEST_F(CabinetsTest, CabinetTypeIsLookedUpAsAValue) {
    // The quotes and the OR would change the condition if the type were pasted into the query
    // text. Taken as a value it matches no known type and gives number 0, while Q-CAB14 gives 2.
    Cabinet(master, 2, "Quoted", "Q-CAB7\" OR \"1");
    Cabinet(master, 3, "Known", "Q-CAB14");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(test::Rows("SELECT CabinetNumber, DeviceTypeID FROM MekDevices WHERE DeviceCategory = 1 "
                         "ORDER BY CabinetNumber"),
              (Table{{"2", "0"}, {"3", "2"}}));
    // An unknown type is an ordinary result: it must leave no entry in the log.
    EXPECT_EQ(test::Events(log), std::vector<std::string>{});
}

// The run looks cabinet types up in a map read once; it must give what a query per cabinet gives.
TEST_F(CabinetsTest, CabinetTypeNumbersFromTheRunsMapAreThoseOfAQuery) {
    // A type that is found but has no number, which a map could easily treat differently from a
    // type that is not found.
    Exec(Values().GlobalDir, "INSERT INTO CABTYPE (\"Cabinet Type\", \"ID\") VALUES ('Q-NOID', NULL)");
    // The reference answer: one query per type with the type bound as a parameter, so the
    // database's own rules for case, trailing spaces and NULL decide what the map must return.
    const auto byQuery = [](const std::string& type) {
        return DataUtility().GetDBInt(Values().GlobalDir,
                                      "SELECT a.ID FROM cabtype a WHERE a.\"Cabinet Type\" = ?", "ID",
                                      {db::Value(type)});
    };
    // The lookups below need the catalogues in memory. No comparison runs here, so the test loads
    // them itself and frees them at the end.
    ASSERT_TRUE(CompareServices().LoadCatalogues(Values().GlobalDir));
    for (const std::string type :
         {"Q-CAB7", "Q-CAB14", "q-cab14", "Q-CAB14 ", "Q-NOID", "", "Q-CAB7\" OR \"1"})
        EXPECT_EQ(TMekCabinet::GetDeviceID(type), byQuery(type)) << "'" << type << "'";
    // Pins one real number. Without it the loop would also pass if the map and the query both gave
    // 0 for everything.
    EXPECT_EQ(TMekCabinet::GetDeviceID("Q-CAB14"), 2);
    CompareServices().FreeCatalogues();
    EXPECT_EQ(test::Events(log), std::vector<std::string>{});
}

TEST_F(CabinetsTest, ModulesOfAnotherClassInOneSlotKeepTheirPointsApart) {
    // The compare version had a power supply where the master has the loop controller.
    Exec(compare, "UPDATE DOV SET \"DOV Type\" = 'Q-PS/M' WHERE \"Slot Position\" = 6");
    // The object row has to follow the rail row's new type; this index is what yields the 203
    // change next to the 301 from DOV.
    Exec(compare,
         "UPDATE OBJECT SET \"Tav Index\" = 85 WHERE \"Slot Position\" = 6 AND \"Device Address\" = 0");
    Exec(compare, "DELETE FROM OBJECT WHERE \"Slot Position\" = 6 AND \"Device Address\" <> 0");
    ASSERT_TRUE(RunComparison());
    // Only the common properties (the device type) and 301.
    EXPECT_EQ(test::Rows("SELECT PropertyID FROM MekChanges ORDER BY ID"), (Table{{"203"}, {"301"}}));
    // The points exist only under master's controller, so they are reported as added and not
    // compared with anything of the power supply in the same slot.
    EXPECT_EQ(test::Rows("SELECT DifferenceType, DeviceAddress FROM MekDevices WHERE DeviceCategory = 3 "
                         "ORDER BY DeviceAddress"),
              (Table{{"0", "12"}, {"0", "126"}}));
}

// An analog loop beside the Corvel loop, with devices at the same addresses: the two controllers read
// their detectors and modules from the same tables, and each change must land on its own controller's
// device.
TEST_F(CabinetsTest, AnalogAndCorvelLoopsOfOneCabinetKeepTheirDevicesApart) {
    // Addresses 12 and 126 repeat those in slot 6 on purpose: only the slot tells the two loops'
    // devices apart.
    for (const fs::path& dir : {master, compare}) {
        Module(dir, 1, 7, "L", 79, "Q-AALC", "Analog loop");
        Exec(dir,
             "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\") VALUES (1, 7, 'A')");
        Point(dir, 1, 7, 12, "L", 3, "Analog 12");
        Exec(
            dir,
            "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Model\", \"Sensitivity\") VALUES (1, 7, 12, 1, 'L', 'VS-PHOTO', 1)");
        Point(dir, 1, 7, 126, "L", 8, "Analog 126");
        Exec(
            dir,
            "INSERT INTO MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Model\", \"Max Delta Count\") VALUES (1, 7, 126, 1, 'L', 'VSMON', 4)");
        // SetUp marked the labels before these points existed, so the mark has to be set again for
        // them.
        Exec(dir, "UPDATE OBJECT SET \"Label Edit\" = 1 WHERE \"Device Address\" <> 0");
    }
    // Lives to the end of the test, so it covers both runs.
    TAnalogModelsScope models(compare, 0);
    ASSERT_TRUE(RunComparison());
    // Shows that the second loop is equal on both sides before anything is edited. As this run
    // writes nothing, the rows read after the second run come from the edits below.
    EXPECT_EQ(Devices(), Table{});
    // Each loop gets different edits at the same addresses, so a mix-up shows at once: sensitivity
    // 1 to 2 must appear as 1502 in slot 7, and 3 to 5 as 1204 in slot 6.
    Exec(compare, "UPDATE SENSOR SET Sensitivity = 2 WHERE \"Slot Position\" = 7");
    Exec(compare, "UPDATE SENSOR SET Sensitivity = 5 WHERE \"Slot Position\" = 6");
    Exec(compare, "UPDATE MODULE SET \"Max Delta Count\" = 6 WHERE \"Slot Position\" = 7");
    Exec(compare, "UPDATE MODULE SET Timer = 7 WHERE \"Slot Position\" = 6");
    Exec(
        compare,
        "UPDATE OBJECT SET \"Label Text\" = 'Smoke' WHERE \"Slot Position\" = 7 AND \"Device Address\" = 12");
    ASSERT_TRUE(RunComparison());
    // Sorted by slot and address, so the expectation does not depend on which controller is
    // written first.
    EXPECT_EQ(
        test::Rows("SELECT d.SlotPosition, d.DeviceAddress, c.PropertyID, c.MasterValue, c.CompareValue "
                   "FROM MekChanges c JOIN MekDevices d ON d.ID = c.DeviceID "
                   "ORDER BY d.SlotPosition, d.DeviceAddress, c.ID"),
        (Table{{"6", "12", "1204", "Normal", "Least"},
               {"6", "126", "1109", "5", "7"},
               {"7", "12", "201", "Analog 12", "Smoke"},
               {"7", "12", "1502", "Low Sensitivity", "Normal Sensitivity"},
               {"7", "126", "1403", "4", "6"}}));
}

TEST_F(CabinetsTest, AtMostOneCabinetPairCarriesItsModules) {
    for (int n = 2; n <= 4; ++n) {
        for (const fs::path& dir : {master, compare}) {
            Cabinet(dir, n, "Cabinet " + std::to_string(n));
            for (int slot = 1; slot <= 3; ++slot) Module(dir, n, slot, "L", 85, "Q-PS/M", "Power");
        }
    }
    // The counters cover the whole process, so the peak is reset and the live count noted before
    // the run; the checks below use the difference.
    TMekDOV::ResetPeak();
    const auto before = TMekDOV::LiveCount();
    ASSERT_TRUE(RunComparison());
    // The largest pair is cabinet 1: seven modules on each side.
    EXPECT_EQ(TMekDOV::PeakCount() - before, 14);
    // Nothing built during the run may outlive it.
    EXPECT_EQ(TMekDOV::LiveCount(), before);
}

// Master's row points to a file that does exist, one level above SOUND. The name is still reported
// as stored, but the file itself must be treated as absent.
TEST_F(CabinetsTest, SoundFileNamesNeverLeaveTheSoundFolder) {
    fs::create_directories(master / "SOUND");
    fs::create_directories(compare / "SOUND");
    std::ofstream(master / "x.wav") << "outside";
    // The row says 'x' and the file is X.WAV: the lookup has to add the extension and ignore case.
    std::ofstream(compare / "SOUND" / "X.WAV") << "inside";
    Exec(master,
         "INSERT INTO SOUNDMSG (\"Cabinet Number\", \"Slot Position\", \"MSG Number\", FileName) "
         "VALUES (1, 2, 1, '../x')");
    Exec(compare,
         "INSERT INTO SOUNDMSG (\"Cabinet Number\", \"Slot Position\", \"MSG Number\", FileName) "
         "VALUES (1, 2, 1, 'x')");
    for (const fs::path& dir : {master, compare}) Point(dir, 1, 2, 1, "L", 113, "Welcome");
    ASSERT_TRUE(RunComparison());
    const Table changes = Changes();
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], (std::vector<std::string>{"4701", "../x", "x"}));
    // The 6 is the length of "inside". Had the outer file been read, master would show 7, the
    // length of "outside", and not 0.
    EXPECT_EQ(changes[1], (std::vector<std::string>{"4702", "0", "6"}));
    EXPECT_EQ(changes[2][0], "4703");
    EXPECT_EQ(changes[2][1], "N/A");
    EXPECT_NE(changes[2][2], "N/A");
}

// The module's DOV row stays while its OBJECT row is gone. The run must give up with both messages
// and return false, not skip the module.
TEST_F(CabinetsTest, ModuleWithoutItsObjectRowEndsTheComparison) {
    Exec(compare, "DELETE FROM OBJECT WHERE \"Slot Position\" = 4");
    prompt.ExpectMessageContaining("Device Address is empty");
    prompt.ExpectMessageContaining("The DOV");
    EXPECT_FALSE(RunComparison());
}

// A loop controller and one detector on it, in cabinet `n`.
void LoopCabinet(const fs::path& dir, int n) {
    Exec(dir,
         "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\", "
         "\"Rail1 Type\", \"Port 1 Type\", \"Port 2 Type\", \"CCU Code Version\") VALUES (?, 'Floor', "
         "'Q-CAB7', 1, 'Q-CHAS7', 0, 0, 'V1')",
         {n});
    Exec(dir,
         "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
         "\"DOV Type\", \"DOV Label\", \"Param 1\", \"Param 2\") VALUES (?, 6, 'L', 1, 'Q-FREL', 'Loop', 0, "
         "0)",
         {n});
    test::AddObject(dir, test::Object(n, 6, 0, "L", 0, 89, "Loop"));
    Exec(dir, "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\") VALUES (?, 6, 'A')",
         {n});
    test::AddObject(dir, test::Object(n, 6, 12, "L", 0, 3, "Detector"));
    Exec(dir,
         "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
         "\"Function Flag\", \"Sensitivity\", \"Tav Index\") VALUES (?, 6, 12, 1, 'L', 3, 3)",
         {n});
}

// The threads of this process.
std::size_t Threads() {
    // Linux keeps one entry per thread in this folder, the calling thread included, so only the
    // difference between two counts is of use.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& t : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The rows of the next cabinet are read while one is compared: each cabinet's changes stay its own, across
// a cabinet without any point, one the later version lacks, and numbers with gaps.
TEST_F(CabinetsTest, EachCabinetKeepsItsOwnRowsWhileTheNextOneIsReadAhead) {
    // With cabinet 4 added below, the numbers run 1 to 6 and then 9. Cabinets 2 and 4 stay equal
    // on both sides and must not appear in the result.
    for (const fs::path& dir : {master, compare})
        for (int n : {2, 3, 5, 6, 9}) LoopCabinet(dir, n);
    for (const fs::path& dir : {master, compare}) Cabinet(dir, 4, "Empty");
    // Only the CABINET row goes; compare keeps the module, object and sensor rows of number 6.
    // They must not turn up as a match for master's cabinet 6 or slip into cabinet 9, the next one
    // read.
    Exec(compare, "DELETE FROM CABINET WHERE \"Cabinet Number\" = 6");
    Exec(compare,
         "UPDATE OBJECT SET \"Label Text\" = 'Stairs' WHERE \"Cabinet Number\" IN (3, 9) AND "
         "\"Device Address\" = 12");
    // A different kind of change in cabinet 5, between the two relabelled cabinets, so that its
    // neighbours' rows cannot pass for its own.
    Exec(compare, "UPDATE SENSOR SET \"Sensitivity\" = 5 WHERE \"Cabinet Number\" = 5");
    ASSERT_TRUE(RunComparison());
    Table kept;
    // Column 2 is the cabinet number; this test makes no statement about the Standard cabinet.
    for (const auto& row : Devices())
        if (row[2] != "1") kept.push_back(row);
    // Changed cabinets, then the one deleted, in the order of their numbers.
    const Table expected{
        {"1", "2", "3", "0", "null", "0"}, {"2", "2", "3", "6", "L", "0"}, {"3", "2", "3", "6", "L", "12"},
        {"1", "2", "5", "0", "null", "0"}, {"2", "2", "5", "6", "L", "0"}, {"3", "2", "5", "6", "L", "12"},
        {"1", "0", "6", "0", "null", "0"}, {"2", "0", "6", "6", "L", "0"}, {"3", "0", "6", "6", "L", "12"},
        {"1", "2", "9", "0", "null", "0"}, {"2", "2", "9", "6", "L", "0"}, {"3", "2", "9", "6", "L", "12"}};
    EXPECT_EQ(kept, expected);
}

TEST_F(CabinetsTest, CancelWhileTheNextCabinetIsReadAheadEndsItsReading) {
    // Seven more cabinets on each side, so that there is a next one to read ahead while another is
    // compared.
    for (const fs::path& dir : {master, compare})
        for (int n = 2; n <= 8; ++n) LoopCabinet(dir, n);
    const std::size_t before = Threads();
    bool cancelledWithReader = false;
    // Cancels only once the process has more threads than before the run, so the cancel falls
    // while a reader is alive. The lambda holds references to this test's locals and must be
    // removed before they go out of scope.
    Library().SetMessagePump([&] {
        if (Threads() > before) {
            cancelledWithReader = true;
            Values().CompareCancelled = true;
        }
    });
    const bool ok = RunComparison();
    Library().SetMessagePump({});
    EXPECT_FALSE(ok);
    // Without this check the test could pass on a run that failed for another reason before any
    // reader had started.
    EXPECT_TRUE(cancelledWithReader);
    // The reader must have ended by the time RunComparison returns, not some time later.
    EXPECT_EQ(Threads(), before);
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
}

// Returns false like a failed run, but without a message: the user asked for the stop. The label
// edit makes sure there is a real difference at hand when the flag is set.
TEST_F(CabinetsTest, CancelledComparisonStopsSilently) {
    Exec(compare, "UPDATE CABINET SET \"Cabinet Label\" = 'Hall'");
    Library().SetMessagePump([] { Values().CompareCancelled = true; });
    const bool ok = RunComparison();
    Library().SetMessagePump({});
    EXPECT_FALSE(ok);
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qor::compare

namespace qor::compare {
namespace {

// An analog loop controller whose device's properties come from the loop-device model.
class OrvaneTest : public CabinetsTest {
  protected:
    // Slot 7, address 1005 and loop 1 are fixed because they must match the point SetUp adds.
    // Model, index and XML are what the tests vary between the two sides.
    static void Device(const fs::path& dir, int model, int tav, const std::string& xml) {
        Exec(dir,
             "INSERT INTO LOOPDEVICE (CabinetNumber, SlotPosition, DeviceAddress, LoopNumber, ModelID, "
             "TavIndex, "
             "CCUIndex, PersonalityCode, XMLProperty) VALUES (1, 7, 1005, 1, ?, ?, 0, 0, ?)",
             {model, tav, xml});
    }
    // The Standard cabinet comes first, since slot 7 is added to its cabinet 1. No LOOPDEVICE row
    // is written here: each test adds its own with Device.
    void SetUp() override {
        CabinetsTest::SetUp();
        for (const fs::path& dir : {master, compare}) {
            Module(dir, 1, 7, "L", 169, "Q-VUND", "Analog loop");
            Exec(dir,
                 "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Dual Loop Flag\", \"Loop1 "
                 "Class\", "
                 "\"Loop2 Mapping\", XMLProperty) VALUES (1, 7, 0, 'A', 0, '<CONTROLLER></CONTROLLER>')");
            Point(dir, 1, 7, 1005, "L", 12, "Smoke 5");
            // The same mark Standard sets, repeated because this point is added after Standard has
            // run.
            Exec(dir, "UPDATE OBJECT SET \"Label Edit\" = 1 WHERE \"Device Address\" = 1005");
        }
    }
};

// The flags are paired by place and not by bit. In binary 5 is 101 and 4 is 100, so a bit test
// would find mode 3 equal on both sides; the expected rows have modes 1 and 3 both going from True
// to False. These properties share ID -1, and only DynamicVerbiageStr tells them apart.
TEST_F(OrvaneTest, BaseFollowsFlagsPairByTheirPlaceInTheValueList) {
    Device(master, 2001, 12, "<SENSOR><FLAGMODE>5</FLAGMODE></SENSOR>");
    Device(compare, 2001, 12, "<SENSOR><FLAGMODE>4</FLAGMODE></SENSOR>");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(test::Rows("SELECT PropertyID, DynamicVerbiageStr, MasterValue, CompareValue FROM MekChanges "
                         "ORDER BY ID"),
              (Table{{"-1", "Base Follows Mode 1", "True", "False"},
                     {"-1", "Base Follows Mode 3", "True", "False"}}));
}

TEST_F(OrvaneTest, PropertiesTheOtherModelLacksShowNotAvailable) {
    Device(master, 2001, 12, "<SENSOR><FLAGMODE>1</FLAGMODE></SENSOR>");
    Device(compare, 2002, 2, "<SENSOR></SENSOR>");
    // Slot 6 has an LPC row as well, hence the filter. This controller setting has a fixed number,
    // 2003, and must still be compared normally although the devices' models differ.
    Exec(compare, "UPDATE LPC SET \"Loop2 Mapping\" = 1 WHERE \"Slot Position\" = 7");
    ASSERT_TRUE(RunComparison());
    // Leaves out the properties that come from the model, which have ID -1, and the device type
    // row 203, so that only the numbered settings remain.
    EXPECT_EQ(test::Rows("SELECT PropertyID, MasterValue, CompareValue FROM MekChanges WHERE PropertyID > 0 "
                         "AND PropertyID <> 203 ORDER BY ID"),
              (Table{{"2003", "False", "True"}, {"1501", "VPH-1", "VHT-1"}}));
    // DISTINCT folds the rows into one, so this holds only if there is at least one "Base Follows"
    // row and all of them show N/A for compare.
    EXPECT_EQ(test::Rows("SELECT DISTINCT CompareValue FROM MekChanges WHERE PropertyID = -1 AND "
                         "DynamicVerbiageStr LIKE 'Base Follows%'"),
              (Table{{"N/A"}}));
}

// The counterpart to the two tests above: properties read from the model and its XML must give no
// row when both sides agree.
TEST_F(OrvaneTest, IdenticalDevicesWriteNothing) {
    for (const fs::path& dir : {master, compare})
        Device(dir, 2001, 12, "<SENSOR><FLAGMODE>3</FLAGMODE></SENSOR>");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), Table{});
}

}  // namespace
}  // namespace qor::compare
