#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/controls/ColorStringGrid.h"
#include "core/forms/WindowHabits.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class WindowHabitsTest : public ::testing::Test {
  protected:
    WindowHabitsTest() {
        test::QtApp();
        InstallWindowHabits();
    }
};

// A dialog whose first control in tab order is a button, then two edits.
struct ButtonFirstDialog : QDialog {
    QPushButton* button = new QPushButton("&Browse", this);
    QLineEdit* first = new QLineEdit(this);
    QLineEdit* second = new QLineEdit(this);
    ButtonFirstDialog() {
        auto* l = new QVBoxLayout(this);
        l->addWidget(button);
        l->addWidget(first);
        l->addWidget(second);
    }
};

TEST_F(WindowHabitsTest, ADialogOpensWithTheKeyboardInItsFirstField) {
    ButtonFirstDialog d;
    d.show();
    QApplication::processEvents();
    EXPECT_EQ(d.focusWidget(), d.first);
    d.hide();
    // A field the form focused itself keeps the focus.
    ButtonFirstDialog own;
    own.second->setFocus();
    own.show();
    QApplication::processEvents();
    EXPECT_EQ(own.focusWidget(), own.second);
}

TEST_F(WindowHabitsTest, AnMdiChildOpensWithTheKeyboardInItsFirstField) {
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.show();
    auto* form = new QWidget;
    auto* l = new QVBoxLayout(form);
    l->addWidget(new QPushButton("OK", form));
    auto* edit = new QLineEdit(form);
    l->addWidget(edit);
    area->addSubWindow(form)->show();
    QApplication::processEvents();
    EXPECT_EQ(form->focusWidget(), edit);
}

TEST_F(WindowHabitsTest, ATallDialogIsMadeToFitTheSmallestScreen) {
    QDialog d;
    d.resize(900, 935);
    d.show();
    QApplication::processEvents();
    EXPECT_LE(d.frameGeometry().height(), kSmallestScreen.height());
    EXPECT_EQ(d.width(), 900);
}

// The desktop shows a dialog's title followed by the program's name: the dialog opens wide enough for
// both, and a title that already ends with the name (the main window's) is measured with it once.
TEST_F(WindowHabitsTest, ADialogOpensAsWideAsTheTitleTheDesktopShows) {
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Qor3 Tavmaker");
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    for (const QString& title :
         {QString("New Project"), QString("CHINA1 v. 01.00.00 \u2014 Qor3 Tavmaker")}) {
        SCOPED_TRACE(title.toStdString());
        const QString shown =
            title.endsWith("Qor3 Tavmaker") ? title : title + QString(" \u2014 ") + "Qor3 Tavmaker";
        QDialog d;
        d.setWindowTitle(title);
        new QVBoxLayout(&d);
        d.layout()->addWidget(new QLineEdit(&d));
        d.show();
        QApplication::processEvents();
        EXPECT_EQ(ShownTitle(d), shown);
        EXPECT_GE(d.width(), fm.horizontalAdvance(shown));
        // A dialog of a fixed size, as the allocation's about box is.
        QDialog fixed;
        fixed.setWindowTitle(title);
        fixed.setFixedSize(150, 100);
        fixed.show();
        QApplication::processEvents();
        EXPECT_GE(fixed.width(), fm.horizontalAdvance(shown));
        EXPECT_EQ(fixed.height(), 100);
        // A message box, which sizes itself as it shows, also when shown again.
        QMessageBox box(QMessageBox::Information, title, "Saved.", QMessageBox::Ok);
        for (int shownTimes = 0; shownTimes < 2; ++shownTimes) {
            box.show();
            QApplication::processEvents();
            EXPECT_GE(box.width(), fm.horizontalAdvance(shown));
            box.hide();
        }
    }
    QGuiApplication::setApplicationDisplayName(program);
}

