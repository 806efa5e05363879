// The program's own message box: its buttons and results, its layout and its count-down.
#include <gtest/gtest.h>

#include "core/MessageBoxLayout.h"

namespace qor::core {
namespace {

using ui::MsgButton;

TEST(MessageBox, ButtonSetsGiveTheirButtonsInOrder) {
    const auto yesNoAll = MessageBoxButtons(static_cast<MsgButton>(131));
    ASSERT_EQ(yesNoAll.size(), 3u);
    EXPECT_EQ(yesNoAll[0].caption, "&Yes");
    EXPECT_EQ(yesNoAll[0].result, 6);
    EXPECT_TRUE(yesNoAll[0].isDefault);
    EXPECT_TRUE(yesNoAll[1].isEscape);
    EXPECT_EQ(yesNoAll[2].result, 8);
    const auto ok = MessageBoxButtons(static_cast<MsgButton>(4));
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].result, 1);
    // Help closes nothing; the to-all members have no button here.
    const auto odd = MessageBoxButtons(MsgButton::Help | MsgButton::NoToAll | MsgButton::YesToAll);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].result, 0);
    EXPECT_EQ(MessageBoxKindCaption(ui::MsgKind::Confirmation), "Confirm");
    EXPECT_EQ(MessageBoxKindCaption(ui::MsgKind::Custom), "");
}

TEST(MessageBox, TheTallerOfIconAndTextSetsTheButtonRow) {
    MessageBoxInput in;
    in.textWidth = 300;
    in.textHeight = 13;
    in.buttonCount = 2;
    // The icon is 32 high and the text 13, so the icon stays at the margin of 10 and the label is
    // centred on it, with 13 / 2 rounded down to 6. The button row follows the taller one: 10 + 32
    // + 10 = 52.
    MessageBoxLayout l = LayOutMessageBox(in);
    EXPECT_EQ(l.iconTop, 10);
    EXPECT_EQ(l.labelTop, 10 + 16 - 6);
    EXPECT_EQ(l.buttonTop, 52);
    EXPECT_EQ(l.clientWidth, 32 + 300 + 30);
    EXPECT_EQ(l.clientHeight, 87);
    EXPECT_EQ(l.labelLeft, 52);
    // Two buttons spread over 362 pixels: (362 - 154) / 3 = 69 added to 0 and 85.
    EXPECT_EQ(l.buttonLefts, (std::vector<int>{69, 154}));
    in.textHeight = 100;  // a long wrapped text
    // Now the text is the taller one and the roles swap: the icon is centred at 44, and the
    // buttons move to 10 + 100 + 10 = 120.
    l = LayOutMessageBox(in);
    EXPECT_EQ(l.labelTop, 10);
    EXPECT_EQ(l.iconTop, 10 + 50 - 16);
    EXPECT_EQ(l.buttonTop, 120);
}

TEST(MessageBox, CustomNotesAndPlacementNearTheEdges) {
    MessageBoxInput in;
    // Without an icon the label starts at the margin, and the width is the text's 200 plus 30.
    in.iconWidth = in.iconHeight = 0;
    in.textWidth = 200;
    in.textHeight = 26;
    in.captionEmpty = true;
    MessageBoxLayout l = LayOutMessageBox(in);
    EXPECT_EQ(l.labelLeft, 10);
    EXPECT_EQ(l.formHeight, 10 + 26 + 10 + 8);
    EXPECT_EQ(l.clientWidth, 230);
    in.centred = false;
    // A note 230 wide and 54 high would run off a screen of 1024 by 768 from here, so it is pulled
    // back to 5 pixels from both edges, to 789 and 709.
    in.x = 1000;
    in.y = 760;
    l = LayOutMessageBox(in);
    EXPECT_EQ(l.formLeft, 1024 - 230 - 5);
    EXPECT_EQ(l.formTop, 768 - l.formHeight - 5);
}

TEST(MessageBox, TheCountDownEndsAtZero) {
    // Starting from zero means that there is no count-down, not one that has already ended.
    CountDown none(0);
    EXPECT_FALSE(none.Active());
    CountDown c(3);
    // A tick takes one off and returns true when it reaches zero: 3 to 2, 2 to 1, then 1 to 0.
    EXPECT_FALSE(c.Tick());
    EXPECT_FALSE(c.Tick());
    EXPECT_EQ(c.Left(), 1);
    EXPECT_TRUE(c.Tick());
}

}  // namespace
}  // namespace qor::core
