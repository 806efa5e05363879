#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/controls/NumberBox.h"
#include "core/controls/SpinEdit.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class NumberBoxTest : public ::testing::Test {
  protected:
    NumberBoxTest() {
        qor::test::QtApp();
        form.resize(400, 300);
        form.show();
        box = new TNumberBox(&form);
        box->Setup(20, 30, 99, 1, 5, "How many?");
    }
    ~NumberBoxTest() override { delete box; }

    // The application exists before the widgets below are made.
    bool app_ = (qor::test::QtApp(), true);
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
    QWidget form;
    TNumberBox* box;
};

TEST_F(NumberBoxTest, LaidOutHiddenWithItsParts) {
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(box->geometry(), QRect(30, 20, 125, 97));
    EXPECT_EQ(box->Caption()->text(), "How many?");
    EXPECT_EQ(box->SpinEdit()->Value(), 5);
    EXPECT_EQ(box->OKButton()->geometry(), QRect(10, 60, 51, 29));
    EXPECT_EQ(box->CancelButton()->geometry(), QRect(62, 60, 51, 29));
    EXPECT_FALSE(box->grab().toImage().isNull());
}

TEST_F(NumberBoxTest, EnterForcesTheValueIntoItsLimits) {
    QTimer::singleShot(0, box, [this] {
        box->SpinEdit()->setText("150");
        QTest::keyClick(box->SpinEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(box->Execute(), 99);
    EXPECT_TRUE(box->isVisible());  // the caller hides it
    EXPECT_EQ(box->Tag(), 1);
}

TEST_F(NumberBoxTest, OKGivesTheValueAndCancelMinusOne) {
    QTimer::singleShot(0, box, [this] {
        box->SpinEdit()->SetValue(42);
        box->OKButton()->click();
    });
    EXPECT_EQ(box->Execute(), 42);
    QTimer::singleShot(0, box, [this] { box->CancelButton()->click(); });
    EXPECT_EQ(box->Execute(), -1);
}

// The window closed under the waiting panel (Escape in a dialog, its frame closed) ends the wait as Cancel.
TEST_F(NumberBoxTest, ItsWindowClosedWhileItWaitsIsACancel) {
    QTimer::singleShot(0, &form, [this] { form.close(); });
    bool stuck = false;
    // Only a panel that waits on after its window has gone is still waiting by then.
    QTimer::singleShot(5000, box, [this, &stuck] {
        stuck = true;
        box->CancelButton()->click();
    });
    EXPECT_EQ(box->Execute(), -1);
    EXPECT_FALSE(stuck) << "the panel waited on after its window closed";
    EXPECT_EQ(box->Tag(), 2);
}

TEST_F(NumberBoxTest, CountsTheFilledCellsBelowTheTitleRow) {
    QTableWidget grid(5, 2);
    for (int row : {0, 1, 3}) grid.setItem(row, 1, new QTableWidgetItem("x"));
    grid.setItem(4, 1, new QTableWidgetItem(""));
    EXPECT_EQ(CountFilledCells(grid, 1), 2);
    EXPECT_EQ(CountFilledCells(grid, 0), 0);
}

}  // namespace
}  // namespace qor::core