// A column Qt sizes to its contents keeps the size Qt gives it: the program's widening leaves it alone,
// where each widening was sized back at once and widened again until the program ran out of stack. The
// other columns of the grid are widened to their headings all the same.
TEST_F(WindowHabitsTest, AColumnSizedToItsContentsKeepsQtsSizeWhileTheOthersShowTheirHeadings) {
    QDialog d;
    auto* grid = new QTableWidget(1, 4, &d);
    grid->setHorizontalHeaderLabels(
        {"Project Name", "Version Number", "Description Of The Revision", "Notes"});
    grid->setItem(0, 0, new QTableWidgetItem("WALK1"));
    grid->horizontalHeader()->setDefaultSectionSize(40);
    grid->horizontalHeader()->setStretchLastSection(true);
    for (int column : {0, 1})
        grid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    (new QVBoxLayout(&d))->addWidget(grid);
    d.show();
    QApplication::processEvents();
    // Their headings are wider than the cell below them.
    for (int column : {0, 1})
        EXPECT_EQ(grid->columnWidth(column), grid->horizontalHeader()->sectionSizeHint(column));
    EXPECT_GE(grid->columnWidth(2), HeadingWidthFor(*grid, 2));
}

// A grid's column is as wide as the longest text it holds, or the library can put in it: filled before the
// window opens, the window opens showing it whole; given the library's texts, the window opens wide enough
// for any of them; a longer text put in once it is open widens the column within the grid, and the window
// keeps its size while the user works in it. The program's grid makes room for the picture beside a text.
TEST_F(WindowHabitsTest, AGridColumnShowsTheLongestTextItHoldsOrTheLibraryCanPutInIt) {
    const QString longest = "ACCESS INPUT SUPERVISOR";
    for (const bool colorGrid : {false, true}) {
        SCOPED_TRACE(colorGrid ? "the program's grid" : "a plain grid");
        for (const char* how : {"held", "offered", "put in once open"}) {
            SCOPED_TRACE(how);
            QDialog d;
            QTableWidget* grid = nullptr;
            core::TQorColorStringGrid* own = nullptr;
            QorImageList pictures;
            if (colorGrid) {
                grid = own = new TQorColorStringGrid(&d);
                own->setColumnCount(2);
                own->setRowCount(3);
                own->SetFixedRows(1);
                own->SetFixedCols(0);
                own->SetCell(0, 0, "No.");
                own->SetCell(1, 0, "Type");
                pictures.Images.push_back(QImage(24, 16, QImage::Format_ARGB32));
                own->SetImages(&pictures);
                own->OnGetImageIndex = [](int row, int col, CellState, int& index, QorAlign&) {
                    if (row > 0 && col == 1) index = 0;
                };
            } else {
                grid = new QTableWidget(2, 2, &d);
                grid->setHorizontalHeaderLabels({"No.", "Type"});
            }
            grid->horizontalHeader()->setDefaultSectionSize(40);
            const int row = colorGrid ? 1 : 0;
            const auto put = [&](const QString& text) {
                if (own) {
                    own->SetCell(1, row, text.toStdString());
                } else {
                    grid->setItem(row, 1, new QTableWidgetItem(text));
                }
            };
            put("SMOKE");
            if (std::string(how) == "held") put(longest);
            if (std::string(how) == "offered") HoldColumnTexts(*grid, 1, {"SMOKE", longest, "HEAT"});
            (new QVBoxLayout(&d))->addWidget(grid);
            d.show();
            QApplication::processEvents();
            const QSize opened = d.size();
            if (std::string(how) == "put in once open") put(longest);
            QApplication::processEvents();
            const int needed = grid->fontMetrics().horizontalAdvance(longest) + (colorGrid ? 24 : 0);
            EXPECT_GE(grid->columnWidth(1), needed);
            EXPECT_EQ(d.size(), opened);
            if (std::string(how) != "put in once open") {
                EXPECT_GE(grid->viewport()->width(), grid->horizontalHeader()->length());
            }
        }
    }
}

