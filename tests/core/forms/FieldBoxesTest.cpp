#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <vector>

#include "core/forms/FieldBoxes.h"
#include "core/forms/PasteGuard.h"
#include "platform/db/FieldValues.h"
#include "platform/db/Session.h"
#include "platform/db/TableFile.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

constexpr std::size_t kMemo = db::kMaxMemoBytes;

// A text of `bytes` ASCII bytes in lines, as a description is written.
QString LinesOf(std::size_t bytes) {
    QString t(static_cast<qsizetype>(bytes), 'm');
    for (qsizetype at = 79; at < t.size(); at += 80) t[at] = '\n';
    return t;
}

class FieldBoxesTest : public ::testing::Test {
  protected:
    FieldBoxesTest() {
        std::filesystem::create_directories(dir / "WORK");
        db::TableDef def;
        def.name = "T.DB";
        def.fields = {db::Alpha("Label", 5), db::Memo("Notes", 240),
                      db::MakeField("Value", db::FieldType::Blob)};
        db::CreateTableFile(dir / "WORK" / "T.DB", def);
        db::Session::Default().SetAlias("TAV_FIELDS", dir / "WORK");
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(line);
        layout->addWidget(memo);
    }
    ~FieldBoxesTest() override {
        prompt.VerifyDone();
        db::Session::Default().ReleaseIdleFiles(dir / "WORK");
    }

    // What was told beside the boxes since `told`.
    std::vector<std::string> ToldSince(std::size_t told) {
        const std::vector<std::string> all = prompt.Notices();
        return {all.begin() + static_cast<std::ptrdiff_t>(told), all.end()};
    }

    // The application is made before the window.
    const bool appMade_ = (test::QtApp(), true);
    test::TempDir dir;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    QWidget window;
    QLineEdit* line = new QLineEdit(&window);
    QPlainTextEdit* memo = new QPlainTextEdit(&window);
};

void Key(QWidget& w, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&w, &press);
    QApplication::processEvents();
}

// Every road by which typed or pasted text reaches a multi-line box held to its memo (a drop, which only a
// drag the desktop carries delivers, takes the same check): a change that takes the stored text
// one byte past the field's size is refused, told with the size and how to go on, and the box keeps its
// text; the same change at the size is taken.
TEST_F(FieldBoxesTest, AMemosBoxRefusesEveryRoadPastItsFieldsBytesAndTakesItsSize) {
    HoldToField(*memo, "TAV_FIELDS", "T.DB", "Notes", "The notes");
    EXPECT_EQ(memo->property(kFieldLimit).toULongLong(), kMemo);
    EXPECT_EQ(memo->property(kFieldTable).toString(), "T.DB");
    struct Road {
        const char* what;
        std::function<void(const QString&)> put;  // two characters, or one
    };
    const std::vector<Road> roads = {
        {"pasted with Ctrl+V",
         [&](const QString& t) {
             QApplication::clipboard()->setText(t);
             Key(*memo, Qt::Key_V, {}, Qt::ControlModifier);
         }},
        {"pasted with Shift+Insert",
         [&](const QString& t) {
             QApplication::clipboard()->setText(t);
             Key(*memo, Qt::Key_Insert, {}, Qt::ShiftModifier);
         }},
        {"pasted from the box's own menu",
         [&](const QString& t) {
             QApplication::clipboard()->setText(t);
             PasteInto(*memo);
         }},
        {"given by an input method",
         [&](const QString& t) {
             QInputMethodEvent input;
             input.setCommitString(t);
             QApplication::sendEvent(memo, &input);
         }},
    };
    const std::string refused =
        "The notes would be 1,048,577 bytes long, past the 1,048,576 bytes it holds: the change was not "
        "taken. Shorten the text first, or keep a longer text in a file of your own.";
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const QString before = LinesOf(kMemo - 1);
        memo->setPlainText(before);
        memo->moveCursor(QTextCursor::End);
        std::size_t told = prompt.Notices().size();
        road.put("xy");
        EXPECT_EQ(memo->toPlainText(), before);
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{refused});
        told = prompt.Notices().size();
        road.put("x");
        EXPECT_EQ(memo->toPlainText().size(), static_cast<qsizetype>(kMemo));
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{});
    }
    // Typed at the size, a key and Enter are refused; a key for one taken back is taken.
    memo->setPlainText(LinesOf(kMemo));
    memo->moveCursor(QTextCursor::End);
    const std::size_t told = prompt.Notices().size();
    Key(*memo, Qt::Key_X, "x");
    Key(*memo, Qt::Key_Return, "\r");
    EXPECT_EQ(ToldSince(told).size(), 2u);
    EXPECT_EQ(memo->toPlainText(), LinesOf(kMemo));
    // Tab, where it moves on, is no text: at the size it is not refused.
    memo->setTabChangesFocus(true);
    Key(*memo, Qt::Key_Tab, "\t");
    EXPECT_EQ(ToldSince(told).size(), 2u);
    Key(*memo, Qt::Key_Backspace, "\b");
    Key(*memo, Qt::Key_X, "x");
    EXPECT_EQ(memo->toPlainText(), LinesOf(kMemo - 1) + "x");
    EXPECT_EQ(ToldSince(told).size(), 2u);
    // Over a selection, a change counts what it replaces: three characters for three are taken.
    memo->setPlainText(LinesOf(kMemo));
    QTextCursor cursor = memo->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    QApplication::clipboard()->setText("abc");
    Key(*memo, Qt::Key_V, {}, Qt::ControlModifier);
    EXPECT_TRUE(memo->toPlainText().startsWith("abc"));
    EXPECT_EQ(prompt.Notices().size(), roads.size() + 2);
}

