// Comparing analog loop controllers: the controller's loop settings, its detectors (addresses 1-99) and
// modules (101-199), each setting's change row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ModuleRows.h"
#include "compare/objects/CompareServices.h"
#include "loopdevices/TolkModel.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::Exec;
using test::OneChange;
using test::ResultRows;

// Both versions start with the same controller, one detector and one module, so a test has to edit
// one side to get a change row. Columns left out of the inserts matter too: the balanced and
// mapping flags of loop 2 read as False, and the alternate sensitivity reads as 0.
class AnalogLoopTest : public test::ModulesTest {
  protected:
    // An analog loop controller in slot 5 with object rows at 5 (a detector), 100, 150 (a module) and
    // 200; 100 and 200 belong to neither collection.
    static void Standard(const fs::path& dir) {
        Cabinet(dir, 1, "Lobby");
        Module(dir, 1, 5, 79, "Q-AALC", "Analog loop");
        Exec(dir,
             "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\", \"Loop2 Class\", "
             "\"Version\") VALUES (1, 5, 'A', 'B', 'V2')");
        // A loop device needs two rows that agree on cabinet, slot and address: the object row,
        // which carries the label, and a SENSOR or MODULE row, which carries the settings. A test
        // that moves a device has to change both.
        Point(dir, 1, 5, 5, 3, "Detector 5");
        Exec(
            dir,
            "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Model\", \"Sensitivity\", \"Alarm Verification\", \"Pre Alarm\") VALUES "
            "(1, 5, 5, 1, 'L', 'PHOTO', 3, 1, 0)");
        Point(dir, 1, 5, 100, 8, "Address 100");
        Point(dir, 1, 5, 150, 8, "Module 150");
        Exec(
            dir,
            "INSERT INTO MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
            "\"Function Flag\", \"Model\", \"Max Delta Count\", \"Delays\", \"Personality Code\") VALUES "
            "(1, 5, 150, 1, 'L', 'MON', 4, 1, 1)");
        Point(dir, 1, 5, 200, 8, "Address 200");
    }
    void SetUp() override {
        Standard(master);
        Standard(compare);
    }
};

TEST_F(AnalogLoopTest, IdenticalControllersWriteNothing) {
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), ResultRows{});
}

class AnalogChangeTest : public AnalogLoopTest, public ::testing::WithParamInterface<OneChange> {};

// The whole list of changes is matched, so an edit that also disturbs another property fails here.
// Entries with an empty list check that the edit is not reported at all.
TEST_P(AnalogChangeTest, OneSettingGivesExactlyItsRows) {
    Exec(compare, GetParam().sql);
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), GetParam().changes);
}

// The expected rows hold property ID, master value and compare value as they are displayed. A loop
// class other than A reads as Class-B, so going from B to C gives no row. Alarm verification 1
// reads as 4 Seconds and 2 as 8 Seconds, while pre-alarm 7 has no text and is reported as empty.
// Sensitivities appear as plain numbers here because no detector model lists are loaded.
const OneChange kAnalogChanges[] = {
    {"Loop1Class", "UPDATE LPC SET \"Loop1 Class\" = 'B'", {{"2001", "Class-A", "Class-B"}}},
    {"AnyOtherClassIsClassB", "UPDATE LPC SET \"Loop2 Class\" = 'C'", {}},
    {"Version", "UPDATE LPC SET \"Version\" = 'V3'", {{"2004", "V2", "V3"}}},
    {"Loop2Balanced", "UPDATE LPC SET \"Loop2Balanced\" = 1", {{"2005", "False", "True"}}},
    {"DetectorSensitivity", "UPDATE SENSOR SET \"Sensitivity\" = 4", {{"1502", "3", "4"}}},
    {"DetectorAltSensitivity", "UPDATE SENSOR SET \"Alt Sensitivity\" = 2", {{"1503", "0", "2"}}},
    {"DetectorModel", "UPDATE SENSOR SET \"Model\" = 'ION'", {{"1501", "PHOTO", "ION"}}},
    {"AlarmVerification",
     "UPDATE SENSOR SET \"Alarm Verification\" = 2",
     {{"1504", "4 Seconds", "8 Seconds"}}},
    {"PreAlarmWithoutText", "UPDATE SENSOR SET \"Pre Alarm\" = 7", {{"1506", "None", ""}}},
    {"DetectorLabel",
     "UPDATE OBJECT SET \"Label Text\" = 'Smoke 5' WHERE \"Device Address\" = 5",
     {{"201", "Detector 5", "Smoke 5"}}},
    {"ModuleMaxDelta", "UPDATE MODULE SET \"Max Delta Count\" = 6", {{"1403", "4", "6"}}},
    {"ModuleDelays", "UPDATE MODULE SET \"Delays\" = 2", {{"1409", "Delayed", "Follower"}}},
    {"ModulePersonality",
     "UPDATE MODULE SET \"Personality Code\" = 3",
     {{"1404", "Normally open alarm", "Control output"}}},
    {"ModuleClassA", "UPDATE MODULE SET \"Class A\" = 1", {{"1405", "False", "True"}}},
    {"ModuleLabel",
     "UPDATE OBJECT SET \"Label Text\" = 'Flow switch' WHERE \"Device Address\" = 150",
     {{"201", "Module 150", "Flow switch"}}},
    {"AddressOneHundredIsNoDevice",
     "UPDATE OBJECT SET \"Label Text\" = 'X' WHERE \"Device Address\" = 100",
     {}},
    {"AddressTwoHundredIsNoDevice",
     "UPDATE OBJECT SET \"Label Text\" = 'X' WHERE \"Device Address\" = 200",
     {}},
};

