/*
 * Checks the resolution setting and the size arithmetic for printing a captured bitmap.
 */
#include <gtest/gtest.h>

#include "core/PrintControlLogic.h"

namespace qor::core {
namespace {

TEST(PrintControlLogicTest, PixelsPerInchFollowsTheScreenUnlessSet) {
    PrintControlSettings s(96);
    EXPECT_EQ(s.PixelsPerInch(), 96);
    s.SetPixelsPerInch(120);
    EXPECT_EQ(s.PixelsPerInch(), 120);
    s.SetPixelsPerInch(20);  // too low: kept
    EXPECT_EQ(s.PixelsPerInch(), 120);
    // Zero is not refused as 20 was: it drops the value of 120, so the screen's 144 comes through.
    s.SetPixelsPerInch(0);
    s.SetScreenPixelsPerInch(144);
    EXPECT_EQ(s.PixelsPerInch(), 144);
}

TEST(PrintControlLogicTest, PrintedSizeByScaleMode) {
    // A 600 x 300 capture on a 4800 x 6000 page at 600 dpi, designed at 96.
    EXPECT_EQ(PrintedBitmapSize(PrintScale::poNone, 600, 300, 4800, 6000, 600, 600, 96).width, 600);
    // Scales by printer over design resolution: 600 / 96 = 6.25, so 600 x 300 becomes 3750 x 1875.
    const auto prop = PrintedBitmapSize(PrintScale::poProportional, 600, 300, 4800, 6000, 600, 600, 96);
    EXPECT_EQ(prop.width, 3750);
    EXPECT_EQ(prop.height, 1875);
    const auto wide = PrintedBitmapSize(PrintScale::poPrintToFit, 600, 300, 4800, 6000, 600, 600, 96);
    EXPECT_EQ(wide.width, 4800);
    EXPECT_EQ(wide.height, 2400);
    // The smaller ratio wins: 4800 / 300 is 16 but 6000 / 900 is about 6.67, so the height fills
    // the page and the width becomes 2000.
    const auto tall = PrintedBitmapSize(PrintScale::poPrintToFit, 300, 900, 4800, 6000, 600, 600, 96);
    EXPECT_EQ(tall.width, 2000);
    EXPECT_EQ(tall.height, 6000);
    EXPECT_EQ(PrintedBitmapSize(PrintScale::poPrintToFit, 0, 0, 4800, 6000, 600, 600, 96).width, 0);
}

}  // namespace
}  // namespace qor::core
