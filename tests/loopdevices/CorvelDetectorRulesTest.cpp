/*
 * Checks which detector cells may be edited, which choices a model offers, and how a change of
 * model, base, group, duct setting, verification or pre-alarm carries over to the detector's other
 * fields and to its loop's groups. The first two tests call free functions on in-memory values and
 * need no fixture. The rest go through TCorvelDetectorRules on the fixture's editor, then load the
 * detector again, so that they assert what was stored rather than what the caller's row holds.
 * Where a change raises a question, the expected message and its answer are queued on prompt_
 * before the call.
 */
#include <gtest/gtest.h>

#include "CorvelFixture.h"
#include "loopdevices/CorvelDetectorRules.h"
#include "loopdevices/CorvelGroups.h"

namespace qor::loopdevices::test {
namespace {

// Group ids for the cell table alone. CheckDetectorCell takes the None and Individual ids as
// arguments, so any distinct numbers work; 44 matches neither and so stands for an ordinary group.
constexpr int kNone = 40, kIndividual = 41, kOther = 44;

// One row of the cell table. A group of -1 means no group, vfy and pre fill the main verification
// and pre-alarm values, and the alternate ones keep their defaults.
struct CellCase {
    const char* what;
    const char* model;
    int base, group, vfy, pre;
    const char* field;
    bool readOnly, toggled;
};

// The answer depends on model, base, group and current values together. For example,
// Follow_alarm_verification on a relay base (1) in group 44 is read-only while vfy is 0 and
// toggles once vfy is 3, but in group None it stays read-only even with vfy 2.
TEST(CorvelDetectorCellTest, WhichCellsMayBeEditedOrToggled) {
    const CellCase cases[] = {
        {"heat detector: settings fixed", "CRVA-HFS", 0, -1, 0, 0, "Sensitivity Description", true, false},
        {"isolator: pre-alarm fixed", "CRVA-IM", 2, -1, 0, 0, "Alt Pre Alarm Description", true, false},
        {"photo: settings free", "CRVA-PS", 0, -1, 0, 0, "Alm Vfy Description", false, false},
        {"duct toggles on a duct-capable model", "CRVA-PS", 0, -1, 0, 0, "Supervisory_duct_detector", false,
         true},
        {"no duct on an ion detector", "CRVA-IS", 0, -1, 0, 0, "Supervisory_duct_detector", true, false},
        {"group needs a relay or sounder base", "CRVA-PS", 0, -1, 0, 0, "Group_Name", true, false},
        {"isolator base has no group", "CRVA-PS", 2, -1, 0, 0, "Group_Name", true, false},
        {"relay base picks a group", "CRVA-PS", 1, kNone, 0, 0, "Group_Name", false, false},
        {"no base behaviour without a base", "CRVA-PS", 0, -1, 1, 1, "SA_alarm_verification", true, false},
        {"None: local alarm fixed", "CRVA-PS", 1, kNone, 0, 0, "Follow_local_alarm", true, false},
        {"None: SA local alarm fixed", "CRVA-PS", 3, kNone, 0, 0, "SA_local_alarm", true, false},
        {"None: pre-alarm follow fixed even with pre-alarm", "CRVA-PS", 1, kNone, 0, 2,
         "Follow_local_prealarm", true, false},
        {"None: verification follow fixed even with verification", "CRVA-PS", 1, kNone, 2, 0,
         "Follow_alarm_verification", true, false},
        {"None: override toggles", "CRVA-PS", 1, kNone, 0, 0, "Device_alarm_overrides", false, true},
        {"other group: local alarm toggles", "CRVA-PS", 1, kOther, 0, 0, "Follow_local_alarm", false, true},
        {"other group: verification follow needs a value", "CRVA-PS", 1, kOther, 0, 0,
         "Follow_alarm_verification", true, false},
        {"other group: verification follow with a value", "CRVA-PS", 1, kOther, 3, 0,
         "Follow_alarm_verification", false, true},
        {"other group: pre-alarm follow needs a value", "CRVA-PS", 3, kOther, 3, 0, "Follow_local_prealarm",
         true, false},
        {"other group: pre-alarm follow with a value", "CRVA-PS", 3, kOther, 0, 4, "Follow_local_prealarm",
         false, true},
        {"individual relay: override fixed", "CRVA-PS", 1, kIndividual, 0, 0, "Device_alarm_overrides", true,
         false},
        {"individual sounder: override toggles", "CRVA-PS", 3, kIndividual, 0, 0, "Device_alarm_overrides",
         false, true},
        {"plain columns stay editable", "CRVA-PS", 0, -1, 0, 0, "Label Text", false, false},
    };
    for (const auto& c : cases) {
        DetectorRow row;
        row.model = c.model;
        row.base = c.base;
        row.groupNumber = c.group;
        row.alarmVerification = c.vfy;
        row.preAlarm = c.pre;
        // Taken before the check because CheckDetectorCell flips a toggling flag directly in the
        // row it is given.
        const DetectorRow before = row;
        const CellAccess a = CheckDetectorCell(row, c.field, kNone, kIndividual);
        EXPECT_EQ(a.readOnly, c.readOnly) << c.what;
        EXPECT_EQ(a.toggled, c.toggled) << c.what;
        // A mutable copy of the snapshot, so the old value can be reached by column name through
        // Flag as well.
        DetectorRow old = before;
        // Flag gives null for a column with no boolean behind it, and then only the access result
        // is checked. Otherwise a toggling cell must hold the opposite of its old value and a cell
        // that does not toggle must be unchanged, so a read-only answer that still flipped the
        // flag would fail.
        if (bool* f = row.Flag(c.field)) {
            EXPECT_EQ(*f, c.toggled ? !*old.Flag(c.field) : *old.Flag(c.field)) << c.what;
        }
    }
}

TEST(CorvelDetectorCellTest, ChoicesByModel) {
    EXPECT_EQ(DetectorBaseChoices("CRVA-SD"), std::vector<int>{1});
    EXPECT_TRUE(DetectorBaseChoices("CRVA-PS").empty());
    EXPECT_EQ(DetectorSensitivityChoices("CRVA-SD"), std::vector<int>{5});
    // Both ion models refuse the levels 1 to 9 but, as checked below for CRVA-IS, keep the two
    // ends 0 and 10. The lower-case name must give the same refusal.
    for (int p = 1; p <= 9; ++p) {
        EXPECT_FALSE(DetectorPreAlarmOffered("crva-is", p));
        EXPECT_FALSE(DetectorPreAlarmOffered("CRVA-IPHS", p));
    }
    EXPECT_TRUE(DetectorPreAlarmOffered("CRVA-IS", 0));
    EXPECT_TRUE(DetectorPreAlarmOffered("CRVA-IS", 10));
    EXPECT_TRUE(DetectorPreAlarmOffered("CRVA-PS", 5));
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces; the one-element lists do not need them.
    EXPECT_EQ(DetectorPersonalityChoices("CRVA-SD"), (std::vector<int>{1, 3}));
    EXPECT_EQ(DetectorPersonalityChoices("CRVA-IS"), std::vector<int>{1});
}

class CorvelDetectorRulesTest : public CorvelFixture {
  protected:
    // Reads the stored record afresh on each call, so earlier copies of the row do not follow
    // later changes.
    DetectorRow Row(int address) { return DetectorRow::Load(kCab, kSlot, address); }
    std::int64_t LoopGroups(int loop) { return Count("CorvelGroups.DB", "\"Loop\" = ?1", {loop}); }
};

TEST_F(CorvelDetectorRulesTest, IsolatorAndDuctModelsMoveTheDetectorOutOfAndIntoTheGroups) {
    TCorvelDetectorRules rules(Editor());
    const int a = AddDetector(1);
    EXPECT_EQ(LoopGroups(1), 0);
    DetectorRow row = Row(a);
    // With true as the last argument no question is expected; the reselection test passes false
    // and gets one.
    ASSERT_TRUE(rules.ChangeModel(row, "CRVA-SD", true));
    // The loop's first base device brings its five default groups; the detector sits in "None".
    EXPECT_EQ(LoopGroups(1), 5);
    EXPECT_EQ(Editor().BaseDeviceCount(1), 1);
    row = Row(a);
    // Base 1 and sensitivity 5 are the sole choices listed for CRVA-SD, so the model change has to
    // force them. Personality 1 is the first of its two choices.
    EXPECT_EQ(row.base, 1);
    EXPECT_EQ(row.groupNumber, Editor().NoneGroupId());
    EXPECT_EQ(row.sensitivity, 5);
    EXPECT_EQ(row.personality, 1);

    // Set and saved first, so that the false flags checked after the isolator change prove they
    // were cleared and not merely never set.
    row.followLocalAlarm = row.deviceAlarmOverrides = true;
    row.Save();
    ASSERT_TRUE(rules.ChangeModel(row, "CRVA-IM", true));
    row = Row(a);
    EXPECT_EQ(row.base, 2);
    EXPECT_EQ(row.groupNumber, -1);
    EXPECT_FALSE(row.followLocalAlarm || row.deviceAlarmOverrides || row.saLocalAlarm);
    // It was the last base device: the loop's groups and their points are gone.
    EXPECT_EQ(LoopGroups(1), 0);
    // Group points are stored among the objects with device addresses above 500, so none may
    // remain once the groups are gone.
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" > 500"), 0);
}