INSTANTIATE_TEST_SUITE_P(AnalogLoop, AnalogChangeTest, ::testing::ValuesIn(kAnalogChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The edit goes to the master here, unlike in the table above. Code 99 has no text, so the
// property is skipped even though the compare version holds code 1, which does have one.
TEST_F(AnalogLoopTest, PersonalityWithoutMasterEntryIsNotCompared) {
    Exec(master, "UPDATE MODULE SET \"Personality Code\" = 99");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), ResultRows{});
}

TEST_F(AnalogLoopTest, DevicesPairByTheirSlotInEachCollection) {
    // Master detector 5 and module 150 become detector 6 and module 151 in the compare version.
    Exec(compare, "UPDATE OBJECT SET \"Device Address\" = 6 WHERE \"Device Address\" = 5");
    // The settings row has to follow its object row to the new address, or detector 6 would have
    // no SENSOR row. No WHERE clause is needed, since the standard data holds a single detector.
    Exec(compare, "UPDATE SENSOR SET \"Device Address\" = 6");
    Exec(compare, "UPDATE OBJECT SET \"Device Address\" = 151 WHERE \"Device Address\" = 150");
    Exec(compare, "UPDATE MODULE SET \"Device Address\" = 151");
    ASSERT_TRUE(RunComparison());
    // Nothing is paired across addresses: detector 5 is reported as type 0, found only in the
    // master, and detector 6 as type 1, found only in the compare version. The module pair 150 and
    // 151 behaves the same way, which gives four rows instead of two changed devices.
    EXPECT_EQ(test::Rows("SELECT DifferenceType, DeviceAddress FROM MekDevices WHERE DeviceCategory = 3 "
                         "ORDER BY DeviceAddress"),
              (ResultRows{{"0", "5"}, {"1", "6"}, {"0", "150"}, {"1", "151"}}));
}

TEST_F(AnalogLoopTest, ControllerWithoutDevicesComparesItsOwnSettings) {
    // Address 0 is the controller's own object row and has to stay, otherwise there would be no
    // controller left to compare.
    for (const fs::path& dir : {master, compare})
        Exec(dir, "DELETE FROM OBJECT WHERE \"Slot Position\" = 5 AND \"Device Address\" <> 0");
    Exec(compare, "UPDATE LPC SET \"Loop2 Mapping\" = 1");
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Changes(), (ResultRows{{"2003", "False", "True"}}));
}