// A grid over a model of its own (one that reads its rows a page at a time, as the object grid does) is
// sized as the others: its columns hold the texts of the rows it was opened with, and of the rows a model
// read anew holds, within the grid, the window keeping its size.
TEST_F(WindowHabitsTest, AGridOverAModelShowsTheTextsOfItsRowsAsTheOthersDo) {
    const QString longest = "LCD_TROUBLE_ON_THE_FIRST_FLOOR_NORTH";
    QDialog d;
    auto* view = new QTableView(&d);
    QStandardItemModel model(0, 2);
    model.setHorizontalHeaderLabels({"No.", "Label Text"});
    model.appendRow({new QStandardItem("1"), new QStandardItem(longest)});
    view->setModel(&model);
    view->horizontalHeader()->setDefaultSectionSize(40);
    (new QVBoxLayout(&d))->addWidget(view);
    d.show();
    QApplication::processEvents();
    EXPECT_GE(view->columnWidth(1), view->fontMetrics().horizontalAdvance(longest));
    EXPECT_GE(view->viewport()->width(), view->horizontalHeader()->length());
    const QSize opened = d.size();
    // Read anew with a longer text.
    const QString longer = longest + "_STAIRS";
    model.removeRows(0, model.rowCount());
    model.appendRow({new QStandardItem("2"), new QStandardItem(longer)});
    QApplication::processEvents();
    EXPECT_GE(view->columnWidth(1), view->fontMetrics().horizontalAdvance(longer));
    EXPECT_EQ(d.size(), opened);
}

// Where a grid's or list's cell shows its text cut, the mouse resting on it shows the whole text in a tip:
// in the program's grid, a plain grid and a list; a cell that shows its text whole has no tip of its own
// (the view's own tip, where it has one, shows instead).
TEST_F(WindowHabitsTest, ACellShowingItsTextCutShowsItWholeWhereTheMouseRests) {
    const QString whole = "Cabinet 1, Slot 16, Address 100 of the north stairs";
    const QString markup = "<b>not bold</b> and longer than its column can show";
    struct Shown {
        QAbstractItemView* view;
        QModelIndex cut, markupCell, fits;
    };
    // The tip shown once the mouse rests on the cell; the one before gone first (a tip hides a moment
    // after it is told to).
    const auto tipAt = [](QAbstractItemView& view, const QModelIndex& index) {
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        view.scrollTo(index);
        const QPoint at = view.visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QDialog d;
    auto* layout = new QVBoxLayout(&d);
    auto* own = new TQorColorStringGrid(&d);
    own->setColumnCount(2);
    own->setRowCount(4);
    own->SetFixedRows(1);
    own->SetFixedCols(0);
    own->SetCell(0, 0, "No.");
    own->SetCell(1, 0, "Device");
    for (const auto& [row, text] :
         {std::pair{1, whole}, std::pair{2, markup}, std::pair{3, QString("SMOKE")}})
        own->SetCell(1, row, text.toStdString());
    auto* plain = new QTableWidget(3, 2, &d);
    plain->setHorizontalHeaderLabels({"No.", "Device"});
    for (const auto& [row, text] :
         {std::pair{0, whole}, std::pair{1, markup}, std::pair{2, QString("SMOKE")}})
        plain->setItem(row, 1, new QTableWidgetItem(text));
    plain->setToolTip("the grid's own tip");
    auto* tree = new QTreeWidget(&d);
    tree->setHeaderLabel("Company Tree");
    for (const QString& text : {whole, markup, QString("SMOKE")})
        tree->addTopLevelItem(new QTreeWidgetItem({text}));
    for (QWidget* w : std::initializer_list<QWidget*>{own, plain, tree}) layout->addWidget(w);
    // The grids' columns hold the user's texts, kept at the width the window gives them.
    KeepUsersTexts(*own, 1);
    KeepUsersTexts(*plain, 1);
    d.resize(400, 500);
    d.show();
    QApplication::processEvents();
    own->setColumnWidth(1, 120);
    plain->setColumnWidth(1, 120);
    tree->setFixedWidth(140);
    QApplication::processEvents();
    const Shown shown[] = {
        {own, own->model()->index(1, 1), own->model()->index(2, 1), own->model()->index(3, 1)},
        {plain, plain->model()->index(0, 1), plain->model()->index(1, 1), plain->model()->index(2, 1)},
        {tree, tree->model()->index(0, 0), tree->model()->index(1, 0), tree->model()->index(2, 0)},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.view->metaObject()->className());
        EXPECT_EQ(CutCellText(*s.view, s.cut), whole);
        EXPECT_EQ(tipAt(*s.view, s.cut), whole);
        // A text that looks like markup is shown as its characters.
        QTextDocument shownTip;
        shownTip.setHtml(tipAt(*s.view, s.markupCell));
        EXPECT_EQ(shownTip.toPlainText(), markup);
        EXPECT_EQ(CutCellText(*s.view, s.fits), QString());
        EXPECT_EQ(tipAt(*s.view, s.fits), s.view == plain ? "the grid's own tip" : QString());
    }
    QToolTip::hideText();
}

