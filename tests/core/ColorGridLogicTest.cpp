/*
 * Checks the grid's cell rules on literal values: text goes in as strings and geometry as pixel
 * rectangles, and the results come back as column sets, rectangles and lists of strokes that are
 * compared directly. Rectangles read left, top, right, bottom, so a width is right minus left.
 * Strokes are picked by their place in the returned list, which makes the order they are emitted
 * in part of the tested behaviour.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/ColorGridLogic.h"

namespace qor::core {
namespace {

TEST(ColorGridLogicTest, CheckBoxColumnsComeFromDigitRuns) {
    CheckBoxColumnSet set;
    ParseCheckBoxColumns("1, 3", set);
    EXPECT_TRUE(set.test(1));
    EXPECT_TRUE(set.test(3));
    EXPECT_EQ(set.count(), 2u);
    // The earlier columns 1 and 3 are gone after a second parse; 256 is dropped without an error,
    // which leaves only 2.
    ParseCheckBoxColumns("256,2", set);
    EXPECT_TRUE(set.test(2));
    EXPECT_EQ(set.count(), 1u);
    ParseCheckBoxColumns("", set);
    EXPECT_TRUE(set.none());
    EXPECT_FALSE(IsCheckBoxColumn(set, 300));
    EXPECT_FALSE(IsCheckBoxColumn(set, -1));
}

TEST(ColorGridLogicTest, AnOverlongNumberFailsButKeepsTheColumnsBeforeIt) {
    CheckBoxColumnSet set;
    // Columns enter the set as they are read: 4 is stored, the eleven-digit number throws, and 5
    // is never reached.
    EXPECT_THROW(ParseCheckBoxColumns("4 99999999999 5", set), std::out_of_range);
    EXPECT_TRUE(set.test(4));
    EXPECT_FALSE(set.test(5));
}

TEST(ColorGridLogicTest, TickRule) {
    EXPECT_TRUE(IsTicked("x"));
    EXPECT_TRUE(IsTicked("X"));
    EXPECT_FALSE(IsTicked("XX"));
    EXPECT_EQ(ToggledCheckText("x"), "X");  // still ticked
    EXPECT_EQ(ToggledCheckText("X"), "");
    EXPECT_EQ(ToggledCheckText(""), "X");
}

TEST(ColorGridLogicTest, PicturePlacementAndTheTextThatIsLeft) {
    // With a 16 x 10 picture, centring gives x = 10 + (100 - 16) / 2 = 52 and y = 20 + (40 - 10) /
    // 2 = 35. The text gives up 16 pixels of width or 10 of height on the picture's side, centred
    // or not.
    const GridRect cell{10, 20, 110, 60};  // 100 x 40
    struct Case {
        QorAlign align;
        GridPoint pic;
        GridRect text;
    } cases[] = {
        {QorAlign::qaLeft, {10, 20}, {26, 20, 110, 60}},
        {QorAlign::qaRight, {94, 20}, {10, 20, 94, 60}},
        {QorAlign::qaTop, {10, 20}, {10, 30, 110, 60}},
        {QorAlign::qaBottom, {10, 50}, {10, 20, 110, 50}},
        {QorAlign::qaLeftCentered, {10, 35}, {26, 20, 110, 60}},
        {QorAlign::qaRightCentered, {94, 35}, {10, 20, 94, 60}},
        {QorAlign::qaTopCentered, {52, 20}, {10, 30, 110, 60}},
        {QorAlign::qaBottomCentered, {52, 50}, {10, 20, 110, 50}},
    };
    for (const auto& c : cases) {
        const PictureLayout l = PlacePicture(c.align, cell, 16, 10);
        EXPECT_EQ(l.picture, c.pic) << static_cast<int>(c.align);
        EXPECT_EQ(l.text, c.text) << static_cast<int>(c.align);
    }
}

TEST(ColorGridLogicTest, TextLinesStopAtTheFirstEmptyLine) {
    EXPECT_EQ(CellTextLines("A\r\nB"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(CellTextLines("A\r\n\r\nB"), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(CellTextLines("").empty());
    // (101 - 11) / 2 = 45.
    EXPECT_EQ(CenteredLineLeft({0, 0, 101, 10}, 11), 45);
}

TEST(ColorGridLogicTest, CheckBoxIsCentredTenByTen) {
    EXPECT_EQ(CheckBoxRect({0, 0, 64, 24}), (GridRect{27, 7, 37, 17}));
    // An odd pixel of width or height goes to the right or bottom: 65 / 2 - 5 is still 27.
    EXPECT_EQ(CheckBoxRect({0, 0, 65, 25}), (GridRect{27, 7, 37, 17}));
    // Ticked adds the six strokes of the cross in 3D and two in the flat look.
    EXPECT_EQ(CheckBoxStrokes({0, 0, 64, 24}, true, true).size() -
                  CheckBoxStrokes({0, 0, 64, 24}, false, true).size(),
              6u);
    EXPECT_EQ(CheckBoxStrokes({0, 0, 64, 24}, true, false).size() -
                  CheckBoxStrokes({0, 0, 64, 24}, false, false).size(),
              2u);
}

TEST(ColorGridLogicTest, WireSymbolsFollowTheCellGeometry) {
    const GridRect c{0, 0, 40, 20};  // hx 20, hy 10
    auto tee = WireStrokes(1, c);
    ASSERT_EQ(tee.size(), 3u);
    EXPECT_EQ(tee[0].points.front(), (GridPoint{-1, 10}));  // joins the cell on the left
    EXPECT_EQ(tee[1].points.back(), (GridPoint{40, 10}));
    EXPECT_EQ(tee[2].points, (std::vector<GridPoint>{{20, 10}, {20, 20}}));
    EXPECT_EQ(tee[0].penWidth, 2);
    // The black variants blacken exactly one piece.
    for (int style : {9, 10, 11, 12}) {
        int black = 0;
        for (const auto& s : WireStrokes(style, c)) black += s.color == StrokeColor::Black;
        EXPECT_EQ(black, 1) << style;
    }
    // Index 1 is the second piece drawn; for style 12 it is the leg from the centre down.
    EXPECT_EQ(WireStrokes(9, c)[1].color, StrokeColor::Black);
    EXPECT_EQ(WireStrokes(12, c)[1].points, (std::vector<GridPoint>{{20, 10}, {20, 20}}));
    auto circle = WireStrokes(7, c);  // r = 10, W even
    EXPECT_EQ(circle[0].shape, GridStroke::Shape::Ellipse);
    // The centre is (20, 10), so the box starts at 20 - 10 and ends one pixel past 20 + 10.
    EXPECT_EQ(circle[0].points, (std::vector<GridPoint>{{10, 0}, {31, 20}}));
    EXPECT_TRUE(WireStrokes(0, c).empty());
    EXPECT_TRUE(WireStrokes(13, c).empty());
}

TEST(ColorGridLogicTest, BindMarks) {
    const GridRect c{0, 20, 60, 40};
    auto top = BindStrokes(bkTop, c);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].points[1], (GridPoint{0, 16}));  // 4 pixels into the row above
    auto all = BindStrokes(bkTop | bkSides | bkBottom | bkZigzag, c);
    // The top mark's two strokes plus five from the other three flags; the zigzag comes last.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[2].penWidth, 2);
    const auto& zig = all.back().points;
    ASSERT_EQ(zig.size(), 9u);
    // Nine points step 5 pixels right from x = 5 to 45, alternating between y = 29 and 39.
    EXPECT_EQ(zig.front(), (GridPoint{5, 29}));
    EXPECT_EQ(zig[1], (GridPoint{10, 39}));
    EXPECT_EQ(zig.back(), (GridPoint{45, 29}));
}

TEST(ColorGridLogicTest, DigitsOnlyGridAcceptsDigitsAndControlKeys) {
    EXPECT_TRUE(MyGridAcceptsChar(U'0'));
    EXPECT_TRUE(MyGridAcceptsChar(U'9'));
    EXPECT_TRUE(MyGridAcceptsChar(U'\b'));
    // Backspace passes, but Enter is refused although it is a control character too.
    EXPECT_FALSE(MyGridAcceptsChar(U'\r'));
    EXPECT_FALSE(MyGridAcceptsChar(U'a'));
    EXPECT_FALSE(MyGridAcceptsChar(U'-'));
}

}  // namespace
}  // namespace qor::core
