/*
 * Shows a tree as rows of equal height in a scroll area and turns keys and clicks into calls on
 * the tree, which holds the nodes and the current row. The tree answers through the hooks set in
 * the constructor: they refresh the scroll bars, mark the width for measuring, request a repaint
 * or pass an event on as a signal. The row height drives the geometry: picture size, indent,
 * column width and scroll ranges are worked out from it. Painting picks the rows in view and hands
 * each to DrawRow with a rectangle already shifted by the scroll position.
 */
#include "core/controls/QorOutline.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "core/controls/OutlineBitmaps.h"
#include "platform/helper/TextFit.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

TQorOutline::TQorOutline(QWidget* parent) : QAbstractScrollArea(parent) {
    resize(121, 97);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    for (int i = 0; i < 48; ++i) pictures_[static_cast<std::size_t>(i)] = OutlinePicture(i);
    tree_.Hooks.rowsChanged = [this] {
        UpdateScrollBars();
        EnsureCurrentVisible();
        viewport()->update();
    };
    // Marks the width stale without measuring, so a run of changes costs one measurement, made by
    // paintEvent or ColumnWidth, whichever comes first.
    tree_.Hooks.widthChanged = [this] {
        widthDirty_ = true;
        viewport()->update();
    };
    tree_.Hooks.expand = [this](std::int32_t i) { emit expanded(i); };
    tree_.Hooks.collapse = [this](std::int32_t i) { emit collapsed(i); };
    tree_.Hooks.beep = [] { ui::Prompt().Beep(); };
    tree_.Hooks.showError = [](const std::string& m) {
        ui::Prompt().MessageDlg(m, ui::MsgKind::Error, ui::MsgButton::OK);
    };
    UpdateColumnWidth();
}

// The hooks capture this widget. They are emptied before the members go, because the fields
// declared after tree_ are destroyed before it and a late call would reach them.
TQorOutline::~TQorOutline() { tree_.Hooks = {}; }

void TQorOutline::SetSelectedItem(std::int32_t index) {
    tree_.SetSelectedItem(index);
    EnsureCurrentVisible();
    viewport()->update();
}

// The height is stored in either case, but takes effect at once only while the large size is
// shown; otherwise SetItemDisplaySize picks it up later.
void TQorOutline::SetItemHeightLarge(int h) {
    heightLarge_ = h;
    if (size_ == OutlineSize::osLarge) UpdateRowHeight();
}

void TQorOutline::SetItemHeightSmall(int h) {
    heightSmall_ = h;
    if (size_ == OutlineSize::osSmall) UpdateRowHeight();
}

void TQorOutline::SetItemDisplaySize(OutlineSize size) {
    size_ = size;
    UpdateRowHeight();
}

void TQorOutline::UpdateRowHeight() {
    const int h = size_ == OutlineSize::osLarge ? heightLarge_ : heightSmall_;
    // At least 1, because both stored heights start at 0 and rowHeight_ is a divisor in RowAt,
    // paintEvent and keyPressEvent. It is set before the calls below, which read it.
    rowHeight_ = std::max(1, h);
    pictSize_ = OutlinePictSize(rowHeight_);
    UpdateColumnWidth();
    UpdateScrollBars();
    viewport()->update();
}

void TQorOutline::SetPicture(int index, const QImage& image) {
    // at() throws std::out_of_range for an index outside 0 to 47; a negative one becomes a huge
    // unsigned value and is caught the same way.
    pictures_.at(static_cast<std::size_t>(index)) = image;
    viewport()->update();
}

int TQorOutline::GetNodeDisplayWidth(const OutlineNode& node) const {
    const QFontMetrics fm(font());
    return OutlineNodeDisplayWidth(node.Level(), rowHeight_,
                                   fm.horizontalAdvance(QString::fromStdString(node.Text())));
}

int TQorOutline::ColumnWidth() {
    // A caller asking between a change and the next paint still gets the present width.
    if (widthDirty_) UpdateColumnWidth();
    return columnWidth_;
}

