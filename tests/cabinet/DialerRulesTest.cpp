/*
 * Checks the rules behind the dialer's dialogs as plain functions on values, with no database or
 * fixture. The line, dial-attempt and timer rules correct the value passed to them in place and
 * return the limits or enabled states that go with it, so the tests look at both. The message
 * check returns a text when it refuses and fills a separate warning when it only advises. Steps
 * inside a test build on the values left by the step before, so their order matters.
 */
#include <gtest/gtest.h>

#include "cabinet/DialerRules.h"

namespace qor::cabinet {
namespace {

// Above ten the delay goes to the nearest ten, so 27 gives 30 and 11 gives 10; 25, halfway, goes
// down to 20. Ten and below stay as they are.
TEST(DialerDialogRules, ForceDialDelayRoundsToTensAboveTen) {
    struct Case {
        int in, out;
    };
    for (const Case& c : {Case{27, 30}, Case{25, 20}, Case{8, 8}, Case{10, 10}, Case{11, 10}, Case{56, 60}}) {
        EXPECT_EQ(RoundForceDialDelay(c.in), c.out) << c.in;
    }
    // The flag is the direction, true for up. From 10 the next value up is 20 but the next down is
    // 9, so the step depends on both.
    EXPECT_EQ(ForceDialStep(10, true), 10);
    EXPECT_EQ(ForceDialStep(10, false), 1);
    EXPECT_EQ(ForceDialStep(9, true), 1);
    EXPECT_EQ(ForceDialStep(20, false), 10);
}

TEST(DialerDialogRules, LinesFollowInstallationAndNfpaKeepsThemOn) {
    ParlonOptions o;
    o.nfpaComplianceCd = 1;
    o.pstn1Present = false;
    o.pstn2CutMon = false;
    ApplyLineRules(o);
    EXPECT_TRUE(o.pstn1Present);
    EXPECT_TRUE(o.pstn2CutMon);
    o.nfpaComplianceCd = 0;
    o.pstn1Present = false;
    o.pstn1ForceDial = true;
    LineStates s = ApplyLineRules(o);
    EXPECT_FALSE(o.pstn1CutMon);
    EXPECT_FALSE(o.pstn2Present);
    EXPECT_FALSE(o.pstn1ForceDial);
    EXPECT_FALSE(s.line2Enabled);
    EXPECT_FALSE(s.supervision2Enabled);
    // A force dial ticked: the delay is at least 1 and 0 becomes 5.
    o.pstn1Present = true;
    o.pstn1ForceDial = true;
    o.forceDialDelay = 0;
    s = ApplyLineRules(o);
    EXPECT_EQ(s.forceDialMinimum, 1);
    EXPECT_EQ(o.forceDialDelay, 5);
}

TEST(DialerDialogRules, TheFirstReceiverOfAnNfpaModuleAllowsFiveToTenDialAttempts) {
    int dial = 12;
    // The dial count is corrected through the reference: 12 lies outside the NFPA range and
    // becomes 7, while the plain receiver below keeps 12 under a limit of 255.
    ReceiverLimits l = ReceiverLimitsFor(true, 1, dial);
    EXPECT_EQ(dial, 7);
    EXPECT_EQ(l.caption, "Receiver Properties - NFPA Compliant");
    dial = 12;
    l = ReceiverLimitsFor(false, 1, dial);
    EXPECT_EQ(dial, 12);
    EXPECT_EQ(l.maxDial, 255);
    EXPECT_EQ(l.caption, "Receiver Properties");
}

TEST(DialerDialogRules, PagingMessagesNeedAPagerId) {
    std::optional<std::string> warning;
    auto msg = [](std::string text) { return std::vector<ParlonMessage>{{1, "FIRE", std::move(text)}}; };
    EXPECT_EQ(*CheckReceiverMessages(4, false, msg("12345"), warning),
              "The (FIRE) message text is invalid.\r\nAll TAP Messages must contain a valid Pager ID!");
    EXPECT_EQ(*CheckReceiverMessages(4, false, msg("<pagerid>$(CR)FIRE"), warning),
              "The (FIRE) message text is invalid.\r\nA valid Pager ID must be specified!");
    // Nine zeros count as no pager ID, like the unfilled placeholder above. The lower-case $(cr)
    // is still taken as the separator, or the other error would be given.
    EXPECT_EQ(*CheckReceiverMessages(4, false, msg("000000000$(cr)FIRE"), warning),
              "The (FIRE) message text is invalid.\r\nA valid Pager ID must be specified!");
    EXPECT_FALSE(CheckReceiverMessages(4, false, msg("5551234$(CR)FIRE"), warning));
    EXPECT_FALSE(CheckReceiverMessages(1, false, msg(""), warning));
    // NFPA: an empty text warns without blocking.
    EXPECT_FALSE(CheckReceiverMessages(1, true, msg(""), warning));
    ASSERT_TRUE(warning);
    EXPECT_EQ(*warning,
              "The (FIRE) message text has not been defined.\r\nAll messages must have text assigned on an "
              "NFPA compliant Receiver!");
}

TEST(DialerDialogRules, DialTestTimers) {
    ParlonAccount a;
    a.useDialtestTime = false;
    a.dialtestWaitDays = 0;
    a.dialtestWaitHrs = 0;
    a.dialtestWaitMins = 3;
    TimerStates s = ApplyTimerRules(a, false);
    EXPECT_EQ(s.minutesMin, 10);
    EXPECT_EQ(a.dialtestWaitMins, 10);
    // Time of day: Days at least 1, hours and minutes off and zero.
    a.useDialtestTime = true;
    // Set so that the clearing shows: time of day leaves no room for an hour interval.
    a.dialtestWaitHrs = 5;
    s = ApplyTimerRules(a, false);
    EXPECT_EQ(a.dialtestWaitDays, 1);
    EXPECT_EQ(a.dialtestWaitHrs, 0);
    EXPECT_FALSE(s.hoursEnabled);
    EXPECT_TRUE(s.timePickerEnabled);
    // NFPA: at most one day and the timers stay on.
    a.dialtestWaitDays = 3;
    a.dialtestTimerEnabled = false;
    s = ApplyTimerRules(a, true);
    EXPECT_EQ(a.dialtestWaitDays, 1);
    EXPECT_TRUE(a.dialtestTimerEnabled);
    EXPECT_TRUE(s.timerBoxLocked);
    // Timers off: time of day off too.
    a.dialtestTimerEnabled = false;
    // useDialtestTime is still true from the earlier step, so finding it false proves this call
    // cleared it.
    s = ApplyTimerRules(a, false);
    EXPECT_FALSE(a.useDialtestTime);
    EXPECT_FALSE(s.daysEnabled);
}

}  // namespace
}  // namespace qor::cabinet