TEST_F(CorvelDetectorRulesTest, ReselectingTheModelAsksFirst) {
    TCorvelDetectorRules rules(Editor());
    const int a = AddDetector(1);
    DetectorRow row = Row(a);
    row.sensitivity = 4;
    row.preAlarm = 5;
    row.Save();
    // Answering No must make ChangeModel return false and leave the stored pre-alarm at 5; the Yes
    // further down resets it to 0.
    prompt_.ExpectMessage(kDetectorDefaultsQuestion, ui::ModalResult::No).Kind(ui::MsgKind::Confirmation);
    EXPECT_FALSE(rules.ChangeModel(row, "CRVA-PS", false));
    EXPECT_EQ(Row(a).preAlarm, 5);
    // The question that discards the settings keeps them on Enter.
    ASSERT_FALSE(prompt_.Transcript().empty());
    EXPECT_EQ(prompt_.Transcript().back().defaultButton, ui::MsgButton::No);
    prompt_.ExpectMessage(kDetectorDefaultsQuestion, ui::ModalResult::Yes);
    EXPECT_TRUE(rules.ChangeModel(row, "CRVA-PS", false));
    EXPECT_EQ(Row(a).preAlarm, 0);
}

TEST_F(CorvelDetectorRulesTest, APreAlarmOnAVerifiedDetectorZeroesTheVerification) {
    TCorvelDetectorRules rules(Editor());
    const int a = AddDetector(1);
    DetectorRow row = Row(a);
    row.alarmVerification = 2;
    // The follow flag depends on a verification value, so zeroing the 2 above must clear this flag
    // too.
    row.followAlarmVerification = true;
    row.Save();
    prompt_.ExpectMessage(
        "Selecting a Pre Alarm value requires that there be no Verification values!\r\n"
        "Do you want to zero the Verification values and continue?",
        ui::ModalResult::Yes);
    rules.ChangeVerificationOrPreAlarm(row, "Pre Alarm", 5);
    row = Row(a);
    EXPECT_EQ(row.preAlarm, 5);
    EXPECT_EQ(row.alarmVerification + row.altAlarmVerification, 0);
    EXPECT_FALSE(row.followAlarmVerification);
    EXPECT_EQ(row.tavIndex, 30);  // SMOKEPRE
    // Reads the columns straight from the table, joined by a bar, to show that both indexes were
    // written along with the pre-alarm.
    EXPECT_EQ(
        One("SELECT \"Tav Index\", \"CCU Index\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = ?1", {a}),
        "30|30");

    // No: the chosen kind is zeroed instead.
    prompt_.ExpectMessageContaining("Selecting a Verification value", ui::ModalResult::No);
    // The stored pre-alarm of 5 conflicts with the new value 3. After No the 3 is dropped and the
    // 5 stays, the mirror image of the Yes case above.
    rules.ChangeVerificationOrPreAlarm(row, "Alt Alarm Verification", 3);
    row = Row(a);
    EXPECT_EQ(row.altAlarmVerification, 0);
    EXPECT_EQ(row.preAlarm, 5);
}

