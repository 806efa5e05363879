// Accepting and committing from the wiring diagram, offscreen: the data sheet's buttons and the
// diagram's keys reach the accept operations, the device-type dialog answers through the prompt
// service, and the lines show what was done.
#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "core/controls/QorOutline.h"
#include "core/forms/FormPlacement.h"
#include "loopdevices/CorvelFixture.h"
#include "loopdevices/forms/DeviceDataSheet.h"
#include "loopdevices/forms/MappingDialogs.h"
#include "loopdevices/forms/WiringDiagram.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::loopdevices::test {
namespace {

// The loop under test holds detectors 11, 13 and 14 and module 12, named by short address. 11 and
// 12 agree with an expected device in address and serial number. 13 has address 0 and a serial
// nobody expects. 14 shares address 7 with an expected detector but has another serial, so whether
// it has a partner depends on matching by address or by serial.
class MappingActionsTest : public CorvelFixture {
  protected:
    MappingActionsTest() {
        qor::test::QtApp();
        Exp(false, 1, "1000000017", "LOBBY_SMOKE");
        Exp(true, 130, "2000000015", "DOOR_MONITOR");
        Exp(false, 7, "1000000099", "NEVER_FOUND");
        Act(false, 11, 1, "1000000017", {});
        // The chain runs from 11 to 12 and there branches to 13 and 14, which both name 12 as
        // their neighbour.
        Act(true, 12, 130, "2000000015", {{"Chain Level", 2}, {"Chain Next Short Address", 11}});
        Act(false, 13, 0, "1000000041", {{"Chain Level", 3}, {"Chain Next Short Address", 12}});
        Act(false, 14, 7, "1000000055", {{"Chain Level", 3}, {"Chain Next Short Address", 12}});
    }
    // The window is deleted in the destructor's body, while the temporary directory and the base
    // fixture still exist. Deleting null is harmless for a test that never called Open.
    ~MappingActionsTest() override { delete form_; }

    static void Act(bool module, int sa, int addr, const std::string& serial, const Row& more) {
        AddActual(module, sa, addr, serial, more);
    }
    static void Exp(bool module, int addr, const std::string& serial, const std::string& label) {
        AddExpected(module, addr, serial, label);
    }
    // Meant to be called once in a test, since form_ keeps only the latest window for deletion.
    TfmWireTree& Open() {
        form_ = new TfmWireTree(nullptr, dir_.Path() / "TAV.INI");
        // The fixture owns the window; if closing deleted it too, the destructor would delete it a
        // second time.
        form_->setAttribute(Qt::WA_DeleteOnClose, false);
        form_->LoadLoop(kCab, kSlot, 1, true, "Main", "Loop card");
        return *form_;
    }
    // Outline items count from 1 and carry the short address in Tag. The result is an item number,
    // or -1 if no line has that address.
    static std::int32_t LineOf(TfmWireTree& f, int shortAddress) {
        for (std::int32_t i = 1; i <= f.Outline1->ItemCount(); ++i)
            if (f.Outline1->Items(i).Tag == shortAddress) return i;
        return -1;
    }
    static void Select(TfmWireTree& f, int shortAddress) {
        f.ExpandAll();
        f.Outline1->SetSelectedItem(LineOf(f, shortAddress));
        // The click handler is called directly so that the selected line is handled as if the user
        // had clicked it.
        f.Outline1Click();
    }

