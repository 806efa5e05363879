/*
 * Drives a numeric edit field with up and down steps through its plain interface, with no window.
 * A test sets limits and format, acts with SetValue, SetText, the clicks or Exit, and reads back
 * both the text shown and the value it stands for. LinkedSpinTest joins two fields, so that
 * passing a limit in the lower one steps the upper one. The last test covers the separate series
 * of shrinking repeat intervals.
 */
#include <gtest/gtest.h>

#include "core/SpinEditLogic.h"

namespace qor::core {
namespace {

TEST(SpinEditLogicTest, EqualLimitsPinTheValue) {
    SpinEditLogic e;  // 0 .. 0 as created
    for (std::int64_t v : {-5, 0, 7, 1000}) {
        e.SetValue(v);
        EXPECT_EQ(e.Text(), "0") << v;
    }
}

TEST(SpinEditLogicTest, FormatsDecimalHexAndLeadingZeros) {
    SpinEditLogic e;
    e.SetMinValue(-1000);
    e.SetMaxValue(1000);
    e.SetLeadingZeros(3);
    e.SetValue(7);
    EXPECT_EQ(e.Text(), "007");
    // The width counts digits only, so the minus sign comes on top of the three.
    e.SetValue(-7);
    EXPECT_EQ(e.Text(), "-007");
    e.SetShowHex(true);  // reformats the value shown
    EXPECT_EQ(e.Value(), -7);
    // Padded hex is written in upper case and unpadded hex in lower case, so 255 goes from 0FF to
    // ff once the width is 0.
    e.SetValue(255);
    EXPECT_EQ(e.Text(), "0FF");
    e.SetLeadingZeros(0);
    EXPECT_EQ(e.Text(), "ff");
    EXPECT_EQ(e.Value(), 255);
    e.SetShowHex(false);
    EXPECT_EQ(e.Text(), "255");
}

// Value reads typed text without limiting it: -12 stays -12 below the minimum of 3. Text that is
// no 32-bit number reads as 0 in decimal but as the minimum in hex, and eight hex digits can give
// a negative value, FFFFFFFF being -1.
TEST(SpinEditLogicTest, ReadsTypedTextWithItsDefaults) {
    SpinEditLogic e;
    e.SetMinValue(3);
    e.SetMaxValue(99);
    struct Case {
        bool hex;
        const char* text;
        std::int32_t value;
    } cases[] = {
        {false, "42", 42},         {false, "-12", -12},    {false, "+5", 5}, {false, "4x", 0}, {false, "", 0},
        {false, "99999999999", 0}, {true, "1f", 31},       {true, "1F", 31}, {true, "zz", 3},  {true, "", 3},
        {true, "FFFFFFFF", -1},    {true, "123456789", 3},
    };
    for (const auto& c : cases) {
        // Set before the text, because a change of mode rewrites whatever text is there.
        e.SetShowHex(c.hex);
        e.SetText(c.text);
        EXPECT_EQ(e.Value(), c.value) << c.text;
    }
}

TEST(SpinEditLogicTest, DefaultTextStandsForValuesBelowTheMinimum) {
    SpinEditLogic e;
    e.SetMinValue(1);
    e.SetMaxValue(10);
    e.SetUseDefaultText(true);
    e.SetDefaultText("None");
    e.SetValue(1);
    // The step is allowed from the minimum itself: 1 - 1 gives 0, one place below the range, which
    // shows as the default text.
    ASSERT_TRUE(e.DownClick());
    EXPECT_EQ(e.Text(), "None");
    EXPECT_EQ(e.Value(), 0);  // MinValue - Increment
    ASSERT_TRUE(e.UpClick());
    EXPECT_EQ(e.Text(), "1");
}

// Seconds carried into minutes, both 0 .. 59.
class LinkedSpinTest : public ::testing::Test {
  protected:
    LinkedSpinTest() {
        for (SpinEditLogic* e : {&minutes, &seconds}) {
            e->SetMinValue(0);
            e->SetMaxValue(59);
        }
        EXPECT_TRUE(seconds.SetLinkSpinUpper(&minutes));
    }
    // Both values must lie in 0 .. 59: SetValue beyond a limit also carries into the link, so a
    // larger s would change the minutes just set.
    void Set(int m, int s) {
        minutes.SetValue(m);
        seconds.SetValue(s);
    }
    SpinEditLogic minutes, seconds;
};

// When a carry brings the minutes to their own limit, the seconds stop at theirs instead of
// wrapping: 1:00 down gives 0:00, not 0:59, and 58:59 up gives 59:59, not 59:00. Away from the
// ends they wrap, as 5:00 down gives 4:59.
TEST_F(LinkedSpinTest, StepsPastALimitCarryIntoTheLinkedField) {
    struct Case {
        int m, s;
        bool up;
        int wantM, wantS;
    } cases[] = {
        {5, 0, false, 4, 59}, {0, 0, false, 0, 0},    {1, 0, false, 0, 0},
        {5, 59, true, 6, 0},  {58, 59, true, 59, 59}, {59, 59, true, 59, 59},
    };
    for (const auto& c : cases) {
        Set(c.m, c.s);
        c.up ? seconds.UpClick() : seconds.DownClick();
        EXPECT_EQ(minutes.Value(), c.wantM) << c.m << ":" << c.s << (c.up ? " up" : " down");
        EXPECT_EQ(seconds.Value(), c.wantS) << c.m << ":" << c.s << (c.up ? " up" : " down");
    }
}

TEST_F(LinkedSpinTest, LeavingWithATypedValueBeyondTheLimitStepsTheLinkOnce) {
    Set(5, 30);
    seconds.SetText("75");
    // Carried into the minutes: nothing to tell.
    EXPECT_EQ(seconds.Exit(), "");
    // The excess is dropped: 75 adds one minute and leaves 0 seconds, not 15.
    EXPECT_EQ(minutes.Value(), 6);
    EXPECT_EQ(seconds.Text(), "0");
}

TEST_F(LinkedSpinTest, ALinkRingIsRefused) {
    // The fixture already links seconds to minutes; the reverse link would let a carry run in a
    // circle.
    EXPECT_FALSE(minutes.SetLinkSpinUpper(&seconds));
    EXPECT_FALSE(seconds.SetLinkSpinUpper(&seconds));
    EXPECT_EQ(minutes.LinkSpinUpper(), nullptr);
}

TEST_F(LinkedSpinTest, AFreedUpperFieldLeavesNoDanglingLink) {
    auto upper = std::make_unique<SpinEditLogic>();
    SpinEditLogic lower;
    lower.SetMaxValue(5);
    lower.SetLinkSpinUpper(upper.get());
    upper.reset();
    EXPECT_EQ(lower.LinkSpinUpper(), nullptr);
    // With no link left, a value too high is held at 5 instead of being carried on.
    lower.SetValue(9);
    EXPECT_EQ(lower.Value(), 5);
}

// Two fields carry into one (a window's seconds and another of its counts into the same minutes): the upper
// field freed first leaves neither with a link, and each lower one can still go, in either order.
TEST_F(LinkedSpinTest, AFreedUpperFieldOfTwoLowerOnesLeavesNoDanglingLink) {
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst);
        auto upper = std::make_unique<SpinEditLogic>();
        auto first = std::make_unique<SpinEditLogic>();
        auto second = std::make_unique<SpinEditLogic>();
        first->SetLinkSpinUpper(upper.get());
        second->SetLinkSpinUpper(upper.get());
        upper.reset();
        EXPECT_EQ(first->LinkSpinUpper(), nullptr);
        EXPECT_EQ(second->LinkSpinUpper(), nullptr);
        if (firstGoesFirst) first.reset();
        second.reset();
        first.reset();
    }
    // A lower field freed first takes only its own link from the upper one.
    auto upper = std::make_unique<SpinEditLogic>();
    // Needs room above 0: with the limits 0 .. 0 of a new field the carry below would not show.
    upper->SetMaxValue(10);
    auto first = std::make_unique<SpinEditLogic>();
    SpinEditLogic second;
    second.SetMaxValue(5);
    first->SetLinkSpinUpper(upper.get());
    second.SetLinkSpinUpper(upper.get());
    first.reset();
    second.SetValue(6);
    EXPECT_EQ(upper->Value(), 1);
    upper.reset();
    EXPECT_EQ(second.LinkSpinUpper(), nullptr);
}

