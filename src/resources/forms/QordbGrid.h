// The allocation grids' check boxes: boolean cells are drawn as check boxes by a delegate, and a grid
// whose tag is the marker value draws none for the cell being painted (the door grid hides the boxes
// of rows where a flag has no meaning, such as a keypad display's primary company).
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace qor::resources {

// The grid's tag that hides the check box of the cell being drawn.
inline constexpr int kHideCheckBoxTag = 99999999;
// The view property holding the tag.
inline constexpr const char* kGridTagProperty = "qorGridTag";

void SetGridTag(QAbstractItemView& grid, int tag);
int GridTag(const QAbstractItemView& grid);

// Draws the cells whose data is a boolean (Qt::DisplayRole or Qt::EditRole) as check boxes; other
// cells as the standard delegate does.
class TQordbGridCheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit TQordbGridCheckBoxDelegate(QAbstractItemView& grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    QAbstractItemView& grid_;
};

}  // namespace qor::resources