TEST_F(CorvelDetectorRulesTest, TheDuctSettingAndItsConflicts) {
    TCorvelDetectorRules rules(Editor());
    const int a = AddDetector(1);
    DetectorRow row = Row(a);
    row.preAlarm = 5;
    row.Save();
    prompt_.ExpectMessage(
        "The supervisory duct detector setting is not compatible with Pre Alarm settings!\r\n"
        "Do you want to remove the Pre Alarm settings and continue?",
        ui::ModalResult::No);
    EXPECT_FALSE(rules.ChangeDuctDetector(row, true));
    row = Row(a);
    EXPECT_FALSE(row.ductDetector);
    // The pre-alarm was saved directly, not through the rules, so the index is still 10 and not
    // the 30 that choosing a pre-alarm of 5 through them gives. A refused change must not
    // recompute it.
    EXPECT_EQ(row.tavIndex, 10);

    prompt_.ExpectMessageContaining("not compatible with Pre Alarm", ui::ModalResult::Yes);
    EXPECT_TRUE(rules.ChangeDuctDetector(row, true));
    row = Row(a);
    EXPECT_TRUE(row.ductDetector);
    // One sum covers all four values: with no negative levels it is zero only if each of them is.
    EXPECT_EQ(row.preAlarm + row.altPreAlarm + row.alarmVerification + row.altAlarmVerification, 0);
    EXPECT_EQ(row.tavIndex, 6);
    EXPECT_EQ(row.ccuIndex, 11);

    // A verification value on a duct detector asks to give up the duct setting.
    prompt_.ExpectMessage(
        "Verification settings are not compatible with supervisory duct detectors!\r\n"
        "Do you want to remove the supervisory duct detector selection and continue?",
        ui::ModalResult::No);
    rules.ChangeVerificationOrPreAlarm(row, "Alarm Verification", 2);
    row = Row(a);
    EXPECT_TRUE(row.ductDetector);
    EXPECT_EQ(row.alarmVerification, 0);

    // No prompt is queued, as giving up the duct setting discards nothing. The indexes move on to
    // 12 and 0 instead of returning to the initial 10.
    EXPECT_TRUE(rules.ChangeDuctDetector(row, false));
    EXPECT_EQ(
        One("SELECT \"Tav Index\", \"CCU Index\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = ?1", {a}),
        "12|0");
}