// Rows whose label the program made (not edited by the user) pass the filter of the module's pseudo
// points, loop devices among them. A detector and a module of that kind stay the controller's devices:
// each is reported once, with its responses once, whichever version edited its label; a row neither
// collection holds is still a pseudo point.
TEST_F(AnalogLoopTest, ADeviceWithTheProgramsLabelIsReportedOnce) {
    // RuleOutput gives the point a rule whose output differs between the versions. Label renames
    // the point in the compare version only. EditedInMasterOnly renames it in the master and also
    // marks the label as edited there.
    enum Change { RuleOutput, Label, EditedInMasterOnly };
    struct Case {
        const char* what;
        // The address decides the kind of point: below 100 is a detector, 101 to 199 a module, and
        // above that a pseudo point. It must be unique among the cases, because all of them share
        // one run and their results are picked out by address.
        int address;
        Change change;
        ResultRows devices;  // difference type, count
    };
    const ResultRows changedOnce = {{"2", "1"}};
    const Case cases[] = {
        {"detector, rule output", 7, RuleOutput, changedOnce},
        {"module, rule output", 160, RuleOutput, changedOnce},
        {"pseudo point, rule output", 210, RuleOutput, changedOnce},
        {"detector, label", 8, Label, changedOnce},
        {"module, label", 161, Label, changedOnce},
        {"pseudo point, label", 211, Label, changedOnce},
        {"detector, label edited in the master", 9, EditedInMasterOnly, changedOnce},
        // The master's row is no pseudo point any more: the compare version's is gone.
        {"pseudo point, label edited in the master", 212, EditedInMasterOnly, {{"1", "1"}}},
    };
    // The horn in slot 3 is the object that the rule outputs below refer to, so it has to exist in
    // both versions.
    for (const fs::path& dir : {master, compare})
        test::AddObject(dir, test::Object(1, 3, 1, "L", 1, 8, "Horn"));
    for (const Case& c : cases) {
        const std::string label = "Point " + std::to_string(c.address);
        for (const fs::path& dir : {master, compare}) {
            // The label follows one pattern and is not marked as edited, which is what lets the
            // row pass the pseudo point filter.
            test::AddObject(dir, test::Object(1, 5, c.address, "L", 0, c.address < 100 ? 3 : 8, label));
            if (c.change != RuleOutput) continue;
            // The point's rule sounds the horn, at another priority in the compare version.
            Exec(
                dir,
                "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
                "\"Device Address\", \"Function Flag\", \"DOV Address\", \"Profile Event Response\") "
                "VALUES (?, ?, 1, 5, ?, 'L', 0, 1)",
                {c.address, c.address, c.address});
            // The priority, 0 in the master and 1 in the compare version, is the only difference
            // in the rule. The loop runs over copies of the two paths, so the side is recognised
            // by comparing path values. Using the address as sequence and rule ID keeps the rules
            // of different cases apart.
            Exec(dir,
                 "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object "
                 "Command\", \"Object Index\", \"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                 "\"Function Flag\", \"DOV Address\", \"Priority\", \"Attribute\") VALUES (?, ?, 1, 1, 1, 1, "
                 "3, 1, 'L', 1, ?, 0)",
                 {c.address, c.address, dir == master ? 0 : 1});
        }
        const std::string where = " WHERE \"Slot Position\" = 5 AND \"Device Address\" = ?";
        // Label Edit is left alone, so the renamed row still passes the pseudo point filter on
        // both sides.
        if (c.change == Label)
            Exec(compare, "UPDATE OBJECT SET \"Label Text\" = 'Renamed'" + where, {c.address});
        // Setting Label Edit takes the master's row out of the pseudo points while the compare
        // version's row stays among them. For a detector or module this must make no difference,
        // since the controller's collections hold it on both sides.
        if (c.change == EditedInMasterOnly)
            Exec(master, "UPDATE OBJECT SET \"Label Text\" = 'Renamed', \"Label Edit\" = 1" + where,
                 {c.address});
    }
    ASSERT_TRUE(RunComparison()) << testing::PrintToString(test::Events(log));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<db::Value> at = {c.address};
        // A point reported both as a loop device and as a pseudo point would show up here as a
        // count of 2, or as a second row if the difference types were not the same.
        EXPECT_EQ(test::Rows("SELECT DifferenceType, COUNT(*) FROM MekDevices WHERE DeviceCategory = 3 AND "
                             "DeviceAddress = ? GROUP BY 1",
                             at),
                  c.devices);
        // A COUNT without grouping returns one row even when nothing matches, so the cases without
        // a rule expect 0 and not an empty result.
        EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekResponses r JOIN MekDevices d ON d.ID = r.DeviceID "
                             "WHERE d.DeviceAddress = ?",
                             at),
                  (ResultRows{{c.change == RuleOutput ? "1" : "0"}}));
        const std::string label = "Point " + std::to_string(c.address);
        // This stays empty for the rule output cases and for address 212, which is reported as
        // present on one side only and so has no changed label. For address 9 the new text is in
        // the master, so the pair is reversed: Renamed against Point 9.
        ResultRows renamed;
        if (c.change == Label) renamed = {{label, "Renamed"}};
        if (c.change == EditedInMasterOnly && c.devices == changedOnce) renamed = {{"Renamed", label}};
        EXPECT_EQ(test::Rows("SELECT c.MasterValue, c.CompareValue FROM MekChanges c JOIN MekDevices d ON "
                             "d.ID = c.DeviceID WHERE d.DeviceAddress = ?",
                             at),
                  renamed);
    }
}