    qor::test::TempDir dir_;
    TfmWireTree* form_ = nullptr;
};

// Detector 13 has no expected partner, so accepting it creates one. Expected detectors hold
// addresses 1 and 7, which makes 2 the first free address.
TEST_F(MappingActionsTest, TheSheetsButtonCreatesANewExpectedDeviceAtTheFirstFreeAddress) {
    auto& f = Open();
    f.Automatic1->setChecked(true);
    Select(f, 13);
    TruDataSheet& sheet = *f.DataSheet();
    // The button's text is compared with its raw ampersand, which marks the shortcut letter.
    EXPECT_EQ(sheet.btbnAcceptAct->text().toStdString(), "Create &New Expected");
    EXPECT_FALSE(sheet.btbnComExpect->isEnabled());
    sheet.btbnAcceptAct->click();
    EXPECT_EQ(One("SELECT \"Serial Number\" FROM \"SENSOR.DB\" WHERE \"Device Address\" = 2"), "1000000041");
    // In these tests State reads 0 for an untouched device, 1 after an accept and 2 after a
    // commit.
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 13"), "1");
    // The line now shows the reconciled glyph and the sheet the new device.
    EXPECT_EQ(f.Outline1->Items(LineOf(f, 13)).ImageKind, 3);
    EXPECT_EQ(sheet.lblLastAction->text().toStdString(), "Actual Accepted");
    // Now that 13 has an expected device, the same button offers a plain accept instead of a
    // creation.
    EXPECT_EQ(sheet.btbnAcceptAct->text().toStdString(), "&Accept Actual");
}

TEST_F(MappingActionsTest, AModuleTakesTheTypeChosenInTheDialogAndItsAutoAssignTick) {
    auto& f = Open();
    Select(f, 12);
    // Queued before the key press, because Ctrl+A opens the dialog and does not return until it is
    // answered.
    prompt_.ExpectModal("TfmDevType", [](ui::IModalForm& form) {
        auto& d = dynamic_cast<TfmDevType&>(form);
        EXPECT_GT(d.grid->rowCount(), 3);
        EXPECT_TRUE(d.grid->property(core::kRowIndicatorColorProperty).isValid());  // titles coloured
        // The row is found by its name and its code together, so the test does not depend on the
        // order of the list.
        for (int r = 0; r < d.grid->rowCount(); ++r)
            if (d.grid->item(r, 0)->text() == "SMOKEVFY" && d.grid->item(r, 1)->text() == "14")
                d.grid->selectRow(r);
        d.cbAutoAssign->setChecked(true);
        return ui::ModalResult::OK;
    });
    QTest::keyClick(f.Outline1, Qt::Key_A, Qt::ControlModifier);
    // Both columns are joined into one value, since One compares a single text: the chosen code 14
    // has to arrive in each.
    EXPECT_EQ(One("SELECT \"Personality Code\" || '|' || \"Tav Index\" FROM \"MODULE.DB\" WHERE \"Device "
                  "Address\" = 130"),
              "14|14");
    // The tick set inside the dialog has to come back to the window's own option.
    EXPECT_TRUE(f.AutoAssignDeviceTypes->isChecked());
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTMOD.DB\" WHERE \"Short Address\" = 12"), "1");
}

TEST_F(MappingActionsTest, AltClickAcceptsAndCtrlClickCommitsTheClickedLine) {
    auto& f = Open();
    f.Automatic1->setChecked(true);
    f.ExpandAll();
    f.speedbDevSer->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand to put the new matching
    // into effect.
    f.speedbDevSerClick();
    // The window is shown because the clicks below are aimed at positions in the outline's
    // viewport.
    f.show();
    auto click = [&](int shortAddress, Qt::KeyboardModifier mod) {
        // Item numbers start at 1 and rows at 0. The click lands in the middle of the row: with a
        // row height of 16, row 2 is hit at 2 x 16 + 8 = 40. This holds as long as the outline is
        // not scrolled.
        const int row = LineOf(f, shortAddress) - 1;  // every line is shown
        QTest::mouseClick(f.Outline1->viewport(), Qt::LeftButton, mod,
                          QPoint(20, f.Outline1->RowHeight() * row + f.Outline1->RowHeight() / 2));
    };
    click(13, Qt::AltModifier);
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 13"), "1");
    click(14, Qt::ControlModifier);
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 14"), "2");
    // A click without a modifier key only selects, so the state stays 0.
    click(11, Qt::NoModifier);
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 11"), "0");
}

TEST_F(MappingActionsTest, CommitAllTakesTheSerialsOverAndCancellingTheTypeDialogWritesNothing) {
    auto& f = Open();
    // Matched by address, the detector at 7 differs in serial only.
    f.speedbDevSer->setChecked(true);
    f.speedbDevSerClick();
    // Commits the lines that have an expected partner: 14 passes its serial to the detector at 7,
    // while 13 has no partner and stays at 0.
    f.CommitAll();
    EXPECT_EQ(One("SELECT \"Serial Number\" FROM \"SENSOR.DB\" WHERE \"Device Address\" = 7"), "1000000055");
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 14"), "2");
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTSENS.DB\" WHERE \"Short Address\" = 13"), "0");
    // A module accept whose type dialog is cancelled.
    Select(f, 12);
    prompt_.ExpectModal("TfmDevType", ui::ModalResult::Cancel);
    f.AcceptSelected();
    // The 2 stems from CommitAll above. An accept that went through would have made it 1, so the
    // unchanged value shows that the cancel wrote nothing.
    EXPECT_EQ(One("SELECT \"State\" FROM \"ACTMOD.DB\" WHERE \"Short Address\" = 12"), "2");
    EXPECT_EQ(One("SELECT \"Personality Code\" FROM \"MODULE.DB\" WHERE \"Device Address\" = 130"), "1");
}

