/*
 * Tests the bulk-add dialogs for detectors and modules on a fixture loop. A test fills rows
 * through Choose and SetQuantity, reads Count for the keys still free, then calls Create, which
 * either writes the devices or shows a message and writes nothing. The dialogs work on the
 * fixture's Editor, so keys marked in its address map reduce what a dialog may add. A refused
 * dialog stays usable: the tests correct its rows and call Create again.
 */
#include <gtest/gtest.h>

#include "CorvelFixture.h"
#include "loopdevices/BulkAdd.h"
#include "loopdevices/CorvelDetectorRules.h"

namespace qor::loopdevices::test {
namespace {

class BulkAddTest : public CorvelFixture {
  protected:
    // Marks keys as used without writing rows, as a loop filled elsewhere would.
    void Use(int from, int to) {
        // Both ends are included, so Use(1, 120) marks 120 keys. Only the map changes, which is
        // why the row counts below cover just what Create wrote.
        for (int k = from; k <= to; ++k) Editor().Maps().Address[static_cast<std::size_t>(k)] = 1;
    }
};

TEST(BulkQuantityTest, Parsing) {
    EXPECT_EQ(ParseQuantity(""), -1);
    EXPECT_EQ(ParseQuantity("   "), -1);
    EXPECT_EQ(ParseQuantity("  12 "), 12);
    // Text that is no usable quantity gives -2, apart from the -1 for blank input. The last value
    // has only digits but exceeds a 32-bit int.
    EXPECT_EQ(ParseQuantity("1x"), -2);
    EXPECT_EQ(ParseQuantity("-3"), -2);
    EXPECT_EQ(ParseQuantity("99999999999"), -2);
    EXPECT_EQ(QuantityExceedsMessage(1),
              "The Quantity of device addresses on this loop exceeds 250\r( by 1 )");
}

TEST_F(BulkAddTest, AChosenQuantityCountsAtOnceAndAnOversizedRequestWritesNothing) {
    // Loop 1 has detector keys 1 to 125, so 120 used keys leave 5. Asking for 6 gives 5 - 6 = -1,
    // and the message names an excess of 1.
    Use(1, 120);
    TAddSensors dialog(Editor(), 1, false);
    EXPECT_EQ(dialog.Count().remaining, 5);
    // The pop-up choice puts the spin edit's quantity into the row; it counts without typing.
    dialog.Choose(0, 2, "CRVA-PS", 6);
    EXPECT_EQ(dialog.Row(0).detectorType, "Photoelectric detector");
    EXPECT_EQ(dialog.Row(0).base, "Standard Base");
    EXPECT_EQ(dialog.Count().remaining, -1);
    EXPECT_TRUE(dialog.Count().Over());

    prompt_.ExpectMessage(QuantityExceedsMessage(1)).Kind(ui::MsgKind::Error);
    EXPECT_FALSE(dialog.Create());
    EXPECT_EQ(Count("SENSOR.DB") + Count("OBJECT.DB"), 0);

    dialog.SetQuantity(0, "5");
    EXPECT_EQ(dialog.Count().remaining, 0);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(Count("SENSOR.DB"), 5);
    // 120 marked keys plus 5 written ones; the new detectors took the free keys 121 to 125.
    EXPECT_EQ(Editor().UsedAddresses(1, kDetectorKind), 125);
    EXPECT_EQ(Rows("SELECT MIN(\"Device Address\"), MAX(\"Device Address\") FROM \"SENSOR.DB\"").front(),
              "121|125");
}

TEST_F(BulkAddTest, RelayBasesJoinTheNoneGroupAndFixedBasesCannotBeChanged) {
    TAddSensors dialog(Editor(), 2, true);
    dialog.Choose(0, 1, "Duct detector", 2);
    EXPECT_EQ(dialog.Row(0).model, "CRVA-SD");
    EXPECT_EQ(dialog.Row(0).base, "Relay Base");
    EXPECT_EQ(dialog.Personalities("CRVA-SD").back(), kDuctPersonalityText);
    dialog.Choose(0, 3, "Standard Base", 2);
    EXPECT_EQ(dialog.Row(0).base, "Relay Base");
    dialog.Choose(0, 4, kDuctPersonalityText, 2);
    dialog.Choose(1, 2, "CRVA-PS", 1);
    dialog.Choose(1, 3, "Sounder Base", 1);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(Count("CorvelGroups.DB", "\"Loop\" = 2"), 5);
    Editor().SetGroupLoop(2);
    const int none = Editor().NoneGroupId();
    // The group is compared inside the SQL, so the expected rows need not know the generated id.
    // Relay rows store base 1 and the sounder row base 3, and the sounder row lands in the None
    // group as well.
    EXPECT_EQ(Rows("SELECT \"Device Address\", \"Base\", \"Group_Number\" = ?1, \"Personality Code\", "
                   "\"SA_local_alarm\", "
                   "\"SA_local_prealarm\", \"Sensitivity\" FROM \"SENSOR.DB\" ORDER BY \"Device Address\"",
                   {none}),
              (std::vector<std::string>{"251|1|1|3|True|False|5", "252|1|1|3|True|False|5",
                                        "253|3|1|1|True|True|0"}));
    EXPECT_EQ(Editor().BaseDeviceCount(2), 3);
}

TEST_F(BulkAddTest, HalfFilledAndInvalidRowsStopTheCreation) {
    TAddSensors dialog(Editor(), 1, false);
    dialog.Choose(0, 2, "CRVA-PS", 1);
    dialog.SetQuantity(3, "4");  // a quantity without a model
    EXPECT_EQ(dialog.HalfFilledRow(), 3);
    prompt_.ExpectMessage(kHalfFilledRowMessage).Kind(ui::MsgKind::Error);
    EXPECT_FALSE(dialog.Create());
    // Clearing row 3 leaves the bad quantity in row 0 as the one reason for the next refusal.
    dialog.ClearRow(3);
    dialog.SetQuantity(0, "x");
    EXPECT_EQ(dialog.Count().invalidRows, std::vector<int>{0});
    prompt_.ExpectMessage(kInvalidQuantityMessage);
    EXPECT_FALSE(dialog.Create());
    EXPECT_EQ(Count("SENSOR.DB"), 0);
}

TEST_F(BulkAddTest, DualModulesCountTwiceAndFillTheLoopExactly) {
    Use(126, 244);  // six module keys left
    TAddModules dialog(Editor(), 1, false);
    // Each dual module takes two keys: 3 * 2 = 6 uses up 245 to 250, so a single relay in the next
    // row already goes over by 1.
    dialog.Choose(0, 1, "GENALARM", 3);
    EXPECT_EQ(dialog.Row(0).model, "CRVA-DIM");
    EXPECT_TRUE(dialog.Row(0).dual);
    EXPECT_EQ(dialog.Row(0).personality, "1 - Normally open alarm");
    EXPECT_EQ(dialog.Count().remaining, 0);
    dialog.Choose(1, 1, "RELAY", 1);
    EXPECT_FALSE(dialog.Row(1).dual);
    EXPECT_EQ(dialog.Count().remaining, -1);
    prompt_.ExpectMessage(QuantityExceedsMessage(1));
    EXPECT_FALSE(dialog.Create());
    EXPECT_EQ(Count("MODULE.DB"), 0);
    dialog.ClearRow(1);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(Count("MODULE.DB"), 6);
    EXPECT_EQ(Count("MODULE.DB", "\"Dual Primary\" = 1"), 3);
    // 119 marked keys plus 3 pairs fill the 125 module keys.
    EXPECT_EQ(Editor().UsedAddresses(1, kModuleKind), 125);
}

TEST_F(BulkAddTest, ModuleChoicesOutsideTheInterlockMarkets) {
    TAddModules outside(Editor(), 1, false), market12(Editor(), 1, true);
    auto types = [](const TAddModules& d) {
        std::vector<std::string> all;
        for (const auto& [cls, list] : d.DeviceTypes()) all.insert(all.end(), list.begin(), list.end());
        return all;
    };
    const auto a = types(outside), b = types(market12);
    EXPECT_EQ(std::count(a.begin(), a.end(), "INTERLOCK"), 0);
    EXPECT_EQ(std::count(b.begin(), b.end(), "INTERLOCK"), 1);
    // A type whose models differ leaves the row single even when one of them is dual.
    outside.Choose(0, 1, "SMOKE", 2);
    // The type alone settles the personality here. The model chosen next allows two, so the
    // earlier value is cleared.
    EXPECT_EQ(outside.Row(0).personality, "13 - Alarm");
    outside.Choose(0, 2, "CRVA-MM", 2);
    EXPECT_EQ(outside.Row(0).personality, "");  // 13 and 20: the user picks
    EXPECT_EQ(outside.Personalities("SMOKE", "CRVA-MM"),
              (std::vector<std::string>{"13 - Alarm", "20 - Supervisory"}));
}

}  // namespace
}  // namespace qor::loopdevices::test
