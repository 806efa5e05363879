/*
 * Paints table cells through the owner's hooks instead of the standard item painting, and filters
 * typing in a second, simpler grid. For a cell to be painted, the delegate builds a state and
 * hands it to DrawCell, which sets defaults, lets the hooks change them, and then draws one kind
 * of content: a check box, a picture with text, a wire symbol or plain text. A mouse click goes
 * through Click, which either changes the text that a check box is drawn from or emits a signal,
 * and then repaints.
 */
#include "core/controls/ColorStringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>

#include "platform/ui/Prompt.h"

namespace qor::core {

namespace {

// Replaces the standard cell painting with the grid's own. The grid is also the delegate's QObject
// parent, so the pointer stays valid for as long as cells are painted.
class ColorGridDelegate : public QStyledItemDelegate {
  public:
    explicit ColorGridDelegate(TQorColorStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // The base class's paint is not called, so text, selection and focus show only as far as
    // DrawCell draws them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        CellState state;
        state.selected = option.state & QStyle::State_Selected;
        state.focused = option.state & QStyle::State_HasFocus;
        state.fixed = index.row() < grid_->FixedRows() || index.column() < grid_->FixedCols();
        // DrawCell changes the pen, brush, font and render hint; without the save and restore they
        // would leak into the cells painted next.
        painter->save();
        grid_->DrawCell(*painter, option.rect, index.row(), index.column(), state);
        painter->restore();
    }

  private:
    TQorColorStringGrid* grid_;
};

}  // namespace

// The key colour is matched exactly, alpha included, and anywhere in the picture, so inner pixels
// of that colour turn transparent too. For a picture 16 pixels high the key is read at (0, 15).
QImage TransparentPicture(const QImage& picture) {
    QImage bitmap = picture.convertToFormat(QImage::Format_ARGB32);
    // A null picture has no bottom-left pixel to read, so it goes back as null, and DrawCell then
    // treats the cell as having no picture.
    if (bitmap.isNull()) return bitmap;
    const QRgb key = bitmap.pixel(0, bitmap.height() - 1);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (bitmap.pixel(x, y) == key) bitmap.setPixel(x, y, qRgba(0, 0, 0, 0));
    return bitmap;
}

TQorColorStringGrid::TQorColorStringGrid(QWidget* parent) : QTableWidget(parent) {
    // Titles are ordinary cells here, so Qt's own headers stay hidden; they still govern the row
    // heights and column widths.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setItemDelegate(new ColorGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetDefaultRowHeight(kDefaultRowHeight);
    SetDefaultColWidth(kDefaultColWidth);
    // The signal's row and column are dropped because Click works on the current cell, which also
    // lets code call it without a mouse.
    connect(this, &QTableWidget::cellClicked, this, [this](int, int) { Click(); });
}

TQorColorStringGrid::~TQorColorStringGrid() = default;

// The text is stored before it is parsed, so CheckBoxColumns() returns the new text even when
// parsing throws. The repaint is requested on both paths.
void TQorColorStringGrid::SetCheckBoxColumns(const std::string& text) {
    checkBoxColumnsText_ = text;
    try {
        ParseCheckBoxColumns(text, checkBoxColumns_);
    } catch (...) {
        viewport()->update();
        throw;
    }
    viewport()->update();
}

void TQorColorStringGrid::SetTitleFont(const QFont& font) {
    titleFont_ = font;
    viewport()->update();
}

// Changes only how cells are painted and how clicks are treated: no rows are added, and the fixed
// ones scroll with the rest.
void TQorColorStringGrid::SetFixedRows(int n) {
    fixedRows_ = n;
    viewport()->update();
}

void TQorColorStringGrid::SetFixedCols(int n) {
    fixedCols_ = n;
    viewport()->update();
}

void TQorColorStringGrid::SetDefaultRowHeight(int h) {
    // The minimum is lowered first so that the style's own minimum section size does not stand in
    // the way of small rows.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(h);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void TQorColorStringGrid::SetDefaultColWidth(int w) {
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(w);
}

// Takes the column first, while Qt's item() takes the row first. A cell without an item reads as
// empty text.
std::string TQorColorStringGrid::Cell(int col, int row) const {
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text().toStdString() : std::string();
}

// Items are made on demand, and the table owns them once they are set.
void TQorColorStringGrid::SetCell(int col, int row, const std::string& text) {
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row, col, it);
    }
    it->setText(QString::fromStdString(text));
}

// With no current cell both numbers are -1; the row test then keeps the toggle away and cellClick
// carries the -1 values. OnIsCheckable is asked for cells outside the check-box columns too, and
// without that hook a cell counts as checkable.
void TQorColorStringGrid::Click() {
    const int row = currentRow(), col = currentColumn();
    bool checkable = true;
    if (OnIsCheckable) OnIsCheckable(row, col, checkable);
    const bool fixed = row < fixedRows_ || col < fixedCols_;
    if (row >= 0 && !fixed && IsCheckBoxColumn(col) && checkable) {
        SetCell(col, row, ToggledCheckText(Cell(col, row)));
    } else {
        emit cellClick(row, col);
    }
    viewport()->update();
}

