// The allocation grids' check-box delegate.
#include "resources/forms/QordbGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QVariant>

namespace qor::resources {

// Draws boolean cells as check boxes centred in the cell and leaves other cells to the standard
// delegate. The tag is kept as a dynamic property of the view and read at each paint, so whoever
// sets it must do so before the cell is drawn.
void SetGridTag(QAbstractItemView& grid, int tag) { grid.setProperty(kGridTagProperty, tag); }

// A view that never got a tag yields 0, which is not the marker, so its boxes are drawn.
int GridTag(const QAbstractItemView& grid) { return grid.property(kGridTagProperty).toInt(); }

TQordbGridCheckBoxDelegate::TQordbGridCheckBoxDelegate(QAbstractItemView& grid)
    : QStyledItemDelegate(&grid), grid_(grid) {}

void TQordbGridCheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    if (value.typeId() != QMetaType::Bool) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    // Without this the word "true" or "false" would be drawn under the box.
    background.text.clear();
    QStyle* style = grid_.style() ? grid_.style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, &grid_);
    if (GridTag(grid_) == kHideCheckBoxTag) return;
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled | (value.toBool() ? QStyle::State_On : QStyle::State_Off);
    const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, &grid_);
    // Shifts the indicator so that both centres meet: a 13 by 13 box at 0,0 has its centre at 6,6,
    // so for a cell centred at 50,10 it starts at 44,4.
    box.rect = QRect(option.rect.center() - indicator.center() + indicator.topLeft(), indicator.size());
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, &grid_);
}

}  // namespace qor::resources
