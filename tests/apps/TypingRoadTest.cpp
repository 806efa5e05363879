// Typing into the limited fields of the program's windows as a user types: real key events into the widget
// that has the keyboard, one after the other with no pause for a box, a text one character past the
// field's limit, a text with a character the project's code page cannot hold, a word with such a character
// in its middle, and an empty text. A refusal is told beside the field, which keeps the keyboard: a box
// that came up while the user types would take the keys after it (a fault), and a grid would close the
// cell's editor under it. The program must go on, and the field hold every accepted key in order.
// Pastes are real Ctrl+V of the clipboard's text, taken as the same keys typed would be.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CompanionPrompt.h"
#include "EveryModuleType.h"
#include "ProgramRoad.h"
#include "RealPointer.h"
#include "RoadSteps.h"
#include "UloRoad.h"
#include "cabinet/Dialer.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/CompanyForms.h"
#include "cabinet/forms/DialerForms.h"
#include "cabinet/forms/DisplayForm.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "cabinet/modules/AccessControlModule.h"
#include "core/CommonRoutines.h"
#include "core/CompanionLibraries.h"
#include "core/ModuleTypes.h"
#include "core/TypedText.h"
#include "core/controls/QorHHMM.h"
#include "core/forms/TypedTextGuard.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/TolkEditorForm.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "objects/ObjectGrid.h"
#include "objects/forms/MessageForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "objects/forms/SimpleGroupForms.h"
#include "platform/fs/FileOps.h"
#include "platform/ui/QtPrompt.h"
#include "platform/ui/ScriptedPrompt.h"
#include "reports/SerialNumberEntry.h"
#include "reports/forms/LoopDeviceForms.h"
#include "rules/forms/RulesEditorForm.h"
#include "workspace/forms/ProjectParametersForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

// True while the user types a text: a box then would take the keys typed after it.
bool typing = false;

// The widget the keyboard goes to: the focus of the window typed into, which the user has brought to the
// front (the scripted user shows a modal window without the window system activating it, and the
// offscreen platform may leave the application without a focus window).
QWidget* Keyboard(QWidget& start) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == start.window()) return focused;
    if (QWidget* inWindow = start.window()->focusWidget()) return inWindow;
    return focused ? focused : &start;
}

// The window typed into last.
QPointer<QWidget> typingWindow;

// The window that had the keyboard at the last key of the text being typed: nothing the program shows while
// the user types (a notice beside the field) may take it away.
QPointer<QWidget> keyboardWindow;
std::vector<std::string>* typingFaults = nullptr;

// A notice shown beside a field of `window` while the user typed.
struct ShownNotice {
    QPointer<QWidget> window;
    std::string text;
};
std::optional<ShownNotice> shownNotice;

// The controls of its window a notice stands over, other than the field it is about: the user would type or
// click blind there.
std::vector<std::string> ControlsUnder(QWidget& notice) {
    QWidget& window = *notice.parentWidget();
    auto* about = qobject_cast<QWidget*>(notice.property("qorNoticeAbout").value<QObject*>());
    const QRect place(notice.mapTo(&window, QPoint(0, 0)), notice.size());
    std::vector<std::string> covered;
    for (const QRect& control : ui::ControlsANoticeMayHide(window, about))
        if (control.intersects(place))
            covered.push_back("the control at " + std::to_string(control.x()) + "," +
                              std::to_string(control.y()) + " of " + window.metaObject()->className());
    return covered;
}

// The window manager must not give the notice the keyboard: its window keeps it, and the field the focus
// (else its editing would end under the user's keys). Looked at once the notice is on the screen (or
// already gone with a move or resize of its window), when what the window manager does with a new window
// has come.
void LookAtTheNotice() {
    if (!shownNotice) return;
    const ShownNotice told = *std::exchange(shownNotice, std::nullopt);
    QWidget* window = told.window;
    if (!window || !typingFaults) return;
    QPointer<QWidget> notice = window->findChild<QWidget*>("qorNotice");
    const auto settled = [&notice] {
        return !notice || notice->isHidden() ||
               (notice->isVisible() && notice->window()->windowHandle() &&
                notice->window()->windowHandle()->isExposed());
    };
    if (!notice || !QTest::qWaitFor(settled, 5000)) {
        typingFaults->push_back("no notice stood beside the field: " + told.text);
        return;
    }
    Settle();
    QWidget* focused = QApplication::focusWidget();
    if (QApplication::activeWindow() != window || !focused || focused->window() != window)
        typingFaults->push_back("a notice took the keyboard: " + told.text);
    if (notice && notice->isVisible()) {
        for (const std::string& covered : ControlsUnder(*notice))
            typingFaults->push_back("a notice covers " + covered + ": " + told.text);
    }
}

// One key pressed and released on the keyboard, then what the program left for later runs.
void Press(QWidget& start, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {}) {
    typingWindow = start.window();
    if (typing && keyboardWindow == start.window() && !start.window()->isActiveWindow() && typingFaults)
        typingFaults->push_back(start.window()->metaObject()->className() +
                                std::string(" lost the keyboard while the user typed"));
    if (!start.window()->isActiveWindow()) {
        start.window()->activateWindow();
        Settle();
        // A window manager activates the window when it gets to it: the keys wait for it, as the user's
        // would go to the window that has the keyboard. Not with QTest::qWaitForWindowActive, which counts
        // a dialog as active while the window it stands over is: keys sent to a dialog without the keyboard
        // still reach its field, but a Tab there moves the focus without the field being left, so what the
        // field stores when it is left is never stored.
        if (QGuiApplication::platformName() != "offscreen") {
            QWidget* window = start.window();
            if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 10000))
                ADD_FAILURE() << window->metaObject()->className() << " \""
                              << window->windowTitle().toStdString()
                              << "\" never got the keyboard from the window manager";
        }
    }
    QWidget* target = Keyboard(start);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    if (QWidget* still = Keyboard(start)) QApplication::sendEvent(still, &release);
    Settle();
    LookAtTheNotice();
    if (typing && start.window()->isActiveWindow()) keyboardWindow = start.window();
}

// `text` typed key by key without a pause; a character outside the basic plane is one key, as a keyboard
// gives it.
void TypeKeys(QWidget& start, const QString& text) {
    typing = true;
    keyboardWindow = nullptr;
    for (int i = 0; i < text.size(); ++i) {
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QChar c = text[i];
        const int key =
            c.unicode() < 0x80 ? static_cast<int>(c.toUpper().unicode()) : static_cast<int>(Qt::Key_unknown);
        Press(start, key, text.mid(i, n));
        i += n - 1;
    }
    typing = false;
}

// `text` typed, then Enter, without a pause.
void TypeAndEnter(QWidget& start, const QString& text) {
    typing = true;
    TypeKeys(start, text);
    typing = true;
    Press(start, Qt::Key_Return, "\r");
    typing = false;
}

// Ctrl+V of `text` put on the clipboard.
void PasteWithCtrlV(QWidget& start, const QString& text) {
    QApplication::clipboard()->setText(text);
    typing = true;
    Press(start, Qt::Key_V, {}, Qt::ControlModifier);
    typing = false;
}

