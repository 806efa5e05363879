/*
 * Exercises the controller editor against real rows: a test seeds tables, opens the editor through
 * the fixture, calls it, and then reads back both its getters and the stored rows. The fixture
 * opens the editor on first use, so rows that opening has to repair are written before that.
 * Questions and warnings go through a scripted prompt, whose answers are queued before the call
 * that raises them. Serial numbers in these tests carry computed check digits, because a wrong
 * digit gives no partner number.
 */
#include <gtest/gtest.h>

#include "ConversionSeen.h"
#include "CorvelFixture.h"
#include "loopdevices/CorvelGroups.h"

namespace qor::loopdevices::test {
namespace {

class CorvelEditorTest : public CorvelFixture {};

// The partner serial is the first nine digits plus one, with a check digit of its own. The carry
// stays within digits 3 to 9: 340999999 becomes 341000000, while 129999999 has no room left and
// yields nullopt.
TEST(CorvelPartnerSerialTest, NextNumberWithItsCheckDigitOrNone) {
    struct Case {
        std::string primary;
        std::optional<std::string> partner;
    };
    // SerialCheckDigit is given ten characters, so a 0 stands in the last place while the digit is
    // computed and is then replaced by the result.
    auto valid = [](std::string nine) { return nine + std::to_string(SerialCheckDigit(nine + "0")); };
    const Case cases[] = {
        {valid("120000001"), valid("120000002")},
        {valid("340999999"), valid("341000000")},
        {valid("129999999"), std::nullopt},  // the next number would need eight digits
        {"1200000011", std::nullopt},        // wrong check digit
        {"12000000", std::nullopt},
        {"12A0000010", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PartnerSerial(c.primary), c.partner) << c.primary;
}

TEST_F(CorvelEditorTest, OpeningRepairsTheCardAndMakesItsDefaults) {
    // This row has no device address. It is written before the first Editor() call so that opening
    // finds it and drops it, leaving one of the two sensor rows.
    AddWork("SENSOR.DB", {{"Cabinet Number", kCab}, {"Slot Position", kSlot}, {"Loop Number", 1}});
    AddWork("SENSOR.DB", {{"Cabinet Number", kCab},
                          {"Slot Position", kSlot},
                          {"Device Address", 7},
                          {"Loop Number", 2},
                          {"Function Flag", "L"},
                          {"Base", 3}});
    // The first call opens the editor, and the repair and the default rows checked below come from
    // that.
    TCorvelEditor& e = Editor();
    EXPECT_EQ(Count("SENSOR.DB"), 1);
    EXPECT_EQ(One("SELECT \"relay_local_alarm\", \"relay_local_verify\", \"sounder_local_prealarm\", "
                  "\"sounder_device_override\" FROM \"BaseLoopDefs.DB\""),
              "True|False|True|True");
    // Loop 2 has a sounder base: its groups exist; loop 1 has none.
    EXPECT_EQ(e.BaseDeviceCount(2), 1);
    EXPECT_EQ(Count("CorvelGroups.DB", "\"Loop\" = 2"), 5);
    EXPECT_EQ(Count("CorvelGroups.DB", "\"Loop\" = 1"), 0);
    // No loop with groups is selected yet, so there is no None group to name and the result is -1.
    // After SetGroupLoop(2) the id is the unique index of the group with index 0.
    EXPECT_EQ(e.NoneGroupId(), -1);
    e.SetGroupLoop(2);
    EXPECT_EQ(e.NoneGroupId(), TCorvelGroups(kCab, kSlot, 2).Find(0)->uniqueIndex);
    EXPECT_EQ(e.IndividualGroupId(), e.NoneGroupId() + 1);
    EXPECT_EQ(e.DovType(), "Q-QUIL1");
    EXPECT_EQ(e.CabinetLabel(), "Main");
    EXPECT_TRUE(e.DualLoop());
}

TEST_F(CorvelEditorTest, SettingsAreWrittenToTheControllerRow) {
    TCorvelEditor& e = Editor();
    // Settings are changed for one loop or one model at a time, and the untouched neighbour is
    // read as well, so a write that spills over to loop 1 or to CRVA-PS shows up.
    e.SetLoopClass(2, 'B');
    e.SetLoopMapping(1, true);
    e.SetModelDefault("CRVA-PHS", ModelDefaultField::AltAlarmVerification, 60 / 4);
    e.SetModelDefault("CRVA-PHS", ModelDefaultField::Sensitivity, 3);
    e.SetCapacitance(2);
    EXPECT_EQ(e.LoopClass(1), 'A');
    EXPECT_EQ(e.LoopClass(2), 'B');
    EXPECT_TRUE(e.LoopMapping(1));
    EXPECT_FALSE(e.LoopMapping(2));
    EXPECT_EQ(e.ModelDefaults("CRVA-PHS").altAlarmVerification, 15);
    EXPECT_EQ(e.ModelDefaults("CRVA-PHS").sensitivity, 3);
    EXPECT_EQ(e.ModelDefaults("CRVA-PS").sensitivity, 0);
    EXPECT_EQ(e.Capacitance(), 2);
    // A detector of the model takes the new defaults.
    EXPECT_EQ(e.Funcs().GetModelDefaults("CRVA-PHS", kCab, kSlot).altAlarmVerification, 15);
    // A model name without defaults is refused with an exception and not stored as a new entry.
    EXPECT_THROW(e.SetModelDefault("CRVA-XX", ModelDefaultField::Sensitivity, 1), ELoopDeviceError);
}

TEST_F(CorvelEditorTest, DeletingDevicesKeepsMapsGroupsAndInterlocksInLine) {
    TCorvelEditor& e = Editor();
    const int relay = AddDetector(1, "CRVA-PS", 1);
    e.SetGroupLoop(1);
    // AddDetector writes through Funcs(), so the editor is told of the base device separately,
    // after its loop has been selected.
    e.AddBaseDevice();
    AddDetector(1);
    const int fb = AddModule(1, "ILOCKFB");
    AddModule(2, "ILOCKFB");
    EXPECT_EQ(e.UsedAddresses(1, kDetectorKind), 2);
    EXPECT_EQ(Count("InterLockGps.DB"), 2);

    // The detector added second has no base, so this removes the last base device of loop 1 while
    // one address stays in use.
    e.DeleteDetector(relay);
    EXPECT_EQ(e.UsedAddresses(1, kDetectorKind), 1);
    EXPECT_EQ(Count("CorvelGroups.DB"), 0);  // the last base device took the groups with it

    // Cancel must leave both module rows in place and return false; the same question answered
    // with OK then deletes loop 1's module and spares loop 2's.
    prompt_.ExpectMessage(kDeleteAllModulesQuestion, ui::ModalResult::Cancel).Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(e.DeleteAllModules(1));
    EXPECT_EQ(Count("MODULE.DB"), 2);
    prompt_.ExpectMessage(kDeleteAllModulesQuestion, ui::ModalResult::OK);
    EXPECT_TRUE(e.DeleteAllModules(1));
    EXPECT_EQ(Count("MODULE.DB"), 1);
    // The interlock row goes with its feedback module. Of the two rows, the one keyed by fb
    // disappears and the one of loop 2 remains.
    EXPECT_EQ(Count("InterLockGps.DB", "\"Device Address\" = ?1", {fb}), 0);
    EXPECT_EQ(Count("InterLockGps.DB"), 1);
    EXPECT_EQ(e.UsedAddresses(1, kModuleKind), 0);
    EXPECT_EQ(e.UsedAddresses(2, kModuleKind), 1);

    prompt_.ExpectMessage(kDeleteAllDetectorsQuestion, ui::ModalResult::OK);
    EXPECT_TRUE(e.DeleteAllDetectors(1));
    // Neither count can be negative, so a sum of 0 proves both tables empty. Detector points are
    // picked by address, 125 being the upper bound, because OBJECT.DB also holds module points.
    EXPECT_EQ(Count("SENSOR.DB") + Count("OBJECT.DB", "\"Device Address\" <= 125"), 0);
    // Getting address 1 again shows that the address map was freed along with the rows.
    EXPECT_EQ(AddDetector(1), 1);
}

TEST_F(CorvelEditorTest, SerialCellsTypedAndScanned) {
    TCorvelEditor& e = Editor();
    const int d = AddDetector(1);
    ASSERT_NE(e.Checker(), nullptr);
    // Eight characters are a scanned address label: the grid goes to that device, nothing is stored.
    const SerialResult scan = e.EnterSerial("SENSOR.DB", d, "0000" + std::string("001") + "X");
    EXPECT_EQ(scan.outcome, SerialOutcome::Located);
    EXPECT_EQ(scan.locatedAddress, 1);
    EXPECT_EQ(One("SELECT \"Serial Number\" FROM \"SENSOR.DB\""), "");
    EXPECT_EQ(e.EnterSerial("SENSOR.DB", d, "0000099X").locatedAddress, -1);

    const std::string serial = "120000001" + std::to_string(SerialCheckDigit("1200000010"));
    EXPECT_EQ(e.EnterSerial("SENSOR.DB", d, serial).outcome, SerialOutcome::Stored);
    EXPECT_EQ(One("SELECT \"Serial Number\" FROM \"SENSOR.DB\""), serial);
    // The checker must not stay marked busy after a store.
    EXPECT_FALSE(e.Checker()->Busy);
}

TEST_F(CorvelEditorTest, ThePartnerOfADualModuleFollowsItsSerialUnlessItWouldOverflow) {
    TCorvelEditor& e = Editor();
    // The last argument makes this a dual module, unlike the fixture's AddModule, which passes
    // false. Its two halves take addresses 126 and 127.
    e.Funcs().AddModule(e.Maps(), kCab, kSlot, 1, false, false, "GENALARM", "CRVA-DIM", "1", false, true);
    // One below the top of the range, so the first half can still be given a successor: 129999998
    // leads to 129999999 for address 127.
    const std::string nine = "129999998";
    const std::string first = nine + std::to_string(SerialCheckDigit(nine + "0"));
    ASSERT_EQ(e.EnterSerial("MODULE.DB", 126, first).outcome, SerialOutcome::Stored);
    EXPECT_EQ(One("SELECT \"Serial Number\" FROM \"MODULE.DB\" WHERE \"Device Address\" = 127"),
              *PartnerSerial(first));
    EXPECT_EQ(PartnerSerial(first)->substr(0, 9), "129999999");

    const std::string top = "129999999" + std::to_string(SerialCheckDigit("1299999990"));
    // The partner already holds that number: moving it here is confirmed, then the partner's successor
    // cannot be formed and the user is told instead of getting an eight-digit number.
    prompt_.ExpectMessageContaining("is already in use by device", ui::ModalResult::Yes);
    prompt_.ExpectMessageContaining("digits 3 to 9 are all 9").Kind(ui::MsgKind::Warning);
    EXPECT_EQ(e.EnterSerial("MODULE.DB", 126, top).outcome, SerialOutcome::Stored);
    EXPECT_EQ(One("SELECT \"Serial Number\" FROM \"MODULE.DB\" WHERE \"Device Address\" = 126"), top);
    // Ten characters is the full length of a serial; an overflow into an eighth counting digit
    // would make eleven.
    for (const auto& s : Rows("SELECT \"Serial Number\" FROM \"MODULE.DB\"")) EXPECT_LE(s.size(), 10u);
}

TEST_F(CorvelEditorTest, LabelsLiveInThePointRow) {
    TCorvelEditor& e = Editor();
    const int d = AddDetector(2);
    // The label is read back through the editor and straight from the point row, so a value merely
    // remembered by the editor would not pass.
    e.SetLabel(d, "Stair 2 landing");
    EXPECT_EQ(e.Label(d), "Stair 2 landing");
    EXPECT_EQ(One("SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = ?1", {d}),
              "Stair 2 landing");
}

}  // namespace
}  // namespace qor::loopdevices::test

namespace qor::loopdevices::test {
namespace {

TEST_F(CorvelEditorTest, ACodeVersionInErrorBlocksTheConversion) {
    // Constructed before Convert() so that it is in place to count a run; the count must still be
    // 0 after the refusal.
    ConversionSeen conversion;
    // The cabinet has no code versions chosen: the check reports it and nothing is converted.
    prompt_.ExpectMessageContaining("is in error!").Kind(ui::MsgKind::Error);
    EXPECT_FALSE(Editor().Convert());
    EXPECT_EQ(conversion.runs, 0);
}

}  // namespace
}  // namespace qor::loopdevices::test
