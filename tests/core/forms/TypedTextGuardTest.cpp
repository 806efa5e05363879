#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/forms/TypedTextGuard.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

// True while a key is being handled: a box opened then would run inside the edit's own handling.
bool handlingKey = false;

// The widget the keyboard goes to: the application's focus, or in a window not active (the offscreen
// platform activates none by itself) the one the window would give it to.
QWidget* Keyboard(QWidget& w) {
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    if (QWidget* inWindow = w.window()->focusWidget()) return inWindow;
    return &w;
}

// The user types `text` key by key into the widget that has the keyboard (`w` until one has it), the
// program taking what each key left for later before the next (the test library's key clicks know only
// ASCII keys).
void Type(QWidget& w, const QString& text) {
    for (const QChar c : text) {
        QWidget* target = Keyboard(w);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        handlingKey = true;
        QApplication::sendEvent(target, &press);
        handlingKey = false;
        QApplication::processEvents();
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
    QApplication::processEvents();
    prompt.VerifyDone();
    EXPECT_EQ(edit.text(), QString::fromUtf8("Caf\xC3\xA9"));
    Type(edit, "!!");
    EXPECT_EQ(edit.text(), QString::fromUtf8("Caf\xC3\xA9!!"));
}

// The user as a real message box plays them: the box takes the keyboard from the widget that has it while
// it shows, and its own event loop runs what was left for later, the deletion of a grid's closed cell
// editor included. A box opened while a key is still being handled is a fault: the edit would go on in
// whatever the box's loop freed.
class FocusTakingPrompt final : public ui::IPrompt {
  public:
    FocusTakingPrompt(ui::ScriptedPrompt& user, QWidget& edit) : user_(user), edit_(edit) {}
    ui::ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                               ui::MsgButton defaultButton) override {
        if (handlingKey) {
            ADD_FAILURE() << "a box opened while a key was being handled: " << text;
            return user_.MessageDlg(text, kind, buttons, defaultButton);
        }
        QWidget* focused = Keyboard(edit_);
        if (focused->hasFocus()) {
            focused->clearFocus();
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(focused, &out);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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

// A grid's cell: the box of a refused key takes the keyboard from the cell's editor, which the grid then
// closes and frees; typing stopped at the limit, and the cell keeps what was typed before the refused key.
TEST_F(TypedTextGuardTest, AGridCellStopsAtTheLimitAndSurvivesTheBoxClosingItsEditor) {
    QTableWidget grid(2, 2);
    grid.setEditTriggers(QAbstractItemView::AnyKeyPressed);
    HoldCellsInCodePage(grid, 1, 3);
    grid.show();
    grid.setCurrentCell(0, 1);
    grid.setFocus();
    FocusTakingPrompt user(prompt, grid);
    ui::ScopedPrompt scopedUser(user);
    prompt.ExpectMessageContaining("holds at most 3 characters").Kind(ui::MsgKind::Warning);
    Type(grid, "ABCD");
    prompt.VerifyDone();
    ASSERT_NE(grid.item(0, 1), nullptr);
    EXPECT_EQ(grid.item(0, 1)->text(), "ABC");
    // The same for a character the code page cannot hold: the rest of the text stays.
    grid.setCurrentCell(1, 1);
    grid.setFocus();
    prompt.ExpectMessageContaining("cannot be shown");
    Type(grid, QString::fromUtf8("X\xE4\xB8\xAD"));
    prompt.VerifyDone();
    if (QWidget* editor = Keyboard(grid); editor != &grid) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        QApplication::processEvents();
    }
    ASSERT_NE(grid.item(1, 1), nullptr);
    EXPECT_EQ(grid.item(1, 1)->text(), "X");
}

TEST_F(TypedTextGuardTest, ACellsTextIsCheckedBeforeItIsStored) {
    EXPECT_EQ(AcceptTypedText(QString::fromUtf8("Caf\xC3\xA9"), 4), "Caf\xC3\xA9");
    prompt.ExpectMessageContaining("holds at most 3 characters");
    // Told once the change of the cell has been handled.
    EXPECT_EQ(AcceptTypedText("ABCD", 3), std::nullopt);
    QApplication::processEvents();
}

}  // namespace
}  // namespace qor::core