// The user as a real message box meets them: the box takes the keyboard and runs its own event loop, in
// which what was left to free is freed. A box that comes up while the user types takes the keys typed
// after it: a fault, and the box is then acknowledged as the next key would.
class BoxUser final : public ForwardingPrompt {
  public:
    explicit BoxUser(ui::IPrompt& inner) : ForwardingPrompt(inner), inner_(inner) { typingFaults = &faults; }
    ~BoxUser() override { typingFaults = nullptr; }
    ModalResult MessageDlg(const std::string& text, ui::MsgKind kind, ui::MsgButton buttons,
                           ui::MsgButton defaultButton) override {
        if (typing) {
            faults.push_back("a box came up while the user typed: " + text);
        } else if (QWidget* focused = typingWindow ? Keyboard(*typingWindow) : QApplication::focusWidget()) {
            if (focused->hasFocus()) {
                focused->clearFocus();
            } else {
                QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                QApplication::sendEvent(focused, &out);
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return inner_.MessageDlg(text, kind, buttons, defaultButton);
    }
    ModalResult RunModal(ui::IModalForm& form) override { return inner_.RunModal(form); }
    // On a real display the refusal is also shown as the program shows it, in its notice window beside the
    // field; the key that brought it looks at it once its handling is done.
    void Notice(const std::string& text, ui::MsgKind kind) override {
        inner_.Notice(text, kind);
        if (QGuiApplication::platformName() == "offscreen") return;
        QWidget* field = QApplication::focusWidget();
        shown_.Notice(text, kind);
        shownNotice = ShownNotice{field ? field->window() : nullptr, text};
    }

    std::vector<std::string> faults;

  private:
    ui::IPrompt& inner_;
    ui::QtPrompt shown_;
};

const std::string kForty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD";
const QString kOnePast = QString::fromStdString(kForty + "E");
// "中" has no place in the Western code page of a new project.
const QString kOutsideCodePage = QString::fromUtf8("ABC\xE4\xB8\xAD");
// A copied text of several lines, with a tab, a character of the code page, one it lacks and one outside
// the basic plane, which a user pastes into a one-line field.
const QString kPastedLines = QString::fromUtf8(
    "DOOR1AB\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
    "C\tLINE2\nLINE3\r\nLINE4");
// A word with it in its middle: the keys after it go on into the field.
const QString kMidWord = QString::fromUtf8(
    "SMK\xE4\xB8\xAD"
    "3");

class TypingRoadTest : public ProgramTest {
  protected:
    // The notices told since `from`, which `Told` then moves on.
    std::vector<std::string> ToldSince(std::size_t& from) {
        const std::vector<std::string> all = prompt.Notices();
        std::vector<std::string> told(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                      all.end());
        from = all.size();
        return told;
    }
    // One notice told since `from`, holding `part`.
    void ExpectToldOnce(std::size_t& from, const std::string& part, const char* what) {
        const std::vector<std::string> told = ToldSince(from);
        EXPECT_EQ(told.size(), 1u) << what;
        if (told.size() == 1) {
            EXPECT_NE(told[0].find(part), std::string::npos) << what << ": " << told[0];
        }
    }

    // Before each text the user clicks into the field again (a grid's cell left is closed), double-clicks a
    // grid's cell to open its editor and selects what the field holds, which the typing replaces.
    static void IntoTheField(QWidget& field, bool grid) {
        field.setFocus();
        Settle();
        if (auto* view = qobject_cast<QAbstractItemView*>(&field); view && grid) {
            // The cell left and entered again (a grid that edits the cell it enters opens its editor then),
            // or double-clicked.
            const QModelIndex cell = view->currentIndex();
            view->setCurrentIndex(cell.siblingAtColumn(cell.column() == 0 ? 1 : cell.column() - 1));
            view->setCurrentIndex(cell);
            Settle();
            if (!view->indexWidget(cell)) view->edit(cell);
            Settle();
        }
        Press(field, Qt::Key_A, "a", Qt::ControlModifier);
    }

    // A grid's cell takes its text with Enter; in a dialog's line Enter would press the dialog's OK.
    static void TypeInto(QWidget& field, bool grid, const QString& text) {
        if (grid)
            TypeAndEnter(field, text);
        else
            TypeKeys(field, text);
    }

    // What one field must come through: the texts typed in turn, and the field read back by `held` after
    // each; no box comes up, and each refusal is told beside the field. Then the pastes of PasteTheTexts.
    void TypeTheTexts(QWidget& field, const std::function<std::string()>& held, bool grid) {
        std::size_t told = prompt.Notices().size();
        IntoTheField(field, grid);
        TypeInto(field, grid, kOnePast);
        EXPECT_EQ(held(), kForty) << "one past the limit";
        ExpectToldOnce(told, core::TooLongTextMessage(40), "one past the limit");
        IntoTheField(field, grid);
        TypeInto(field, grid, kOutsideCodePage);
        EXPECT_EQ(held(), "ABC") << "outside the code page";
        ExpectToldOnce(told, "\xE4\xB8\xAD", "outside the code page");
        IntoTheField(field, grid);
        TypeInto(field, grid, kMidWord);
        EXPECT_EQ(held(), "SMK3") << "a refused character in the middle of a word";
        ExpectToldOnce(told, "\xE4\xB8\xAD", "in the middle of a word");
        PasteTheTexts(field, held, grid);
        told = prompt.Notices().size();
        IntoTheField(field, grid);
        Press(field, Qt::Key_Backspace, "\b");
        if (grid) Press(field, Qt::Key_Return, "\r");
        EXPECT_EQ(held(), "") << "empty";
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{}) << "empty";
        prompt.VerifyDone();
        EXPECT_EQ(boxes.faults, std::vector<std::string>{});
    }

    // A paste with a tab, line ends, a character outside the basic plane and one outside the code page: the
    // field holds what typing the same keys holds (the tab and the line ends type nothing into one line),
    // and one notice beside it names every character it left out. Then Ctrl+V with the clipboard emptied,
    // over the whole text selected, leaves the text as it was and says nothing.
    void PasteTheTexts(QWidget& field, const std::function<std::string()>& held, bool grid) {
        QString keys = kPastedLines;
        keys.removeIf([](QChar c) { return c == '\t' || c == '\r' || c == '\n'; });
        IntoTheField(field, grid);
        TypeInto(field, grid, keys);
        const std::string typed = held();
        std::size_t told = prompt.Notices().size();
        IntoTheField(field, grid);
        PasteWithCtrlV(field, kPastedLines);
        if (grid) Press(field, Qt::Key_Return, "\r");
        EXPECT_EQ(held(), typed) << "pasted with a tab and line ends";
        const std::vector<std::string> notices = ToldSince(told);
        EXPECT_EQ(notices.size(), 1u) << "pasted with a tab and line ends";
        for (const char* part :
             {"A tab and 2 line breaks were not accepted", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
            if (notices.size() == 1) {
                EXPECT_NE(notices[0].find(part), std::string::npos)
                    << part << " not named in: " << notices[0];
            }
        }
        IntoTheField(field, grid);
        QApplication::clipboard()->clear();
        typing = true;
        Press(field, Qt::Key_V, {}, Qt::ControlModifier);
        typing = false;
        if (grid) Press(field, Qt::Key_Return, "\r");
        EXPECT_EQ(held(), typed) << "an empty clipboard pasted over the selection";
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{})
            << "an empty clipboard pasted over the selection";
    }

    // The user clicks a cell of `grid` that cannot be edited (the cell at `row` of `column`) and types "SMK3"
    // then Enter, then "F": no cell of the grid changes, no cell's editor takes the keys, the grid stays on
    // the cell, and Enter presses nothing of the window (it closes no editor, opens no other window, takes
    // no dialog's OK): a beep says so, as for the other keys.
    void TypeOnACellThatCannotBeEdited(QAbstractItemView& grid, int row, int column) {
        SCOPED_TRACE(grid.window()->metaObject()->className());
        QAbstractItemModel& model = *grid.model();
        // Every cell as "row,column: text".
        auto cells = [&model] {
            std::vector<std::string> all;
            for (int r = 0; r < model.rowCount(); ++r)
                for (int c = 0; c < model.columnCount(); ++c)
                    all.push_back(std::to_string(r) + "," + std::to_string(c) + ": " +
                                  model.index(r, c).data().toString().toStdString());
            return all;
        };
        const auto beeps = [this] {
            const auto& all = prompt.Transcript();
            return std::count_if(all.begin(), all.end(),
                                 [](const ui::PromptRecord& r) { return r.call == ui::PromptCall::Beep; });
        };
        grid.setFocus();
        grid.setCurrentIndex(model.index(row, column));
        Settle();
        const QModelIndex cell = grid.currentIndex();
        ASSERT_EQ(cell.row(), row);
        ASSERT_EQ(cell.column(), column);
        ASSERT_FALSE((grid.editTriggers() & QAbstractItemView::AnyKeyPressed) &&
                     (model.flags(cell) & Qt::ItemIsEditable))
            << "the cell can be edited";
        const std::vector<std::string> before = cells();
        QPointer<QWidget> window = grid.window();
        const auto windowsShown = [] {
            const QWidgetList all = QApplication::topLevelWidgets();
            return std::count_if(all.begin(), all.end(), [](const QWidget* w) { return w->isVisible(); });
        };
        const auto shown = windowsShown();
        const auto beepsBefore = beeps();
        TypeKeys(grid, "SMK3");
        EXPECT_EQ(grid.currentIndex(), cell) << "the keys took the grid to another cell";
        EXPECT_GT(beeps(), beepsBefore) << "nothing said the keys were not taken";
        // Enter: a window that moves on to the next cell with it keeps doing so.
        typing = true;
        Press(grid, Qt::Key_Return, "\r");
        typing = false;
        ASSERT_TRUE(window && window->isVisible()) << "Enter closed the window";
        EXPECT_EQ(windowsShown(), shown) << "Enter opened another window";
        const QModelIndex afterEnter = grid.currentIndex();
        grid.setFocus();
        TypeKeys(grid, "F");
        Settle();
        EXPECT_EQ(grid.currentIndex(), afterEnter) << "the keys took the grid to another cell";
        const std::vector<std::string> after = cells();
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i)
            if (i >= before.size() || i >= after.size() || before[i] != after[i])
                changed.push_back((i < before.size() ? before[i] : "-") + " -> " +
                                  (i < after.size() ? after[i] : "-"));
        EXPECT_EQ(changed, std::vector<std::string>{}) << "a row changed";
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(!focused || focused == &grid || !grid.isAncestorOf(focused))
            << grid.window()->metaObject()->className() << ": an editor took the keys";
        if (focused && focused != &grid && grid.isAncestorOf(focused)) grid.setFocus();
        EXPECT_EQ(boxes.faults, std::vector<std::string>{});
    }

    // The user stands on a cell of `grid` that can be edited (the cell at `row` of `column`) and presses
    // Enter: the cell's editor opens (a grid that opens the cell it enters has it open already). `text`
    // typed then and Enter go into the cell, and Enter twice more opens it and leaves it again. Each Enter
    // leaves the window open (it presses no OK, closes no editor window) and opens no other window, and the
    // cell holds the text, as `held` reads it.
    void EnterOnAnEditableCell(QAbstractItemView& grid, int row, int column, const QString& text,
                               const std::function<std::string()>& held) {
        SCOPED_TRACE(std::string(grid.window()->metaObject()->className()) +
                     ": Enter on a cell that can be edited");
        QPointer<QWidget> window = grid.window();
        const auto windowsShown = [] {
            const QWidgetList all = QApplication::topLevelWidgets();
            return std::count_if(all.begin(), all.end(), [](const QWidget* w) { return w->isVisible(); });
        };
        const auto shown = windowsShown();
        const auto stillOpen = [&](const char* after) {
            EXPECT_TRUE(window && window->isVisible()) << "Enter " << after << " closed the window";
            EXPECT_EQ(windowsShown(), shown) << "Enter " << after << " opened another window";
            return window && window->isVisible();
        };
        const auto editing = [&grid] {
            QWidget* focused = QApplication::focusWidget();
            return focused && focused != &grid && grid.isAncestorOf(focused);
        };
        grid.setFocus();
        grid.setCurrentIndex(grid.model()->index(row, column));
        Settle();
        if (!editing()) {
            typing = true;
            Press(grid, Qt::Key_Return, "\r");
            typing = false;
            if (!stillOpen("on the cell")) return;
            EXPECT_TRUE(editing()) << "Enter opened no editor of the cell";
        }
        Press(grid, Qt::Key_A, "a", Qt::ControlModifier);
        TypeAndEnter(grid, text);
        if (!stillOpen("in the cell's editor")) return;
        EXPECT_EQ(held(), text.toStdString()) << "the cell did not take the text";
        typing = true;
        Press(grid, Qt::Key_Return, "\r");
        Press(grid, Qt::Key_Return, "\r");
        typing = false;
        if (!stillOpen("twice more")) return;
        EXPECT_EQ(held(), text.toStdString());
        if (editing()) Press(grid, Qt::Key_Return, "\r");
        EXPECT_EQ(boxes.faults, std::vector<std::string>{});
    }

    // A dialog's line, read back as it shows.
    void TypeTheTexts(QLineEdit& line) {
        TypeTheTexts(
            line, [&line] { return line.text().toStdString(); }, false);
    }

    // The cabinet window of a new project on its modules page, with the modules of `placed` (slot, type); a
    // project with a Vun controller is of a market of that family.
    cabinet::TfmMainCabCfg* Cabinets(Program& p, const std::vector<std::pair<int, std::string>>& placed) {
        return NewProjectWithModules(prompt, p, "TYPING", "Typing1", placed);
    }

    // While a notice stands in `window`, the user clicks `target` with the mouse, at `at` (its centre when
    // null): the notice is first put over that point, as one stands over a control in a crowded window,
    // and the click goes through the X server, which decides what it reaches. True when the click landed:
    // the keyboard is the target's, or `landed` holds (a grid's cell made current).
    static bool ClickThroughTheNotice(QWidget& window, QWidget& target, QPoint at = {},
                                      std::function<bool()> landed = {}) {
        QWidget* notice = window.findChild<QWidget*>("qorNotice");
        if (!notice || !notice->isVisible()) {
            ADD_FAILURE() << "no notice stands in " << window.metaObject()->className();
            return false;
        }
        const QPoint point = target.mapToGlobal(at.isNull() ? target.rect().center() : at);
        const QPoint inNotice(std::min(20, notice->width() / 2), notice->height() / 2);
        notice->move(notice->parentWidget()->mapFromGlobal(point) - inNotice);
        if (notice->mapToGlobal(inNotice) != point)
            ADD_FAILURE() << "the notice does not stand over the control";
        Settle();
        pointer::LeftClickAt(point.x(), point.y());
        if (!landed) landed = [&target] { return QApplication::focusWidget() == &target; };
        const bool reached = QTest::qWaitFor(landed, 5000);
        Settle();
        return reached;
    }

