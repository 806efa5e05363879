// The status window in its two roles and the grids' check-box delegate, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "resources/AllocationFixture.h"
#include "resources/forms/QordbGrid.h"
#include "resources/forms/StatusMsgForm.h"
#include "support/QtApp.h"

namespace qor::resources::test {

namespace {

// Drives the status window as an export progress display and as a keypad privilege editor that
// writes to the door table, then counts the pixels the check-box delegate paints. SetUp calls
// QtApp first, because Qt needs its application object before a widget is built, and then stores
// one keypad for two companies. Company 1 has it in partitions 1 to 3 with privileges 2, company 2
// in partition 1 with 0, so a save that spills over to the other company shows. The delegate test
// has no fixture and calls QtApp itself.
struct StatusMsgFormTest : AllocationFixture {
    void SetUp() override {
        qor::test::QtApp();
        Start(false);
        for (std::int64_t partition : {1, 2, 3})
            Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, "
                "PARTITION_INDEX_NO, "
                "DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, PLAVEX_PRIVILEGES) VALUES (1, 1, ?, 10, 3, 6, 2)",
                {partition});
        Ulo("INSERT INTO \"ULO_BUILDING_DOOR.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, PARTITION_INDEX_NO, "
            "DOV_SEQ_NO, "
            "DEV_INDEX_NO, DEV_TYPE_CD, PLAVEX_PRIVILEGES) VALUES (2, 1, 1, 10, 3, 6, 0)");
    }
};

TEST_F(StatusMsgFormTest, ExportStatusShowsTheTextAndTheStep) {
    TfrmStatusMsg form;
    IExportStatus& status = form;
    status.SetExportMax(29);
    status.SetExportStatus(6, "Status:  Compiling Company Devices");
    EXPECT_EQ(form.windowTitle().toStdString(), "Status:  Compiling Company Devices");
    EXPECT_EQ(status.ExportPosition(), 6);
    // isHidden reads the widget's own flag; isVisible would be false for both controls here, since
    // the form is never shown.
    EXPECT_FALSE(form.PB_Export->isHidden());
    EXPECT_TRUE(form.GrpBxPrivileges->isHidden());
}

TEST_F(StatusMsgFormTest, PrivilegesOfOneCompanysKeypadInEveryPartition) {
    TfrmStatusMsg form;
    // This keypad offers only the reset privilege.
    form.SetUpPrivileges(*dm, 1, 10, 3, "Keypad 1", 2, kPrivilegeResetAlarmSilence);
    EXPECT_EQ(form.windowTitle().toStdString(), "Set Keypad Privileges for: Keypad 1");
    // The stored value 2 ticks the reset box and leaves the alarm box clear.
    EXPECT_TRUE(form.ChkBxPanelReset->isChecked());
    EXPECT_FALSE(form.ChkBxAlarmReset->isChecked());
    EXPECT_TRUE(form.ChkBxAlarmReset->isHidden());
    // Every button says what it does, in words.
    for (const QPushButton* b : {form.bb_SelectAll, form.bb_UnselectAll, form.BtBtnOk, form.BtBtnClose})
        EXPECT_FALSE(b->text().isEmpty() || b->toolTip().isEmpty()) << b->objectName().toStdString();
    // OK does nothing while the Disable box is hidden.
    form.BtBtnOk->click();
    // 0 is a dialog's result before it is accepted, so the click neither closed the form with OK
    // nor changed anything there.
    EXPECT_EQ(form.result(), 0);
    form.ChkBxAlarmReset->setVisible(true);
    // Select All also sets the boxes hidden for this keypad.
    form.bb_SelectAll->click();
    form.BtBtnOk->click();
    EXPECT_EQ(form.result(), static_cast<int>(ui::ModalResult::OK));
    EXPECT_EQ(form.PrivilegeValue(), 7);
    // One OK must write 7 to all three partitions of company 1, while company 2's row for the same
    // keypad stays 0.
    EXPECT_EQ(UloRows("SELECT COMPANY_INDEX_NO, PLAVEX_PRIVILEGES FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY 1, "
                      "PARTITION_INDEX_NO"),
              (std::vector<Row>{{std::int64_t{1}, std::int64_t{7}},
                                {std::int64_t{1}, std::int64_t{7}},
                                {std::int64_t{1}, std::int64_t{7}},
                                {std::int64_t{2}, std::int64_t{0}}}));
}

// Enter does what OK says, wherever the keyboard starts: it takes the privileges as they stand and closes,
// never ticks them all.
TEST_F(StatusMsgFormTest, EnterInThePrivilegesPressesOk) {
    TfrmStatusMsg form;
    // Offering 7 instead of the reset privilege alone keeps OK usable, since it does nothing while
    // the alarm box is hidden.
    form.SetUpPrivileges(*dm, 1, 10, 3, "Keypad 1", 2, 7);
    int okPressed = 0;
    QObject::connect(form.BtBtnOk, &QPushButton::clicked, [&okPressed] { ++okPressed; });
    form.show();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    QWidget* keyboard = form.focusWidget();
    ASSERT_NE(keyboard, nullptr);
    // Enter presses a focused auto-default button, so starting on Select All could turn the stored
    // 2 into 7.
    EXPECT_NE(keyboard, form.bb_SelectAll);
    QTest::keyClick(keyboard, Qt::Key_Return);
    EXPECT_EQ(okPressed, 1);
    EXPECT_FALSE(form.isVisible()) << "the window stayed open";
    EXPECT_EQ(form.PrivilegeValue(), 2);
    // Tabbed onto "Select All", Enter is still OK's; the space bar presses the button.
    form.show();
    QApplication::setActiveWindow(&form);
    form.bb_SelectAll->setFocus();
    QTest::keyClick(form.bb_SelectAll, Qt::Key_Return);
    // The counter runs on from the first Enter, so 2 means one more OK press; a value still at 2
    // shows Select All did not run.
    EXPECT_EQ(okPressed, 2);
    EXPECT_EQ(form.PrivilegeValue(), 2);
}

// Pixels that differ from the cell's background.
int Marks(QTableView& view) {
    QImage image(view.viewport()->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before the view paints over it.
    image.fill(Qt::white);
    view.viewport()->render(&image);
    // visualRect answers in viewport coordinates, which match the image because it was rendered
    // from the viewport at its own size.
    const QRect cell = view.visualRect(view.model()->index(0, 0));
    const QRgb background = image.pixel(cell.left() + 1, cell.top() + 1);
    int marks = 0;
    // The cell's edges are left out so that borders don't count as marks: with left 0 and right
    // 78, x runs from 2 to 76.
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
        for (int x = cell.left() + 2; x < cell.right() - 1; ++x)
            if (image.pixel(x, y) != background) ++marks;
    return marks;
}

TEST(QordbGrid, TheMarkerTagHidesTheCheckBox) {
    qor::test::QtApp();
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), true, Qt::EditRole);
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(new TQordbGridCheckBoxDelegate(view));
    view.resize(200, 100);
    // Fixed sizes keep the whole cell inside the 200 by 100 view, so the pixels read lie within
    // the image.
    view.setColumnWidth(0, 80);
    view.setRowHeight(0, 30);
    // A count above zero first proves that Marks can see the check box; without it, the zero below
    // would prove nothing.
    EXPECT_GT(Marks(view), 0);
    SetGridTag(view, kHideCheckBoxTag);
    EXPECT_EQ(Marks(view), 0);
}

}  // namespace
}  // namespace qor::resources::test