// Ellipses and rectangles read exactly two points, the opposite corners, so a stroke of those
// shapes must hold at least two; a polyline takes its points as they come. The owner colour is
// used only by strokes that ask for it.
void TQorColorStringGrid::DrawStrokes(QPainter& p, const std::vector<GridStroke>& strokes,
                                      const QColor& owner) {
    const QPalette pal = palette();
    for (const GridStroke& s : strokes) {
        QColor c;
        switch (s.color) {
            case StrokeColor::Owner:
                c = owner;
                break;
            case StrokeColor::Black:
                c = Qt::black;
                break;
            case StrokeColor::White:
                c = Qt::white;
                break;
            case StrokeColor::GrayText:
                c = pal.color(QPalette::Disabled, QPalette::WindowText);
                break;
            case StrokeColor::Gray:
                c = QColor(128, 128, 128);
                break;
            case StrokeColor::Window:
                c = pal.color(QPalette::Base);
                break;
        }
        QPen pen(c);
        pen.setWidth(s.penWidth);
        // Flat caps keep thick lines from running past their end points, and miter joins keep the
        // corners square.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        // Without this, outlines would be filled with whatever brush the painter still holds.
        p.setBrush(Qt::NoBrush);
        const auto& pts = s.points;
        switch (s.shape) {
            case GridStroke::Shape::Polyline: {
                QPolygon poly;
                for (const GridPoint& pt : pts) poly << QPoint(pt.x, pt.y);
                p.drawPolyline(poly);
                break;
            }
            // An outline stays inside its corners: the right and bottom edges fall on the last pixel before
            // the second corner, as the old drawing surface placed them.
            case GridStroke::Shape::Ellipse:
                // Qt draws a one-pixel outline one pixel beyond the given width: corners at x 2
                // and 15 give width 12, which covers pixels 2 to 14.
                p.drawEllipse(QRect(pts[0].x, pts[0].y, pts[1].x - pts[0].x - 1, pts[1].y - pts[0].y - 1));
                break;
            case GridStroke::Shape::Rectangle:
                p.drawRect(QRect(pts[0].x, pts[0].y, pts[1].x - pts[0].x - 1, pts[1].y - pts[0].y - 1));
                break;
            case GridStroke::Shape::FilledRectangle:
                // A QRect made from two points includes both, hence the -1: corners at x 2 and 15
                // fill pixels 2 to 14, matching the outlines.
                p.fillRect(QRect(QPoint(pts[0].x, pts[0].y), QPoint(pts[1].x - 1, pts[1].y - 1)), c);
                break;
        }
    }
}

// Starts from the same defaults as DrawCell for an unselected cell and throws away the colours the
// hook sets. OnGetCellColor can therefore run outside painting and should not rely on a paint
// being under way.
QFont TQorColorStringGrid::CellFont(int row, int col) const {
    CellState state;
    state.fixed = row < fixedRows_ || col < fixedCols_;
    QFont font = state.fixed ? titleFont_ : this->font();
    QColor brush = state.fixed ? FixedColor : GridColor;
    QColor fontColor = palette().color(QPalette::Text);
    if (OnGetCellColor) OnGetCellColor(row, col, state, brush, font, fontColor);
    return font;
}

