#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/forms/ProjectPasswordDialog.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class ProjectPWDlgTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { qor::test::QtApp(); }

    // Types each character as a key press into the edit.
    static void Type(QLineEdit* edit, const QString& text) {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
            QApplication::processEvents();  // a refused key's message follows the key
        }
    }

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(ProjectPWDlgTest, TypedKeysAreSubstitutedAndOKKeepsTheText) {
    TProjectPWDlg dlg;
    dlg.Setup("New Group", "G", 18, false, false);
    EXPECT_EQ(dlg.windowTitle(), "New Group");
    EXPECT_EQ(dlg.eMultiMeaningEdit->echoMode(), QLineEdit::Normal);
    prompt.ExpectModal("TProjectPWDlg", [&](ui::IModalForm&) {
        Type(dlg.eMultiMeaningEdit, " #1 'x' <y>*");
        dlg.btbnOK->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
    EXPECT_EQ(ui::Prompt().RunModal(dlg), ui::ModalResult::OK);
    EXPECT_EQ(dlg.Text(), "G_@1_.x._(y)@");
    prompt.VerifyDone();
}

TEST_F(ProjectPWDlgTest, HashAllowedAndMaskedAndCancelEmpties) {
    TProjectPWDlg dlg;
    dlg.Setup("Enter Project Password", "", 12, true, true);
    EXPECT_EQ(dlg.eMultiMeaningEdit->echoMode(), QLineEdit::Password);
    // The whole caption fits and the edit carries its label.
    EXPECT_GT(dlg.minimumWidth(), dlg.fontMetrics().horizontalAdvance("Enter Project Password"));
    auto* label = dlg.findChild<QLabel*>("lblPassword");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), dlg.eMultiMeaningEdit);
    EXPECT_EQ(label->text(), "&Password:");
    // Asked for a route's name, the edit is labelled for it.
    TProjectPWDlg route;
    route.Setup("Enter name of new Msg Annunciation Routing", "", 20, false, true);
    EXPECT_EQ(route.findChild<QLabel*>("lblPassword")->text(), "&Name:");
    prompt.ExpectModal("TProjectPWDlg", [&](ui::IModalForm&) {
        Type(dlg.eMultiMeaningEdit, "pw#1");
        EXPECT_EQ(dlg.eMultiMeaningEdit->text(), "pw#1");
        dlg.btbnCancel->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
    EXPECT_EQ(ui::Prompt().RunModal(dlg), ui::ModalResult::Cancel);
    EXPECT_EQ(dlg.Text(), "");
    prompt.VerifyDone();
}

// The entry holds what the project's code page holds, counted in its bytes: é is kept as one, 中 is refused
// by name, and the character past the limit is refused with the limit named (a paste takes only what fits).
TEST_F(ProjectPWDlgTest, TypedTextIsHeldInTheCodePageWithinItsLength) {
    const QString e = QString::fromUtf8("\xC3\xA9");
    TProjectPWDlg dlg;
    dlg.Setup("New Group", "", 18, false, false);
    prompt.ExpectModal("TProjectPWDlg", [&](ui::IModalForm&) {
        Type(dlg.eMultiMeaningEdit, e + QString(16, 'a'));
        prompt.ExpectNoticeContaining("The character \"\xE4\xB8\xAD\" cannot be shown")
            .Kind(ui::MsgKind::Warning);
        Type(dlg.eMultiMeaningEdit, QString::fromUtf8("\xE4\xB8\xAD") + "b");
        prompt.ExpectNoticeContaining("at most 18 characters").Kind(ui::MsgKind::Warning);
        Type(dlg.eMultiMeaningEdit, "c");
        dlg.eMultiMeaningEdit->setCursorPosition(1);
        prompt.ExpectNoticeContaining("at most 18 characters").Kind(ui::MsgKind::Warning);
        dlg.eMultiMeaningEdit->insert("zz");  // as a paste arrives
        QApplication::processEvents();
        EXPECT_EQ(dlg.eMultiMeaningEdit->text(), e + QString(16, 'a') + "b");
        dlg.btbnOK->click();
        return static_cast<ui::ModalResult>(dlg.result());
    });
    EXPECT_EQ(ui::Prompt().RunModal(dlg), ui::ModalResult::OK);
    EXPECT_EQ(dlg.Text(), "\xC3\xA9" + std::string(16, 'a') + "b");
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::core
