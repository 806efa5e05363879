#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/TypedText.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

// The widget the keyboard goes to: the application's focus, or in a window not active (the offscreen
// platform activates none by itself) the one the window would give it to.
QWidget* Keyboard(QWidget& w) {
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    if (QWidget* inWindow = w.window()->focusWidget()) return inWindow;
    return &w;
}

// The user types `text` key by key into the widget that has the keyboard (`w` until one has it), the
// program taking what each key left for later before the next; a character outside the basic plane is one
// key, as a keyboard gives it (the test library's key clicks know only ASCII keys).
void Type(QWidget& w, const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(Keyboard(w), &press);
        QApplication::processEvents();
        i += n - 1;
    }
}

// A key with no text: Enter, Ctrl+V.
void Press(QWidget& w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(Keyboard(w), &press);
    QApplication::processEvents();
}

class TypedTextGuardTest : public ::testing::Test {
  protected:
    TypedTextGuardTest() { test::QtApp(); }
    // No box ever: a refusal is a notice, and the scripted user fails on any box.
    ~TypedTextGuardTest() override { prompt.VerifyDone(); }
    // `text` typed key by key, or put on the clipboard and pasted with Ctrl+V, into `edit`; the notices
    // told meanwhile.
    std::vector<std::string> TypeOrPaste(QLineEdit& edit, const QString& text, bool pasted) {
        const std::size_t told = prompt.Notices().size();
        if (pasted) {
            QApplication::clipboard()->setText(text);
            Press(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            Type(edit, text);
        }
        const std::vector<std::string> notices = prompt.Notices();
        return {notices.begin() + static_cast<std::ptrdiff_t>(told), notices.end()};
    }
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

// No project is open: the Western code page. Typing and pasting go through the edit's own handling; what
// fits is taken, the rest named beside the field, and the keys after it go on into the field.
TEST_F(TypedTextGuardTest, AnEditTakesWhatFitsAndNamesTheRest) {
    struct Case {
        const char* what;
        QString before;
        QString typed;
        bool pasted;
        QString held;
        std::vector<std::string> notices;
        bool overSelection = false;  // the text held selected first, as Ctrl+A does
    };
    const std::string tooLong = "The text is too long: this field holds at most 6 characters. ";
    const std::string han =
        "The character \"\xE4\xB8\xAD\" cannot be shown in the project's code page (CP1252) and was "
        "not accepted.";
    const std::string smiley =
        "The character \"\xF0\x9F\x98\x80\" cannot be shown in the project's code page (CP1252) "
        "and was not accepted.";
    for (const Case& c : std::vector<Case>{
             {"typed, kept",
              "",
              QString::fromUtf8("Caf\xC3\xA9"),
              false,
              QString::fromUtf8("Caf\xC3\xA9"),
              {}},
             {"a refused character in the middle of a word",
              "",
              QString::fromUtf8("AB\xE4\xB8\xAD\xC3\xA9\xF0\x9F\x98\x80"
                                "C"),
              false,
              QString::fromUtf8("AB\xC3\xA9"
                                "C"),
              {han, smiley}},
             {"typed past the limit",
              "ABCDE",
              "FGH",
              false,
              "ABCDEF",
              {tooLong + "The change was not accepted.", tooLong + "The change was not accepted."}},
             {"pasted past the limit",
              "ABC",
              "DEFGH",
              true,
              "ABCDEF",
              {tooLong + "\"GH\" was not accepted."}},
             {"pasted with a refused character, past the limit",
              "ABC",
              QString::fromUtf8("D\xE4\xB8\xAD"
                                "EFG"),
              true,
              "ABCDEF",
              {han + "\n" + tooLong + "\"G\" was not accepted."}},
             {"pasted into a full field",
              "ABCDEF",
              "XY",
              true,
              "ABCDEF",
              {tooLong + "The change was not accepted."}},
             {"pasted over the whole text",
              "ABCDEF",
              "GHIJKLMN",
              true,
              "GHIJKL",
              {tooLong + "\"MN\" was not accepted."},
              true},
             // A paste names every character it refused, at once.
             {"pasted with two refused characters",
              "",
              QString::fromUtf8("AB\xE4\xB8\xAD\xC3\xA9\xF0\x9F\x98\x80"
                                "C"),
              true,
              QString::fromUtf8("AB\xC3\xA9"
                                "C"),
              {"The characters \"\xE4\xB8\xAD\" and \"\xF0\x9F\x98\x80\" cannot be shown in the project's "
               "code "
               "page (CP1252) and were not accepted."}},
             // No key types a tab or a line end into one line: a paste leaves them out too.
             {"pasted with a tab and line ends",
              "",
              "A\tB\r\nC\nD",
              true,
              "ABCD",
              {"A tab and 2 line breaks were not accepted: this field holds one line of text."}},
             {"pasted with a line end, a refused character and past the limit",
              "AB",
              QString::fromUtf8("C\nD\xE4\xB8\xAD"
                                "EFG"),
              true,
              "ABCDEF",
              {"A line break was not accepted: this field holds one line of text.\n" + han + "\n" + tooLong +
               "\"G\" was not accepted."}},
             {"line ends alone pasted over the whole text",
              "ABCDEF",
              "\r\n\t",
              true,
              "ABCDEF",
              {"A tab and a line break were not accepted: this field holds one line of text."},
              true},
         }) {
        SCOPED_TRACE(c.what);
        QLineEdit edit(c.before);
        HoldInCodePage(edit, 6);
        edit.show();
        edit.setFocus();
        edit.end(false);
        if (c.overSelection) edit.selectAll();
        const std::vector<std::string> told = TypeOrPaste(edit, c.typed, c.pasted);
        EXPECT_EQ(edit.text(), c.held);
        EXPECT_EQ(told, c.notices);
        EXPECT_TRUE(edit.hasAcceptableInput());
        // What the guard took of a paste is the field's own change: Ctrl+Z takes it back, and Ctrl+Y
        // brings it again.
        if (c.pasted && c.held != c.before) {
            Press(edit, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(edit.text(), c.before) << "undone";
            Press(edit, Qt::Key_Y, Qt::ControlModifier);
            EXPECT_EQ(edit.text(), c.held) << "redone";
        }
    }
}

// A line the program holds no other rule for (a file's name, a search's words, the text of a list, a grid
// cell's own editor) takes a paste without its tab and line ends, and says so; a line with a rule of its
// own keeps it.
TEST_F(TypedTextGuardTest, EveryOtherLineTakesAPasteOnOneLine) {
    InstallOneLineGuard();
    QLineEdit line("KEPT");
    QComboBox combo;
    combo.setEditable(true);
    combo.setEditText("KEPT");
    QTableWidget grid(1, 1);
    grid.setItem(0, 0, new QTableWidgetItem("KEPT"));
    struct Case {
        const char* what;
        QWidget* shown;
        std::function<QLineEdit*()> line;
    };
    for (const Case& c : std::vector<Case>{
             {"a line", &line, [&line] { return &line; }},
             {"a combo box's text", &combo, [&combo] { return combo.lineEdit(); }},
             {"a grid cell's editor", &grid,
              [&grid] {
                  grid.setCurrentCell(0, 0);
                  grid.editItem(grid.item(0, 0));
                  QApplication::processEvents();
                  return qobject_cast<QLineEdit*>(QApplication::focusWidget());
              }},
         }) {
        SCOPED_TRACE(c.what);
        c.shown->show();
        QApplication::processEvents();
        QLineEdit* edit = c.line();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->end(false);
        const std::vector<std::string> told = TypeOrPaste(*edit, "\tAB\nC", true);
        EXPECT_EQ(edit->text(), "KEPTABC");
        EXPECT_EQ(told, std::vector<std::string>{
                            "A tab and a line break were not accepted: this field holds one line of text."});
        c.shown->hide();
    }
    QLineEdit number;
    auto* own = new QIntValidator(0, 99, &number);
    number.setValidator(own);
    number.show();
    number.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(number.validator(), own);
}

// A password's refused characters are not shown beside it.
TEST_F(TypedTextGuardTest, APasswordsCutPasteIsToldWithoutItsCharacters) {
    QLineEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    HoldInCodePage(edit, 4);
    QApplication::clipboard()->setText("SECRET");
    edit.paste();
    EXPECT_EQ(edit.text(), "SECR");
    EXPECT_EQ(prompt.Notices(),
              std::vector<std::string>{"The text is too long: this field holds at most 4 characters. The "
                                       "characters past the limit were not accepted."});
}

// A grid's cell: a refused key leaves the cell's editor open with the keyboard, so the keys after it go on
// into the same text; the grid never takes a key meant for the cell as the start of a new one.
TEST_F(TypedTextGuardTest, AGridCellKeepsItsEditorAndTheKeysAfterARefusal) {
    QTableWidget grid(2, 2);
    grid.setEditTriggers(QAbstractItemView::AnyKeyPressed);
    HoldCellsInCodePage(grid, 1, 4);
    grid.show();
    grid.activateWindow();
    for (const auto& [row, typed, held] : {std::tuple{0,
                                                      QString::fromUtf8("SMK\xE4\xB8\xAD"
                                                                        "3"),
                                                      QString("SMK3")},
                                           std::tuple{1, QString("ABCDEF"), QString("ABCD")}}) {
        SCOPED_TRACE(row);
        grid.setCurrentCell(row, 1);
        grid.setFocus();
        Type(grid, typed);
        EXPECT_NE(Keyboard(grid), &grid) << "the cell's editor was closed";
        Press(grid, Qt::Key_Return);
        ASSERT_NE(grid.item(row, 1), nullptr);
        EXPECT_EQ(grid.item(row, 1)->text(), held);
    }
    EXPECT_EQ(prompt.Notices().size(), 3u);
}

// A field's own rule over each character, typed or pasted at the cursor: a character changed keeps the
// cursor after it, so the next key goes on in place; one refused is told, the rest kept in order.
TEST_F(TypedTextGuardTest, AFieldsRuleTakesEachCharacterWhereItWasTypedAndTellsTheRefused) {
    // A label's filter: a blank becomes "_", "[" is refused.
    const CharacterRule label = KeyFilterRule(
        [](char& k) {
            if (k == ' ') k = '_';
            if (k == '[') k = '\0';
        },
        [](const std::string& refused) { return "refused " + refused; });
    const CharacterRule digits =
        DigitsRule([](const std::string& refused) { return "not digits " + refused; });
    struct Case {
        const char* what;
        const CharacterRule& rule;
        std::size_t limit;
        QString before;
        int cursor;
        QString typed;
        bool pasted;
        QString held;
        std::vector<std::string> notices;
        int selected = 0;  // characters selected from the cursor on, which the keys replace
    };
    for (const Case& c : std::vector<Case>{
             {"a changed key in the middle", label, 40, "HALLWAY", 4, "A B", false, "HALLA_BWAY", {}},
             {"a refused key in the middle", label, 40, "HALL", 2, "X[Y", false, "HAXYLL", {"refused ["}},
             {"pasted in the middle", label, 40, "HALL", 2, "X [Y[", true, "HAX_YLL", {"refused [["}},
             {"a letter among digits",
              digits,
              6,
              "",
              0,
              QString::fromUtf8("12a\xE4\xB8\xAD"
                                "3"),
              false,
              "123",
              {"not digits a", "not digits \xE4\xB8\xAD"}},
             {"digits pasted with letters, past the limit",
              digits,
              6,
              "1",
              1,
              "23x4567",
              true,
              "123456",
              {"not digits x\nThe text is too long: this field holds at most 6 characters. \"7\" was not "
               "accepted."}},
             // Nothing of the change taken: the selection stays as it was instead of being deleted.
             {"a refused key over a selection",
              digits,
              6,
              "1234",
              0,
              "a",
              false,
              "1234",
              {"not digits a"},
              4},
             {"letters alone pasted over a selection",
              digits,
              6,
              "1234",
              1,
              "ab",
              true,
              "1234",
              {"not digits ab"},
              2},
         }) {
        SCOPED_TRACE(c.what);
        QLineEdit edit;
        HoldInCodePage(edit, c.limit, c.rule);
        edit.setText(c.before);
        edit.show();
        edit.setFocus();
        edit.setCursorPosition(c.cursor);
        if (c.selected > 0) edit.setSelection(c.cursor, c.selected);
        const std::vector<std::string> told = TypeOrPaste(edit, c.typed, c.pasted);
        EXPECT_EQ(edit.text(), c.held);
        EXPECT_EQ(told, c.notices);
    }
}

// Number fields: a key or a pasted character the field cannot take (a letter, a digit past its maximum) is
// told beside it; a paste takes what the same keys typed would.
TEST_F(TypedTextGuardTest, ANumberFieldTellsWhatItCannotTake) {
    InstallNumberFieldGuard();
    const std::string range = "\" was not accepted: this field takes a number from 0 to 255.";
    struct Case {
        const char* what;
        QString typed;
        bool pasted;
        int held;
        std::vector<std::string> notices;
    };
    for (const Case& c : std::vector<Case>{
             {"typed", "25", false, 25, {}},
             {"a letter in the middle", "2x5", false, 25, {"\"x" + range}},
             {"a digit past the maximum", "256", false, 25, {"\"6" + range}},
             {"pasted", "2x5", true, 25, {"\"x" + range}},
             {"pasted past the maximum, with a line end", "1999\n", true, 199, {"\"9" + range}},
         }) {
        SCOPED_TRACE(c.what);
        QSpinBox box;
        box.setRange(0, 255);
        box.show();
        QApplication::setActiveWindow(&box);
        box.setFocus();
        box.selectAll();
        const std::size_t told = prompt.Notices().size();
        if (c.pasted) {
            QApplication::clipboard()->setText(c.typed);
            Press(box, Qt::Key_V, Qt::ControlModifier);
        } else {
            Type(box, c.typed);
        }
        box.interpretText();
        EXPECT_EQ(box.value(), c.held);
        const std::vector<std::string> notices = prompt.Notices();
        EXPECT_EQ(
            std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(told), notices.end()),
            c.notices);
        // Enter takes the entry: one with a key refused is refused whole, and the box holds what it held
        // before, since what the other keys left is no number the user typed.
        Press(box, Qt::Key_Return);
        QApplication::processEvents();
        const std::vector<std::string> after = prompt.Notices();
        const std::vector<std::string> whole(
            after.begin() + static_cast<std::ptrdiff_t>(told + c.notices.size()), after.end());
        if (c.notices.empty()) {
            EXPECT_EQ(box.value(), c.held);
            EXPECT_EQ(whole, std::vector<std::string>{});
        } else {
            EXPECT_EQ(box.value(), 0);
            ASSERT_EQ(whole.size(), 1u);
            if (!c.pasted) {
                EXPECT_EQ(whole[0], RefusedEntryMessage(c.typed.toStdString(), "0", c.notices[0]));
            }
            EXPECT_NE(whole[0].find("was refused whole and the field holds \"0\" again"), std::string::npos)
                << whole[0];
        }
    }
}

// A line whose text is a value (digits, a phone number) refuses a whole entry of which a key was refused as
// the keyboard leaves it, where what the other keys left would be stored ("5551234" of "555X1234"); an entry
// typed afresh over the whole text, or deleted back past the refused key, is taken as typed. A label's rule
// refuses its keys alone, the rest kept.
TEST_F(TypedTextGuardTest, AValuesEntryWithARefusedKeyIsRefusedWholeAsTheFieldIsLeft) {
    InstallOneLineGuard();
    const auto why = [](const std::string& refused) { return "not digits " + refused; };
    struct Case {
        const char* what;
        bool value;
        QString typed;    // into the field holding "12", over its text
        QString retyped;  // then, over the whole text
        bool backspaces;  // or the refused key deleted back (three keys)
        QString held;     // once left
        std::vector<std::string> notices;
    };
    for (const Case& c : std::vector<Case>{
             {"a value typed right", true, "5551234", {}, false, "5551234", {}},
             {"a value with a key refused",
              true,
              "555X1234",
              {},
              false,
              "12",
              {why("X"), RefusedEntryMessage("555X1234", "12", why("X"))}},
             {"typed again over the whole", true, "9X", "99", false, "99", {why("X")}},
             {"deleted back past the refused key", true, "59X9", {}, true, "5", {why("X")}},
             {"a label", false, "555X1234", {}, false, "5551234", {why("X")}},
         }) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* line = new QLineEdit("12", &window);
        auto* next = new QLineEdit(&window);
        CharacterRule rule = DigitsRule(why);
        rule.wholeValue = c.value;
        HoldInCodePage(*line, 20, rule);
        window.show();
        QApplication::setActiveWindow(&window);
        line->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        line->selectAll();
        const std::size_t told = prompt.Notices().size();
        Type(*line, c.typed);
        if (!c.retyped.isEmpty()) {
            line->selectAll();
            Type(*line, c.retyped);
        }
        if (c.backspaces)
            for (int i = 0; i < 2; ++i) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier, "\b");
                QApplication::sendEvent(line, &press);
                QApplication::sendEvent(line, &release);
            }
        next->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_EQ(line->text(), c.held);
        const std::vector<std::string> notices = prompt.Notices();
        EXPECT_EQ(
            std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(told), notices.end()),
            c.notices);
    }
}

TEST_F(TypedTextGuardTest, ACellsTextIsCheckedBeforeItIsStored) {
    EXPECT_EQ(AcceptTypedText(QString::fromUtf8("Caf\xC3\xA9"), 4), "Caf\xC3\xA9");
    // Told beside the grid once the change of the cell has been handled.
    EXPECT_EQ(AcceptTypedText("ABCD", 3), std::nullopt);
    EXPECT_EQ(prompt.Notices(), std::vector<std::string>{});
    QApplication::processEvents();
    EXPECT_EQ(
        prompt.Notices(),
        std::vector<std::string>{
            "The text is too long: this field holds at most 3 characters. The change was not accepted."});
}

}  // namespace
}  // namespace qor::core
