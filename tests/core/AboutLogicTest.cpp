/*
 * Checks how version text is shortened, how a stateful run of four clicks unlocks the credits, and
 * how credit names become cells.
 */
#include <gtest/gtest.h>

#include "core/AboutLogic.h"

namespace qor::core {
namespace {

TEST(AboutLogicTest, VersionShortening) {
    // A leading zero marks the short form: 03.80.00 loses it, the .00 and the last zero to give
    // 3.8, while 10.00.00 stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"03.83.00", "3.83"},     {"03.80.00", "3.8"},     {"10.00.00", "10.00.00"},
        {"12.00.05", "12.00.05"}, {"03.83.01", "3.83.01"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ShortenAboutVersion(in), out) << in;
}

TEST(AboutLogicTest, TheFourAreasInOrderOpenTheCredits) {
    AboutTumblers t;
    EXPECT_FALSE(t.Click(1));
    EXPECT_FALSE(t.Click(2));
    EXPECT_FALSE(t.Click(3));
    EXPECT_TRUE(t.Click(4));
    EXPECT_EQ(t.Counter(), 0);
    // A wrong click in between starts again.
    t.Click(1);
    t.Click(2);
    t.Click(2);
    t.Click(3);
    EXPECT_FALSE(t.Click(4));
    t.Click(1);
    // Were this click taken as a new start, the 2, 3, 4 that follow would open the credits.
    t.Click(1);  // the second click of the first area resets
    t.Click(2);
    t.Click(3);
    EXPECT_FALSE(t.Click(4));
}

TEST(AboutLogicTest, CreditCellsInBothForms) {
    const std::vector<CreditEntry> list = {{"One", "Uno"}, {"", "Dos"}, {"Three", ""}};
    const auto first = CreditCells(list, false);
    EXPECT_EQ(first[0], "One");
    // An entry with no name in the form asked for gives no value but keeps its index.
    EXPECT_EQ(first[1], std::nullopt);
    const auto alt = CreditCells(list, true);
    EXPECT_EQ(alt[1], "'Dos'");
    EXPECT_EQ(alt[2], std::nullopt);
    EXPECT_TRUE(CreditCellIsBlack("'Dos'"));
    EXPECT_FALSE(CreditCellIsBlack("One"));
    EXPECT_EQ(ProgrammedByCredits().size(), 17u);
    EXPECT_EQ(SpecialThanksCredits().size(), 122u);
    EXPECT_EQ(WishListCredits().size(), 38u);
}

}  // namespace
}  // namespace qor::core
