#include "loopdevices/forms/LinkSample.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>

namespace qor::loopdevices {

TLinkSample::TLinkSample(int columns, QWidget* parent) : QFrame(parent), columns_(columns) {
    // The frame and the white ground of a string grid.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize TLinkSample::minimumSizeHint() const {
    const int frame = 2 * frameWidth();
    return {columns_ * kColumnWidth + frame, kRows * kRowHeight + frame};
}

QSize TLinkSample::sizeHint() const {
    // A grid sized to its content asks for room for its scroll bars too, even while they are hidden; the
    // editors' top panels were laid out around that room.
    QStyleOption option;
    option.initFrom(this);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, &option, this);
    return minimumSizeHint() + QSize(bar, bar);
}

void TLinkSample::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect area = contentsRect();
    p.setClipRect(area);
    // The first row and column are the grid's fixed ones, as a string grid keeps them by default.
    const QColor fixed = QColor::fromRgba(core::TQorColorStringGrid::kDefaultFixedColor);
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < columns_; ++col) {
            const QRect cell(area.left() + col * kColumnWidth, area.top() + row * kRowHeight,
                             kColumnWidth - 1, kRowHeight - 1);
            p.fillRect(cell, row == 0 || col == 0 ? fixed : QColor(Qt::white));
            int index = -1;
            if (OnGetImageIndex) OnGetImageIndex(row, col, index);
            if (images_ == nullptr || index < 0 || index >= static_cast<int>(images_->Images.size()))
                continue;
            const QImage picture = core::TransparentPicture(images_->Images[static_cast<std::size_t>(index)]);
            p.drawImage(cell.topLeft(), picture);
        }
    // The lines a grid draws at the right and the foot of each cell, in its style's colour.
    QStyleOptionViewItem option;
    option.initFrom(this);
    const auto lines = static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this));
    p.setPen(QPen(QColor::fromRgba(lines), 1));
    const int right = area.left() + columns_ * kColumnWidth - 1, bottom = area.top() + kRows * kRowHeight - 1;
    for (int row = 1; row <= kRows; ++row) {
        const int y = area.top() + row * kRowHeight - 1;
        p.drawLine(area.left(), y, right, y);
    }
    for (int col = 1; col <= columns_; ++col) {
        const int x = area.left() + col * kColumnWidth - 1;
        p.drawLine(x, area.top(), x, bottom);
    }
}

}  // namespace qor::loopdevices