TEST(SpinEditLogicTest, ReadOnlyRefusesTheButtonsAndKeepsItsValue) {
    SpinEditLogic e;
    e.SetMaxValue(10);
    e.SetValue(4);
    e.SetReadOnly(true);
    EXPECT_FALSE(e.UpClick());
    EXPECT_FALSE(e.DownClick());
    EXPECT_EQ(e.Value(), 4);
}

TEST(SpinEditLogicTest, TypedCharactersFollowTheMode) {
    SpinEditLogic e;
    EXPECT_TRUE(e.IsValidChar(U'-'));
    EXPECT_TRUE(e.IsValidChar(U'.'));
    EXPECT_TRUE(e.IsValidChar(U'\b'));
    EXPECT_FALSE(e.IsValidChar(U'\r'));
    EXPECT_FALSE(e.IsValidChar(U'A'));
    e.SetShowHex(true);
    EXPECT_FALSE(e.IsValidChar(U'G'));
    EXPECT_FALSE(e.IsValidChar(U'-'));
    EXPECT_TRUE(e.IsValidChar(U'f'));
    EXPECT_TRUE(e.IsValidChar(U'C'));
    e.SetEditorEnabled(false);
    EXPECT_FALSE(e.IsValidChar(U'C'));
    EXPECT_FALSE(e.IsValidChar(U'\b'));
    EXPECT_TRUE(e.IsValidChar(U'\t'));
}