TEST_F(CorvelDetectorRulesTest, BasesFollowTheBaseDefaultsAndGroupsTheirLoop) {
    TCorvelDetectorRules rules(Editor());
    BaseDefaults d;
    d.relayLocalAlarm = false;
    d.relayLocalVerify = true;
    d.relayDeviceOverride = true;
    // Must be written before ChangeBase, which takes the new relay base's flags from these
    // defaults.
    Editor().WriteBaseDefaults(d);
    const int a = AddDetector(2), b = AddDetector(2);
    DetectorRow row = Row(a);
    // Gives the verification follow flag a value to act on. Pre-alarm stays 0, and its follow flag
    // is expected to be off below.
    row.alarmVerification = 1;
    row.Save();
    rules.ChangeBase(row, 1);
    row = Row(a);
    EXPECT_EQ(row.base, 1);
    EXPECT_FALSE(row.followLocalAlarm);
    EXPECT_TRUE(row.followAlarmVerification);
    EXPECT_FALSE(row.followLocalPrealarm);
    EXPECT_TRUE(row.deviceAlarmOverrides);
    EXPECT_TRUE(row.saAlarmVerification);
    EXPECT_FALSE(row.saLocalAlarm);
    // The groups belong to the detector's own loop, 2, so loop 1 must stay without any.
    EXPECT_EQ(LoopGroups(2), 5);
    EXPECT_EQ(LoopGroups(1), 0);

    DetectorRow other = Row(b);
    rules.ChangeBase(other, 3);
    other = Row(b);
    // The relay defaults written above do not hold back a sounder base: its local alarm flag is on
    // although relayLocalAlarm is false.
    EXPECT_TRUE(other.saLocalAlarm && other.saLocalPrealarm && other.deviceAlarmOverrides);
    EXPECT_EQ(Editor().BaseDeviceCount(2), 2);

    // The individual group takes the override away from a relay base; "None" restores the defaults.
    rules.ChangeGroup(row, Editor().IndividualGroupId());
    EXPECT_FALSE(Row(a).deviceAlarmOverrides);
    row = Row(a);
    rules.ChangeGroup(row, Editor().NoneGroupId());
    row = Row(a);
    // Local alarm is now on although relayLocalAlarm is false, so choosing None does not reapply
    // the stored relay defaults that ChangeBase used.
    EXPECT_TRUE(row.followLocalAlarm && row.deviceAlarmOverrides && row.saLocalAlarm &&
                row.followAlarmVerification);

    rules.ChangeBase(row, 0);
    EXPECT_EQ(LoopGroups(2), 5);  // b still has its sounder base
    // An isolator base takes no group, so b stops counting as a base device of the loop. With a
    // already at base 0 none is left, and the five groups go.
    rules.ChangeBase(other, 2);
    EXPECT_EQ(LoopGroups(2), 0);
    EXPECT_EQ(Row(b).groupNumber, -1);
}

}  // namespace
}  // namespace qor::loopdevices::test