// With the family's models loaded (as the compare dialog does for a run) a sensitivity is named from its
// detector model's value list; a value the list lacks, or a model without one, keeps its number.
TEST_F(AnalogLoopTest, SensitivityIsNamedFromItsModelsValueList) {
    struct Case {
        const char* sql;  // on the compare version; both start as VS-PHOTO at 1
        ResultRows changes;
    };
    // The stored value 1 reads as Low Sensitivity and 3 as High Sensitivity, while 0 and 9 are not
    // in the list and keep their number. Changing only the model to PHOTO gives a sensitivity row
    // as well: both sides still store 1, but PHOTO has no list, so the texts differ. The last case
    // writes the value already stored and expects nothing.
    const Case cases[] = {
        {"UPDATE SENSOR SET \"Sensitivity\" = 3", {{"1502", "Low Sensitivity", "High Sensitivity"}}},
        {"UPDATE SENSOR SET \"Alt Sensitivity\" = 2", {{"1503", "0", "Normal Sensitivity"}}},
        {"UPDATE SENSOR SET \"Sensitivity\" = 9", {{"1502", "Low Sensitivity", "9"}}},
        {"UPDATE SENSOR SET \"Model\" = 'PHOTO'",
         {{"1501", "VS-PHOTO", "PHOTO"}, {"1502", "Low Sensitivity", "1"}}},
        {"UPDATE SENSOR SET \"Sensitivity\" = 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        // Edits from the previous case are still in the compare version, so all three columns are
        // reset on both sides before the next one is applied.
        for (const fs::path& dir : {master, compare})
            Exec(dir,
                 "UPDATE SENSOR SET \"Model\" = 'VS-PHOTO', \"Sensitivity\" = 1, \"Alt Sensitivity\" = 0");
        Exec(compare, c.sql);
        // The models have to be loaded before the comparison starts and stay loaded while it runs.
        // The scope ends with the loop body, so each case loads them afresh.
        TAnalogModelsScope models(compare, 0);
        ASSERT_TRUE(RunComparison());
        EXPECT_EQ(Changes(), c.changes);
    }
}

TEST_F(AnalogLoopTest, ModelsOfARunFreeOnlyTheValueListsTheyMade) {
    // The checks below only mean something if no lists exist yet, so the test stops here if
    // earlier code left some behind.
    ASSERT_EQ(loopdevices::TolkPropertyLists(), nullptr);
    {
        TAnalogModelsScope models(compare, 0);
        EXPECT_NE(loopdevices::TolkPropertyLists(), nullptr);
    }
    EXPECT_EQ(loopdevices::TolkPropertyLists(), nullptr);
    // An editor of the program holds the lists: the run uses them and leaves them to it.
    loopdevices::CreateTolkGlobals(1, 5);
    {
        // The lists already exist at this point, so the scope must use them without taking
        // ownership. The check after the block confirms that they outlive it.
        TAnalogModelsScope models(compare, 0);
        EXPECT_EQ(CompareServices().AnalogSensitivityText("VS-PHOTO", 2), "Normal Sensitivity");
    }
    EXPECT_NE(loopdevices::TolkPropertyLists(), nullptr);
    // The test created these lists itself and has to free them, or they would remain for later
    // tests. The checks before this use EXPECT, so the call is reached even if one of them fails.
    // Once the lists are gone, the lookup returns empty text.
    loopdevices::FreeTolkGlobals();
    EXPECT_EQ(CompareServices().AnalogSensitivityText("VS-PHOTO", 2), "");
}

}  // namespace
}  // namespace qor::compare
