// The message box window: its buttons answer with their results, Escape with No or Cancel, the close box
// with 2, and its count-down with 9.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "core/controls/MessageDlg.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

// Each test queues its handler with ExpectModal before the call that opens the box; the handler
// then works the real TfMsgDlg and hands back its result.
class MessageDlgTest : public ::testing::Test {
  protected:
    // The body runs after the members are built, so a widget added as a member would be
    // constructed before this call to QtApp.
    MessageDlgTest() { test::QtApp(); }
    // Runs while scoped_ is still in place, since members are destroyed only after this body.
    ~MessageDlgTest() override { prompt_.VerifyDone(); }
    ui::ScriptedPrompt prompt_;
    // Refers to prompt_, so it must stay declared after it: it is then destroyed first.
    ui::ScopedPrompt scoped_{prompt_};
};

TEST_F(MessageDlgTest, ButtonsAndKeysGiveTheirResults) {
    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<TfMsgDlg&>(f);
        dlg.LayOut();
        EXPECT_EQ(dlg.windowTitle().toStdString(), "Confirm");
        EXPECT_EQ(dlg.Buttons().size(), 3u);
        EXPECT_EQ(dlg.Buttons()[2]->text().toStdString(), "&All");
        EXPECT_TRUE(dlg.Buttons()[0]->isDefault());
        dlg.Buttons()[2]->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
    // 131 is 128 + 2 + 1, and the box has three buttons for it; the last one, &All, answers 8.
    EXPECT_EQ(QorMessageDlg("Convert?", ui::MsgKind::Confirmation, static_cast<ui::MsgButton>(131), 0), 8);

    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<TfMsgDlg&>(f);
        dlg.LayOut();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        return static_cast<ui::ModalResult>(dlg.result());
    });
    EXPECT_EQ(QorMessageDlg("Sure?", ui::MsgKind::Confirmation, ui::MsgButton::YesNo, 0), 7);

    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<TfMsgDlg&>(f);
        dlg.LayOut();
        // With the same Yes and No buttons Escape gave 7, so closing must keep a result of its
        // own.
        dlg.close();  // the close box
        return static_cast<ui::ModalResult>(dlg.result());
    });
    EXPECT_EQ(QorMessageDlg("Sure?", ui::MsgKind::Confirmation, ui::MsgButton::YesNo, 0), 2);
}

TEST_F(MessageDlgTest, TheCountDownClosesTheBoxWithNine) {
    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<TfMsgDlg&>(f);
        dlg.LayOut();
        EXPECT_TRUE(dlg.SecondLabel->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.SecondLabel->text().toStdString(), "30");
        // The test calls Tick by hand, so nothing waits for real seconds: 29 calls take 30 down to
        // 1 with the result still 0, and the thirtieth ends the box with 9.
        for (int i = 0; i < 29; ++i) dlg.Tick();
        EXPECT_EQ(dlg.SecondLabel->text().toStdString(), "1");
        EXPECT_EQ(dlg.result(), 0);
        dlg.Tick();
        return static_cast<ui::ModalResult>(dlg.result());
    });
    EXPECT_EQ(
        QorMessageDlg("There are no rules to compile!", ui::MsgKind::Confirmation, ui::MsgButton::OK, 30), 9);
}

TEST_F(MessageDlgTest, ANoteWithoutButtonsOrCaptionIsBorderless) {
    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<TfMsgDlg&>(f);
        dlg.LayOut();
        EXPECT_TRUE(dlg.Borderless());
        EXPECT_TRUE(dlg.Buttons().empty());
        EXPECT_TRUE(dlg.SecondLabel->isVisibleTo(&dlg));  // the note vanishes by itself
        const QRect screen = QApplication::primaryScreen()->geometry();
        // On a screen 800 wide a box 200 wide would land at x = 800 - 200 - 5 = 595.
        EXPECT_EQ(dlg.x(), screen.width() - dlg.width() - 5);  // pulled back inside the screen
        // Nothing has closed the box here, so the handler supplies a result itself; the test does
        // not check it.
        return ui::ModalResult::Cancel;
    });
    // Far beyond the screen's right edge, so that the position has to be corrected.
    QPoint at(5000, 5000);
    QorMessageDlgPos("At least one queue should be selected.\r\nThe default queue will be used.",
                     ui::MsgKind::Information, ui::MsgButton::None, 3, "", at);
}

}  // namespace
}  // namespace qor::core