TEST_F(MappingActionsTest, SearchAgainWithF3AndTheNotFoundMessage) {
    auto& f = Open();
    // The dialog's own result is passed on, so the search runs only if SearchClick accepted the
    // text.
    prompt_.ExpectModal("TfmSearchMap", [](ui::IModalForm& form) {
        auto& d = dynamic_cast<TfmSearchMap&>(form);
        d.cbSearchItems->setCurrentText("crva-ps");
        d.rgDataType->button(3)->setChecked(true);
        d.SearchClick();
        return d.result() == QDialog::Accepted ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    f.SpeedButton2->click();
    EXPECT_EQ(f.Outline1->Items(f.Outline1->SelectedItem()).Tag, 11);
    std::vector<int> found;
    // The first search stopped at 11. Each F3 goes on from the selected line, passing over module
    // 12, to 13 and then 14; a third one finds nothing more and reports it without starting again
    // at the top.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(f.Outline1, Qt::Key_F3);
        found.push_back(f.Outline1->Items(f.Outline1->SelectedItem()).Tag);
    }
    EXPECT_EQ(found, (std::vector<int>{13, 14}));
    prompt_.ExpectMessage("Search item \"crva-ps\" was not found in Model!").Kind(ui::MsgKind::Information);
    QTest::keyClick(f.Outline1, Qt::Key_F3);
    // An empty text closes the dialog as cancelled and searches nothing.
    prompt_.ExpectModal("TfmSearchMap", [](ui::IModalForm& form) {
        auto& d = dynamic_cast<TfmSearchMap&>(form);
        d.cbSearchItems->setCurrentText("");
        d.SearchClick();
        return d.result() == QDialog::Accepted ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    f.SearchClick();
    // The text is listed once although it was searched repeatedly, and the empty text was not
    // added.
    EXPECT_EQ(f.SearchParams().history, std::vector<std::string>{"crva-ps"});
}

// Runs the unmatched list under both kinds of matching, then changes the data shown beside the
// lines.
TEST_F(MappingActionsTest, TheUnmatchedListAndTheAccompanyingData) {
    auto& f = Open();
    f.speedbDevSer->setChecked(true);
    f.speedbDevSerClick();
    Select(f, 13);
    f.DataSheet()->TB_4_UnMatched->click();
    TfmUnmatched& u = *f.Unmatched();
    EXPECT_TRUE(u.isVisible());
    EXPECT_EQ(u.windowTitle().toStdString(), "Expected Detector Data w/o Matching Device Addresses");
    EXPECT_TRUE(u.gridUnmatched->property(core::kRowIndicatorColorProperty).isValid());  // titles coloured
    ASSERT_EQ(u.gridUnmatched->rowCount(), 0);  // 1 and 7 are both matched by address
    EXPECT_TRUE(u.pnlNone->isVisible());
    // Back to matching by serial: the expected serial 1000000099 was not found on the loop, so the
    // detector at 7 loses its partner and becomes the one row.
    f.speedbDevSer->setChecked(false);
    f.speedbDevSerClick();
    // The list is asked for again because the matching has changed; u still refers to the same
    // window.
    f.DataSheet()->TB_4_UnMatched->click();
    ASSERT_EQ(u.gridUnmatched->rowCount(), 1);
    EXPECT_EQ(u.gridUnmatched->item(0, 2)->text().toStdString(), "NEVER_FOUND");
    // Clicking a row brings that expected device into the data sheet.
    u.RowClick(0);
    EXPECT_EQ(f.DataSheet()->dbeELabel->text().toStdString(), "NEVER_FOUND");

    prompt_.ExpectModal("TfmAssociatedData", [](ui::IModalForm& form) {
        auto& d = dynamic_cast<TfmAssociatedData&>(form);
        // The fields are cleared first so that the label is the only data left, which is why the
        // line reads just the label in brackets.
        d.btnClear->click();
        d.cbTextField[0]->setCurrentIndex(6);  // Expected Label Text
        d.btnChange->click();
        return ui::ModalResult::OK;
    });
    f.speedbSettings->click();
    EXPECT_EQ(f.Outline1->Items(1).Text(), "[LOBBY_SMOKE]");
    // Not saved: the file still holds the defaults.
    EXPECT_EQ(f.SavedCodes(), kDefaultAssociatedCodes);
}

}  // namespace
}  // namespace qor::loopdevices::test
