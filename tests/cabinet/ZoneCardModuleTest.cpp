// The zone card's zones: menus, SMOKE/SMOKEVFY exclusivity, soft shorts, NONE zones and OK's checks.
#include <gtest/gtest.h>

#include "RailModulesFixture.h"
#include "cabinet/modules/ZoneCardModule.h"

namespace qor::cabinet::test {
namespace {

class ZoneCardModuleTest : public RailModulesFixture {
  protected:
    // The slot is placed without parameters and without zone rows, as for a card that has never
    // been opened.
    ZoneCardModuleTest() { AddSlot(1, 6, "Q-IDC8/4", "L", {}, {}, "Zones"); }
    // Counts the rows of the whole table, which works because the tests place a single zone card.
    static std::int64_t ZoneRows() { return Count("SELECT COUNT(*) FROM \"HARDZONE.DB\""); }
    static std::int64_t ZonePoints() {
        return Count(
            "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 6 AND \"Function Flag\" = 'L'");
    }
    // Looks a zone up by its number alone, for the same reason.
    static std::string Zone(int n, const std::string& field) {
        return Field("HARDZONE.DB", field, "\"Hard Zone Number\" = ?1", {n});
    }
};

TEST_F(ZoneCardModuleTest, ANewCardConfirmedAtOnceGetsEightSmokeZones) {
    ZoneCardModule m(1, 6);
    EXPECT_EQ(m.Caption(), "Q-IDC8/4 - Zones - Configuration");
    // Opening the window already writes both parameters, before any save.
    EXPECT_EQ(DovParam(1, 6, 1), "0");  // filled at opening
    EXPECT_EQ(DovParam(1, 6, 2), "1");
    EXPECT_FALSE(m.OffersClassA());
    std::vector<ZoneSaveMessage> messages;
    ASSERT_TRUE(m.Save(messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ZoneRows(), 8);
    EXPECT_EQ(ZonePoints(), 8);
    // Tav Index 3 stands for SMOKE; the later tests expect 4 for SMOKEVFY, 2 for HEAT and 1 for
    // PULL.
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"HARDZONE.DB\" WHERE \"Tav Index\" = 3 AND \"Hard Zone Class\" = 'B'"),
        8);
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 3 AND \"Label Edit\" = 1 AND \"Routing "
            "Index\" = 0"),
        8);
}

TEST_F(ZoneCardModuleTest, MenusOfferInputTypesOnlyOnTheInputZones) {
    ZoneCardModule m(1, 6);
    auto names = [](const std::vector<TypeMenuClass>& menu) {
        std::vector<std::string> all;
        for (const auto& c : menu) all.insert(all.end(), c.types.begin(), c.types.end());
        return all;
    };
    // The argument asks for the menu of an input zone. BELL is in the library with "Use As Input"
    // off, so it must be missing there and appear once in the other menu.
    const auto inputs = names(m.TypeMenu(true)), all = names(m.TypeMenu(false));
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), "BELL"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "BELL"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "SMOKEVFY"), 1);
    // NONE is a class of its own, chosen directly.
    const auto menu = m.TypeMenu(false);
    EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [](const TypeMenuClass& c) {
        return c.deviceClass == "None" && c.types.empty();
    }));
    // The input zones are the last two of each group of four.
    for (int z = 1; z <= 8; ++z) EXPECT_EQ(IsInputZone(z), z == 3 || z == 4 || z == 7 || z == 8) << z;
}