    // The road of TheAllocationWindowsFieldsStopAtTheirLimits, ended by Project > Exit.
    void AllocationRoadThenExit();

    BoxUser boxes{looking};
    ui::ScopedPrompt scopedBoxes{boxes};
};

std::string LabelOf(int slot, int address) {
    db::Query q(
        "TAV_WORK",
        "SELECT \"Label Text\" FROM \"OBJECT.DB\" WHERE \"Slot Position\" = ?1 AND \"Device Address\" = ?2");
    q.SetParam(1, slot);
    q.SetParam(2, address);
    q.Open();
    return q.Eof() ? "<no object>" : q.Fields(0).AsString();
}

TEST_F(TypingRoadTest, TheLoopEditorsLabelCellsStopAtTheLimit) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-FREL"}, {5, "Q-TOLK"}, {6, "Q-VUNS"}});
    ASSERT_NE(cabinets, nullptr);

    // The Corvel loop controller: a detector's label cell on loop 1.
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        AddDetectors(prompt, loops, 1, "CRVA-PS");
        core::TQorColorStringGrid* grid = loops.Grid(1);
        const int label = loops.Column(1, "Label Text");
        grid->setCurrentCell(1, label);
        grid->setFocus();
        TypeTheTexts(
            *grid, [&] { return grid->Cell(label, 1); }, true);
        // Characters of the code page beside two it lacks, one of them outside the basic plane: each
        // refused alone, the rest kept in order.
        grid->setFocus();
        grid->edit(grid->currentIndex());
        Press(*grid, Qt::Key_A, "a", Qt::ControlModifier);
        TypeAndEnter(*grid, QString::fromUtf8("AB\xE4\xB8\xAD\xC3\xA9\xF0\x9F\x98\x80"
                                              "C"));
        EXPECT_EQ(grid->Cell(label, 1),
                  "AB\xC3\xA9"
                  "C");
        // Something the window keeps after the texts: the program still runs it.
        grid->setFocus();
        grid->edit(grid->currentIndex());
        Press(*grid, Qt::Key_A, "a", Qt::ControlModifier);
        TypeAndEnter(*grid, "HALL");
        EXPECT_EQ(grid->Cell(label, 1), "HALL");
        TypeOnACellThatCannotBeEdited(*grid, 1, loops.Column(1, "Device Address"));
        EnterOnAnEditableCell(*grid, 1, label, "LOBBY1", [&] { return grid->Cell(label, 1); });
    });
    EXPECT_EQ(LabelOf(4, 1), "LOBBY1");

    // The analog addressable controller: a sensor's label cell.
    SelectSlot(*cabinets, 5);
    prompt.ExpectModal("TfmVelsor", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmVelsor&>(f);
        d.show();
        d.ShowPage(1);
        const auto sensors = loopdevices::TolkGrid::Sensors;
        d.SelectCell(sensors, 1, loopdevices::tolkcol::kModel);
        d.ChooseInCell(sensors, "RZB12-6");
        core::TQorColorStringGrid* grid = d.Grid(sensors);
        const int label = d.Editor().ColumnOf(sensors, loopdevices::tolkcol::kLabel);
        d.SelectCell(sensors, 1, loopdevices::tolkcol::kLabel);
        grid->setCurrentCell(1, label);
        grid->setFocus();
        TypeTheTexts(
            *grid, [&] { return d.Editor().Control().Sensor(1).Label; }, true);
        grid->setFocus();
        grid->edit(grid->currentIndex());
        TypeAndEnter(*grid, "LOBBY");
        TypeOnACellThatCannotBeEdited(*grid, 1, d.Editor().ColumnOf(sensors, loopdevices::tolkcol::kAddress));
        EnterOnAnEditableCell(*grid, 1, label, "LOBBY", [&] { return d.Editor().Control().Sensor(1).Label; });
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(LabelOf(5, 1), "LOBBY");
    // The cabinet window's grids: a slot's number, a cabinet's number.
    SelectSlot(*cabinets, 4);
    TypeOnACellThatCannotBeEdited(*cabinets->gdHardware, cabinets->gdHardware->currentRow(), 2);
    cabinets->nbCabinetConfig->setCurrentIndex(0);
    Settle();
    TypeOnACellThatCannotBeEdited(*cabinets->dbgdCabinet, 0, 0);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The Corvel editor's Add window: Enter on a row's quantity opens the cell, the number typed and Enter take
// it, and the window stays for the rows still to fill; its OK then adds them.
TEST_F(TypingRoadTest, EnterInTheAddDevicesGridKeepsTheWindowOpen) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-FREL"}});
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        prompt.ExpectModal("TAddSensors", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<loopdevices::TAddDevicesForm&>(f);
            d.show();
            d.CellClick(1, 2);
            PickChoice(d.choiceMenu, "CRVA-PS");
            d.choiceMenu->close();
            core::TQorColorStringGrid* grid = d.grid;
            const int quantity = d.QuantityColumn();
            EnterOnAnEditableCell(*grid, 1, quantity, "2", [&] { return grid->Cell(quantity, 1); });
            if (d.isVisible()) d.btnOK->click();
            return d.result() == QDialog::Accepted ? ModalResult::OK : ModalResult::Cancel;
        });
        loops.btnAdd->click();
        prompt.VerifyDone();
    });
    EXPECT_NE(LabelOf(4, 2), "<no object>");
    EXPECT_EQ(LabelOf(4, 3), "<no object>");
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

TEST_F(TypingRoadTest, TheObjectsLabelCellStopsAtTheLimit) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-FREL"}});
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4,
                  [&](loopdevices::TfmLPCCfg& loops) { AddDetectors(prompt, loops, 1, "CRVA-PS"); });
    cabinets->btnCabCfgClose->click();
    Settle();
    const std::int64_t objects = Count("SELECT COUNT(*) FROM \"OBJECT.DB\"");

    p.Pick("Groups");
    auto* window = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(window, nullptr);
    QTableView* grid = window->grdObjects;
    std::size_t row = 0;
    while (row < window->Grid().RowCount() &&
           (window->Grid().Row(row).slot != 4 || window->Grid().Row(row).address != 1))
        ++row;
    ASSERT_LT(row, window->Grid().RowCount());
    const int label = static_cast<int>(objects::ObjectColumn::LabelText);
    auto held = [&] { return window->Grid().CellText(row, objects::ObjectColumn::LabelText); };
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(static_cast<int>(row), label));
    Settle();
    TypeTheTexts(*grid, held, true);
    grid->setFocus();
    grid->edit(grid->currentIndex());
    TypeAndEnter(*grid, "STAIRS");
    EXPECT_EQ(held(), "STAIRS");
    EnterOnAnEditableCell(*grid, static_cast<int>(row), label, "STAIRS", held);
    // The power supply's own row, whose label cannot be edited: the keys stay on it.
    const auto rowOf = [&](int slot, int address) {
        std::size_t r = 0;
        while (r < window->Grid().RowCount() &&
               (window->Grid().Row(r).slot != slot || window->Grid().Row(r).address != address))
            ++r;
        return static_cast<int>(r);
    };
    const std::int64_t labels = Count(
        "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" IN "
        "('SYSTEM_TROUBLE_00_00', 'FIRST_ALARM_00_00')");
    TypeOnACellThatCannotBeEdited(*grid, rowOf(3, 0), label);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" IN "
                    "('SYSTEM_TROUBLE_00_00', 'FIRST_ALARM_00_00')"),
              labels);
    // The loop controller's pseudo point, which has no DOV address before a compile: its message opens,
    // and its one-line fields take a paste as the keys typed would.
    grid->setCurrentIndex(grid->model()->index(rowOf(4, 600), 1));
    Settle();
    prompt.ExpectModal("TfmMessage", [&](ui::IModalForm& f) -> ModalResult {
        auto& m = dynamic_cast<objects::TfmMessage&>(f);
        m.show();
        Settle();
        QLineEdit* location = m.edLocationText;
        PasteTheTexts(
            *location, [location] { return location->text().toStdString(); }, false);
        const auto page = static_cast<std::size_t>(objects::LcdPage::TwoLine);
        QLineEdit* line1 = m.edLine1[page];
        if (line1 && line1->isVisible() && !line1->isReadOnly())
            PasteTheTexts(
                *line1, [line1] { return line1->text().toStdString(); }, false);
        m.reject();
        return ModalResult::Cancel;
    });
    window->btnEditMessage->click();
    Settle();
    prompt.VerifyDone();
    window->btnClose->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(LabelOf(4, 1), "STAIRS");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\""), objects);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The dialer's receiver window has a label line of forty. A contact-ID receiver's messages hold nine hex