void TQorColorStringGrid::DrawCell(QPainter& p, const QRect& rect, int row, int col, CellState state) {
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPalette pal = palette();
    // Right and bottom lie one past the last pixel, unlike QRect::right(): a cell at left 64 with
    // width 64 gets right 128, not 127.
    const GridRect cell{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    // Worked out again for callers that pass a state without the fixed flag.
    state.fixed = state.fixed || row < fixedRows_ || col < fixedCols_;

    // The base grid's fill, which the picture path leaves around its text.
    const QColor baseFill = state.fixed      ? FixedColor
                            : state.selected ? pal.color(QPalette::Highlight)
                                             : GridColor;
    p.fillRect(rect, baseFill);

    QColor brush;
    QFont font;
    QColor fontColor = pal.color(QPalette::Text);
    if (state.fixed) {
        font = titleFont_;
        brush = FixedColor;
    } else {
        font = this->font();
        // The focused cell of a selection keeps the grid colour unless DrawFocusSelected or
        // whole-row selection is on. The base fill above ignores focus, so such a cell with a
        // picture shows the highlight around its text.
        if (state.selected && (!state.focused || DrawFocusSelected || selectionBehavior() == SelectRows)) {
            brush = pal.color(QPalette::Highlight);
            fontColor = pal.color(QPalette::HighlightedText);
        } else {
            brush = GridColor;
        }
    }
    if (OnGetCellColor) OnGetCellColor(row, col, state, brush, font, fontColor);

    QImage bitmap;
    QorAlign align = QorAlign::qaLeft;
    // The image list is held by a QPointer, which turns null when the list is destroyed.
    if (OnGetImageIndex && images_) {
        int index = -1;
        OnGetImageIndex(row, col, state, index, align);
        // An index the list does not hold draws no picture: painting must not fail half-way.
        if (index >= 0 && index < static_cast<int>(images_->Images.size())) {
            bitmap = TransparentPicture(images_->Images[static_cast<std::size_t>(index)]);
        }
    }
    bool drawBackground = false;
    QColor background = brush;
    // Runs after the image list, so it sees the picture already chosen and can keep, replace or
    // clear it. A picture set here is drawn as given, without the transparency step.
    if (OnGetBitmap) OnGetBitmap(row, col, state, bitmap, align, drawBackground, background);

    int wireStyle = 0;
    QColor wireColor = Qt::black;
    std::uint8_t bindStyle = 0;
    QColor bindColor = Qt::black;
    if (OnGetWireStyle) OnGetWireStyle(row, col, wireStyle, wireColor);
    if (OnGetBindStyle) OnGetBindStyle(row, col, bindStyle, bindColor);

    // Check boxes win over pictures and wires, and the early return also skips the text, the
    // drawCell signal and the bind marks. Fixed cells are left out so that a check-box column can
    // still show its title.
    if (!state.fixed && IsCheckBoxColumn(col)) {
        p.fillRect(rect, brush);
        // The grid colour is white by default, so boxes are drawn flat until it changes, even with
        // Ctl3D on.
        const bool threeD = Ctl3D && GridColor != QColor(Qt::white);
        DrawStrokes(p, CheckBoxStrokes(cell, IsTicked(Cell(col, row)), threeD), Qt::black);
        return;
    }

    p.setFont(font);
    const QFontMetrics fm(font);
    if (!bitmap.isNull()) {
        const PictureLayout layout = PlacePicture(align, cell, bitmap.width(), bitmap.height());
        const QRect picRect(layout.picture.x, layout.picture.y, bitmap.width(), bitmap.height());
        if (drawBackground) p.fillRect(picRect, background);
        p.drawImage(picRect.topLeft(), bitmap);
        int y = layout.text.top;
        for (const std::string& line : CellTextLines(Cell(col, row))) {
            const QString text = QString::fromStdString(line);
            const int w = fm.horizontalAdvance(text);
            const int x = CenteredLineLeft(layout.text, w);
            // Only the strip behind each line gets the brush. Lines step down by the font height:
            // from top 10 with height 16 they start at 10, 26 and 42.
            p.fillRect(QRect(x, y, w, fm.height()), brush);
            p.setPen(fontColor);
            p.drawText(QRect(x, y, w, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
            y += fm.height();
        }
    } else if (wireStyle != 0) {
        // The cell's text is not drawn beside a wire symbol.
        p.fillRect(rect, brush);
        DrawStrokes(p, WireStrokes(wireStyle, cell), wireColor);
    } else {
        p.fillRect(rect, brush);
        p.setPen(fontColor);
        // The clip must end before drawCell is emitted, so that its receivers get the painter
        // unclipped, with the cell's font and pen still set. The painter is usable only during the
        // signal.
        p.save();
        p.setClipRect(rect);
        p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(Cell(col, row)));
        p.restore();
        emit drawCell(&p, rect, row, col);
    }
    // Drawn last so that the marks lie on top of the picture, wire or text.
    if (bindStyle != 0) DrawStrokes(p, BindStrokes(bindStyle, cell), bindColor);
}

// --- TMyGrid ---------------------------------------------------------------------------------------------

class MyGridDelegate : public QStyledItemDelegate {
  public:
    explicit MyGridDelegate(TMyGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}
    // An open editor receives the keys itself, past the grid's keyPressEvent, so the grid is
    // installed as its event filter to apply the same check.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) editor->installEventFilter(grid_);
        return editor;
    }

  private:
    TMyGrid* grid_;
};

TMyGrid::TMyGrid(QWidget* parent) : QTableWidget(parent) { setItemDelegate(new MyGridDelegate(this)); }

// One refused character refuses the whole key text, with a single beep.
bool TMyGrid::Refuse(QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;  // keys without a character (arrows, function keys)
    for (QChar c : text)
        if (!MyGridAcceptsChar(c.unicode())) {
            ui::Prompt().Beep();
            return true;
        }
    return false;
}

void TMyGrid::keyPressEvent(QKeyEvent* event) {
    if (Refuse(event)) {
        // Accepting the refused key keeps it from travelling on to the parent widget.
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

bool TMyGrid::eventFilter(QObject* watched, QEvent* event) {
    // The type test must come first, as it makes the cast valid. Returning true stops the key
    // before the editor sees it.
    if (event->type() == QEvent::KeyPress && Refuse(static_cast<QKeyEvent*>(event))) return true;
    return QTableWidget::eventFilter(watched, event);
}

}  // namespace qor::core
