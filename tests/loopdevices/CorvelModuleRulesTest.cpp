/*
 * Exercises the editing rules for loop modules against the fixture's work tables. A test adds
 * modules, loads a ModuleRow, passes it through TCorvelModuleRules or saves it, and then reads the
 * tables again, because the effects that matter are the stored ones. Checks that only ask a
 * question, such as the timer cells and the choice lists, read the returned value instead. The
 * second constructor argument of the rules switches on the interlock type in the choices.
 */
#include <gtest/gtest.h>

#include "CorvelFixture.h"
#include "loopdevices/CorvelModuleRules.h"

namespace qor::loopdevices::test {
namespace {

class CorvelModuleRulesTest : public CorvelFixture {
  protected:
    // Loads a new copy from the tables, so an expectation on it sees what was stored and not what
    // a row object still holds in memory.
    ModuleRow Row(int address) { return ModuleRow::Load(kCab, kSlot, address); }
    // Gives each row as "address|interlock" followed by a space, in address order. An empty result
    // therefore means that the table has no rows at all, while "|0" means a row that is assigned
    // to no interlock.
    std::string Interlocks() {
        std::string out;
        for (const auto& r :
             Rows("SELECT \"Device Address\", \"Assigned Interlock Addr\" FROM \"InterLockGps.DB\" "
                  "ORDER BY \"Device Address\""))
            out += r + " ";
        return out;
    }
};

TEST_F(CorvelModuleRulesTest, VerificationBoxesSwitchTheVerifiedTypeAndPersonality) {
    TCorvelModuleRules rules(Editor(), false);
    const int a = AddModule(1, "SMOKE", "CRVA-MM", "13");
    ModuleRow row = Row(a);
    ASSERT_EQ(row.tavIndex, 12);
    // Stored as 0 before the first click, since a non-zero index would make the boxes read-only,
    // as the value 12 does further down.
    row.ccuIndex = 0;
    row.Save();

    // The last argument separates asking from clicking. With false the cell is only judged; with
    // true the box is also toggled.
    EXPECT_FALSE(rules.CheckCell(row, "Alarm Verification", false).readOnly);
    ModuleCellAccess access = rules.CheckCell(row, "Alarm Verification", true);
    EXPECT_TRUE(access.toggled);
    // The click has written to the tables, so the row is loaded again. Type 12 with personality 13
    // has become type 14 with personality 14.
    row = Row(a);
    EXPECT_EQ(row.tavIndex, 14);
    EXPECT_EQ(row.ccuIndex, 0);
    EXPECT_EQ(row.personality, 14);
    EXPECT_TRUE(row.alarmVerification);
    EXPECT_EQ(
        One("SELECT \"Tav Index\", \"CCU Index\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = ?1", {a}),
        "14|0");
    // A second click undoes the first: type 14 goes back to 12 and personality 14 to 13.
    rules.CheckCell(row, "Alarm Verification", true);
    row = Row(a);
    EXPECT_EQ(row.tavIndex, 12);
    EXPECT_EQ(row.personality, 13);

    // A CCU Index of its own, or another personality, refuses the boxes with a beep.
    row.ccuIndex = 12;
    // The index 12 was set in memory and never saved, so the refusal must come from the row passed
    // in and not from the stored one.
    access = rules.CheckCell(row, "Alt Alarm Verification", true);
    EXPECT_TRUE(access.readOnly && access.beep && !access.toggled);
    // Put back to 0 so that personality 15 is the one remaining reason for the beep.
    row.ccuIndex = 0;
    row.personality = 15;
    EXPECT_TRUE(rules.CheckCell(row, "Alarm Verification", true).beep);
    // The same refused cell stays silent when it is only asked about and not clicked.
    EXPECT_FALSE(rules.CheckCell(row, "Alarm Verification", false).beep);
}

TEST_F(CorvelModuleRulesTest, TimerAndDelayCells) {
    TCorvelModuleRules rules(Editor(), false);
    ModuleRow row;
    // The timerMax column counts only for a Timer cell that can be edited; in the other cases 75
    // is a filler that the loop doesn't compare.
    struct Case {
        int personality, tav;
        const char* field;
        bool readOnly;
        int timerMax;
    } cases[] = {{23, 5, "Timer", false, 75},
                 {32, 5, "Timer", false, 120},
                 {4, 5, "Timer", true, 75},
                 {1, 200, "Max Delta Count", false, 75},
                 {1, 205, "DelayDescription", false, 75},
                 {1, 206, "Max Delta Count", true, 75}};
    // Personality decides the Timer cell: 23 allows up to 75, 32 up to 120, and 4 locks it. The
    // device type decides the delay cells: 200 and 205 open them, 206 doesn't.
    for (const auto& c : cases) {
        row.personality = c.personality;
        row.tavIndex = c.tav;
        const ModuleCellAccess a = rules.CheckCell(row, c.field, false);
        EXPECT_EQ(a.readOnly, c.readOnly) << c.field << " " << c.personality << " " << c.tav;
        if (!a.readOnly && std::string(c.field) == "Timer") {
            EXPECT_EQ(a.timerMax, c.timerMax);
        }
    }
    // The count's text depends on the type as well as the value: a count of 3 shows as empty for
    // type 206 and as "3" for type 203.
    row.tavIndex = 206;
    row.maxDeltaCount = 3;
    EXPECT_EQ(MaxDeltaCountText(row), "");
    row.tavIndex = 203;
    EXPECT_EQ(MaxDeltaCountText(row), "3");
    row.timer = 0;
    EXPECT_EQ(TimerText(row), "");
}

TEST_F(CorvelModuleRulesTest, InterlockTypesCreateAndReleaseTheirRows) {
    TCorvelModuleRules rules(Editor(), true);
    const int lock = AddModule(1, "ILOCK", "CRVA-CM", "3");
    const int feedback = AddModule(1, "GENALARM");
    ModuleRow fb = Row(feedback);
    // Besides setting type 138, the change to a feedback type inserts its interlock row, which
    // starts with interlock 0.
    rules.ChangeDeviceType(fb, "ILOCKFB");
    EXPECT_EQ(Interlocks(), std::to_string(feedback) + "|0 ");
    EXPECT_EQ(One("SELECT \"Tav Index\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = ?1", {feedback}),
              "138");
    // The update has no WHERE clause, which is enough here because the feedback's row is the only
    // one in the table.
    db::Query assign("TAV_WORK", "UPDATE \"InterLockGps.DB\" SET \"Assigned Interlock Addr\" = ?1");
    assign.SetParam(1, lock);
    assign.ExecSQL();
    // The interlock becomes something else: its feedbacks are released.
    ModuleRow il = Row(lock);
    // Releasing sets the assigned address back to 0 and keeps the row, which disappears only when
    // the feedback itself changes type.
    rules.ChangeDeviceType(il, "RELAY");
    EXPECT_EQ(Interlocks(), std::to_string(feedback) + "|0 ");
    // The feedback becomes something else: its row goes.
    fb = Row(feedback);
    rules.ChangeDeviceType(fb, "GENALARM");
    EXPECT_EQ(Interlocks(), "");
}

TEST_F(CorvelModuleRulesTest, DelayTypesGetTheirDelayFields) {
    TCorvelModuleRules rules(Editor(), false);
    const int a = AddModule(1, "GENALARM");
    ModuleRow row = Row(a);
    rules.ChangeDeviceType(row, "ACCESS INPUT 1");
    EXPECT_EQ(One("SELECT \"Delays\", \"Max Delta Count\", \"Fast Polling\" FROM \"MODULE.DB\" WHERE "
                  "\"Device Address\" = ?1",
                  {a}),
              "1|3|False");
    // This type clears the delay to 0 but keeps the count of 3 that the previous type set, so the
    // two fields are handled separately.
    rules.ChangeDeviceType(row, "ACCESS INPUT 6");
    EXPECT_EQ(Row(a).delays, 0);
    EXPECT_EQ(Row(a).maxDeltaCount, 3);
    // A type without delays stores null for the count, not 0, and the text for null is empty.
    rules.ChangeDeviceType(row, "MONITOR ZONE");
    EXPECT_FALSE(Row(a).maxDeltaCount.has_value());
    EXPECT_EQ(MaxDeltaCountText(Row(a)), "");
}

TEST_F(CorvelModuleRulesTest, ChoicesFromTheCrossCheckTables) {
    TCorvelModuleRules outside(Editor(), false), market12(Editor(), true);
    ModuleRow cm;
    cm.model = "CRVA-CM";
    EXPECT_EQ(outside.DeviceTypeChoices(cm), (std::vector<int>{8, 55, 56}));        // VISIBLE, RELAY, CONTROL
    EXPECT_EQ(market12.DeviceTypeChoices(cm), (std::vector<int>{8, 55, 56, 137}));  // and INTERLOCK

    const int a = AddModule(1, "SMOKE", "CRVA-MM", "13");
    EXPECT_EQ(outside.PersonalityChoices(Row(a)), (std::vector<int>{13, 20}));

    // The partner of a pair offers its own model and the personalities of its pair's key; with no
    // cross-check rows for its type it is offered nothing rather than a broken look-up.
    Editor().Funcs().AddModule(Editor().Maps(), kCab, kSlot, 1, false, false, "GENALARM", "CRVA-DIM", "1",
                               false, true);
    // The new pair's addresses aren't known here, so the second half is found by its flags: not
    // primary, but with a pair number above 0.
    const auto second = Rows(
        "SELECT \"Device Address\" FROM \"MODULE.DB\" WHERE \"Dual Primary\" = 0 AND \"Dual Address\" > 0");
    ASSERT_EQ(second.size(), 1u);
    ModuleRow partner = Row(std::stoi(second[0]));
    EXPECT_EQ(outside.ModelChoices(partner), std::vector<std::string>{"CRVA-DIM"});
    EXPECT_EQ(outside.PersonalityChoices(partner), std::vector<int>{1});      // GENALARM of DIM01
    EXPECT_EQ(outside.DeviceTypeChoices(partner), (std::vector<int>{5, 7}));  // GENALARM, SWITCH
    partner.tavIndex = 55;  // RELAY: no XCHECK2 row of DIM01
    EXPECT_TRUE(outside.PersonalityChoices(partner).empty());
    EXPECT_EQ(outside.GetNewPersonality(kCab, kSlot, 9, partner.dualAddress, false, "SWITCH", "CRVA-DIM"), 1);
    // For this type and model the choices are 13 and 20. Passing 9, which isn't among them, gives
    // 13; passing 20, which is, gives 20; an unknown type gives 0.
    EXPECT_EQ(outside.GetNewPersonality(kCab, kSlot, 9, 0, false, "SMOKE", "CRVA-MM"), 13);
    EXPECT_EQ(outside.GetNewPersonality(kCab, kSlot, 20, 0, false, "SMOKE", "CRVA-MM"), 20);
    EXPECT_EQ(outside.GetNewPersonality(kCab, kSlot, 20, 0, false, "NO TYPE", "CRVA-MM"), 0);
}

TEST_F(CorvelModuleRulesTest, APostTakesThePersonalitysDefaultTimer) {
    const int a = AddModule(1, "GENALARM");
    ModuleRow row = Row(a);
    // The entered 30 doesn't survive the save, because personality 1 brings its own timer of 0.
    // The standalone flag is dropped in the same save.
    row.timer = 30;
    row.personality = 1;  // default timer 0
    row.standaloneAlarm = true;
    row.Save();
    EXPECT_EQ(Row(a).timer, 0);
    EXPECT_FALSE(Row(a).standaloneAlarm);
    row.personality = 23;  // default timer 15
    row.timer = 0;
    row.Save();
    EXPECT_EQ(Row(a).timer, 15);
    // With personality 23 already stored, an entered 45 is kept and the default of 15 doesn't
    // replace it.
    row.timer = 45;
    row.Save();
    EXPECT_EQ(Row(a).timer, 45);
}

}  // namespace
}  // namespace qor::loopdevices::test