void TQorOutline::UpdateColumnWidth() {
    widthDirty_ = false;
    const bool horizontal = horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const bool ownerDrawn = Style == QorOutlineType::otOwnerDraw && OnDrawItem;
    // Rows are measured only when a horizontal bar is possible, the tree is not in the middle of
    // an update and the rows are not painted by OnDrawItem, whose width cannot be known from the
    // node text. Otherwise the column is as wide as the viewport.
    if (horizontal && !tree_.Updating() && !ownerDrawn) {
        int widest = 0;
        for (const OutlineNode* n : tree_.VisibleNodes()) widest = std::max(widest, GetNodeDisplayWidth(*n));
        columnWidth_ = widest;
    } else {
        columnWidth_ = viewport()->width();
    }
    UpdateScrollBars();
}

void TQorOutline::UpdateScrollBars() {
    const QSize vp = viewport()->size();
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setSingleStep(rowHeight_);
    // Scrolling is in pixels, not rows: 10 rows of 24 pixels in a viewport 97 high give a range of
    // 0 to 143. When the rows fit, the maximum is held at 0.
    verticalScrollBar()->setRange(0, std::max(0, tree_.RowCount() * rowHeight_ - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setRange(0, std::max(0, columnWidth_ - vp.width()));
}

// Scrolls by the least amount that shows the current row whole. With rows of 24, a viewport of 97
// and no scrolling, row 5 spans 120 to 144, so the bar moves to 47; a row already in view moves
// nothing.
void TQorOutline::EnsureCurrentVisible() {
    const int top = tree_.CurrentRow() * rowHeight_;
    QScrollBar* v = verticalScrollBar();
    if (top < v->value())
        v->setValue(top);
    else if (top + rowHeight_ > v->value() + viewport()->height())
        v->setValue(top + rowHeight_ - viewport()->height());
}

// The result can lie past the last row when the click falls in the empty space below, so the
// caller compares it with RowCount.
int TQorOutline::RowAt(int y) const { return (y + verticalScrollBar()->value()) / rowHeight_; }

void TQorOutline::paintEvent(QPaintEvent*) {
    if (widthDirty_) UpdateColumnWidth();
    QPainter p(viewport());
    const int top = verticalScrollBar()->value();
    const int left = -horizontalScrollBar()->value();
    const int width = std::max(columnWidth_, viewport()->width());
    if (tree_.ItemCount() == 0) {
        p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        return;
    }
    const int first = top / rowHeight_;
    // Counts a row cut off at the bottom edge as visible. Scrolled to 30 with rows of 24 and a
    // height of 97, rows 1 to 5 are painted, if the tree has that many.
    const int last = std::min(tree_.RowCount() - 1, (top + viewport()->height()) / rowHeight_);
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    for (int row = first; row <= last; ++row)
        DrawRow(p, QRect(left, row * rowHeight_ - top, width, rowHeight_), row, hasFocus());
}

// Paints one row in layers: background, tree lines, text, picture, focus frame and, for the first
// node, the bar. The painter is saved on entry, so every early return must restore it first. Lines
// reach two pixels above the rectangle, so rows have to be painted from top to bottom, or the
// background of the row above would wipe them.
void TQorOutline::DrawRow(QPainter& p, const QRect& rect, int row, bool hasFocus) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor window = palette().color(QPalette::Base);
    const bool current = row == tree_.CurrentRow();
    if (tree_.ItemCount() == 0) {
        p.fillRect(rect, window);
        p.restore();
        return;
    }
    if (Style == QorOutlineType::otOwnerDraw && OnDrawItem) {
        OutlineDrawState state;
        state.selected = current;
        state.focused = current && hasFocus;
        OnDrawItem(p, row, rect, state);
        if (state.focused) {
            QStyleOptionFocusRect o;
            o.rect = rect;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
        }
        p.restore();
        return;
    }
    const OutlineNode* node = tree_.NodeAtRow(row);
    if (!node) {
        p.fillRect(rect, window);
        p.restore();
        return;
    }
    p.setFont(font());
    p.fillRect(rect, window);
    QColor brush = window;
    QColor textColor = palette().color(QPalette::Text);
    if (current) {
        brush = palette().color(QPalette::Highlight);
        textColor = palette().color(QPalette::HighlightedText);
    }

    const int RowH = rowHeight_;
    const int PS = pictSize_;
    const int margin = (RowH - PS) / 2;
    const int L = rect.left(), T = rect.top(), bottom = rect.top() + RowH;
    const bool large = size_ == OutlineSize::osLarge;
    const int level = node->Level();
    // Offset of the tree line within its indent column, used both across and down: 12 for a large
    // row of 24, 10 for a small one of the same height.
    const int H = large ? RowH / 2 : RowH / 2 - 2;

    // Tree lines.
    auto line = [&](int x1, int y1, int x2, int y2) { p.drawLine(x1, y1, x2, y2); };
    p.setPen(QPen(Qt::black, 1));
    // Walks up from the parent, one column to the left each time, and carries a vertical line
    // through this row for each ancestor that has a later sibling. The topmost ancestor has no
    // parent and gets no line.
    int column = level - 2;
    for (const OutlineNode* a = node->Parent(); a && a->Parent(); a = a->Parent(), --column)
        if (!a->IsLastChild()) line(L + RowH * column + H, T, L + RowH * column + H, bottom);
    const int x0 = L + RowH * (level - 1);
    // A last child's line stops at its own branch; otherwise it runs on to meet the sibling below.
    const int E = node->IsLastChild() ? T + H : bottom;
    // With a row of 24 and a picture of 20 this is x0 + 26, exactly the left edge of the picture
    // box drawn further down.
    const int reach = x0 + H + PS / 2 + 4;
    // Styles below 4 get the right-angled branch; from 4 on, a slanting line runs from the top to
    // the bottom of the row, closed by a short upright at the picture.
    if (node->LinkStyle < 4) {
        line(x0 + H, T - 2, x0 + H, E);
        line(x0 + H, T + H, reach, T + H);
    } else {
        line(x0 + H, T - 2, x0 + H, T + H);
        line(x0 + H, T - 2, reach, bottom);
        line(reach, T + H, reach, bottom);
    }
    // Styles 3 and 7 draw a grey core over the plain lines and a parallel line on either side of
    // it, shifted by the pen width: black for 3, red for 7.
    if (node->LinkStyle == 3 || node->LinkStyle == 7) {
        const int w = large ? 2 : 1;
        const int cableEnd = x0 + H + PS / 2 + 6;
        p.setPen(QPen(QColor(192, 192, 192), w));
        line(x0 + H, T - 2, x0 + H, E);
        line(x0 + H, T + H, cableEnd, T + H);
        p.setPen(QPen(node->LinkStyle == 3 ? QColor(Qt::black) : QColor(Qt::red), w));
        line(x0 + H + w, T + H - w, cableEnd, T + H - w);
        line(x0 + H + w, T + H - w, x0 + H + w, T - 2);
        line(x0 + H - w, T + H + w, cableEnd, T + H + w);
        line(x0 + H - w, T + H + w, x0 + H - w, T - 2);
    }

    // Text.
    const QString text = QString::fromStdString(helper::FitText(node->Text(), 255));
    const QFontMetrics fm(font());
    // Text starts where the picture box ends: at level 1 with a row of 24 and a margin of 2, the
    // box covers 26 to 46 and the text begins at 46.
    const int textLeft = L + RowH * (level + 1) - margin;
    const QRect textRect(textLeft, T, margin + fm.horizontalAdvance(text) + 1, RowH);
    if (current && !text.isEmpty()) p.fillRect(textRect, brush);
    p.setPen(textColor);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

    // Picture, with olive taking the control's colour.
    const QImage& pic = pictures_[static_cast<std::size_t>(OutlinePictureIndex(*node, size_))];
    if (!pic.isNull()) {
        QImage img = pic.convertToFormat(QImage::Format_ARGB32);
        const QRgb olive = kOutlineTransparent.rgb();
        // Works on a copy, so the stored picture keeps its olive and follows a later palette
        // change. The mask leaves alpha out of the comparison.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (olive & 0xFFFFFF)) img.setPixel(x, y, window.rgb());
        const QRect box(L + RowH * level + margin, T + margin, PS, PS);
        int y = box.top();
        // A picture at least two pixels shorter than the box is centred in the row: 16 high in a
        // row of 24 starts 4 down. The clip moves with it, so a larger picture is cropped to the
        // box.
        if (PS - img.height() >= 2) y = T + (RowH - img.height()) / 2;
        p.save();
        p.setClipRect(box.adjusted(0, y - box.top(), 0, y - box.top()));
        p.drawImage(QPoint(box.left(), y), img);
        p.restore();
    }

    if (current && !text.isEmpty() && hasFocus) {
        QStyleOptionFocusRect o;
        o.rect = textRect;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
    }

    // The bar above the first node.
    if (node->Index() == 1) {
        const int c = large ? 0 : 3;
        const int q = (RowH + c) / 4;
        p.setPen(QPen(Qt::black, 1));
        // Taking off row * RowH measures the bar from the top of row 0. A large row of 24 gives
        // seven lines from x 7 to 18.
        for (int y = 0; y <= (large ? 6 : 3); ++y)
            line(q + 1 + rect.left(), y + T - row * RowH, 3 * q + rect.left(), y + T - row * RowH);
    }
    p.restore();
}

void TQorOutline::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The column may be as wide as the viewport, and the scroll ranges depend on its size in any
    // case.
    UpdateColumnWidth();
}

