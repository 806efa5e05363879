// A keypad display's times, route mask, partition options and idle labels.
#include <gtest/gtest.h>

#include "AccessControlFixture.h"
#include "cabinet/modules/KeypadSettings.h"

namespace qor::cabinet::test {
namespace {

// Each test starts with device 2 already turned into a keypad, one project row and one partition,
// number 6. Tests that need the keypad in a partition assign it themselves.
class KeypadSettingsTest : public AccessControlFixture {
  protected:
    KeypadSettingsTest() : module(Module()), keypad(module) {
        // The project's keypad labels and reminder time (the part of the parameter row read here).
        db::CreateTable(installation_->Work() / "PV_PROJ.DB",
                        db::MakeTable("PV_PROJ.DB",
                                      {db::Memo("New User Label1"), db::Alpha("User Label1", 21),
                                       db::Memo("New User Label2"), db::Alpha("User Label2", 21),
                                       db::Long("Buzzer Reminder Timer")},
                                      {}));
        // The two label pairs differ on purpose: the first has an empty new label, so the old one
        // is used, and the second has a new label that wins over the old one.
        AddWork("PV_PROJ.DB", {{"New User Label1", db::Value("")},
                               {"User Label1", db::Value("Old")},
                               {"New User Label2", db::Value("Enter_PIN")},
                               {"User Label2", db::Value("Old")},
                               {"Buzzer Reminder Timer", db::Value(120)}});
        // The project row is written before this, because a new keypad takes its labels and
        // reminder time from it.
        module.ChangeDeviceType(kDevice, kKelPlavex);
        AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(0)},
                              {"Slot Position", db::Value(0)},
                              {"Device Address", db::Value(6)},
                              {"Function Flag", db::Value("G")},
                              {"DOV Address", db::Value(23)},
                              {"Label Text", db::Value("Vault")}});
    }
    static constexpr int kDevice = 2;
    // Members are built in the order of their declaration, and the keypad settings are constructed
    // from the module, so the module has to stay first.
    AccessControlModule module;
    KeypadSettings keypad;
};

// The upper limit is 18 x 3600 + 12 x 60 + 15 = 65535 seconds, the largest value that 16 bits can
// hold.
TEST(KeypadTimes, UserTimesStopAt18h12m15sAndTotalsAreClamped) {
    // The parts are cut one by one, not the total: 19:00:00 becomes 18:00:00 and not 18:12:15, and
    // 18:13:00 loses a minute but keeps its zero seconds. 17:59:59 stays as typed, as minutes and
    // seconds are bounded further only at 18 hours.
    const struct {
        Hms typed, kept;
    } cases[] = {
        {{18, 12, 16}, {18, 12, 15}}, {{18, 13, 0}, {18, 12, 0}},   {{18, 59, 59}, {18, 12, 15}},
        {{18, 12, 15}, {18, 12, 15}}, {{17, 59, 59}, {17, 59, 59}}, {{19, 0, 0}, {18, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Hms kept = ClampUserTime(c.typed);
        EXPECT_EQ(kept, c.kept) << c.typed.hours << ":" << c.typed.minutes << ":" << c.typed.seconds;
        EXPECT_LE(UserTimeTotal(kept), kMaxUserTime);
    }
    // The limits offered for one part depend on the other two, so that a single step cannot pass
    // the maximum.
    EXPECT_EQ(UserTimeLimits({17, 30, 0}).maxHours, 17) << "17 h 30 min cannot become 18 h 30 min";
    EXPECT_EQ(UserTimeLimits({18, 12, 0}).maxSeconds, 15);
    // With no hours and minutes the seconds must be at least 1. A typed 0:00:00 passes the clamp
    // unchanged, and it is the total that raises it to 1.
    EXPECT_EQ(UserTimeLimits({0, 0, 0}).minSeconds, 1);
    EXPECT_EQ(UserTimeTotal({18, 12, 15}), 65535);
    EXPECT_EQ(UserTimeTotal({0, 0, 0}), 1);
    EXPECT_EQ(UserTimeTotal({18, 59, 59}), 65535);
    EXPECT_EQ(ReminderTotal({27, 59, 59}), kMaxReminderTime);
    EXPECT_EQ(ReminderTotal({0, 2, 0}), 120);
    // 65535 seconds hold 18 hours with 735 left, which is 12 minutes and 15 seconds. Splitting 0
    // gives 0:00:00, without the minimum of 1 that the total applies.
    EXPECT_EQ(SplitSeconds(65535), (Hms{18, 12, 15}));
    EXPECT_EQ(SplitSeconds(0), (Hms{}));
    // The first tick is the lowest bit: 1 + 4 + 8 + 16 = 29, with the second route's 2 missing.
    // All five ticks together make 31.
    EXPECT_EQ(RouteMask({true, false, true, true, true}), 29);
    EXPECT_EQ(RouteTicks(29), (std::array<bool, 5>{true, false, true, true, true}));
}

TEST_F(KeypadSettingsTest, ANewKeypadTakesTheProjectDefaults) {
    const auto d = keypad.Detail(kDevice);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->routeMask, 31);
    EXPECT_EQ(d->loginRetries, 3);
    EXPECT_EQ(d->userTimeout, 60);
    EXPECT_EQ(d->userLockout, 60);
    EXPECT_EQ(d->label1, "Old");
    EXPECT_EQ(d->label2, "Enter_PIN");
    EXPECT_EQ(d->reminderTime, 120);
    EXPECT_EQ(module.Device(kDevice)->partition, 0);
    // Values out of range are stored clamped to 1 and 65535 instead of being refused.
    keypad.SetField(kDevice, KeypadField::UserTimeout, 0);
    keypad.SetField(kDevice, KeypadField::UserLockout, 70000);
    EXPECT_EQ(keypad.Detail(kDevice)->userTimeout, 1);
    EXPECT_EQ(keypad.Detail(kDevice)->userLockout, 65535);
}

TEST_F(KeypadSettingsTest, APartitionTicksAutoDisarmAndNoneClearsBothOptions) {
    // The last argument tells whether there is annunciation. With it, taking a partition ticks
    // auto-disarm, so the keypad starts with one option set.
    keypad.SetPartition(kDevice, 6, true);
    auto d = keypad.Detail(kDevice);
    EXPECT_TRUE(d->autoDisarm);
    EXPECT_FALSE(d->displayStatus);
    EXPECT_EQ(module.Device(kDevice)->partition, 6);
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 200 AND \"Group Address\" = 6"),
        1);
    // The arguments, as used in these tests, are whether a partition is set, whether there is
    // annunciation and whether the status is displayed. The options need the first two.
    EXPECT_TRUE(KeypadControls(true, true, false).optionsEnabled);

    // Partition 0 means none. Both options are cleared and the LOGICDEV.DB row that tied the
    // keypad to partition 6 is removed.
    keypad.SetPartition(kDevice, 0, true);
    d = keypad.Detail(kDevice);
    EXPECT_FALSE(d->autoDisarm || d->displayStatus);
    EXPECT_FALSE(KeypadControls(false, true, false).optionsEnabled);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"LOGICDEV.DB\" WHERE \"Device Address\" = 200"), 0);
    // Without annunciation a partition leaves both options off.
    keypad.SetPartition(kDevice, 6, false);
    d = keypad.Detail(kDevice);
    EXPECT_FALSE(d->autoDisarm || d->displayStatus);
    EXPECT_FALSE(KeypadControls(true, false, false).optionsEnabled);
    EXPECT_TRUE(KeypadControls(true, false, false).partitionRoutingEnabled);
}