// digits, its phone numbers digits and a few dialling marks: what the key filters refuse in the middle of a
// text is named beside the field, and a paste longer than the message is cut with a word; every character
// taken stays, in order.
TEST_F(TypingRoadTest, TheDialersReceiverFieldsStopAtTheLimitAndTellWhatTheyRefuse) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{7, "Q-PARLON"}});
    ASSERT_NE(cabinets, nullptr);

    SelectSlot(*cabinets, 7);
    prompt.ExpectModal("TdlgMainParlon", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
        prompt.ExpectModal("TdlgRecvrProperties", [&](ui::IModalForm& rf) {
            auto& r = dynamic_cast<cabinet::TdlgRecvrProperties&>(rf);
            r.show();
            QLineEdit* label = r.Label();
            TypeTheTexts(*label);
            TypeKeys(*label, "CENTRAL");
            EXPECT_EQ(label->text().toStdString(), "CENTRAL");
            ChooseFrom(*r.ProtocolCombo(), "CONTACT ID");
            Settle();
            std::size_t told = prompt.Notices().size();
            // A phone number with a key it refuses: told as it is typed, and refused whole as the keyboard
            // leaves it, where what the other keys left would be another number.
            QLineEdit* phone = r.Phone1();
            phone->setFocus();
            Press(*phone, Qt::Key_A, "a", Qt::ControlModifier);
            TypeKeys(*phone, "555x1234");
            EXPECT_EQ(phone->text(), "5551234");
            ExpectToldOnce(told, cabinet::TParlonData::RefusedPhoneKeysMessage("x"), "a phone number");
            Press(*phone, Qt::Key_Tab, "\t");
            EXPECT_EQ(phone->text(), "");
            ExpectToldOnce(
                told,
                core::RefusedEntryMessage("555x1234", "", cabinet::TParlonData::RefusedPhoneKeysMessage("x")),
                "a phone number refused whole");
            phone->setFocus();
            TypeKeys(*phone, "5551234");
            Press(*phone, Qt::Key_Tab, "\t");
            EXPECT_EQ(phone->text(), "5551234");
            EXPECT_EQ(ToldSince(told), std::vector<std::string>{}) << "a phone number typed right";

            QTableWidget* messages = r.MessagesGrid();
            auto message = [messages] { return messages->item(0, 1)->text().toStdString(); };
            auto intoTheCell = [&] {
                messages->setFocus();
                messages->setCurrentCell(0, 1);
                Settle();
                Press(*messages, Qt::Key_F2);
                Press(*messages, Qt::Key_A, "a", Qt::ControlModifier);
            };
            // A message with a key it refuses is refused whole as Enter takes it.
            const std::string held = message();
            intoTheCell();
            TypeAndEnter(*messages, "1G2");
            EXPECT_EQ(message(), held) << "a letter no hex digit is";
            {
                const std::string why = cabinet::TParlonData::RefusedMessageKeysMessage("G", true);
                EXPECT_EQ(ToldSince(told),
                          (std::vector<std::string>{why, core::RefusedEntryMessage("1G2", held, why)}))
                    << "typed";
            }
            intoTheCell();
            PasteWithCtrlV(*messages, "123456789A");
            Press(*messages, Qt::Key_Return, "\r");
            EXPECT_EQ(message(), "123456789") << "a paste past the limit";
            ExpectToldOnce(told, core::CutTextMessage(9, "A"), "pasted");
            TypeOnACellThatCannotBeEdited(*messages, 0, 0);
            // The library's messages, and one typed with Enter: the receiver stays open through every
            // Enter, and OK stores every message.
            r.DefaultsButton()->click();
            Settle();
            EnterOnAnEditableCell(*messages, 1, 1, "ABC123456",
                                  [messages] { return messages->item(1, 1)->text().toStdString(); });
            return r.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        d.ReceiverPage()->Insert();
        return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_RECEIVER.DB\" WHERE PHONE_NUM_1_STR = '5551234'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_DEF_MSG.DB\" WHERE DEF_MSG_TEXT = 'ABC123456'"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_DEF_MSG.DB\" WHERE DEF_MSG_TEXT = ''"), 0)
        << "a message stored empty";
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The Corvel loop editor's serial number is checked whole: "12345678X9" typed and Enter leaves SENSOR.DB as
// it was and says why, where the X dropped on the way would have left nine digits that the check completes
// into another device's valid serial. Nine digits alone are completed, as a scanner's are.
TEST_F(TypingRoadTest, TheCorvelSerialRefusesATypoWhole) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-FREL"}});
    ASSERT_NE(cabinets, nullptr);
    const auto serials = [] {
        return Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Serial Number\" <> ''");
    };
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        AddDetectors(prompt, loops, 1, "CRVA-PS");
        core::TQorColorStringGrid* grid = loops.Grid(1);
        const int serial = loops.Column(1, "Serial Number");
        struct Case {
            QString typed;
            std::string told;
            std::int64_t stored;
        };
        for (const Case& c :
             {Case{"12345678X9", "Serial Number 12345678X9 Contains Non-Numeric Characters.", 0},
              Case{"123456789", "", 1}}) {
            SCOPED_TRACE(c.typed.toStdString());
            for (auto* editor :
                 grid->viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly))
                Press(*editor, Qt::Key_Escape);
            grid->setFocus();
            grid->setCurrentCell(1, serial);
            Settle();
            grid->edit(grid->currentIndex());
            Settle();
            Press(*grid, Qt::Key_A, "a", Qt::ControlModifier);
            std::size_t told = prompt.Notices().size();
            TypeAndEnter(*grid, c.typed);
            Settle();
            if (c.told.empty())
                EXPECT_EQ(ToldSince(told), std::vector<std::string>{});
            else
                ExpectToldOnce(told, c.told, "refused whole");
            EXPECT_EQ(serials(), c.stored);
        }
        EXPECT_EQ(grid->Cell(serial, 1), "1234567895");
    });
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"SENSOR.DB\" WHERE \"Serial Number\" = '1234567895'"), 1);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// A time typed with a typo is checked whole in every time field: "12:6O" is refused with its message,
// beside the field, and nothing is stored, where a key dropped on the way would leave another valid time
// (16:00 of the analog test time, 01:06 of the dial test). Mended, the time typed is stored. A number typed
// with a key it refuses ("9X9" in the Command List's address) is refused whole as the field is left, where
// 99 would be stored. Escape cancels the project parameters.
TEST_F(TypingRoadTest, ATypoInATimeOrANumberIsRefusedWhole) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "TYPING", "Typing1");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    ChooseMarket(prompt, *parameters, kVunMarket);
    const auto vunTestTime = [] { return Count("SELECT \"VunTestTime\" FROM \"PV_PROJ.DB\""); };
    const std::int64_t storedTime = vunTestTime();
    // The user clicks OK as with the mouse: the button takes the keyboard first.
    const auto clickOk = [](QPushButton& ok) {
        ok.setFocus(Qt::MouseFocusReason);
        Settle();
        ok.click();
        Settle();
    };
    {
        core::TQorHHMM* time = parameters->teVunTestTime;
        ASSERT_FALSE(time->isHidden());
        for (int page = 0; page < parameters->pageParameters->count(); ++page)
            if (parameters->pageParameters->widget(page)->isAncestorOf(time))
                parameters->pageParameters->setCurrentIndex(page);
        Settle();
        std::size_t told = prompt.Notices().size();
        time->HourField()->setFocus(Qt::MouseFocusReason);
        Settle();
        Press(*time->HourField(), Qt::Key_A, "a", Qt::ControlModifier);
        TypeKeys(*time->HourField(), "12:6O");
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{}) << "a time told before it was typed whole";
        clickOk(*parameters->btnOk);
        ASSERT_EQ(p.Child<workspace::TfmProjectParameters>(), parameters) << "OK took a time that is none";
        EXPECT_TRUE(parameters->isVisible());
        const std::vector<std::string> notices = ToldSince(told);
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), core::TimeOfDayRefusedMessage("12:6O"));
        EXPECT_EQ(vunTestTime(), storedTime) << "a time that is none was stored";
        // Mended: the minutes typed again.
        QLineEdit* minutes = time->MinuteField();
        minutes->setFocus(Qt::MouseFocusReason);
        Settle();
        Press(*minutes, Qt::Key_A, "a", Qt::ControlModifier);
        TypeKeys(*minutes, "30");
        clickOk(*parameters->btnOk);
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{});
    }
    EXPECT_EQ(p.Child<workspace::TfmProjectParameters>(), nullptr);
    EXPECT_EQ(vunTestTime(), 12 * 60 + 30);
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);

    // Escape cancels the project parameters, as it does a dialog.
    cabinets->btnCabCfgClose->click();
    Settle();
    p.Pick("Project2");
    parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    Press(*parameters, Qt::Key_Escape);
    EXPECT_EQ(p.Child<workspace::TfmProjectParameters>(), nullptr) << "Escape left the parameters open";
    prompt.VerifyDone();

    // The dialer's account: its dial-test time of day.
    p.Pick("Cabinet1");
    cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    SelectSlot(*cabinets, 7);
    ChooseFrom(*cabinets->cbDOVType, "Q-PARLON");
    prompt.VerifyDone();
    SelectSlot(*cabinets, 7);
    prompt.ExpectModal("TdlgMainParlon", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
        AddCentralReceiver(prompt, d);
        prompt.ExpectModal("TdlgAccounttProperties", [&](ui::IModalForm& af) {
            auto& a = dynamic_cast<cabinet::TdlgAccounttProperties&>(af);
            a.show();
            Settle();
            a.Label()->setText("LOBBY");
            a.Number()->setText("1234");
            QLineEdit* at = a.TimeOfDay();
            EXPECT_TRUE(at->isEnabled());
            std::size_t told = prompt.Notices().size();
            at->setFocus(Qt::MouseFocusReason);
            Settle();
            Press(*at, Qt::Key_A, "a", Qt::ControlModifier);
            TypeKeys(*at, "12:6O");
            Press(*at, Qt::Key_Tab, "\t");
            EXPECT_EQ(ToldSince(told), std::vector<std::string>{core::TimeOfDayRefusedMessage("12:6O")});
            EXPECT_FALSE(a.TryOk()) << "OK took a time that is none";
            Settle();
            EXPECT_EQ(ToldSince(told), std::vector<std::string>{core::TimeOfDayRefusedMessage("12:6O")});
            EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_ACCOUNT.DB\" WHERE DIALTEST_AT_TIME LIKE '00:06%' OR "
                            "DIALTEST_AT_TIME LIKE '01:06%' OR DIALTEST_AT_TIME LIKE '12:06%'"),
                      0);
            Press(*at, Qt::Key_A, "a", Qt::ControlModifier);
            TypeKeys(*at, "12:30 PM");
            Press(*at, Qt::Key_Tab, "\t");
            EXPECT_EQ(ToldSince(told), std::vector<std::string>{});
            return a.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        d.AccountPage()->Insert();
        return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MC_ACCOUNT.DB\" WHERE DIALTEST_AT_TIME LIKE '12:30%'"), 1);
    cabinets->btnCabCfgClose->click();
    Settle();

    // The Command List's address, a number field.
    prompt.ExpectModal("TfmGenericGroupManager", [&](ui::IModalForm& mf) {
        auto& manager = dynamic_cast<objects::TfmGenericGroupManager&>(mf);
        prompt.ExpectModal("TfmSimpleGroupProperties", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<objects::TfmSimpleGroupProperties&>(f);
            d.show();
            Settle();
            const int address = d.seAddress->value();
            std::size_t told = prompt.Notices().size();
            d.seAddress->setFocus(Qt::MouseFocusReason);
            Settle();
            Press(*d.seAddress, Qt::Key_A, "a", Qt::ControlModifier);
            TypeKeys(*d.seAddress, "9X9");
            const std::string why =
                core::RefusedNumberMessage("X", d.seAddress->minimum(), d.seAddress->maximum());
            EXPECT_EQ(ToldSince(told), std::vector<std::string>{why});
            d.edLabel->setFocus(Qt::MouseFocusReason);
            Settle();
            EXPECT_EQ(d.seAddress->value(), address) << "what the other keys left was taken";
            EXPECT_EQ(
                ToldSince(told),
                (std::vector<std::string>{core::RefusedEntryMessage("9X9", std::to_string(address), why)}));
            TypeKeys(*d.edLabel, "CL_A");
            clickOk(*d.btnOK);
            return static_cast<ModalResult>(d.result());
        });
        manager.btnNew->click();
        Settle();
        manager.reject();
        return ModalResult::Cancel;
    });
    p.Pick("miCommandList");
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CL_CMDLIST.DB\" WHERE CL_INDEX_NO = 99"), 0);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// Configure Q-PARLON: the dial-in number left empty is told as the keyboard goes on to the next field, and
// the notice stands by the empty number it speaks of, not by the field the keyboard went to.
TEST_F(TypingRoadTest, TheDialInNoticeStandsByTheEmptyNumber) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{7, "Q-PARLON"}});
    ASSERT_NE(cabinets, nullptr);
    SelectSlot(*cabinets, 7);
    prompt.ExpectModal("TdlgMainParlon", [&](ui::IModalForm& f) -> ModalResult {
        auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
        d.show();
        QLineEdit* dialin = d.OptionsPage()->DialinNumber();
        dialin->setFocus();
        Settle();
        Press(*dialin, Qt::Key_A, "a", Qt::ControlModifier);
        Press(*dialin, Qt::Key_Backspace, "\b");
        std::size_t told = prompt.Notices().size();
        Press(*dialin, Qt::Key_Tab, "\t");
        Settle();
        ExpectToldOnce(told, "Without a Dial In Phone Number", "the number left empty");
        QWidget* keyboard = QApplication::focusWidget();
        EXPECT_NE(keyboard, dialin) << "Tab moved on";
        if (QGuiApplication::platformName() != "offscreen") {
            QWidget* notice = d.findChild<QWidget*>("qorNotice");
            EXPECT_TRUE(notice && notice->isVisible());
            if (!notice) return ModalResult::Cancel;
            const auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
            EXPECT_TRUE(global(notice).adjusted(-5, -5, 5, 5).intersects(global(dialin)))
                << "the notice stands away from the empty number";
            if (keyboard && keyboard != dialin) {
                EXPECT_FALSE(global(notice).intersects(global(keyboard)))
                    << "the notice hides the next field";
            }
        }
        d.reject();
        return ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The access controller's window: the label lines of a card reader and of a keypad display, forty each.
TEST_F(TypingRoadTest, TheAccessControllersDeviceLabelsStopAtTheLimit) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-KEL"}});
    ASSERT_NE(cabinets, nullptr);
    AddReaderAndKeypad(prompt, *cabinets, 4);
    const std::int64_t objects = Count("SELECT COUNT(*) FROM \"OBJECT.DB\"");
    const std::int64_t devices = Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\"");

    struct Device {
        int number;
        QLineEdit* cabinet::TfmVrinConfig::*line;
        QString kept;
    };
    const std::vector<Device> table = {{1, &cabinet::TfmVrinConfig::edVyroLabel, "FRONT_DOOR"},
                                       {2, &cabinet::TfmVrinConfig::edPlxLabel, "HALL_KEYPAD"}};
    SelectSlot(*cabinets, 4);
    prompt.ExpectModal("TfmVrinConfig", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
        d.show();
        for (const Device& device : table) {
            SCOPED_TRACE(device.number);
            d.SelectDevice(device.number);
            Settle();
            QLineEdit* label = d.*device.line;
            TypeTheTexts(*label);
            // The label kept: typed, and the line left with Tab as the user leaves it.
            label->setFocus();
            Settle();
            TypeKeys(*label, device.kept);
            Press(*label, Qt::Key_Tab, "\t");
            EXPECT_EQ(label->text(), device.kept);
        }
        d.bnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    for (const Device& device : table)
        EXPECT_EQ(LabelOf(4, device.number * 100), device.kept.toStdString()) << device.number;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\""), objects);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\""), devices);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The Vun loop editor's label column takes keys straight into the cell, one at a time, Backspace taking one
