#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/forms/TypedTextGuard.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

// The user types `text` key by key (the test library's key clicks know only ASCII keys).
void Type(QWidget& w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&w, &press);
    }
}

class TypedTextGuardTest : public ::testing::Test {
  protected:
    TypedTextGuardTest() { test::QtApp(); }
    ~TypedTextGuardTest() override { prompt.VerifyDone(); }
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

// No project is open: the Western code page. Typing goes through the edit's own key handling.
TEST_F(TypedTextGuardTest, AnEditKeepsWhatTheCodePageHoldsAndRefusesTheRestByName) {
    QLineEdit edit;
    HoldInCodePage(edit, 6);
    Type(edit, QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(edit.text(), QString::fromUtf8("Caf\xC3\xA9"));
    prompt.ExpectMessageContaining("The character \"\xE4\xB8\xAD\" cannot be shown")
        .Kind(ui::MsgKind::Warning);
    Type(edit, QString::fromUtf8("\xE4\xB8\xAD"));
    prompt.VerifyDone();
    EXPECT_EQ(edit.text(), QString::fromUtf8("Caf\xC3\xA9"));
    // Pasted text beyond the limit is refused whole, the limit named: nothing is cut without a word.
    prompt.ExpectMessageContaining("holds at most 6 characters");
    QApplication::clipboard()->setText("XYZ");
    edit.paste();
    prompt.VerifyDone();
    EXPECT_EQ(edit.text(), QString::fromUtf8("Caf\xC3\xA9"));
    Type(edit, "!!");
    EXPECT_EQ(edit.text(), QString::fromUtf8("Caf\xC3\xA9!!"));
}

// The user as a real message box plays them: the box takes the keyboard from the edit while it shows.
class FocusTakingPrompt final : public ui::IPrompt {
  public:
    FocusTakingPrompt(ui::ScriptedPrompt& user, QWidget& edit) : user_(user), edit_(edit) {}
    ui::ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                               ui::MsgButton defaultButton) override {
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(&edit_, &out);
        return user_.MessageDlg(text, kind, buttons, defaultButton);
    }
    ui::ModalResult MessageBox(const std::string& text, const std::string& caption, ui::MsgKind kind,
                               ui::MsgButton buttons) override {
        return user_.MessageBox(text, caption, kind, buttons);
    }
    void ShowMessage(const std::string& text) override { user_.ShowMessage(text); }
    void Beep() override { user_.Beep(); }
    bool InputQuery(const std::string& c, const std::string& p, std::string& v, bool pw) override {
        return user_.InputQuery(c, p, v, pw);
    }
    std::optional<std::filesystem::path> OpenFileName(const ui::FileDialog& d) override {
        return user_.OpenFileName(d);
    }
    std::optional<std::filesystem::path> SaveFileName(const ui::FileDialog& d) override {
        return user_.SaveFileName(d);
    }
    std::optional<std::filesystem::path> SelectDirectory(const std::string& c,
                                                         const std::filesystem::path& s) override {
        return user_.SelectDirectory(c, s);
    }
    std::unique_ptr<ui::IProgress> CreateProgress(const std::string& c, const std::string& t, int max,
                                                  bool cancellable) override {
        return user_.CreateProgress(c, t, max, cancellable);
    }
    ui::ModalResult RunModal(ui::IModalForm& form) override { return user_.RunModal(form); }

  private:
    ui::ScriptedPrompt& user_;
    QWidget& edit_;
};

// A key past the limit is refused with one message, although the edit asks again whether its text will
// do while the message takes the keyboard from it.
TEST_F(TypedTextGuardTest, AKeyPastTheLimitIsRefusedWithOneMessage) {
    QLineEdit edit;
    HoldInCodePage(edit, 3);
    FocusTakingPrompt user(prompt, edit);
    ui::ScopedPrompt scopedUser(user);
    Type(edit, "ABC");
    prompt.ExpectMessageContaining("holds at most 3 characters").Kind(ui::MsgKind::Warning);
    Type(edit, "D");
    prompt.VerifyDone();
    EXPECT_EQ(edit.text(), "ABC");
    EXPECT_TRUE(edit.hasAcceptableInput());
    // The next refused key is told again.
    prompt.ExpectMessageContaining("holds at most 3 characters");
    Type(edit, "E");
    prompt.VerifyDone();
}

TEST_F(TypedTextGuardTest, ACellsTextIsCheckedBeforeItIsStored) {
    EXPECT_EQ(AcceptTypedText(QString::fromUtf8("Caf\xC3\xA9"), 4), "Caf\xC3\xA9");
    prompt.ExpectMessageContaining("holds at most 3 characters");
    EXPECT_EQ(AcceptTypedText("ABCD", 3), std::nullopt);
}

}  // namespace
}  // namespace qor::core