// With a partition and annunciation at least one option stays ticked, so unticking the last one
// ticks the other. ClickOption returns the resulting pair, auto-disarm first, and the labels
// follow the status option in the same call.
TEST_F(KeypadSettingsTest, DisplayStatusHidesTheLabelsAndUntickingRestoresThem) {
    keypad.SetPartition(kDevice, 6, true);
    auto o = keypad.ClickOption(kDevice, KeypadOption::DisplayStatus, true);
    EXPECT_TRUE(o.displayStatus);
    EXPECT_EQ(keypad.Detail(kDevice)->label1, "");
    EXPECT_EQ(keypad.Detail(kDevice)->label2, "");
    EXPECT_FALSE(KeypadControls(true, true, true).labelsVisible);
    // Auto-disarm off still leaves the status shown: one option stays ticked.
    o = keypad.ClickOption(kDevice, KeypadOption::AutoDisarm, false);
    EXPECT_EQ(o, (KeypadOptions{false, true}));
    // Auto-disarm is already off here, so unticking the status turns it on again and brings both
    // labels back.
    o = keypad.ClickOption(kDevice, KeypadOption::DisplayStatus, false);
    EXPECT_EQ(o, (KeypadOptions{true, false}));
    EXPECT_EQ(keypad.Detail(kDevice)->label1, "Old");
    EXPECT_EQ(keypad.Detail(kDevice)->label2, "Enter_PIN");
    // Unticking auto-disarm alone ticks the status (and hides the labels).
    o = keypad.ClickOption(kDevice, KeypadOption::AutoDisarm, false);
    EXPECT_EQ(o, (KeypadOptions{false, true}));
    EXPECT_EQ(keypad.Detail(kDevice)->label1, "");
    // Dropping the partition shows the labels again.
    keypad.SetPartition(kDevice, 0, true);
    EXPECT_EQ(keypad.Detail(kDevice)->label1, "Old");
}

// The two choices are none at index 0 and partition 6 at index 1. Number 9 has no partition, so it
// falls back to index 0 instead of giving an invalid index.
TEST_F(KeypadSettingsTest, PartitionChoicesMapDeletedPartitionsToNone) {
    const auto choices = keypad.PartitionChoices();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(KeypadSettings::IndexOfPartition(choices, 6), 1);
    EXPECT_EQ(KeypadSettings::IndexOfPartition(choices, 9), 0);
}

}  // namespace
}  // namespace qor::cabinet::test