TEST(SpinEditLogicTest, LeavingLimitsAndPadsTheText) {
    SpinEditLogic e;
    e.SetMinValue(1);
    e.SetMaxValue(50);
    e.SetLeadingZeros(2);
    e.SetText("80");
    // A value put to a limit is never changed without a word.
    EXPECT_EQ(e.Exit(), "80 is more than this field takes: it holds at most 50, which it now shows.");
    EXPECT_EQ(e.Text(), "50");
    e.SetText("0");
    // The message pads its numbers like the field, so the typed 0 is quoted as 00.
    EXPECT_EQ(e.Exit(), "00 is less than this field takes: it holds at least 01, which it now shows.");
    EXPECT_EQ(e.Text(), "01");
    e.SetText("7");
    EXPECT_EQ(e.Exit(), "");
    EXPECT_EQ(e.Text(), "07");
    e.SetUseDefaultText(true);
    e.SetDefaultText("Off");
    // Below the minimum of 1, but with default text on the field shows that text instead of going
    // up to 01.
    e.SetText("-3");
    e.Exit();
    EXPECT_EQ(e.Text(), "Off");
}

TEST(SpinEditLogicTest, ChangesAreReported) {
    SpinEditLogic e;
    e.SetMaxValue(9);
    int changes = 0;
    e.OnChange = [&] { ++changes; };
    e.SetValue(3);
    e.UpClick();
    e.SetText("5");  // typing is the edit's own change
    EXPECT_EQ(changes, 2);
}

TEST(SpinEditLogicTest, ExtremeStepsDoNotOverflow) {
    SpinEditLogic e;
    e.SetMinValue(INT32_MIN);
    e.SetMaxValue(INT32_MAX);
    e.SetIncrement(10);
    // Three below the top, a step of 10 would pass the 32-bit range by 7; the result must stop at
    // the limit and not wrap to a negative number.
    e.SetValue(INT32_MAX - 3);
    e.UpClick();
    EXPECT_EQ(e.Value(), INT32_MAX);
}

TEST(SpinRepeatPaceTest, IntervalsShortenToFourMilliseconds) {
    SpinRepeatPace pace;
    EXPECT_EQ(pace.Start(), 170);
    std::vector<int> got;
    // Tick number i, from 0, gives 100 - 3 * i until it reaches 4 at i = 32, and stays there.
    for (int i = 0; i < 36; ++i) got.push_back(pace.Tick());
    EXPECT_EQ(got[0], 100);
    EXPECT_EQ(got[1], 97);
    EXPECT_EQ(got[31], 7);
    EXPECT_EQ(got[32], 4);
    EXPECT_EQ(got[35], 4);
    // Start also begins the series again, so the next tick is 100 and not 4.
    EXPECT_EQ(pace.Start(), 170);
    EXPECT_EQ(pace.Tick(), 100);
}

}  // namespace
}  // namespace qor::core