// character: the user empties the cell with Backspace before each text.
TEST_F(TypingRoadTest, TheVunLoopEditorsLabelCellStopsAtTheLimit) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{7, "Q-VUNS"}});
    ASSERT_NE(cabinets, nullptr);

    SelectSlot(*cabinets, 7);
    prompt.ExpectModal("TfmVunSensor", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<loopdevices::TfmVunSensor&>(f);
        d.show();
        d.ShowPage(1);
        d.SelectCell(1, 1, 3);
        ChooseFirstOfferedVunModel(d);  // the first model the new project's market offers
        core::TQorColorStringGrid* grid = d.gridLoop[0];
        d.SelectCell(1, 1, 2);
        auto held = [grid] { return grid->Cell(2, 1); };
        auto empty = [&] {
            grid->setFocus();
            Settle();
            for (std::size_t n = QString::fromStdString(held()).size(); n > 0; --n)
                Press(*grid, Qt::Key_Backspace, "\b");
        };
        empty();
        EXPECT_EQ(held(), "");
        // Each text typed, then pasted with Ctrl+V: the paste takes what the same keys would.
        struct Text {
            QString text;
            std::string held;
            std::string told;
        };
        std::size_t told = prompt.Notices().size();
        for (const Text& t :
             {Text{kOnePast, kForty, core::TooLongTextMessage(40)},
              Text{kOutsideCodePage, "ABC", "\xE4\xB8\xAD"}, Text{kMidWord, "SMK3", "\xE4\xB8\xAD"}}) {
            SCOPED_TRACE(t.text.toStdString());
            for (bool pasted : {false, true}) {
                SCOPED_TRACE(pasted ? "pasted" : "typed");
                empty();
                ToldSince(told);
                if (pasted)
                    PasteWithCtrlV(*grid, t.text);
                else
                    TypeKeys(*grid, t.text);
                EXPECT_EQ(held(), t.held);
                ExpectToldOnce(told, t.told, "refused");
            }
        }
        // A paste with a tab and line ends: they and the refused characters named at once, the rest kept
        // as the same keys typed would keep it.
        empty();
        ToldSince(told);
        PasteWithCtrlV(*grid, kPastedLines);
        EXPECT_EQ(held(),
                  "DOOR1AB\xC3\xA9"
                  "CLINE2LINE3LINE4");
        {
            const std::vector<std::string> notices = ToldSince(told);
            EXPECT_EQ(notices.size(), 1u);
            for (const char* part : {"A tab and 2 line breaks", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"})
                if (notices.size() == 1) {
                    EXPECT_NE(notices[0].find(part), std::string::npos) << notices[0];
                }
        }
        empty();
        EXPECT_EQ(held(), "") << "empty";
        TypeKeys(*grid, "HALL");
        EXPECT_EQ(held(), "HALL");
        // Enter, twice, on the label typed: it stays, the editor stays, and the cursor moves down the
        // addresses as in the other device grids, with no other label changed.
        {
            SCOPED_TRACE("Enter on the label cell");
            const auto label = [grid](int row) { return grid->Cell(2, row); };
            const std::string next = label(2);
            typing = true;
            Press(*grid, Qt::Key_Return, "\r");
            EXPECT_TRUE(d.isVisible()) << "Enter closed the editor";
            EXPECT_EQ(grid->currentRow(), 2);
            Press(*grid, Qt::Key_Return, "\r");
            typing = false;
            EXPECT_TRUE(d.isVisible()) << "Enter closed the editor";
            EXPECT_EQ(grid->currentRow(), 3);
            EXPECT_EQ(held(), "HALL");
            EXPECT_EQ(label(2), next);
        }
        TypeOnACellThatCannotBeEdited(*grid, 1, 1);
        d.btbnOK->click();
        return ModalResult::OK;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(LabelOf(7, 1001), "HALL");
    // The refused texts reached no other device's label.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" LIKE 'ABC%'"), 0);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The display module's window: its switch and LED label cells, forty each, typed as the loop editors' are.
// The panel's label rule still changes what it changes in the text kept, and says so once, beside the grid.
TEST_F(TypingRoadTest, TheDisplayModulesLabelCellsStopAtTheLimit) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {});
    ASSERT_NE(cabinets, nullptr);
    ShowModuleLayer(*cabinets, "A");
    const int slot = FirstShownSlotOffering(*cabinets, "12SW/24LED");
    ASSERT_GT(slot, 0) << "no slot offers a display module";
    Place(*cabinets, slot, "12SW/24LED", "PANEL");
    Settle();
    prompt.VerifyDone();

    using cabinet::TfmDisplay;
    // Every label cell of the window, row by row: switch label, LED label.
    auto labels = [](QTableWidget& grid) {
        std::vector<std::pair<std::string, std::string>> cells;
        for (int r = 0; r < grid.rowCount(); ++r)
            cells.emplace_back(grid.item(r, TfmDisplay::kLabelColumn)->text().toStdString(),
                               grid.item(r, TfmDisplay::kLedColumn)->text().toStdString());
        return cells;
    };
    std::vector<std::pair<std::string, std::string>> before;
    prompt.ExpectModal("TfmDisplay", [&](ui::IModalForm& f) {
        auto& display = dynamic_cast<TfmDisplay&>(f);
        display.show();
        QTableWidget* grid = display.gdDisplay;
        before = labels(*grid);
        for (int column : {TfmDisplay::kLabelColumn, TfmDisplay::kLedColumn}) {
            SCOPED_TRACE(column);
            grid->setCurrentCell(1, column);
            grid->setFocus();
            TypeTheTexts(
                *grid, [grid, column] { return grid->item(1, column)->text().toStdString(); }, true);
        }
        // A cell typed into straight from the grid, its editor opened by the first key: it stops at the
        // limit all the same.
        std::size_t told = prompt.Notices().size();
        grid->setCurrentCell(2, TfmDisplay::kLabelColumn);
        grid->setFocus();
        TypeAndEnter(*grid, kOnePast);
        EXPECT_EQ(grid->item(2, TfmDisplay::kLabelColumn)->text().toStdString(), kForty);
        ExpectToldOnce(told, core::TooLongTextMessage(40), "one past the limit");
        // Two labels typed at speed, Down between them: the panel's rule turns their blanks into "_", said
        // once beside the grid, while the second label's keys go on into its cell.
        grid->setCurrentCell(3, TfmDisplay::kLabelColumn);
        grid->setFocus();
        typing = true;
        TypeKeys(*grid, "KEY 1");
        typing = true;
        Press(*grid, Qt::Key_Down);
        TypeAndEnter(*grid, "KEY 2");
        EXPECT_EQ(grid->item(3, TfmDisplay::kLabelColumn)->text().toStdString(), "KEY_1");
        EXPECT_EQ(grid->item(4, TfmDisplay::kLabelColumn)->text().toStdString(), "KEY_2");
        ExpectToldOnce(told, "The label was stored as \"KEY_1\"", "the panel's rule");
        // The labels kept; the rule is not told again in this window.
        grid->setCurrentCell(1, TfmDisplay::kLabelColumn);
        grid->setFocus();
        TypeAndEnter(*grid, "HALL");
        grid->setCurrentCell(1, TfmDisplay::kLedColumn);
        grid->setFocus();
        grid->edit(grid->currentIndex());
        TypeAndEnter(*grid, "FIRE 1");
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{});
        TypeOnACellThatCannotBeEdited(*grid, 2, 0);
        EnterOnAnEditableCell(*grid, 5, TfmDisplay::kLabelColumn, "KEY5", [grid] {
            return grid->item(5, TfmDisplay::kLabelColumn)->text().toStdString();
        });
        prompt.VerifyDone();
        display.btnOK->click();
        return static_cast<ModalResult>(display.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_GT(before.size(), 5u);

    // Opened again: the labels kept, every other label as it was.
    auto expected = before;
    expected[1] = {"HALL", "FIRE_1"};
    expected[2].first = kForty;
    expected[3].first = "KEY_1";
    expected[4].first = "KEY_2";
    expected[5].first = "KEY5";
    prompt.ExpectModal("TfmDisplay", [&](ui::IModalForm& f) {
        auto& display = dynamic_cast<TfmDisplay&>(f);
        EXPECT_EQ(labels(*display.gdDisplay), expected);
        return ModalResult::Cancel;
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The access-control allocation: the company's label (Configure > Company) and a building's label (the
// allocation window, Tools > Ulodesk), forty each, and a reader's schedules cell of the allocation grid,
// which holds at most 255: typed one past, with a character no number holds, and emptied. Then the user
// ends the program (Project > Exit, the changes not saved): its exit status is checked.
TEST_F(TypingRoadTest, TheAllocationWindowsFieldsStopAtTheirLimits) {
    RoadEndsAsMainEnds([this] { AllocationRoadThenExit(); });
}
void TypingRoadTest::AllocationRoadThenExit() {
    OdbcHome odbc;
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {});
    ASSERT_NE(cabinets, nullptr);
    cabinets->dbgdCabinet->setCurrentCell(0, 1);
    Place(*cabinets, 4, "Q-KEL", "DOORS_1");
    SelectSlot(*cabinets, 4);
    prompt.ExpectModal("TfmVrinConfig", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<cabinet::TfmVrinConfig&>(form);
        f.SelectDevice(1);
        ChooseFrom(*f.lcbDeviceType, std::to_string(cabinet::kKelVyro));
        f.edVyroLabel->setText("DOOR_A");
        emit f.edVyroLabel->editingFinished();
        f.bnOK->click();
        return static_cast<ModalResult>(f.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.VerifyDone();

    prompt.ExpectModal("TdlgMainCompany", [&](ui::IModalForm& form) {
        auto& list = dynamic_cast<cabinet::TdlgMainCompany&>(form);
        prompt.ExpectModal("TdlgCompanyProperties", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<cabinet::TdlgCompanyProperties&>(f);
            d.show();
            QLineEdit* label = d.Label();
            TypeTheTexts(*label);
            TypeKeys(*label, "ACME");
            QLineEdit* description = d.Description();
            PasteTheTexts(
                *description, [description] { return description->text().toStdString(); }, false);
            return d.TryOk() ? ModalResult::OK : ModalResult::Cancel;
        });
        list.Insert();
        EXPECT_EQ(list.Grid()->rowCount(), 1);
        return list.TryOk() ? ModalResult::OK : ModalResult::Cancel;
    });
    p.Pick("miCompanies");
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"TAV_COMPANY.DB\""), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"TAV_COMPANY.DB\" WHERE COMPANY_LABEL_STR = 'ACME'"), 1);
    CompileWithoutRules(prompt, p);

    CompanionPrompt library(installation.inst.Root() / core::kCompanionDirectory / core::kUlokitFile,
                            "UloUsePrompt", boxes);
    // The first run of a project with one company asks whether it is the only one.
    prompt.ExpectMessage("Is this a Single Company ONLY project", ModalResult::No);
    prompt.ExpectModal("TfrmMainUloWindow", [&](ui::IModalForm& f) {
        UloWindow w(prompt, dynamic_cast<QWidget&>(f));
        w.Select({"ACME"});
        prompt.ExpectModal("TfrmCreateBuildings", [&](ui::IModalForm& bf) {
            auto& d = dynamic_cast<QDialog&>(bf);
            d.show();
            auto* label = d.findChild<QLineEdit*>("DBE_BuildingLabel");
            EXPECT_NE(label, nullptr);
            if (!label) return ModalResult::Cancel;
            TypeTheTexts(*label);
            TypeKeys(*label, "HQ");
            // The building made is then given to the company from the list.
            w.ExpectList("Building Selection", {"HQ"}, {0});
            d.findChild<QPushButton*>("BtBtnOk")->click();
            return static_cast<ModalResult>(d.result());
        });
        w.Trigger("TB_CreateBuilding");
        prompt.VerifyDone();
        w.Select({"ACME", "HQ"});
        w.ExpectList("VYRO Or VYRO-XM Selection", {"DOOR_A"}, {0});
        w.Trigger("TB_Vyro");
        prompt.VerifyDone();

        // The company's rows, under the title that names it.
        w.Select({"ACME"});
        EXPECT_EQ(w.Find<QLabel>("lblContentsOf")->text().toStdString(), "Contents Of: ACME");
        QTableView& grid = w.Grid();
        EXPECT_EQ(grid.model()->rowCount(), 1);
        if (grid.model()->rowCount() != 1) return ModalResult::Cancel;
        auto cell = [&grid](int column) {
            return grid.model()->index(0, column).data().toString().toStdString();
        };
        std::vector<std::string> before;
        for (int c = 0; c < grid.model()->columnCount(); ++c) before.push_back(cell(c));
        auto typeSchedules = [&](const QString& text) {
            grid.setFocus();
            grid.setCurrentIndex(grid.model()->index(0, kSchedules));
            Settle();
            Press(grid, Qt::Key_F2);
            Press(grid, Qt::Key_A, "a", Qt::ControlModifier);
            TypeAndEnter(grid, text);
        };
        TypeOnACellThatCannotBeEdited(grid, 0, 0);
        std::size_t told = prompt.Notices().size();
        typeSchedules("256");
        EXPECT_EQ(cell(kSchedules), "0") << "one past the limit";
        ExpectToldOnce(told, "Allocation outside of device limits.\r\nMaximum value is: 255",
                       "one past the limit");
        std::vector<std::string> now;
        for (int c = 0; c < grid.model()->columnCount(); ++c) now.push_back(cell(c));
        EXPECT_EQ(now, before) << "a refused number changes nothing";
        typeSchedules("255");
        EXPECT_EQ(cell(kSchedules), "255") << "the limit";
        EXPECT_EQ(ToldSince(told), std::vector<std::string>{}) << "the limit";
        typeSchedules(
            QString::fromUtf8("2\xE4\xB8\xAD"
                              "5"));
        // Told as typed, and refused whole as Enter takes it: 25 is no number the user typed.
        EXPECT_EQ(cell(kSchedules), "255") << "a character no number holds";
        {
            const std::vector<std::string> notices = ToldSince(told);
            EXPECT_EQ(notices.size(), 2u) << "a character no number holds";
            if (notices.size() == 2) {
                EXPECT_NE(notices[0].find("\"\xE4\xB8\xAD\" was not accepted"), std::string::npos)
                    << notices[0];
                EXPECT_NE(notices[1].find("\"2\xE4\xB8\xAD"
                                          "5\" was refused whole"),
                          std::string::npos)
                    << notices[1];
            }
        }
        typeSchedules("");
        EXPECT_EQ(cell(kSchedules), "255") << "empty";
        // Enter on the cell, twice, moves on along the row as Tab does: the window stays, the row as it was.
        grid.setFocus();
        grid.setCurrentIndex(grid.model()->index(0, kSchedules));
        Settle();
        typing = true;
        Press(grid, Qt::Key_Return, "\r");
        Press(grid, Qt::Key_Return, "\r");
        typing = false;
        EXPECT_TRUE(w.Dialog().isVisible()) << "Enter closed Ulodesk's window";
        if (QWidget* focused = QApplication::focusWidget();
            focused && focused != &grid && grid.isAncestorOf(focused))
            Press(grid, Qt::Key_Escape);
        std::vector<std::string> after;
        for (int c = 0; c < grid.model()->columnCount(); ++c) after.push_back(cell(c));
        // A number taken marks the row as the user's own.
        before[kSchedules] = "255";
        before[kUserSet] = "true";
        EXPECT_EQ(after, before);
        w.Trigger("mnMenuFormExit");
        return static_cast<ModalResult>(w.Dialog().result());
    });
    p.Pick("muUlo");
    prompt.VerifyDone();
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
    prompt.ExpectMessage("Do you wish to save the project \r\nTYPING version 01.00.00?", ModalResult::No);
    p.Pick("Exit1");
    prompt.VerifyDone();
    EXPECT_FALSE(p.Window().isVisible());
}

// Pasting with Ctrl+V where a paste went wrong before: a new project's name, which holds eight characters,
// and a version group of Save As, which holds a number. What a typed key would take is taken at once, the
// rest said beside the field, which keeps the keyboard.
TEST_F(TypingRoadTest, APasteTakesWhatTypingWouldAndSaysTheRest) {
    ProgramInstallation installation;
    Program p(installation);
    std::size_t told = 0;
    prompt.ExpectModal("TfmNewProject", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
        d.show();
        QLineEdit* name = d.ebProjectName;
        name->setFocus();
        told = prompt.Notices().size();
        PasteWithCtrlV(*name, "PASTEDNAME");
        EXPECT_EQ(name->text(), "PASTEDNA");
        ExpectToldOnce(told, core::CutTextMessage(8, "ME"), "pasted past the limit");
        TypeKeys(*name, "X");
        EXPECT_EQ(name->text(), "PASTEDNA") << "typed past the limit";
        ExpectToldOnce(told, core::TooLongTextMessage(8), "typed past the limit");
        Press(*name, Qt::Key_A, "a", Qt::ControlModifier);
        PasteWithCtrlV(*name, QString::fromUtf8("PA\xE4\xB8\xAD"
                                                "STE"));
        EXPECT_EQ(name->text(), "PASTE") << "a refused character in the middle";
        ExpectToldOnce(told, "\xE4\xB8\xAD", "a refused character in the middle");
        PasteTheTexts(
            *name, [name] { return name->text().toStdString(); }, false);
        Press(*name, Qt::Key_A, "a", Qt::ControlModifier);
        TypeKeys(*name, "PASTE");
        d.ebPassword->setFocus();
        TypeKeys(*d.ebPassword, "Paste1");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    ExpectPasswordRepeated(prompt, "Paste1");
    p.Pick("New1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_EQ(p.Logic().Settings().ProjectName(), "PASTE");
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    // Tab leaves the project's description for the next field; it types no tab.
    parameters->memoDescription->setFocus();
    TypeKeys(*parameters->memoDescription, "DESC");
    Press(*parameters->memoDescription, Qt::Key_Tab, "\t");
    EXPECT_EQ(parameters->memoDescription->toPlainText(), "DESC");
    EXPECT_NE(QApplication::focusWidget(), parameters->memoDescription);
    parameters->btnOk->click();
    Settle();
    // Save As wants every window closed.
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();

    // Project > Save: Tab leaves "Description of changes" for OK and types no tab into the history.
    prompt.ExpectModal("TfmSaveProject", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
        d.show();
        d.moDescription->setFocus();
        TypeKeys(*d.moDescription, "FIRST");
        // A pasted tab has no more place there than a typed one: left out, and told.
        std::size_t toldHere = prompt.Notices().size();
        PasteWithCtrlV(*d.moDescription, "\tA\tB");
        EXPECT_EQ(d.moDescription->toPlainText(), "FIRSTAB");
        ExpectToldOnce(toldHere, core::PastedTabsMessage(2), "tabs pasted");
        Press(*d.moDescription, Qt::Key_Tab, "\t");
        EXPECT_EQ(d.moDescription->toPlainText(), "FIRSTAB");
        EXPECT_NE(QApplication::focusWidget() ? QApplication::focusWidget() : d.focusWidget(),
                  d.moDescription);
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("Save1");
    prompt.VerifyDone();

    prompt.ExpectModal("TfmSaveAs", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
        d.show();
        core::TQorSpinEdit* group = d.SpinEdit2;
        group->setFocus(Qt::MouseFocusReason);
        Settle();
        const QString entry = group->text();
        Press(*group, Qt::Key_A, "a", Qt::ControlModifier);
        told = prompt.Notices().size();
        PasteWithCtrlV(*group, "1x");
        // The letter never stands in the field, not even until the field is left.
        EXPECT_EQ(group->text(), "1");
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget() : d.focusWidget(), group);
        ExpectToldOnce(told, "\"x\" was not accepted", "a letter pasted");
        // Left, the group refuses the whole entry: "1" of "1x" is no number the user gave it.
        d.moDescription->setFocus(Qt::MouseFocusReason);
        Settle();
        EXPECT_EQ(group->text(), entry);
        ExpectToldOnce(told, "\"1x\" was refused whole", "the entry with a letter pasted");
        group->setFocus(Qt::MouseFocusReason);
        Press(*group, Qt::Key_A, "a", Qt::ControlModifier);
        TypeKeys(*group, "1");
        // Tab leaves the description for the next field, as in every other field; it types no tab.
        d.moDescription->setFocus(Qt::MouseFocusReason);
        TypeKeys(*d.moDescription, "pasted");
        Press(*d.moDescription, Qt::Key_Tab, "\t");
        EXPECT_EQ(d.moDescription->toPlainText(), "pasted");
        EXPECT_NE(QApplication::focusWidget() ? QApplication::focusWidget() : d.focusWidget(),
                  d.moDescription);
        d.btnOk->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("SaveAs1");
    prompt.VerifyDone();
    EXPECT_EQ(p.Logic().Settings().VersionNumber(), "01.01.00");
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// Rules > Edit Rules: a paste of 3,000 rules takes the text past what the editor can open again. The user is
// told at the paste, and OK saves nothing, saying how to go on; the rules file stays as it was, and the
// next Edit Rules opens it.
TEST_F(TypingRoadTest, TheRulesEditorNeverSavesWhatItCannotOpenAgain) {
    ProgramInstallation installation;
    Program p(installation);
    NewProject(prompt, p, "TYPING", "Typing1");
    AcceptParameters(prompt, p);
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    TypeRules(prompt, p, "[R1] SYSTEMRESET: SILENCE;\n");
    const fsys::path file = installation.inst.Work() / "PROJRULE.TXT";
    const std::string saved = fs::ReadTextFile(file);
    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setFocus();
    editor->Memo1->moveCursor(QTextCursor::End);
    QString pasted;
    for (int n = 2; n <= 3001; ++n) pasted += QString("[R%1] ALARM 'IN%1': ON 'OUT%1';\n").arg(n);
    std::size_t told = prompt.Notices().size();
    PasteWithCtrlV(*editor->Memo1, pasted);
    ExpectToldOnce(told, "past the 64,000 bytes the rules editor can open", "the paste");
    prompt.ExpectMessageContaining("They were not saved.").Kind(ui::MsgKind::Warning);
    editor->btnOK->click();
    Settle();
    prompt.VerifyDone();
    ASSERT_EQ(p.Child<rules::TfmRulesEditor>(), editor) << "the editor closed";
    EXPECT_EQ(fs::ReadTextFile(file), saved);
    prompt.ExpectMessage("Save changes to rules?", ModalResult::No);
    editor->btnCancel->click();
    Settle();
    prompt.VerifyDone();
    p.Pick("EditRule1");
    editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Memo1->toPlainText().toStdString(), "[R1] SYSTEMRESET: SILENCE;\n");
    editor->btnCancel->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// Tools > Barcode Entry Tool in a project never compiled: no module has its DOV address yet, and a scanned
// device address is answered with where the addresses come from, beside the field, which keeps the keys.
TEST_F(TypingRoadTest, TheBarcodeToolOfAProjectNeverCompiledSaysWhereAddressesComeFrom) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-FREL"}});
    ASSERT_NE(cabinets, nullptr);
    WithDetectors(prompt, *cabinets, 4,
                  [&](loopdevices::TfmLPCCfg& loops) { AddDetectors(prompt, loops, 1, "CRVA-PS"); });
    cabinets->btnCabCfgClose->click();
    Settle();
    prompt.ExpectModal("TfrmSeriaNoEntry", [&](ui::IModalForm& f) {
        auto& tool = dynamic_cast<reports::TfrmSeriaNoEntry&>(f);
        tool.show();
        std::size_t told = prompt.Notices().size();
        TypeAndEnter(*tool.Entry(), "01020010");
        ExpectToldOnce(told, reports::kAddressesFromCompile, "an address scanned");
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget() : tool.focusWidget(),
                  tool.Entry());
        tool.CancelButton()->click();
        return static_cast<ModalResult>(tool.result());
    });
    p.Pick("muBarcodeEntry");
    prompt.VerifyDone();
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The access controller's serial number is checked whole: a letter typed in the middle of a number, or
// pasted among its digits, stands in the line, and the check refuses the number as the line is left, with
// its message, storing nothing; a key dropped on the way would have left another valid number ("000000a1236"
// gives 0000001236). The keys typed after a refusal go on into the line, where the user mends the number.
TEST_F(TypingRoadTest, TheAccessControllersSerialLineRefusesATypoWhole) {
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-KEL"}});
    ASSERT_NE(cabinets, nullptr);
    AddReaderAndKeypad(prompt, *cabinets, 4);
    SelectSlot(*cabinets, 4);
    prompt.ExpectModal("TfmVrinConfig", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
        d.show();
        d.SelectDevice(1);
        Settle();
        QLineEdit* serial = d.edVyroSerial;
        serial->setFocus();
        Settle();
        struct Case {
            QString entered;
            bool pasted;
            const char* told;
        };
        for (const Case& c : {Case{"000000a1236", false, cabinet::kSerialDigitsMessage},
                              Case{QString::fromUtf8("00-00\xE4\xB8\xAD"
                                                     "000017"),
                                   true, cabinet::kSerialDigitsMessage},
                              Case{"0000000018", false, cabinet::kSerialCheckDigitMessage}}) {
            SCOPED_TRACE(c.entered.toStdString());
            std::size_t told = prompt.Notices().size();
            Press(*serial, Qt::Key_A, "a", Qt::ControlModifier);
            if (c.pasted)
                PasteWithCtrlV(*serial, c.entered);
            else
                TypeKeys(*serial, c.entered);
            EXPECT_EQ(serial->text(), c.entered) << "the line took it as it came";
            typing = true;
            Press(*serial, Qt::Key_Tab, "\t");
            typing = false;
            ExpectToldOnce(told, c.told, "refused as the line is left");
            EXPECT_EQ(d.Module().Device(1)->serial, "") << "stored";
            EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget() : d.focusWidget(), serial);
        }
        // Mended at once after the refusal, and kept.
        Press(*serial, Qt::Key_Backspace, "\b");
        TypeKeys(*serial, "7");
        EXPECT_EQ(serial->text(), "0000000017");
        Press(*serial, Qt::Key_Tab, "\t");
        EXPECT_EQ(d.Module().Device(1)->serial, "0000000017");
        d.bnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    cabinets->btnDOVConfigParams->click();
    Settle();
    prompt.VerifyDone();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE DEV_SERIAL_NO = '0000000017'"), 1);
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// A notice never takes the click meant for the control beneath it: while one stands over a field, the user
// clicks the field and types, and the keys land in the field clicked. On the real display only, where the X
// server decides what a click reaches.
TEST_F(TypingRoadTest, AClickOnTheControlUnderANoticeReachesIt) {
    // Registered on an X display only (TypingUnderWindowManager): without one the road cannot be walked.
    ASSERT_TRUE(pointer::Available())
        << "no X server with the test extension takes the pointer's clicks here";
    ProgramInstallation installation;
    Program p(installation);
    // Project > New: a refused character in the name, then a click on Password and the password typed.
    prompt.ExpectModal("TfmNewProject", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
        d.show();
        d.ebProjectName->setFocus();
        std::size_t told = prompt.Notices().size();
        TypeKeys(*d.ebProjectName, QString::fromUtf8("G8\xE4\xB8\xAD"
                                                     "A"));
        ExpectToldOnce(told, "\xE4\xB8\xAD", "a character of no code page");
        EXPECT_TRUE(ClickThroughTheNotice(d, *d.ebPassword)) << "the click never reached Password";
        TypeKeys(*d.ebPassword, "Paste1");
        EXPECT_EQ(d.ebProjectName->text(), "G8A");
        EXPECT_EQ(d.ebPassword->text(), "Paste1");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    ExpectPasswordRepeated(prompt, "Paste1");
    p.Pick("New1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_EQ(p.Logic().Settings().ProjectName(), "G8A");
    // Project Parameters: a refused character in User Label Line 1, then a click on Line 2 and its text.
    auto* parameters = p.Child<workspace::TfmProjectParameters>();
    ASSERT_NE(parameters, nullptr);
    {
        parameters->meUserLabel1->setFocus();
        Press(*parameters->meUserLabel1, Qt::Key_A, "a", Qt::ControlModifier);
        std::size_t told = prompt.Notices().size();
        TypeKeys(*parameters->meUserLabel1, QString::fromUtf8("L1\xE4\xB8\xAD"));
        ExpectToldOnce(told, "\xE4\xB8\xAD", "a character of no code page");
        EXPECT_TRUE(ClickThroughTheNotice(*parameters->window(), *parameters->meUserLabel2))
            << "the click never reached Line 2";
        Press(*parameters->meUserLabel2, Qt::Key_A, "a", Qt::ControlModifier);
        TypeKeys(*parameters->meUserLabel2, "L2");
    }
    EXPECT_EQ(parameters->meUserLabel1->text(), "L1");
    EXPECT_EQ(parameters->meUserLabel2->text(), "L2");
    parameters->btnOk->click();
    Settle();
    {
        // The labels as the program reads them back.
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        ASSERT_FALSE(t.Eof());
        std::string line1, line2;
        core::ReadBlobText(line1, t, "New User Label1");
        core::ReadBlobText(line2, t, "New User Label2");
        EXPECT_EQ(line1, "L1");
        EXPECT_EQ(line2, "L2");
    }
    auto* cabinets = p.Child<cabinet::TfmMainCabCfg>();
    ASSERT_NE(cabinets, nullptr);
    cabinets->nbCabinetConfig->setCurrentIndex(cabinet::TfmMainCabCfg::kModulesPage);
    SelectSlot(*cabinets, 4);
    ChooseFrom(*cabinets->cbDOVType, "Q-FREL");
    prompt.VerifyDone();

    // The Corvel loop editor: a refused character in device 1's label, then a click on device 2's label
    // and "R4" typed there.
    WithDetectors(prompt, *cabinets, 4, [&](loopdevices::TfmLPCCfg& loops) {
        AddDetectors(prompt, loops, 2, "CRVA-PS");
        core::TQorColorStringGrid* grid = loops.Grid(1);
        const int label = loops.Column(1, "Label Text");
        grid->setFocus();
        grid->setCurrentCell(1, label);
        grid->edit(grid->currentIndex());
        Settle();
        Press(*grid, Qt::Key_A, "a", Qt::ControlModifier);
        std::size_t told = prompt.Notices().size();
        TypeKeys(*grid, kMidWord);
        ExpectToldOnce(told, "\xE4\xB8\xAD", "a character of no code page");
        const QModelIndex second = grid->model()->index(2, label);
        EXPECT_TRUE(ClickThroughTheNotice(*grid->window(), *grid->viewport(),
                                          grid->visualRect(second).center(),
                                          [grid, second] { return grid->currentIndex() == second; }))
            << "the click never reached device 2's label";
        TypeAndEnter(*grid, "R4");
        EXPECT_EQ(grid->Cell(label, 2), "R4");
    });
    EXPECT_EQ(LabelOf(4, 1), "SMK3");
    EXPECT_EQ(LabelOf(4, 2), "R4");

    // Configure > Objects: a refused character in device 1's label, then a click on device 2's label.
    cabinets->btnCabCfgClose->click();
    Settle();
    p.Pick("Groups");
    auto* objects = p.Child<objects::TfmObjectCfg>();
    ASSERT_NE(objects, nullptr);
    {
        QTableView* grid = objects->grdObjects;
        const auto rowOf = [&](int address) {
            std::size_t r = 0;
            while (r < objects->Grid().RowCount() &&
                   (objects->Grid().Row(r).slot != 4 || objects->Grid().Row(r).address != address))
                ++r;
            return static_cast<int>(r);
        };
        const int label = static_cast<int>(objects::ObjectColumn::LabelText);
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(rowOf(1), label));
        Settle();
        grid->edit(grid->currentIndex());
        Settle();
        Press(*grid, Qt::Key_A, "a", Qt::ControlModifier);
        std::size_t told = prompt.Notices().size();
        TypeKeys(*grid, QString::fromUtf8("AB\xE4\xB8\xAD"));
        ExpectToldOnce(told, "\xE4\xB8\xAD", "a character of no code page");
        const QModelIndex second = grid->model()->index(rowOf(2), label);
        EXPECT_TRUE(ClickThroughTheNotice(*grid->window(), *grid->viewport(),
                                          grid->visualRect(second).center(),
                                          [grid, second] { return grid->currentIndex() == second; }))
            << "the click never reached device 2's label";
        TypeAndEnter(*grid, "SMOKE2");
        objects->btnClose->click();
        Settle();
        prompt.VerifyDone();
    }
    EXPECT_EQ(LabelOf(4, 1), "AB");
    EXPECT_EQ(LabelOf(4, 2), "SMOKE2");

    // Save As: a refused character in the name, then a click on the version's group and a digit there.
    prompt.ExpectModal("TfmSaveAs", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
        d.show();
        d.ebProject->setFocus();
        Press(*d.ebProject, Qt::Key_A, "a", Qt::ControlModifier);
        std::size_t told = prompt.Notices().size();
        TypeKeys(*d.ebProject, QString::fromUtf8("G9\xE4\xB8\xAD"));
        ExpectToldOnce(told, "\xE4\xB8\xAD", "a character of no code page");
        EXPECT_TRUE(ClickThroughTheNotice(d, *d.SpinEdit2)) << "the click never reached the version";
        Press(*d.SpinEdit2, Qt::Key_A, "a", Qt::ControlModifier);
        TypeKeys(*d.SpinEdit2, "2");
        EXPECT_EQ(d.ebProject->text(), "G9");
        EXPECT_EQ(d.SpinEdit2->text(), "2");
        d.moDescription->setPlainText("clicked");
        d.btnOk->click();
        return static_cast<ModalResult>(d.result());
    });
    p.Pick("SaveAs1");
    prompt.VerifyDone();
    EXPECT_EQ(p.Logic().Settings().ProjectName(), "G9");
    EXPECT_EQ(p.Logic().Settings().VersionNumber(), "01.02.00");
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

// The same in the module windows that tell what they refuse: a refused character in a field, then a click
// on the field beside it through the notice (which stands there) and the user's text typed; the keys land in
// the field clicked, and the stored rows say so. The dialer's general page scrolls on a low screen.
TEST_F(TypingRoadTest, AClickOnTheControlUnderANoticeReachesItInTheModulesWindows) {
    // Registered on an X display only (TypingUnderWindowManager): without one the road cannot be walked.
    ASSERT_TRUE(pointer::Available())
        << "no X server with the test extension takes the pointer's clicks here";
    ProgramInstallation installation;
    Program p(installation);
    cabinet::TfmMainCabCfg* cabinets = Cabinets(p, {{4, "Q-KEL"}, {7, "Q-PARLON"}});
    ASSERT_NE(cabinets, nullptr);
    AddReaderAndKeypad(prompt, *cabinets, 4);
    const QString refused = QString::fromUtf8("\xE4\xB8\xAD");
    // In the window of the module: the field given the refused character, the field clicked and what is
    // typed there, the texts both show then and how the window is left with OK.
    struct Walk {
        QLineEdit* refusing;
        QString typed;
        QLineEdit* clicked;
        QString typedThere;
        // The refusing field's text is a value, refused whole with the key it refused.
        bool wholeValue = false;
    };
    struct Row {
        int slot;
        const char* form;
        std::function<Walk(ui::IModalForm&)> open;
        std::function<void(ui::IModalForm&)> ok;
        // Each finds one row once the window is left.
        std::vector<const char*> stored;
    };
    const std::vector<Row> rows = {
        {4,
         "TfmVrinConfig",
         [](ui::IModalForm& f) {
             auto& d = dynamic_cast<cabinet::TfmVrinConfig&>(f);
             d.SelectDevice(1);
             return Walk{d.edVyroLabel, "FRONT", d.edVyroSerial, "0000000017"};
         },
         [](ui::IModalForm& f) { dynamic_cast<cabinet::TfmVrinConfig&>(f).bnOK->click(); },
         {"SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE DEV_SERIAL_NO = '0000000017'",
          "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Slot Position\" = 4 AND \"Device Address\" = 100 AND "
          "\"Label Text\" = 'FRONT'"}},
        {7,
         "TdlgMainParlon",
         [](ui::IModalForm& f) {
             auto& d = dynamic_cast<cabinet::TdlgMainParlon&>(f);
             return Walk{d.OptionsPage()->DialinNumber(), "5551234", d.OptionsPage()->DialinAreaCode(), "021",
                         true};
         },
         [](ui::IModalForm& f) { EXPECT_TRUE(dynamic_cast<cabinet::TdlgMainParlon&>(f).TryOk()); },
         {"SELECT COUNT(*) FROM \"MC_OPTIONS.DB\" WHERE DIALIN_PHONE_NO = '5551234' AND "
          "DIALIN_AREA_CODE = '021'"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        SelectSlot(*cabinets, row.slot);
        prompt.ExpectModal(row.form, [&](ui::IModalForm& f) {
            auto& window = dynamic_cast<QWidget&>(f);
            window.show();
            Settle();
            const Walk walk = row.open(f);
            walk.refusing->setFocus();
            Settle();
            Press(*walk.refusing, Qt::Key_A, "a", Qt::ControlModifier);
            std::size_t told = prompt.Notices().size();
            TypeKeys(*walk.refusing, walk.typed + refused);
            ExpectToldOnce(told, "\xE4\xB8\xAD", "a character the field refuses");
            EXPECT_TRUE(ClickThroughTheNotice(window, *walk.clicked)) << "the click never reached the field";
            Press(*walk.clicked, Qt::Key_A, "a", Qt::ControlModifier);
            TypeKeys(*walk.clicked, walk.typedThere);
            Press(*walk.clicked, Qt::Key_Tab, "\t");
            if (walk.wholeValue) {
                // A number with a key it refused is refused whole as it is left: typed again, right.
                EXPECT_EQ(walk.refusing->text(), "");
                walk.refusing->setFocus(Qt::MouseFocusReason);
                Settle();
                Press(*walk.refusing, Qt::Key_A, "a", Qt::ControlModifier);
                TypeKeys(*walk.refusing, walk.typed);
                Press(*walk.refusing, Qt::Key_Tab, "\t");
            }
            EXPECT_EQ(walk.refusing->text(), walk.typed);
            EXPECT_EQ(walk.clicked->text(), walk.typedThere);
            row.ok(f);
            return static_cast<ModalResult>(dynamic_cast<QDialog&>(window).result());
        });
        cabinets->btnDOVConfigParams->click();
        Settle();
        prompt.VerifyDone();
        for (const char* query : row.stored) EXPECT_EQ(Count(query), 1) << query;
    }
    EXPECT_EQ(boxes.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace qor::apps