void TQorOutline::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateColumnWidth();
        viewport()->update();
    }
}

void TQorOutline::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int rows = tree_.RowCount();
    // At least one row, so the page keys still move in a viewport lower than a row.
    const int page = std::max(1, viewport()->height() / rowHeight_);
    int row = tree_.CurrentRow();
    OutlineKey key = OutlineKey::Other;
    // The grid's own handling first: the arrows and page keys move the current row.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = OutlineKey::Enter;
            break;
        case Qt::Key_Up:
            key = OutlineKey::Up;
            // With Ctrl held the arrow leaves the current row alone and reaches the tree as a
            // command through KeyDown.
            if (!ctrl) --row;
            break;
        case Qt::Key_Down:
            key = OutlineKey::Down;
            if (!ctrl) ++row;
            break;
        case Qt::Key_PageUp:
            key = OutlineKey::PageUp;
            row -= page;
            break;
        case Qt::Key_PageDown:
            key = OutlineKey::PageDown;
            row += page;
            break;
        case Qt::Key_Home:
            key = OutlineKey::Home;
            row = 0;
            break;
        case Qt::Key_End:
            key = OutlineKey::End;
            row = rows - 1;
            break;
        case Qt::Key_Left:
            key = OutlineKey::Left;
            break;
        case Qt::Key_Right:
            key = OutlineKey::Right;
            break;
        case Qt::Key_Asterisk:
            if (event->modifiers() & Qt::KeypadModifier) key = OutlineKey::Multiply;
            break;
        default:
            break;
    }
    // The row is passed on unclamped: Up on row 0 hands over -1, and a page key can go past the
    // last row. The move comes before KeyDown, so the tree handles the key with the new row set.
    tree_.SetCurrentRow(row);
    tree_.KeyDown(key, ctrl);
    if (!ctrl && event->text().size() == 1) {
        const char c = static_cast<char>(event->text().at(0).unicode());
        if (c == '*' || c == '+' || c == '-') tree_.KeyPress(c);
    }
    EnsureCurrentVisible();
    viewport()->update();
    event->accept();
}

void TQorOutline::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const int row = RowAt(static_cast<int>(event->position().y()));
    // A click below the last row keeps the current row, yet still counts as a click for the tree
    // and the signal.
    if (row < tree_.RowCount()) tree_.SetCurrentRow(row);
    tree_.MousePressed();
    emit outlineClicked();
    viewport()->update();
}

void TQorOutline::mouseDoubleClickEvent(QMouseEvent*) {
    // The signal goes out before the tree reacts, so listeners see the node as it was. The press
    // that began the double click has already set the current row.
    emit outlineDoubleClicked();
    tree_.DoubleClick();
    viewport()->update();
}

}  // namespace qor::core
