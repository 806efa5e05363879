/*
 * Grabs a TLinkSample and a TQorColorStringGrid, both fed the same images and picture indexes, and
 * compares the two pictures pixel by pixel.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "core/controls/ColorStringGrid.h"
#include "loopdevices/forms/LinkSample.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "support/QtApp.h"

namespace qor::loopdevices::test {
namespace {

// The sample draws what a string grid of the same cells and pictures, sized to its content, drew before
// it: the same pixels, frame and lines included, for each set chosen and in both editors' shapes.
TEST(LinkSampleTest, PaintsWhatAStringGridOfTheSamePicturesPaints) {
    qor::test::QtApp();
    QObject owner;
    core::QorImageList* images = MakeLinkImages(&owner);
    for (int columns : {1, 2})
        for (int set : {0, 4, 8}) {
            SCOPED_TRACE("columns " + std::to_string(columns) + ", set " + std::to_string(set + 1));
            // The pictures stand in the last column: column 0 of one, or column 1 of two.
            const int pictureColumn = columns - 1;
            core::TQorColorStringGrid grid;
            grid.setColumnCount(columns);
            grid.setRowCount(TLinkSample::kRows);
            grid.SetImages(images);
            grid.OnGetImageIndex = [&](int row, int col, core::CellState, int& index, core::QorAlign&) {
                // Each set begins four pictures after the one before, so set 4 at row 2 shows
                // picture 4 x 4 + 2 = 18. Other columns keep the index they were given.
                if (col == pictureColumn) index = set * 4 + row;
            };
            grid.setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
            TLinkSample sample(columns, nullptr);
            sample.SetImages(images);
            sample.OnGetImageIndex = [&](int row, int col, int& index) {
                if (col == pictureColumn) index = set * 4 + row;
            };
            // Checked before resizing, because the sample is then given the grid's size and a
            // wrong hint of its own would no longer show.
            ASSERT_EQ(sample.sizeHint(), grid.sizeHint());
            grid.resize(grid.sizeHint());
            sample.resize(grid.sizeHint());
            // Both pictures are brought to one format so that equal colours compare as equal
            // values.
            const QImage want = grid.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage got = sample.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(got.size(), want.size());
            int differ = 0;
            QPoint first(-1, -1);
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x)
                    if (got.pixel(x, y) != want.pixel(x, y) && differ++ == 0) first = QPoint(x, y);
            EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y();
        }
}

}  // namespace
}  // namespace qor::loopdevices::test