// Columns that share a grid's room show every column without a sideways scroll in a window too narrow for
// their texts: the widest gives up width first, none below its heading, and what it cuts shows whole where
// the mouse rests; a row added with a longer text changes none of that; a wider window gives the texts back.
TEST_F(WindowHabitsTest, ColumnsSharingAGridsRoomShowEveryColumnWithoutASidewaysScroll) {
    const QString longLabel = "ACCESS CONTROL READER OF THE NORTH STAIRS, THIRD FLOOR";
    const QString longer = longLabel + " BY THE LIFT LOBBY";
    QDialog d;
    auto* grid = new QTableWidget(2, 4, &d);
    grid->setHorizontalHeaderLabels({"Label", "Device", "Cabinet", "Access Level"});
    grid->setItem(0, 0, new QTableWidgetItem(longLabel));
    grid->setItem(0, 1, new QTableWidgetItem("Vyro3"));
    grid->setItem(1, 0, new QTableWidgetItem("GATE"));
    grid->setItem(1, 1, new QTableWidgetItem("Plavex2 keypad display of the hall"));
    grid->horizontalHeader()->setDefaultSectionSize(grid->horizontalHeader()->minimumSectionSize());
    // One line a row: a text cut is elided rather than wrapped.
    grid->setWordWrap(false);
    ShareRoomAmong(*grid, {0, 1});
    (new QVBoxLayout(&d))->addWidget(grid);
    d.show();
    QApplication::processEvents();
    const auto wanted = [grid](const QString& text) { return grid->fontMetrics().horizontalAdvance(text); };
    // Opened where the screen has room: every text whole.
    EXPECT_GE(grid->columnWidth(0), wanted(longLabel));
    const int deviceWhole = grid->columnWidth(1);
    EXPECT_GE(deviceWhole, wanted("Plavex2 keypad display of the hall"));

    const auto expectShared = [&](const QString& label) {
        QApplication::processEvents();
        EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        for (int c = 0; c < 4; ++c) EXPECT_GE(grid->columnWidth(c), HeadingWidthFor(*grid, c)) << c;
        EXPECT_LT(grid->columnWidth(0), wanted(label));
        EXPECT_EQ(CutCellText(*grid, grid->model()->index(0, 0)), label);
    };
    // The window sized so that the two sharing columns get `shared` px between them.
    const auto leaveToShare = [&](int shared) {
        const int others = grid->columnWidth(2) + grid->columnWidth(3);
        d.resize(d.width() + others + shared - grid->viewport()->width(), d.height());
        QApplication::processEvents();
    };
    const int labelWhole = grid->columnWidth(0);
    ASSERT_GT(labelWhole, deviceWhole + 40);
    // Too narrow for the label: it gives up width, the device's shorter text stays whole while it can.
    leaveToShare(deviceWhole + (labelWhole + deviceWhole) / 2);
    expectShared(longLabel);
    EXPECT_EQ(grid->columnWidth(1), deviceWhole);
    EXPECT_EQ(CutCellText(*grid, grid->model()->index(1, 1)), QString());
    // Narrower still: both give up width, down to no less than their headings.
    leaveToShare(deviceWhole);
    expectShared(longLabel);
    EXPECT_LT(grid->columnWidth(1), deviceWhole);
    // A longer text put in does not push the grid into a sideways scroll.
    grid->item(0, 0)->setText(longer);
    expectShared(longer);
    // Wide again: the texts whole.
    d.resize(wanted(longer) + deviceWhole + 300, d.height());
    QApplication::processEvents();
    EXPECT_GE(grid->columnWidth(0), wanted(longer));
    EXPECT_EQ(grid->columnWidth(1), deviceWhole);
}

