// The program's string grids. TQorColorStringGrid paints every cell the way its owner asks through
// hooks (brush and font, a picture, a wire symbol, bind marks) and shows chosen columns as check boxes
// that a click toggles; the cells' texts are its only per-cell state. TMyGrid takes only digits.
//
// Fixed rows and columns are ordinary cells painted in the fixed colour with TitleFont, as the forms
// address cells by (column, row) with the titles included.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/ColorGridLogic.h"

class QPainter;

namespace qor::core {

// The pictures a grid's OnGetImageIndex picks from; the grid holds it by reference and forgets it when
// the list is destroyed.
class QorImageList : public QObject {
  public:
    using QObject::QObject;
    std::vector<QImage> Images;
};

// A cell's picture as the grids draw it: transparent wherever it has the colour of its bottom-left pixel.
QImage TransparentPicture(const QImage& picture);

struct CellState {
    bool selected = false;
    bool focused = false;
    bool fixed = false;
};

class TQorColorStringGrid : public QTableWidget {
    Q_OBJECT
  public:
    explicit TQorColorStringGrid(QWidget* parent = nullptr);
    ~TQorColorStringGrid() override;

    // The owner's hooks; each is optional.
    std::function<void(int row, int col, CellState state, QColor& brush, QFont& font, QColor& fontColor)>
        OnGetCellColor;
    std::function<void(int row, int col, CellState state, QImage& bitmap, QorAlign& align,
                       bool& drawBackground, QColor& backgroundColor)>
        OnGetBitmap;
    std::function<void(int row, int col, CellState state, int& imageIndex, QorAlign& align)> OnGetImageIndex;
    std::function<void(int row, int col, int& wireStyle, QColor& wireColor)> OnGetWireStyle;
    std::function<void(int row, int col, bool& checkable)> OnIsCheckable;
    std::function<void(int row, int col, std::uint8_t& bindStyle, QColor& bindColor)> OnGetBindStyle;

    // Rebuilds the check-box columns; an overlong number throws std::out_of_range (the text is kept).
    void SetCheckBoxColumns(const std::string& text);
    const std::string& CheckBoxColumns() const { return checkBoxColumnsText_; }
    bool IsCheckBoxColumn(int col) const { return qor::core::IsCheckBoxColumn(checkBoxColumns_, col); }

    const QFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const QFont& font);
    void SetImages(QorImageList* images) { images_ = images; }
    QorImageList* Images() const { return images_; }

    // The grid's shape, as the forms set it.
    void SetFixedRows(int n);
    void SetFixedCols(int n);
    int FixedRows() const { return fixedRows_; }
    int FixedCols() const { return fixedCols_; }
    void SetDefaultRowHeight(int h);
    void SetDefaultColWidth(int w);
    void SetGridLines(bool on) { setShowGrid(on); }
    // A new grid's row height and column width (each with its grid line) and fixed colour.
    static constexpr int kDefaultRowHeight = 24;
    static constexpr int kDefaultColWidth = 64;
    static constexpr QRgb kDefaultFixedColor = 0xFF008080;  // teal
    QColor FixedColor = QColor::fromRgba(kDefaultFixedColor);
    QColor GridColor = QColor(Qt::white);
    // Whether a selected cell with the focus is drawn selected too (whole-row selection does the same).
    bool DrawFocusSelected = false;
    bool Ctl3D = true;

    // Cells(column, row), as the forms address them.
    std::string Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);

    // The click on the current cell: toggles a check box, or raises cellClick.
    void Click();

    // The font cell (column `col`, row `row`) is drawn in, unselected: a fixed cell's in TitleFont, unless
    // the owner's OnGetCellColor chooses another.
    QFont CellFont(int row, int col) const;

    // Paints one cell; the delegate calls it, and tests call it on an image.
    void DrawCell(QPainter& painter, const QRect& rect, int row, int col, CellState state);

  signals:
    // The form's click event (not raised for a toggled check box).
    void cellClick(int row, int col);
    // The form's draw-cell event after the standard painting of a plain cell.
    void drawCell(QPainter* painter, const QRect& rect, int row, int col);

  private:
    void DrawStrokes(QPainter& painter, const std::vector<GridStroke>& strokes, const QColor& owner);

    std::string checkBoxColumnsText_;
    CheckBoxColumnSet checkBoxColumns_;
    QFont titleFont_;
    QPointer<QorImageList> images_;
    int fixedRows_ = 1;
    int fixedCols_ = 1;
};

// A string grid into which only digits (and control keys other than Enter) can be typed.
class TMyGrid : public QTableWidget {
  public:
    explicit TMyGrid(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class MyGridDelegate;
    bool Refuse(QKeyEvent* event);
};

}  // namespace qor::core
