#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/forms/GridKeyGuard.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

// The widget the keyboard goes to: the focus of the grid's window (a cell's editor, once one is open), or
// the grid itself in a window the offscreen platform left inactive.
QWidget* GridKeyboard(QWidget& w) {
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() == w.window() ? focused : &w;
}

// Each character of `text` one key, then Enter, without a pause, as a user types on the grid.
void TypeOnGridAndEnter(QWidget& w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(GridKeyboard(w), &press);
        QApplication::processEvents();
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(GridKeyboard(w), &enter);
    QApplication::processEvents();
}

// The window's own key handling on the grid, as the windows install it: it counts the keys that reach it.
class WindowKeys final : public QObject {
  public:
    explicit WindowKeys(QAbstractItemView& view) : QObject(&view) { view.installEventFilter(this); }
    std::vector<QString> keys;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->text());
        return false;
    }
};

// A dialog with a grid of labels (GridKeyGuardTest::Fill) and an OK that is its default button, shown and
// active; `pressed` counts the presses of OK.
struct DialogWithGrid {
    QDialog dialog;
    QTableWidget* grid = new QTableWidget(&dialog);
    QPushButton* ok = new QPushButton("OK", &dialog);
    int pressed = 0;
    void Show() {
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, [this] { ++pressed; });
        dialog.show();
        QApplication::setActiveWindow(&dialog);
    }
};

class GridKeyGuardTest : public ::testing::Test {
  protected:
    GridKeyGuardTest() {
        test::QtApp();
        InstallGridKeyGuard();
    }
    // A grid of labels as the object window shows them: its second row's label cannot be edited.
    static void Fill(QTableWidget& grid) {
        grid.setRowCount(3);
        grid.setColumnCount(2);
        const char* labels[] = {"SYSTEM_TROUBLE", "Q-PS/M_1", "FIRST_ALARM"};
        for (int r = 0; r < 3; ++r) {
            grid.setItem(r, 0, new QTableWidgetItem(QString::number(r)));
            auto* label = new QTableWidgetItem(labels[r]);
            if (r == 1) label->setFlags(label->flags() & ~Qt::ItemIsEditable);
            grid.setItem(r, 1, label);
        }
    }
    static std::vector<QString> Labels(const QTableWidget& grid) {
        std::vector<QString> labels;
        for (int r = 0; r < grid.rowCount(); ++r) labels.push_back(grid.item(r, 1)->text());
        return labels;
    }
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

// Keys typed on a cell that cannot be edited, in grids that edit the cell they enter, that a key opens, or
// that no key edits: the grid stays on the cell, and no label changes.
TEST_F(GridKeyGuardTest, AKeyOnACellThatCannotBeEditedStaysThere) {
    for (const auto triggers : {QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged |
                                                                QAbstractItemView::AnyKeyPressed),
                                QAbstractItemView::EditTriggers(QAbstractItemView::AnyKeyPressed),
                                QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers)}) {
        SCOPED_TRACE(static_cast<int>(triggers));
        QTableWidget grid;
        Fill(grid);
        grid.setEditTriggers(triggers);
        grid.show();
        grid.setFocus();
        grid.setCurrentCell(1, 1);
        QApplication::processEvents();
        const std::vector<QString> before = Labels(grid);
        TypeOnGridAndEnter(grid, "SMK3");
        TypeOnGridAndEnter(grid, "F");
        EXPECT_EQ(grid.currentRow(), 1);
        EXPECT_EQ(Labels(grid), before);
        EXPECT_EQ(grid.indexWidget(grid.currentIndex()), nullptr) << "an editor is open";
        EXPECT_EQ(QApplication::focusWidget(), &grid) << "an editor has the keyboard";
    }
}

// The guard keeps out only what nothing takes: a cell that can be edited takes the keys, a column the
// window types into itself gets them, the space bar still reaches the window (a pick), and a list nobody
// edits still finds its entries by their first letters.
TEST_F(GridKeyGuardTest, KeysStillReachWhatTakesThem) {
    QTableWidget grid;
    Fill(grid);
    grid.setEditTriggers(QAbstractItemView::AnyKeyPressed);
    WindowKeys window(grid);
    TypedByTheWindow(grid, {0});
    grid.show();
    grid.setFocus();
    grid.setCurrentCell(2, 1);
    TypeOnGridAndEnter(grid, "HALL");
    EXPECT_EQ(grid.item(2, 1)->text(), "HALL");
    grid.setFocus();
    grid.setCurrentCell(1, 0);
    window.keys.clear();
    TypeOnGridAndEnter(grid, "7");
    EXPECT_EQ(window.keys, (std::vector<QString>{"7", "\r"}));
    grid.setCurrentCell(1, 1);
    window.keys.clear();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&grid, &space);
    EXPECT_EQ(window.keys, std::vector<QString>{" "});

    QListWidget list;
    list.addItems({"ALPHA", "BRAVO", "FOXTROT"});
    list.show();
    list.setFocus();
    list.setCurrentRow(0);
    TypeOnGridAndEnter(list, "F");
    EXPECT_EQ(list.currentRow(), 2);
}

