/*
 * Checks TQorColorStringGrid mostly by painting single cells into an image and reading chosen
 * pixels, so that the expected colours follow from the cell's rectangle. The owner's callbacks
 * supply wire styles, bind marks, colours and pictures, and some capture a local variable by
 * reference so that one handler serves several paints. The remaining tests cover clicks on check
 * box cells, a render of the whole widget, and the keys that TMyGrid turns away with a beep,
 * counted in the scripted prompt's transcript.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>

#include "core/controls/ColorStringGrid.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class ColorStringGridTest : public ::testing::Test {
  protected:
    ColorStringGridTest() {
        qor::test::QtApp();
        grid = std::make_unique<TQorColorStringGrid>();
        grid->setRowCount(4);
        grid->setColumnCount(3);
        grid->SetGridLines(false);
        // The palette's base colour is what the inside of a check box is expected to show where
        // the cross does not cover it.
        window = grid->palette().color(QPalette::Base);
    }

    // One cell painted at `rect` of a fresh image filled with `around`.
    QImage Paint(int row, int col, const QRect& rect, QColor around = QColor(10, 20, 30)) {
        QImage img(200, 100, QImage::Format_RGB32);
        // A surrounding colour that no test expects as a result keeps unpainted pixels from
        // passing for painted ones.
        img.fill(around);
        QPainter p(&img);
        grid->DrawCell(p, rect, row, col, CellState{});
        return img;
    }

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
    std::unique_ptr<TQorColorStringGrid> grid;
    QColor window;
};

TEST_F(ColorStringGridTest, CheckBoxCellsInTheThreeDimensionalLook) {
    grid->SetCheckBoxColumns("1");
    grid->GridColor = QColor(192, 192, 192);
    // SetCell takes column, row while DrawCell and Paint take row, column, so this is the cell
    // painted by Paint(2, 1). A lower-case x is drawn ticked, just like the X in the next test.
    grid->SetCell(1, 2, "x");
    // The box is 10 pixels wide and centred: x is (10 + 10 + 64 - 10) / 2 = 37 and y is (10 + 10 +
    // 24 - 10) / 2 = 17. The cross is met at the box's middle, (42, 22), while (39, 23) lies off
    // both diagonals.
    const QRect cell(10, 10, 64, 24);  // box at (37, 17)
    QImage ticked = Paint(2, 1, cell);
    EXPECT_EQ(ticked.pixelColor(42, 22), QColor(Qt::black));  // on the cross
    EXPECT_EQ(ticked.pixelColor(39, 23), window);             // inside the box, off the cross
    EXPECT_EQ(ticked.pixelColor(41, 17), QColor(Qt::black));  // top of the frame
    EXPECT_EQ(ticked.pixelColor(41, 16), QColor(128, 128, 128));
    EXPECT_EQ(ticked.pixelColor(41, 28), QColor(Qt::white));      // the light edge below
    EXPECT_EQ(ticked.pixelColor(15, 12), QColor(192, 192, 192));  // the cell's brush around the box
    grid->SetCell(1, 2, "");
    EXPECT_EQ(Paint(2, 1, cell).pixelColor(42, 22), window);
}

TEST_F(ColorStringGridTest, CheckBoxOnWhiteIsFlatAndFixedCellsAreNoCheckBoxes) {
    grid->SetCheckBoxColumns("1");
    grid->GridColor = QColor(Qt::white);
    grid->SetCell(1, 2, "X");
    QImage img = Paint(2, 1, QRect(10, 10, 64, 24));
    EXPECT_EQ(img.pixelColor(36, 22), QColor(Qt::black));  // the outline one pixel outside the box
    EXPECT_EQ(img.pixelColor(42, 22), QColor(Qt::black));  // the cross
    EXPECT_EQ(img.pixelColor(39, 26), window);
    // Row 0 is fixed: teal, no box.
    QImage fixed = Paint(0, 1, QRect(10, 10, 64, 24));
    // This is the pixel where a ticked box has its cross and an empty one the base colour, so teal
    // here means that no box was drawn.
    EXPECT_EQ(fixed.pixelColor(42, 22), QColor(0, 128, 128));
}

TEST_F(ColorStringGridTest, WireSymbolsReplaceTheText) {
    grid->SetCell(1, 1, "hidden");
    // Captured by reference below, so assigning a new style changes the next paint without a new
    // handler.
    int style = 2;
    grid->OnGetWireStyle = [&](int, int, int& s, QColor& c) {
        s = style;
        c = Qt::red;
    };
    grid->OnGetCellColor = [](int, int, CellState, QColor& brush, QFont&, QColor&) { brush = Qt::yellow; };
    const QRect cell(0, 0, 40, 20);
    QImage vertical = Paint(1, 1, cell);
    // The cell is 40 by 20, so x = 20 is its middle column; red at y = 2 as well shows that the
    // line runs up towards the top edge.
    EXPECT_EQ(vertical.pixelColor(20, 10), QColor(Qt::red));
    EXPECT_EQ(vertical.pixelColor(20, 2), QColor(Qt::red));
    EXPECT_EQ(vertical.pixelColor(5, 10), QColor(Qt::yellow));
    // Text would bring in a third colour, if only at its smoothed edges, so the whole cell is
    // scanned rather than a few points.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 20; ++y) {
            const QColor c = vertical.pixelColor(x, y);
            ASSERT_TRUE(c == QColor(Qt::red) || c == QColor(Qt::yellow)) << x << "," << y;  // no text
        }
    style = 10;  // tee down with a black stem
    QImage tee = Paint(1, 1, cell);
    // The left arm at half height keeps the colour from the handler; the stem below the middle is
    // black whatever that colour is.
    EXPECT_EQ(tee.pixelColor(5, 10), QColor(Qt::red));
    EXPECT_EQ(tee.pixelColor(20, 16), QColor(Qt::black));
}

TEST_F(ColorStringGridTest, BindMarksReachIntoTheRowAbove) {
    std::uint8_t flags = bkTop;
    grid->OnGetBindStyle = [&](int, int, std::uint8_t& f, QColor& c) {
        f = flags;
        c = Qt::blue;
    };
    const QRect cell(10, 30, 60, 20);
    QImage top = Paint(1, 1, cell);
    // The cell's rows run from 30 to 49, so y = 26 is outside it. The image is larger than the
    // cell, which lets the mark above it be seen.
    EXPECT_EQ(top.pixelColor(30, 26), QColor(Qt::blue));  // 4 pixels above the cell
    EXPECT_EQ(top.pixelColor(10, 40), QColor(Qt::blue));  // the left side down to the bottom
    EXPECT_NE(top.pixelColor(30, 49), QColor(Qt::blue));  // open at the bottom
    flags = bkBottom;
    QImage bottom = Paint(1, 1, cell);
    EXPECT_EQ(bottom.pixelColor(30, 49), QColor(Qt::blue));
    EXPECT_NE(bottom.pixelColor(30, 26), QColor(Qt::blue));
}

TEST_F(ColorStringGridTest, PicturesFromTheOwnerAndFromTheImageList) {
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    grid->OnGetBitmap = [&](int, int, CellState, QImage& bmp, QorAlign& align, bool& drawBg, QColor&) {
        bmp = red;
        align = QorAlign::qaRightCentered;
        drawBg = false;
    };
    QImage img = Paint(1, 1, QRect(0, 0, 60, 30));
    // The picture is 10 by 10 in a cell of 60 by 30: right alignment puts it at x 50 to 59, and
    // centring at y (30 - 10) / 2 = 10.
    EXPECT_EQ(img.pixelColor(55, 15), QColor(Qt::red));  // right edge, centred: y 10 .. 19
    EXPECT_NE(img.pixelColor(55, 5), QColor(Qt::red));

    // With this handler gone, the picture can come from the image list alone.
    grid->OnGetBitmap = nullptr;
    QorImageList list;
    QImage two(8, 8, QImage::Format_RGB32);
    two.fill(Qt::magenta);
    // The left half stays magenta and the right half turns blue. The bottom-left pixel is magenta,
    // so the left half is left out and the grid's colour shows through at (1, 2).
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) two.setPixelColor(x, y, Qt::blue);
    list.Images = {two};
    grid->SetImages(&list);
    grid->OnGetImageIndex = [](int, int, CellState, int& index, QorAlign& align) {
        index = 0;
        align = QorAlign::qaLeft;
    };
    QImage listed = Paint(1, 1, QRect(0, 0, 60, 30));
    EXPECT_EQ(listed.pixelColor(6, 2), QColor(Qt::blue));
    EXPECT_EQ(listed.pixelColor(1, 2), grid->GridColor);  // the bottom-left pixel's colour is transparent
    {
        // The inner block destroys this list while the grid still refers to it; the grid must
        // forget it then, or its next paint would use a dangling pointer.
        QorImageList gone;
        grid->SetImages(&gone);
    }
    EXPECT_EQ(grid->Images(), nullptr);  // a destroyed list is dropped
}

TEST_F(ColorStringGridTest, ClickTogglesCheckBoxesUnlessTheOwnerRefuses) {
    grid->SetCheckBoxColumns("1, 2");
    QSignalSpy clicks(grid.get(), &TQorColorStringGrid::cellClick);
    grid->setCurrentCell(2, 1);
    grid->SetCell(1, 2, "x");
    // The toggle treats the lower-case x as not ticked, although it is drawn with a cross: x
    // becomes X, and the next click empties the cell.
    grid->Click();
    EXPECT_EQ(grid->Cell(1, 2), "X");
    grid->Click();
    EXPECT_EQ(grid->Cell(1, 2), "");
    // A click that toggles a box is used up and emits no cellClick; once the owner refuses the
    // toggle, the same click is passed on as a signal.
    EXPECT_EQ(clicks.count(), 0);
    grid->OnIsCheckable = [](int, int, bool& checkable) { checkable = false; };
    grid->Click();
    EXPECT_EQ(grid->Cell(1, 2), "");
    EXPECT_EQ(clicks.count(), 1);
    // The number too large for a column throws, but what came before it stays in force: the text
    // is kept and column 0 is already a check box column.
    EXPECT_THROW(grid->SetCheckBoxColumns("0 123456789012"), std::out_of_range);
    EXPECT_EQ(grid->CheckBoxColumns(), "0 123456789012");
    EXPECT_TRUE(grid->IsCheckBoxColumn(0));
}

TEST_F(ColorStringGridTest, TheWidgetRendersOffscreen) {
    grid->resize(300, 150);
    grid->SetCheckBoxColumns("1");
    grid->GridColor = QColor(192, 192, 192);
    grid->SetCell(1, 2, "X");
    grid->SetCell(0, 0, "Title");
    const QImage shot = grid->viewport()->grab().toImage();
    const QRect cell = grid->visualRect(grid->model()->index(2, 1));
    // The same centring as in DrawCell's tests, here from the cell's place in the viewport; adding
    // (5, 5) lands on the middle of the cross.
    const QPoint box((cell.left() + cell.left() + cell.width() - 10) / 2,
                     (cell.top() + cell.top() + cell.height() - 10) / 2);
    EXPECT_EQ(shot.pixelColor(box + QPoint(5, 5)), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(grid->visualRect(grid->model()->index(0, 2)).center()), QColor(0, 128, 128));
}

TEST_F(ColorStringGridTest, DigitsOnlyGridSwallowsOtherKeysWithABeep) {
    TMyGrid digits;
    digits.setRowCount(2);
    digits.setColumnCount(2);
    digits.setCurrentCell(1, 1);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&digits, &letter);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(&digits, &enter);
    int beeps = 0;
    for (const auto& r : prompt.Transcript()) beeps += r.call == ui::PromptCall::Beep;
    EXPECT_EQ(beeps, 2);
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
    QApplication::sendEvent(&digits, &digit);
    // Subtracts the beeps of the whole transcript again: 2 - 2 = 0 if the digit was silent, and -1
    // if it had beeped.
    for (const auto& r : prompt.Transcript()) beeps -= r.call == ui::PromptCall::Beep;
    EXPECT_EQ(beeps, 0);
}

}  // namespace
}  // namespace qor::core