// A text past the field that the window set itself (a description stored before its field held it) is
// refused at OK, in a box with the size and how to go on; the box takes the keyboard. At its size it passes.
TEST_F(FieldBoxesTest, OkRefusesATextPastItsFieldThatTheWindowSetItself) {
    HoldToField(*memo, "TAV_FIELDS", "T.DB", "Notes", "The notes");
    window.show();
    memo->setPlainText(LinesOf(kMemo + 1));
    prompt
        .ExpectMessage(
            "The notes is 1,048,577 bytes long, past the 1,048,576 bytes it holds: it was not saved. "
            "Shorten it to save it, or Cancel to keep what was saved before.")
        .Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(FieldTextsFit(window));
    prompt.VerifyDone();
    EXPECT_EQ(window.focusWidget(), memo);
    memo->setPlainText(LinesOf(kMemo));
    EXPECT_TRUE(FieldTextsFit(window));
    // A box whose text is stored with each line ended by CR LF counts those: "a\nb" takes six bytes.
    QPlainTextEdit crlf;
    HoldToField(crlf, "TAV_FIELDS", "T.DB", "Notes", "The notes", StoredLineBreaks::CrLfEachLine);
    EXPECT_EQ(StoredTextBytes(crlf, "a\nb"), 6u);
    EXPECT_EQ(StoredTextBytes(*memo, "a\nb"), 3u);
    // Such a box tells a text in the bytes typed, against the room its line ends leave: one line of the
    // field's size is two bytes past it, never "1,048,578 bytes long".
    std::size_t told = prompt.Notices().size();
    QApplication::clipboard()->setText(QString(static_cast<qsizetype>(kMemo), 'x'));
    Key(crlf, Qt::Key_V, {}, Qt::ControlModifier);
    EXPECT_TRUE(crlf.toPlainText().isEmpty());
    EXPECT_EQ(ToldSince(told),
              std::vector<std::string>{
                  "The notes would be 1,048,576 bytes long, past the 1,048,574 bytes it holds: "
                  "the change was not taken. Shorten the text first, or keep a longer text in a "
                  "file of your own."});
    told = prompt.Notices().size();
    QApplication::clipboard()->setText(QString(static_cast<qsizetype>(kMemo - 2), 'x'));
    Key(crlf, Qt::Key_V, {}, Qt::ControlModifier);
    EXPECT_EQ(crlf.toPlainText().size(), static_cast<qsizetype>(kMemo - 2));
    EXPECT_EQ(ToldSince(told), std::vector<std::string>{});
    QWidget other;
    auto* inOther = new QPlainTextEdit(&other);
    HoldToField(*inOther, "TAV_FIELDS", "T.DB", "Notes", "The notes", StoredLineBreaks::CrLfEachLine);
    inOther->setPlainText(QString(static_cast<qsizetype>(kMemo - 1), 'x'));
    prompt
        .ExpectMessage(
            "The notes is 1,048,575 bytes long, past the 1,048,574 bytes it holds: it was not saved. "
            "Shorten it to save it, or Cancel to keep what was saved before.")
        .Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(FieldTextsFit(other));
    prompt.VerifyDone();
}

// A line takes its field's characters, or the panel's fewer; a field of bytes as many characters as a
// line holds (one less than its own limit, so that a paste past it is seen and told).
TEST_F(FieldBoxesTest, ALineIsHeldToItsFieldOrThePanelsFewerCharacters) {
    struct Case {
        const char* field;
        std::size_t fewer;
        std::size_t held;
    };
    for (const Case& c : {Case{"Label", 0, 5}, Case{"Label", 3, 3}, Case{"Value", 0, 32766}}) {
        SCOPED_TRACE(c.field);
        HoldToField(*line, "TAV_FIELDS", "T.DB", c.field, c.fewer);
        EXPECT_EQ(line->property(kFieldLimit).toULongLong(), c.held);
        EXPECT_EQ(line->property(kFieldName).toString().toStdString(), c.field);
        line->clear();
        line->setFocus();
        const std::size_t told = prompt.Notices().size();
        QApplication::clipboard()->setText(QString(static_cast<qsizetype>(c.held) + 1, '7'));
        Key(*line, Qt::Key_V, {}, Qt::ControlModifier);
        EXPECT_EQ(line->text().size(), static_cast<qsizetype>(c.held));
        EXPECT_EQ(ToldSince(told).size(), 1u) << "a paste past the line's size went without a word";
    }
    // A field the table lacks holds the line to nothing of a field, and the log says so.
    QLineEdit other;
    HoldToField(other, "TAV_FIELDS", "T.DB", "Missing");
    EXPECT_FALSE(other.property(kFieldTable).isValid());
}

}  // namespace
}  // namespace qor::core