// A list box in a layout asks for its longest entry whenever its entries change (a list refilled for
// another choice once its window is open). One placed by hand over a grid's cell is sized by what places it
// and is left as it is: told to follow its entries, it would make its drop-down list as its window opens.
TEST_F(WindowHabitsTest, AListBoxInALayoutFollowsItsEntriesAndOneOverACellIsLeftAlone) {
    QDialog d;
    auto* list = new QComboBox(&d);
    list->addItem("SMOKE");
    auto* grid = new QTableWidget(3, 2, &d);
    auto* overCell = new QComboBox(grid->viewport());
    overCell->hide();
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(list);
    layout->addWidget(grid);
    d.show();
    QApplication::processEvents();
    const QString longest = "ACCESS INPUT SUPERVISOR WITH RELAY";
    list->addItem(longest);
    EXPECT_GE(list->sizeHint().width(), list->fontMetrics().horizontalAdvance(longest));
    EXPECT_EQ(overCell->sizeAdjustPolicy(), QComboBox::AdjustToContentsOnFirstShow);
}

// Labels written with a mnemonic underline it once they name the control beside them, in each kind of
// layout; a label with no control shows its text without the "&".
TEST_F(WindowHabitsTest, MnemonicLabelsNameTheControlBesideThem) {
    QDialog d;
    auto* box = new QVBoxLayout(&d);
    auto* formPart = new QWidget(&d);
    auto* form = new QFormLayout(formPart);
    auto* formEdit = new QLineEdit;
    form->addRow("&Name:", formEdit);
    box->addWidget(formPart);
    auto* gridPart = new QWidget(&d);
    auto* grid = new QGridLayout(gridPart);
    auto* key = new QLabel("Key &1", gridPart);
    auto* keyEdit = new QLineEdit(gridPart);
    grid->addWidget(key, 0, 0);
    grid->addWidget(keyEdit, 0, 1);
    box->addWidget(gridPart);
    auto* messages = new QLabel("Receiver Default &Messages", &d);
    auto* table = new QTableWidget(0, 2, &d);
    table->setHorizontalHeaderLabels({"TYPE", "MESSAGE TEXT"});
    box->addWidget(messages);
    box->addWidget(table);
    auto* alone = new QLabel("&Alone && Proud", &d);
    box->addWidget(alone);
    EXPECT_EQ(LiteralAmpersandCaptions(d).size(), 3u);  // the form layout's own label names its field already

    d.show();
    QApplication::processEvents();
    EXPECT_EQ(key->buddy(), keyEdit);
    EXPECT_EQ(messages->buddy(), table);
    EXPECT_EQ(alone->text(), "Alone & Proud");
    EXPECT_TRUE(LiteralAmpersandCaptions(d).empty());
}

TEST_F(WindowHabitsTest, LiteralAmpersandsAreFoundInTitlesAndHeaders) {
    QDialog d;
    d.setWindowTitle("Save && Close");
    auto* table = new QTableWidget(0, 1, &d);
    table->setHorizontalHeaderLabels({"&Version Number"});
    EXPECT_EQ(LiteralAmpersandCaptions(d), (std::vector<QString>{"Save && Close", "&Version Number"}));
}

}  // namespace
}  // namespace qor::core
