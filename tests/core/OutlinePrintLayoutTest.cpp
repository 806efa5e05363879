/*
 * Lays out small outline trees on a letter page at 100 pixels per inch and checks the sheets that
 * result. Each test builds a tree, hands it with page metrics to LayOutOutlinePrint, and then
 * reads texts, pictures, lines and labels from the returned layout. Positions are exact pixels, so
 * they can be worked out by hand from the inch values of the grid. A tree wider or longer than a
 * page must spread over sheets numbered by page down and page across, with arrows where its lines
 * leave or enter a sheet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/OutlinePrintLayout.h"

namespace qor::core {
namespace {

// A letter page at 100 pixels per inch: 8.5 x 11 inches, so PageH is 10 and K is (850 - 71.875) / 100 = 7.
OutlinePrintMetrics Letter() {
    OutlinePrintMetrics m;
    m.pageWidth = 850;
    m.pageHeight = 1100;
    m.dpiX = m.dpiY = 100;
    // A fixed ten pixels per byte keeps wrap positions independent of real fonts: 77 characters
    // measure 770 pixels.
    m.textWidth = [](const std::string& s) { return static_cast<int>(s.size()) * 10; };
    return m;
}

// The result points into l.sheets, so the layout must outlive it. A page pair without a sheet
// gives null, which is why callers assert before they dereference.
const PrintedSheet* FindSheet(const OutlinePrintLayout& l, int V, int H) {
    for (const auto& s : l.sheets)
        if (s.verticalPage == V && s.horizontalPage == H) return &s;
    return nullptr;
}

bool HasText(const PrintedSheet& s, const std::string& text) {
    return std::any_of(s.texts.begin(), s.texts.end(), [&](const PrintedText& t) { return t.text == text; });
}

// Arrowheads are the closed lines; the connecting lines of the tree are open and are not counted.
int ClosedArrows(const PrintedSheet& s) {
    return static_cast<int>(
        std::count_if(s.lines.begin(), s.lines.end(), [](const PrintedLine& l) { return l.closed; }));
}

TEST(OutlinePrintLayoutTest, DerivedPageGridAndAOneLevelTree) {
    OutlineTree tree;
    for (int i = 0; i < 5; ++i) tree.AddChild(0, "N" + std::to_string(i));
    const auto l = LayOutOutlinePrint(tree, Letter());
    EXPECT_EQ(l.pageHeightInches, 10.0);
    EXPECT_EQ(l.levelsPerPage, 7);
    ASSERT_EQ(l.sheets.size(), 1u);
    const auto& s = l.sheets[0];
    EXPECT_EQ(s.label.text, "1,1");
    // The label stands 50 pixels from the right edge (850 - 50) and 25 from the bottom (1100 -
    // 25).
    EXPECT_EQ(s.label.x, 800);
    EXPECT_EQ(s.label.y, 1075);
    ASSERT_EQ(s.texts.size(), 5u);
    EXPECT_EQ(s.texts[0].x, 80);  // 0.3 + 0.5 inches
    EXPECT_EQ(s.texts[1].y, 80);  // one row step of 0.3 below 0.5
    // The picture is a 25-pixel square starting at 0.5 inch, which leaves 5 pixels before the text
    // at 80.
    EXPECT_EQ(s.pictures[0].box, (GridRect{50, 50, 75, 75}));
    EXPECT_EQ(ClosedArrows(s), 0);
}

TEST(OutlinePrintLayoutTest, ALevelBeyondKGoesToTheNextPageAcrossWithALeftArrow) {
    OutlineTree tree;
    std::int32_t last = tree.AddChild(0, "L1");
    // Each new node becomes the parent of the next, giving a chain of eight levels, one more than
    // the seven that fit across a page.
    for (int level = 2; level <= 8; ++level) last = tree.AddChild(last, "L" + std::to_string(level));
    tree.FullExpand();
    const auto l = LayOutOutlinePrint(tree, Letter());
    ASSERT_EQ(l.sheets.size(), 2u);
    const PrintedSheet* second = FindSheet(l, 1, 2);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->pictures.size(), 1u);
    EXPECT_EQ(second->pictures[0].box.left, 50);  // column 0
    EXPECT_TRUE(HasText(*second, "L8"));
    EXPECT_EQ(ClosedArrows(*second), 1);
    const auto& arrow = std::find_if(second->lines.begin(), second->lines.end(), [](const PrintedLine& x) {
                            return x.closed;
                        })->points;
    // 0.21875 inch is 21.875 pixels, rounded to 22, so the tip lies at x 23.
    EXPECT_EQ(arrow[2].x, 45 - 22);  // the tip, 0.21875 inch left of 0.45
    // Level 7 is in the last column: its child line runs out to a right arrow.
    const PrintedSheet* first = FindSheet(l, 1, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ClosedArrows(*first), 1);
    EXPECT_EQ(second->label.text, "1,2");
}

TEST(OutlinePrintLayoutTest, ALongTextContinuesOnTheNextPageAcross) {
    OutlineTree tree;
    tree.AddChild(0, std::string(70, 'a') + std::string(30, 'b'));  // x 80 + 10 per character: 77 fit
    const auto l = LayOutOutlinePrint(tree, Letter());
    ASSERT_EQ(l.sheets.size(), 2u);
    EXPECT_EQ(l.sheets[0].texts[0].text.size(), 77u);
    const PrintedSheet* cont = FindSheet(l, 1, 2);
    ASSERT_NE(cont, nullptr);
    ASSERT_EQ(cont->texts.size(), 1u);
    // A continued text starts at the very edge of the page, without the half-inch margin.
    EXPECT_EQ(cont->texts[0].x, 0);
    EXPECT_EQ(cont->texts[0].y, l.sheets[0].texts[0].y);  // the same row
    // The first sheet took 70 a's and 7 b's, so 30 - 7 = 23 b's remain.
    EXPECT_EQ(cont->texts[0].text, std::string(23, 'b'));
    // Only the text runs on; the node's picture is not repeated.
    EXPECT_TRUE(cont->pictures.empty());
}

TEST(OutlinePrintLayoutTest, RowsPastThePageContinueOnANewSheetWithArrows) {
    OutlineTree tree;
    const std::int32_t top = tree.AddChild(0, "Loop");
    for (int i = 0; i < 40; ++i) tree.AddChild(top, "S" + std::to_string(i));
    tree.FullExpand();
    const auto l = LayOutOutlinePrint(tree, Letter());
    // 41 rows of 0.3 inch from 0.5 while Y <= 10: 32 rows a sheet.
    ASSERT_EQ(l.sheets.size(), 2u);
    const PrintedSheet* first = FindSheet(l, 1, 1);
    const PrintedSheet* second = FindSheet(l, 2, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The last row that fits is at 0.5 + 31 * 0.3 = 9.8; the next would be at 10.1. That leaves 41
    // - 32 = 9 rows for the second sheet.
    EXPECT_EQ(first->texts.size(), 32u);
    EXPECT_EQ(second->texts.size(), 9u);
    EXPECT_EQ(second->label.text, "2,1");
    // The loop's sibling line has nothing to reach; the sensors' line crosses the break downwards and
    // comes back from the top.
    EXPECT_GE(ClosedArrows(*first), 1);
    EXPECT_GE(ClosedArrows(*second), 1);
    // Arrows are told apart by their tip, points[2]: on the bottom edge at y 1100 here, on the top
    // edge at y 0 for the second sheet.
    const int bottomArrows =
        static_cast<int>(std::count_if(first->lines.begin(), first->lines.end(), [](const PrintedLine& x) {
            return x.closed && x.points[2].y == 1100;
        }));
    EXPECT_EQ(bottomArrows, 1);
    const int topArrows =
        static_cast<int>(std::count_if(second->lines.begin(), second->lines.end(),
                                       [](const PrintedLine& x) { return x.closed && x.points[2].y == 0; }));
    EXPECT_EQ(topArrows, 1);
}

TEST(OutlinePrintLayoutTest, ThickLinksAndSmallSize) {
    OutlineTree tree;
    const std::int32_t top = tree.AddChild(0, "Loop", 0, 2);
    tree.AddChild(top, "S", 1);
    tree.FullExpand();
    auto m = Letter();
    m.size = OutlineSize::osSmall;
    const auto l = LayOutOutlinePrint(tree, m);
    ASSERT_EQ(l.sheets.size(), 1u);
    // The small size more than doubles the levels across the same page, from 7 to 15.
    EXPECT_EQ(l.levelsPerPage, 15);
    EXPECT_EQ(l.sheets[0].pictures[1].index, 25);
    EXPECT_EQ(l.sheets[0].lines.front().penWidth, 18);
}

TEST(OutlinePrintLayoutTest, AnEmptyTreePrintsNoSheetAndABadPageIsRefused) {
    OutlineTree tree;
    EXPECT_TRUE(LayOutOutlinePrint(tree, Letter()).sheets.empty());
    auto m = Letter();
    m.dpiX = 0;
    // The tree is still empty here, so the metrics have to be refused even when there is nothing
    // to print.
    EXPECT_THROW(LayOutOutlinePrint(tree, m), std::invalid_argument);
}

}  // namespace
}  // namespace qor::core