TEST_F(ZoneCardModuleTest, SmokeVerificationTakesEverySmokeZoneAndBack) {
    ZoneCardModule m(1, 6);
    ASSERT_TRUE(m.SetSoftShort(1, true));
    // TypeChoiceQuestion gives the text to ask the user, and ChooseType then converts the zones
    // without asking. A caller has to put the question first.
    EXPECT_EQ(m.TypeChoiceQuestion(2, "SMOKEVFY"), std::string(kSmokeMixQuestionToVerified));
    m.ChooseType(2, "SMOKEVFY");
    for (const auto& z : m.Zones()) EXPECT_EQ(z.type, "SMOKEVFY");
    EXPECT_FALSE(m.Zones()[0].softShort);  // SMOKEVFY supervises no soft short
    EXPECT_TRUE(m.VerificationInUse());
    EXPECT_FALSE(m.SetSoftShort(1, true));
    // Zone 3 leaves the smoke types, but the other seven are still SMOKEVFY, so choosing SMOKE for
    // zone 4 has to ask again.
    m.ChooseType(3, "PULL");
    EXPECT_EQ(m.TypeChoiceQuestion(4, "SMOKE"), std::string(kSmokeMixQuestionToSmoke));
    std::vector<ZoneSaveMessage> messages;
    ASSERT_TRUE(m.Save(messages));
    // Param 1 records whether verification is in use: 1 here and 0 again after the change back to
    // SMOKE.
    EXPECT_EQ(DovParam(1, 6, 1), "1");
    EXPECT_EQ(Zone(1, "Tav Index"), "4");
    EXPECT_EQ(Zone(3, "Tav Index"), "1");
    // Choosing SMOKE for zone 4 converts the other verified zones too, which is why zone 1 is
    // saved with index 3 below.
    m.ChooseType(4, "SMOKE");
    EXPECT_FALSE(m.VerificationInUse());
    ASSERT_TRUE(m.Save(messages));
    EXPECT_EQ(DovParam(1, 6, 1), "0");
    EXPECT_EQ(Zone(1, "Tav Index"), "3");
}

TEST_F(ZoneCardModuleTest, ANoneZoneStaysNoneAndARefusedZoneWritesNothing) {
    {
        ZoneCardModule m(1, 6);
        m.ChooseType(5, "NONE");
        std::vector<ZoneSaveMessage> messages;
        ASSERT_TRUE(m.Save(messages));
    }
    // A NONE zone gets neither a zone row nor a point, so 7 of each remain. Reopening must take
    // the missing row as NONE and not fill in the default SMOKE.
    EXPECT_EQ(ZoneRows(), 7);
    EXPECT_EQ(ZonePoints(), 7);
    ZoneCardModule m(1, 6);
    EXPECT_EQ(m.Zones()[4].type, "NONE");  // not brought back as SMOKE
    EXPECT_EQ(m.Zones()[4].zoneClass, "");
    EXPECT_EQ(m.Zones()[0].type, "SMOKE");
    // A type for it again leaves its class empty, and OK asks for the class before writing anything.
    m.ChooseType(5, "HEAT");
    m.ChooseType(1, "PULL");
    m.SetTiming(0);
    // Taken after the edits, so the comparison below shows what Save alone writes. Zone 1's change
    // to PULL is valid, yet it must not be stored while zone 5 is refused.
    const auto before = Snapshot();
    std::vector<ZoneSaveMessage> messages;
    EXPECT_FALSE(m.Save(messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].refusal);
    EXPECT_EQ(messages[0].text, "Communication class is required for zone 5.");
    EXPECT_EQ(Snapshot(), before);
    m.ChooseClass(5, kClassB);
    messages.clear();
    ASSERT_TRUE(m.Save(messages));
    EXPECT_EQ(Zone(5, "Tav Index"), "2");
    EXPECT_EQ(Zone(1, "Tav Index"), "1");
    // The timing set before the refused save is still held by the module and reaches Param 2 now.
    EXPECT_EQ(DovParam(1, 6, 2), "0");
}

TEST_F(ZoneCardModuleTest, ATypeTheLibraryLacksIsReportedAndLeftOut) {
    ZoneCardModule m(1, 6);
    // ChooseType accepts a name that the library does not have; the lookup happens in Save. Unlike
    // a missing class this does not stop the save: it returns true, the message is no refusal and
    // the other seven zones are written.
    m.ChooseType(2, "GONE");
    std::vector<ZoneSaveMessage> messages;
    ASSERT_TRUE(m.Save(messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].refusal);
    EXPECT_EQ(messages[0].text, "Error: Cannot locate device type for Hard Zone 2.");
    EXPECT_EQ(ZoneRows(), 7);
}

}  // namespace
}  // namespace qor::cabinet::test
