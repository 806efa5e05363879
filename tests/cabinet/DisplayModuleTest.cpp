// The display module's switch setting, switch blob and labels.
#include <gtest/gtest.h>

#include "RailModulesFixture.h"
#include "cabinet/modules/DisplayModule.h"

namespace qor::cabinet::test {
namespace {

using B = std::vector<std::uint8_t>;

// Interlock has the value 3, Toggle 2 and Momentary 1 in the expected bytes. One group is made
// uneven on purpose, since reversing a group of equal values would not show.
TEST(DisplayRules, SwitchBlobIsReversedInGroupsOfFour) {
    std::vector<int> types(12, kSwitchToggle);
    types[0] = types[1] = types[2] = kSwitchInterlock;
    // Switches 1 to 4 are 3, 3, 3, 2 and come out backwards as 2, 3, 3, 3. The groups keep their
    // own order.
    B expected = {2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2};
    // The blob is 24 bytes long for twelve switches too, with bytes 12 to 23 left at zero.
    expected.resize(24, 0);
    EXPECT_EQ(PackSwitchTypes(types), expected);
    // Unpacking is told the number of switches, so the zero tail does not come back as extra
    // types.
    EXPECT_EQ(UnpackSwitchTypes(expected, 12), types);
    // Eighteen switches: the last group of four holds switches 17 and 18 in its two last bytes.
    std::vector<int> eighteen(18, kSwitchMomentary);
    eighteen[16] = kSwitchToggle;
    const B packed = PackSwitchTypes(eighteen);
    // Switch 17 is index 16, the first of the group in bytes 16 to 19, so the reversal puts it in
    // byte 19 and switch 18 in byte 18. The places of the absent switches 19 and 20 stay zero.
    EXPECT_EQ(packed[19], 2);
    EXPECT_EQ(packed[18], 1);
    EXPECT_EQ(packed[17], 0);
    EXPECT_EQ(packed[16], 0);
}

TEST(DisplayRules, SettingOfTheWholeModule) {
    struct Case {
        const char* type;
        std::vector<int> types;
        std::optional<int> param1;
    };
    // The code for a uniform module depends on its layout: 255 is Toggle on the 12SW types but
    // Interlock on 3SW/3LEDx6, where Toggle is 2. A mixture gives 10. No value comes back when the
    // switches are unset or the module has none.
    const std::vector<Case> cases = {
        {"12SW/12LED", std::vector<int>(12, kSwitchToggle), 255},
        {"12SW/24LED", std::vector<int>(12, kSwitchToggle), 255},
        {"3SW/3LEDx6", std::vector<int>(18, kSwitchToggle), 2},
        {"3SW/3LEDx6", std::vector<int>(18, kSwitchInterlock), 255},
        {"12SW/12LED", std::vector<int>(12, kSwitchInterlock), 3},
        {"12SW/12LED", std::vector<int>(12, kSwitchMomentary), 1},
        {"12SW/12LED", {1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 10},
        {"12SW/12LED", std::vector<int>(12, kSwitchNone), std::nullopt},
        {"24LED", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SwitchSettingFor(c.type, c.types), c.param1) << c.type;
    // Going back from 255 to switch types needs the module type for the same reason.
    EXPECT_EQ(UniformSwitchTypes("3SW/3LEDx6", 255), std::vector<int>(18, kSwitchInterlock));
    EXPECT_EQ(UniformSwitchTypes("12SW/24LED", 255), std::vector<int>(12, kSwitchToggle));
    EXPECT_EQ(DisplayLayoutFor("6SW/6LED").switches, 0);
}

TEST(DisplayRules, InterlockComesInWholeGroupsOfThree) {
    std::vector<int> t(12, kSwitchToggle);
    // Indexes count from 0, so index 1 lies in the group 0 to 2. That whole group turns to
    // Interlock while index 3 stays Toggle.
    ChooseSwitchType(t, 1, kSwitchInterlock, false);
    EXPECT_EQ((std::vector<int>{3, 3, 3, 2}), std::vector<int>(t.begin(), t.begin() + 4));
    ChooseSwitchType(t, 1, kSwitchMomentary, false);  // the group's interlocks follow
    EXPECT_EQ((std::vector<int>{1, 1, 1, 2}), std::vector<int>(t.begin(), t.begin() + 4));
    ChooseSwitchType(t, 4, kSwitchMomentary, false);  // a Toggle group keeps its other switches
    EXPECT_EQ((std::vector<int>{2, 1, 2}), std::vector<int>(t.begin() + 3, t.begin() + 6));
    std::vector<int> grouped(18, kSwitchInterlock);
    // Index 7 lies in the group 6 to 8. The slice from 5 to 9 includes a neighbour on each side to
    // show that the change stops at the group's edges.
    ChooseSwitchType(grouped, 7, kSwitchToggle, true);
    EXPECT_EQ((std::vector<int>{3, 2, 2, 2, 3}), std::vector<int>(grouped.begin() + 5, grouped.begin() + 10));
}

class DisplayModuleTest : public RailModulesFixture {
  protected:
    // Switch points take the addresses from 1 up and LED points those from 129 up, so LED 24 sits
    // at 128 + 24 = 152.
    void Place(const std::string& type, db::Value param1, int switches, int leds) {
        AddSlot(1, 5, type, "A", std::move(param1));
        for (int i = 1; i <= switches; ++i) AddPoint(1, 5, i, "A", 115, 36, "SW" + std::to_string(i));
        for (int i = 1; i <= leds; ++i) AddPoint(1, 5, 128 + i, "A", 43, 72, "LED" + std::to_string(i));
    }
    // A slot without a DISPLAY.DB row gives an empty vector, which is how the tests see that the
    // row was dropped.
    static db::Bytes Blob() {
        db::Query q(
            "TAV_WORK",
            "SELECT \"Switches\" FROM \"DISPLAY.DB\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 5");
        q.Open();
        if (q.IsEmpty()) return {};
        q.First();
        return q.Fields(0).AsBytes();
    }
};

TEST_F(DisplayModuleTest, MixedTypesAreStoredByteForByteAndUniformOnesDropTheRow) {
    // No blob row is placed, so the twelve Toggle types have to come from the setting 255 alone.
    Place("12SW/12LED", db::Value(255), 12, 12);
    DisplayModule m(1, 5);
    EXPECT_EQ(m.Loaded().switchTypes, std::vector<int>(12, kSwitchToggle));
    ASSERT_EQ(m.Loaded().switchLabels.size(), 12u);
    EXPECT_EQ(m.Loaded().ledLabels.front(), "LED1");
    std::vector<int> t = m.Loaded().switchTypes;
    ChooseSwitchType(t, 0, kSwitchInterlock, false);
    auto sw = m.Loaded().switchLabels;
    sw[0] = "Fan on";
    m.Save(t, sw, m.Loaded().ledLabels);
    EXPECT_EQ(DovParam(1, 5, 1), "10");
    B expected = {2, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2};
    expected.resize(24, 0);
    EXPECT_EQ(Blob(), expected);
    EXPECT_EQ(Field("OBJECT.DB", "Label Text", "\"Device Address\" = 1 AND \"Function Flag\" = 'A'", {}),
              "Fan_on");

    DisplayModule again(1, 5);  // read back from the blob
    EXPECT_EQ(again.Loaded().switchTypes, t);
    // With twelve equal types the setting 1 says everything, so the save removes the blob row that
    // the mixture needed.
    again.Save(std::vector<int>(12, kSwitchMomentary), again.Loaded().switchLabels, again.Loaded().ledLabels);
    EXPECT_EQ(DovParam(1, 5, 1), "1");
    EXPECT_TRUE(Blob().empty());
}

TEST_F(DisplayModuleTest, AnLedOnlyModuleKeepsItsSettingAndTakesLedLabels) {
    // 24LED has no switch setting to work out, so the 7 placed here must survive the save.
    Place("24LED", db::Value(7), 0, 24);
    DisplayModule m(1, 5);
    EXPECT_TRUE(m.Loaded().switchTypes.empty());
    std::vector<std::string> leds(24, "L");
    leds[23] = "Last[1]";
    // Square brackets in a label are stored as round ones, just as the blank in "Fan on" was
    // stored as an underscore.
    m.Save({}, {}, leds);
    EXPECT_EQ(DovParam(1, 5, 1), "7");
    EXPECT_EQ(Field("OBJECT.DB", "Label Text", "\"Device Address\" = 152", {}), "Last(1)");
}

}  // namespace
}  // namespace qor::cabinet::test
