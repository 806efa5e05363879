#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>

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

TEST_F(TypedTextGuardTest, ACellsTextIsCheckedBeforeItIsStored) {
    EXPECT_EQ(AcceptTypedText(QString::fromUtf8("Caf\xC3\xA9"), 4), "Caf\xC3\xA9");
    prompt.ExpectMessageContaining("holds at most 3 characters");
    EXPECT_EQ(AcceptTypedText("ABCD", 3), std::nullopt);
}

}  // namespace
}  // namespace qor::core