// Enter on a cell that cannot be edited, in a dialog whose default button would otherwise take it (its OK,
// a New): the dialog stays open, nothing is pressed, and a beep says so; in a grid of rows to choose from
// Enter is the window's, and a window's own handling of the grid still gets it first.
TEST_F(GridKeyGuardTest, EnterOnACellThatCannotBeEditedPressesNothing) {
    struct Case {
        const char* what;
        bool choosing;  // EnterChoosesTheRow
        bool ownEnter;  // the window's own filter takes Enter
        int column;     // 0 cannot be edited (no edit trigger takes it), 1 of row 2 can
        bool pressed;   // the default button pressed
        bool beeped;
    };
    for (const Case& c : {Case{"a cell that cannot be edited", false, false, 0, false, true},
                          Case{"a list to choose from", true, false, 0, true, false},
                          Case{"the window's own Enter", false, true, 0, false, false}}) {
        SCOPED_TRACE(c.what);
        DialogWithGrid d;
        QTableWidget* grid = d.grid;
        Fill(*grid);
        for (int r = 0; r < grid->rowCount(); ++r)
            grid->item(r, 0)->setFlags(grid->item(r, 0)->flags() & ~Qt::ItemIsEditable);
        grid->setEditTriggers(QAbstractItemView::AnyKeyPressed);
        if (c.choosing) EnterChoosesTheRow(*grid);
        if (c.ownEnter) {
            // The window takes Enter on the grid itself (to move on to the next row), so that it goes no
            // further.
            struct Stop final : QObject {
                bool eventFilter(QObject*, QEvent* e) override {
                    return e->type() == QEvent::KeyPress &&
                           static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return;
                }
            };
            auto* stop = new Stop;
            stop->setParent(grid);
            grid->installEventFilter(stop);
        }
        d.Show();
        grid->setFocus();
        grid->setCurrentCell(2, c.column);
        QApplication::processEvents();
        const std::size_t beeps = prompt.Transcript().size();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(grid, &enter);
        QApplication::processEvents();
        EXPECT_EQ(d.pressed > 0, c.pressed);
        EXPECT_EQ(prompt.Transcript().size() > beeps, c.beeped);
        EXPECT_EQ(Labels(*grid), (std::vector<QString>{"SYSTEM_TROUBLE", "Q-PS/M_1", "FIRST_ALARM"}));
    }
}

// Enter on a cell that can be edited, in a dialog whose default button would otherwise take it: the first
// opens the cell's editor, the text typed then and Enter commit the cell, and the dialog stays open with
// nothing pressed and no beep; so in a grid whose cells a key opens and in one that opens the cell it
// enters, and in an editor the grid keeps open.
TEST_F(GridKeyGuardTest, EnterOnACellThatCanBeEditedCommitsItAndPressesNothing) {
    for (const auto triggers : {QAbstractItemView::EditTriggers(QAbstractItemView::AnyKeyPressed),
                                QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged |
                                                                QAbstractItemView::AnyKeyPressed)}) {
        SCOPED_TRACE(static_cast<int>(triggers));
        DialogWithGrid d;
        QTableWidget* grid = d.grid;
        Fill(*grid);
        grid->setEditTriggers(triggers);
        d.Show();
        grid->setFocus();
        grid->setCurrentCell(2, 1);
        QApplication::processEvents();
        const std::size_t beeps = prompt.Transcript().size();
        // A grid that opens the cell it enters has its editor open already.
        if (QApplication::focusWidget() == grid) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QApplication::sendEvent(GridKeyboard(*grid), &enter);
            QApplication::processEvents();
        }
        EXPECT_NE(QApplication::focusWidget(), grid) << "Enter opened no editor";
        EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget())) << "the editor has not the keyboard";
        QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
        QApplication::sendEvent(GridKeyboard(*grid), &all);
        TypeOnGridAndEnter(*grid, "HALL");
        EXPECT_EQ(grid->item(2, 1)->text(), "HALL");
        EXPECT_EQ(d.pressed, 0) << "Enter pressed OK";
        EXPECT_TRUE(d.dialog.isVisible());
        // Enter again on the committed cell opens it again; Enter there leaves it as it was.
        TypeOnGridAndEnter(*grid, "");
        TypeOnGridAndEnter(*grid, "");
        EXPECT_EQ(grid->item(2, 1)->text(), "HALL");
        EXPECT_EQ(d.pressed, 0) << "Enter pressed OK";
        EXPECT_EQ(prompt.Transcript().size(), beeps) << "a beep for a cell that takes the key";
    }
    // A cell's editor the grid keeps open.
    DialogWithGrid d;
    QTableWidget* grid = d.grid;
    Fill(*grid);
    d.Show();
    grid->setCurrentCell(0, 1);
    grid->openPersistentEditor(grid->currentItem());
    grid->setFocus();
    QApplication::processEvents();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(grid, &enter);
    QApplication::processEvents();
    EXPECT_EQ(d.pressed, 0) << "Enter pressed OK";
}

// Enter on a grid's cell of a window shown but not yet made the active one (the window manager not at it
// yet): the keyboard of the grid's own window decides, and Enter presses nothing there either.
TEST_F(GridKeyGuardTest, EnterInAWindowNotYetActivePressesNothing) {
    DialogWithGrid d;
    Fill(*d.grid);
    d.grid->setEditTriggers(QAbstractItemView::AnyKeyPressed);
    d.Show();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    d.grid->setFocus();
    d.grid->setCurrentCell(2, 1);
    QApplication::processEvents();
    ASSERT_NE(QApplication::activeWindow(), &d.dialog);
    for (int i = 0; i < 2; ++i) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(d.dialog.focusWidget() ? d.dialog.focusWidget() : d.grid, &enter);
        QApplication::processEvents();
    }
    EXPECT_EQ(d.pressed, 0) << "Enter pressed OK";
    EXPECT_TRUE(d.dialog.isVisible());
}

}  // namespace
}  // namespace qor::core
