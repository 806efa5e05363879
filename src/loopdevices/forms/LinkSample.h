// The "Device Link Graphics" sample beside the link set drop-down of the loop editors: the four
// pictures of the chosen set in a small grid, drawn as the device grids draw their cells (the fixed row
// and column in the fixed colour, the pictures transparent, the grid's lines and frame).
//
// The sample is only looked at: it takes no focus, no selection and no keys. It paints itself instead of
// being a table view, which costs a loop editor's opening about as much as one of its device grids.
#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>

#include "core/controls/ColorStringGrid.h"

namespace qor::loopdevices {

class TLinkSample : public QFrame {
  public:
    // `columns` x 4 cells; OnGetImageIndex picks the picture of a cell, as a grid's hook does.
    TLinkSample(int columns, QWidget* parent);

    void SetImages(core::QorImageList* images) { images_ = images; }
    std::function<void(int row, int col, int& imageIndex)> OnGetImageIndex;

    static constexpr int kRows = 4;
    // The cells of a string grid as it is made.
    static constexpr int kColumnWidth = core::TQorColorStringGrid::kDefaultColWidth;
    static constexpr int kRowHeight = core::TQorColorStringGrid::kDefaultRowHeight;

    // What a grid sized to its content asks for; at the least, the cells whole within the frame.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int columns_;
    QPointer<core::QorImageList> images_;
};

}  // namespace qor::loopdevices
