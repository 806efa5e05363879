/*
 * Tests an outline tree of numbered nodes, together with the rows a grid shows for it. Nodes are
 * numbered from 1 in depth-first order, so adding, inserting or deleting shifts the numbers that
 * follow, while rows count from 0 and cover visible nodes. The tree reports to its owner through
 * hooks for beeps, errors, expanding, collapsing and repainting, which the fixture records.
 * Further tests cover keys and mouse, the tab-indented text form, and the picture and size
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/OutlineNodes.h"

namespace qor::core {
namespace {

class OutlineNodesTest : public ::testing::Test {
  protected:
    // The hooks capture the fixture, so they write straight into the members below; the tree is
    // one of those members and does not outlive it.
    OutlineNodesTest() {
        tree.Hooks.beep = [this] { ++beeps; };
        tree.Hooks.showError = [this](const std::string& m) { errors.push_back(m); };
        tree.Hooks.expand = [this](std::int32_t i) { events.push_back("+" + std::to_string(i)); };
        tree.Hooks.collapse = [this](std::int32_t i) { events.push_back("-" + std::to_string(i)); };
    }

    std::vector<std::string> RowTexts() const {
        std::vector<std::string> out;
        for (std::int32_t r = 0; r < tree.RowCount(); ++r) out.push_back(tree.NodeAtRow(r)->Text());
        return out;
    }
    std::string CurrentText() const { return tree.NodeAtRow(tree.CurrentRow())->Text(); }

    // A(B(C), D), E(F)
    void Build() {
        // AddChild takes the parent's number, with 0 for the top level, and Add takes a sibling's.
        // The numbers end as A 1, B 2, C 3, D 4, E 5 and F 6, which the tests rely on.
        tree.AddChild(0, "A");
        tree.AddChild(1, "B");
        tree.AddChild(2, "C");
        tree.AddChild(1, "D");
        tree.Add(1, "E");
        tree.AddChild(5, "F");
    }

    // A call that throws nothing is recorded as a failure here; an exception of another type is
    // not caught and fails the test by itself.
    static void ExpectError(const std::function<void()>& f, const char* message) {
        try {
            f();
            ADD_FAILURE() << "no error, expected " << message;
        } catch (const OutlineError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }

    OutlineTree tree;
    int beeps = 0;
    std::vector<std::string> errors;
    std::vector<std::string> events;
};

TEST_F(OutlineNodesTest, NumbersDepthFirstAndHidesCollapsedChildren) {
    EXPECT_EQ(tree.AddChild(0, "A"), 1);
    EXPECT_EQ(tree.AddChild(1, "B"), 2);
    // C becomes a sibling of A and gets 3, because the numbers of A's children come before it.
    EXPECT_EQ(tree.Add(1, "C"), 3);
    EXPECT_EQ(tree.Items(2).Text(), "B");
    EXPECT_EQ(tree.Items(2).Level(), 2);
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"A", "C"}));  // new nodes start collapsed
    tree.Items(1).Expand();
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"A", "B", "C"}));
    tree.Items(1).Collapse();
    EXPECT_EQ(tree.RowCount(), 2);
    EXPECT_EQ(events, (std::vector<std::string>{"+1", "-1"}));
}

TEST_F(OutlineNodesTest, InsertAndDeleteRenumber) {
    Build();
    EXPECT_EQ(tree.Insert(5, "X"), 5);  // before E
    EXPECT_EQ(tree.Items(6).Text(), "E");
    EXPECT_EQ(tree.Items(7).Text(), "F");
    // Seven nodes less the four of A's branch leave X, E and F, renumbered from 1.
    tree.Delete(1);  // A with B, C, D
    EXPECT_EQ(tree.ItemCount(), 3);
    EXPECT_EQ(tree.Items(1).Text(), "X");
    EXPECT_EQ(tree.Items(3).Text(), "F");
    EXPECT_EQ(tree.Items(3).Index(), 3);
}

TEST_F(OutlineNodesTest, ErrorsCarryTheirMessages) {
    Build();
    // Numbers of 0 or below are invalid as such, while positive ones past the last node are
    // reported as not found.
    ExpectError([&] { tree.Delete(0); }, kInvalidOutlineIndex);
    ExpectError([&] { tree.Delete(99); }, kOutlineIndexNotFound);
    ExpectError([&] { tree.Items(0); }, kInvalidOutlineIndex);
    ExpectError([&] { tree.Add(-1, "x"); }, kInvalidOutlineIndex);
    ExpectError([&] { tree.AddChild(42, "x"); }, kOutlineIndexNotFound);
    ExpectError([&] { tree.Items(3).Expand(); }, kParentMustBeExpanded);  // C under collapsed A, B
    OutlineTree empty;
    // In a tree with nodes 0 selects the first one; here there is none to select.
    ExpectError([&] { empty.SetSelectedItem(0); }, kInvalidSelection);
    EXPECT_EQ(tree.ItemCount(), 6);
}

TEST_F(OutlineNodesTest, TooDeepAnAddIsReportedAndReturnsZero) {
    std::int32_t last = tree.AddChild(0, "L1");
    tree.BeginUpdate();
    for (int level = 2; level <= OutlineTree::kMaxLevel; ++level) last = tree.AddChild(last, "L");
    tree.EndUpdate();
    EXPECT_EQ(tree.Items(last).Level(), 256);
    // This error goes to the showError hook instead of being thrown, and the caller recognises it
    // by the 0, which is never a node's number.
    EXPECT_EQ(tree.AddChild(last, "too deep"), 0);
    EXPECT_EQ(errors, (std::vector<std::string>{kMaxOutlineDepth}));
    EXPECT_EQ(tree.ItemCount(), 256);
    EXPECT_EQ(tree.Add(last, "sibling"), 257);  // the same level is fine
}

TEST_F(OutlineNodesTest, DeletingTheSelectedNodeOrItsParentClearsTheSelection) {
    Build();
    tree.FullExpand();
    tree.SetSelectedItem(3);  // C
    EXPECT_TRUE(tree.HasSelection());
    // C goes with its parent, so the selection would point to a deleted node. A, D, E and F
    // remain, and F is now number 4.
    tree.Delete(2);  // B, C's parent
    EXPECT_FALSE(tree.HasSelection());
    EXPECT_EQ(tree.ItemCount(), 4);
    tree.SetSelectedItem(4);  // F
    tree.Delete(4);
    EXPECT_FALSE(tree.HasSelection());
    EXPECT_FALSE(tree.Items(3).Expanded());  // E, left without children
    EXPECT_EQ(CurrentText(), "E");
}

TEST_F(OutlineNodesTest, SelectionFallsBackToTheVisibleAncestor) {
    Build();
    tree.FullExpand();
    tree.SetSelectedItem(3);
    EXPECT_EQ(CurrentText(), "C");
    // C is hidden by this, and so is its parent B, so the selection climbs to A, the nearest
    // ancestor still shown.
    tree.Items(1).Collapse();
    EXPECT_EQ(tree.SelectedItem(), 1);
    EXPECT_EQ(CurrentText(), "A");
    EXPECT_FALSE(tree.Items(2).Expanded());  // collapsed with its parent
    tree.SetSelectedItem(0);                 // means the first node
    EXPECT_EQ(tree.SelectedItem(), 1);
}

TEST_F(OutlineNodesTest, Keys) {
    Build();  // rows: A, E
    tree.SetCurrentRow(0);
    tree.KeyDown(OutlineKey::Right, false);  // collapsed with children
    EXPECT_EQ(beeps, 1);
    tree.KeyDown(OutlineKey::Enter, false);
    EXPECT_TRUE(tree.Items(1).Expanded());
    EXPECT_EQ(RowTexts(), (std::vector<std::string>{"A", "B", "D", "E"}));
    tree.KeyDown(OutlineKey::Right, false);
    EXPECT_EQ(CurrentText(), "B");
    // With true, Up and Down move between siblings and beep at the first or last one; with false,
    // they move by row.
    tree.KeyDown(OutlineKey::Down, true);
    EXPECT_EQ(CurrentText(), "D");
    tree.KeyDown(OutlineKey::Down, true);  // D is the last child
    EXPECT_EQ(beeps, 2);
    tree.KeyDown(OutlineKey::Up, true);
    EXPECT_EQ(CurrentText(), "B");
    tree.KeyDown(OutlineKey::Up, true);
    EXPECT_EQ(beeps, 3);
    tree.KeyDown(OutlineKey::Left, false);
    EXPECT_EQ(CurrentText(), "A");
    tree.KeyDown(OutlineKey::Left, false);  // top level
    EXPECT_EQ(beeps, 4);
    tree.KeyDown(OutlineKey::End, false);
    EXPECT_EQ(CurrentText(), "E");
    tree.KeyDown(OutlineKey::Home, false);
    EXPECT_EQ(CurrentText(), "A");
    tree.SetCurrentRow(3);  // E
    // With true the whole tree opens, not just E: C under B and F under E bring the four rows to
    // six, and E moves from row 3 to row 4.
    tree.KeyDown(OutlineKey::Multiply, true);
    EXPECT_EQ(tree.RowCount(), 6);
    EXPECT_EQ(CurrentText(), "E");  // the row follows its node through the update
    tree.KeyDown(OutlineKey::End, false);
    EXPECT_EQ(CurrentText(), "F");
    // The grid moved the row; the key selects what is there.
    tree.SetCurrentRow(2);
    tree.KeyDown(OutlineKey::Down, false);
    EXPECT_EQ(tree.SelectedItem(), 3);
}

TEST_F(OutlineNodesTest, TypedCharactersAndDoubleClickActOnTheSelection) {
    Build();
    tree.SetSelectedItem(1);
    // The star opens the whole branch, B included, and the minus closes it at each depth. The plus
    // then opens A alone and leaves B closed.
    tree.KeyPress('*');
    EXPECT_TRUE(tree.Items(2).Expanded());
    tree.KeyPress('-');
    EXPECT_FALSE(tree.Items(1).Expanded());
    EXPECT_FALSE(tree.Items(2).Expanded());
    tree.KeyPress('+');
    EXPECT_TRUE(tree.Items(1).Expanded());
    EXPECT_FALSE(tree.Items(2).Expanded());
    tree.DoubleClick();
    EXPECT_FALSE(tree.Items(1).Expanded());
    // With A closed the rows are A and E, so row 1 is node 5.
    tree.SetCurrentRow(1);
    tree.MousePressed();
    EXPECT_EQ(tree.SelectedItem(), 5);
}

TEST_F(OutlineNodesTest, LinesShowTabsAndAddByIndent) {
    // Line numbers start at 0, one below the node numbers.
    EXPECT_EQ(tree.LinesAdd("A"), 0);
    EXPECT_EQ(tree.LinesAdd("\tB"), 1);
    EXPECT_EQ(tree.LinesAdd("\t\t\tC"), 2);  // two levels deeper than B is still B's child
    EXPECT_EQ(tree.Items(3).Level(), 3);
    EXPECT_EQ(tree.LinesAdd(" D"), 3);  // a blank indents like a tab
    EXPECT_EQ(tree.Items(4).Parent(), &tree.Items(1));
    // D has one tab and this line four. That is too deep to count as its child, so it throws.
    EXPECT_THROW(tree.LinesAdd("\t\t\t\tE"), OutlineError);
    // The line shows the level C really got, with two tabs in place of the three it was added
    // with.
    EXPECT_EQ(tree.LineAt(2), "\t\tC");
    tree.LinesInsert(0, "\tZ");  // the tab stays part of the text
    EXPECT_EQ(tree.Items(1).Text(), "\tZ");
    EXPECT_EQ(tree.Items(1).LinkStyle, 1);
    tree.LinesDelete(0);
    EXPECT_EQ(tree.Items(1).Text(), "A");
    tree.AssignLines({"X", "\tY", "Z"});
    EXPECT_EQ(tree.NodesText(), "X\r\n\tY\r\nZ\r\n");
}

TEST_F(OutlineNodesTest, StoredNodesRoundTrip) {
    tree.LoadNodesText("A\r\n\tB\r\n\t\tC\r\nD\r\n");
    ASSERT_EQ(tree.ItemCount(), 4);
    EXPECT_EQ(tree.Items(2).Parent(), &tree.Items(1));
    EXPECT_EQ(tree.Items(3).Parent(), &tree.Items(2));
    EXPECT_EQ(tree.Items(4).Level(), 1);
    EXPECT_EQ(tree.RowCount(), 2);  // everything read is collapsed
    tree.Clear();
    Build();
    tree.Items(2).SetText("B with text");
    // Each line gets one tab per level below the top and ends in CR LF, the last one included, so
    // reading the text back gives the same tree.
    const std::string stored = tree.NodesText();
    EXPECT_EQ(stored, "A\r\n\tB with text\r\n\t\tC\r\n\tD\r\nE\r\n\tF\r\n");
    OutlineTree copy;
    copy.LoadNodesText(stored);
    EXPECT_EQ(copy.NodesText(), stored);
}

TEST_F(OutlineNodesTest, StoredNodesReadingRules) {
    // A lone CR ends a line just like CR LF, and the 0x1A character ends the reading, so what
    // follows it is dropped.
    tree.LoadNodesText("\tA\r\n\tB\rC\x1a\r\nnot read");
    EXPECT_EQ(tree.NodesText(), "A\r\nB\r\nC\r\n");  // a first line of depth 1 is top level too
    tree.LoadNodesText(std::string(300, 'x'));
    EXPECT_EQ(tree.Items(1).Text().size(), 255u);
    // The second line skips a level. Stored text is stricter here than LinesAdd, which accepts
    // such a line as a child.
    ExpectError([&] { tree.LoadNodesText("A\r\n\t\tB\r\n"); }, kFileLoadError);
    // A line of 300 characters is cut to 255 without complaint, but one of 5000 is an error.
    ExpectError([&] { tree.LoadNodesText(std::string(5000, 'y') + "\r\n"); }, kLineTooLong);
}

TEST_F(OutlineNodesTest, PicturesAndSizes) {
    tree.AddChild(0, "M", 10);
    tree.AddChild(1, "S", 3);
    tree.Items(1).CollapsedImageKind = 10;
    // The picture number is the image kind, plus 12 when a collapsed picture applies and plus 24
    // for the small size: 10 + 12 = 22, and 22 + 24 = 46. Once expanded the node shows plain 10,
    // and the childless S in small shows 3 + 24 = 27.
    EXPECT_EQ(OutlinePictureIndex(tree.Items(1), OutlineSize::osLarge), 22);
    EXPECT_EQ(OutlinePictureName(22), "EMPLUS");
    EXPECT_EQ(OutlinePictureIndex(tree.Items(1), OutlineSize::osSmall), 46);
    EXPECT_EQ(OutlinePictureName(46), "SEMPLUS");
    tree.Items(1).Expand();
    EXPECT_EQ(OutlinePictureIndex(tree.Items(1), OutlineSize::osLarge), 10);
    EXPECT_EQ(OutlinePictureIndex(tree.Items(2), OutlineSize::osSmall), 27);
    EXPECT_EQ(OutlinePicturePropertyName(1), "PictSnsGood");
    EXPECT_EQ(OutlinePicturePropertyName(47), "PictSPSnsErro");
    EXPECT_EQ(OutlinePicturePropertyName(14), "PictPModChng");
    EXPECT_EQ(OutlinePictSize(38), 32);
    EXPECT_EQ(OutlinePictSize(16), 13);
    EXPECT_EQ((38 - OutlinePictSize(38)) / 2, 3);
    // For level 2, a row height of 38 and a text 50 wide this makes 162; the 3 taken off is the
    // margin worked out just above.
    EXPECT_EQ(OutlineNodeDisplayWidth(2, 38, 50), 2 * 38 - 3 + 38 + 50 + 1);
}

TEST_F(OutlineNodesTest, UpdatesDeferTheViewAndAppendsStayCheap) {
    int repaints = 0;
    tree.Hooks.rowsChanged = [&] { ++repaints; };
    tree.BeginUpdate();
    tree.BeginUpdate();
    // The updates are nested, so the view must stay untouched until the outer one ends, and is
    // then refreshed once for the 100000 nodes.
    for (int i = 0; i < 100000; ++i) tree.AddChild(0, "n");
    tree.EndUpdate();
    EXPECT_EQ(repaints, 0);
    tree.EndUpdate();
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(tree.ItemCount(), 100000);
    EXPECT_EQ(tree.NodeAtRow(99999)->Index(), 100000);
    EXPECT_EQ(tree.Items(54321).Index(), 54321);
}

TEST_F(OutlineNodesTest, SiblingNavigationHelpers) {
    Build();
    const OutlineNode& a = tree.Items(1);
    // The children of A are nodes 2 and 4. Node 3 is C, a grandchild, and is skipped, and -1 means
    // that there is no further child that way.
    EXPECT_EQ(a.GetNextChild(2), 4);
    EXPECT_EQ(a.GetPrevChild(4), 2);
    EXPECT_EQ(a.GetNextChild(4), -1);
    EXPECT_EQ(a.GetPrevChild(2), -1);
}

}  // namespace
}  // namespace qor::core
