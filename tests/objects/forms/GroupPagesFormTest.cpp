// The group pages offscreen: groups made, labelled, set up, filled, emptied and deleted, the blank-label
// refusal, queue clicks with the three-second note, and the guard patrol and matrix designers, with the
// user played through the prompt service.
#include <gtest/gtest.h>

#include <QStyle>
#include <QTest>
#include <cstdlib>

#include "core/controls/MessageDlg.h"
#include "objects/GroupFixture.h"
#include "objects/GroupPages.h"
#include "objects/forms/GroupDesignersForm.h"
#include "objects/forms/GroupPagesForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

// Drives the object window's group pages as a user would and checks both the widgets and the
// tables behind them. The fixture supplies the database and its helpers; SetUp adds one cabinet
// with three devices, and OpenPage finds the page of a group kind. The usual path is to make a
// group, pick devices, add them, then edit. Prompts are scripted before the click that raises
// them, because a modal window is answered while that click is still running. The designers are
// driven from inside such a scripted handler, and the page's labels are read once it returns.
class GroupPagesFormTest : public test::GroupFixture {
  protected:
    // The Qt application has to exist before a test builds its first widget. The settings
    // directory points into a temporary one, so a window reads and writes no real configuration.
    void SetUp() override {
        qor::test::QtApp();
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
        Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Lobby"}});
        // Cabinet 1, slot 3, addresses 1 to 3, type 2, labelled Dev_1 to Dev_3. The Pick calls and
        // label checks below rely on these keys.
        for (int a : {1, 2, 3}) AddObject(1, 3, a, 2, "Dev_" + std::to_string(a));
    }
    // The variable is process-wide, so it is removed before the temporary directory goes away with
    // the fixture.
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }

    // Opens the window on the page of the kind.
    TGroupPage& OpenPage(TfmObjectCfg& window, int code) {
        // Pages are found by their kind's code and not by position, so a reordered tab does not
        // break the tests. Tabs that are not group pages fail the cast and are skipped.
        for (int i = 0; i < window.pcObjectConfiguration->count(); ++i)
            if (auto* page = qobject_cast<TGroupPage*>(window.pcObjectConfiguration->widget(i));
                page && page->Kind().code == code) {
                // The market is set before the tab becomes current, so whatever the switch sets
                // off already finds it.
                page->SetMarket(market_.get());
                window.pcObjectConfiguration->setCurrentIndex(i);
                return *page;
            }
        // Throwing lets the function return a reference. That reference belongs to the window and
        // must not outlive it.
        throw std::logic_error("no page");
    }

    qor::test::TempDir config_;
    ui::ScriptedPrompt prompt_;
};

TEST_F(GroupPagesFormTest, AnAndGroupIsMadeFilledToggledAndDeleted) {
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    EXPECT_EQ(window.pcObjectConfiguration->count(), 9);
    TGroupPage& page = OpenPage(window, kAndCode);
    // No group exists yet, so there is nothing to delete.
    EXPECT_FALSE(page.btnDeleteGroup->isEnabled());
    EXPECT_EQ(page.grdMembers->horizontalHeaderItem(5)->toolTip().toStdString(), "<CT>Not Active");
    page.btnNewGroup->click();
    page.btnNewGroup->click();
    ASSERT_EQ(page.lbGroups->count(), 2);
    // The group made last becomes the current one, so the edits that follow act on group 2 and
    // leave group 1 alone.
    EXPECT_EQ(page.GroupAddress(), 2);
    EXPECT_EQ(page.lblGroupLabel->text().toStdString(), "Label for AND Group 2:");
    EXPECT_EQ(page.edGroupLabel->text().toStdString(), "AND_Group2");
    EXPECT_EQ(page.seActivationNumber->value(), 1);
    page.seActivationNumber->setValue(7);
    // Count returns the number the query selects, so it can read a column as well as a COUNT(*).
    // The spin box writes to the table at once, without a save step.
    EXPECT_EQ(Count("SELECT \"Activation Number\" FROM \"AND.DB\" WHERE \"Group Address\" = 2"), 7);

    // Typed blanks become "_"; the label is stored through the safe-name conversion.
    page.edGroupLabel->setText("North wing");
    // Setting the text from code raises no editingFinished signal in Qt, so the test hands the
    // label over itself.
    page.SetLabel(page.edGroupLabel->text());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'North_wing'"), 1);

    Pick(1, 3, 1);
    Pick(1, 3, 2);
    // The button adds the objects that are picked at that moment, here addresses 1 and 2 but not
    // 3.
    page.btnAddDevices->click();
    ASSERT_EQ(page.grdMembers->rowCount(), 2);
    EXPECT_EQ(page.grdMembers->item(0, 0)->text().toStdString(), "Dev_1");

    // NA alone, then cleared: the member has no queue left and the note is shown for three seconds.
    page.ClickMemberCell(0, 5);
    EXPECT_EQ(page.MemberRows()[0].queueType, kQueueNotActive);
    EXPECT_EQ(page.grdMembers->item(0, 5)->checkState(), Qt::Checked);
    // The handler is registered before the second click, since the note opens during it. Returning
    // None stands for a box that no button closed.
    prompt_.ExpectModal("TfMsgDlg", [](ui::IModalForm& f) {
        auto& box = dynamic_cast<core::TfMsgDlg&>(f);
        EXPECT_EQ(box.Text(), kNoQueueNote);
        EXPECT_EQ(box.SecondsLeft(), 3);
        return ui::ModalResult::None;
    });
    page.ClickMemberCell(0, 5);
    EXPECT_EQ(page.MemberRows()[0].queueType, 0);

    prompt_.ExpectMessage("Are you sure that you want to remove the device from this And Group?",
                          ui::ModalResult::Yes);
    // The button works on the current row. Row 1 is Dev_2, so Dev_1 is the member that stays.
    page.grdMembers->setCurrentCell(1, 0);
    page.btnRemoveDevice->click();
    EXPECT_EQ(page.grdMembers->rowCount(), 1);

    // Group 1 deleted: group 2 becomes 1 with its member.
    page.ChooseGroup(0);
    prompt_.ExpectMessage("Are you sure that you want to delete this And Group?", ui::ModalResult::Yes);
    page.btnDeleteGroup->click();
    ASSERT_EQ(page.lbGroups->count(), 1);
    EXPECT_EQ(page.GroupAddress(), 1);
    EXPECT_EQ(page.lbGroups->item(0)->text().toStdString(), "North_wing");
    // The member row must be renumbered together with its group. If it kept group address 2, the
    // page for group 1 would show no member.
    EXPECT_EQ(page.grdMembers->rowCount(), 1);
    prompt_.VerifyDone();
}

// A click on a member's queue mark, where a user clicks it (on its check box): a queue the device may use
// is stored and shown, one it may not use is refused with a beep and its cell keeps showing what is stored.
TEST_F(GroupPagesFormTest, AClickedQueueMarkShowsWhatIsStoredAndARefusedQueueIsNotTicked) {
    SetTypeEntry(1, 1);  // the device's only input state goes to queue 1
    // Index 2 is the type given to the devices in SetUp, so this input state applies to the
    // clicked member.
    AddTo("TAV_GLOBAL", "INPSTATE.DB", {{"Tav Index", 2}, {"Type2Bin", 0}, {"Restrictions", 0}});
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    window.resize(900, 700);
    // The window must be shown at a real size, because the clicks below are aimed at pixel
    // positions in the grid.
    window.show();
    TGroupPage& page = OpenPage(window, kAndCode);
    page.btnNewGroup->click();
    Pick(1, 3, 1);
    page.btnAddDevices->click();
    ASSERT_EQ(page.grdMembers->rowCount(), 1);
    QApplication::processEvents();
    // Clicks the check box itself, because a click elsewhere in the cell would not toggle it in
    // Qt. The cell is scrolled into view first, since its rectangle is relative to the viewport.
    // With a focus margin of 2 and a box 16 wide, x is the cell's left edge plus 3 plus 8.
    auto clickMark = [&](int column) {
        QTableWidget* grid = page.grdMembers;
        grid->scrollToItem(grid->item(0, column));
        const QRect cell = grid->visualItemRect(grid->item(0, column));
        const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        const int box = grid->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, grid);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + margin + box / 2, cell.center().y()));
        // Lets queued work triggered by the click finish before the grid is read.
        QApplication::processEvents();
    };
    // Asks the grid for the item on each call, so it stays valid when a refresh replaces the
    // items.
    auto shown = [&](int column) { return page.grdMembers->item(0, column)->checkState() == Qt::Checked; };
    // Counts over the whole transcript, so the result is a running total and not the beeps of the
    // last click.
    auto beeps = [&] {
        return std::count_if(prompt_.Transcript().begin(), prompt_.Transcript().end(),
                             [](const ui::PromptRecord& r) { return r.call == ui::PromptCall::Beep; });
    };
    // The member starts on "not active" alone, so that no click leaves it without a queue.
    db::Query na("TAV_WORK", "UPDATE \"LOGICDEV.DB\" SET \"Queue Type\" = ?1");
    // The queue type is bound as a one-byte binary value. The update has no WHERE clause, which is
    // fine while the table holds a single member.
    na.SetParam(1, db::Bytes{kQueueNotActive});
    na.ExecSQL();
    // The query bypassed the page, which would otherwise still hold the old queue type.
    page.Refresh();
    // Indexed by grid column. Column 0 holds the device label and has no queue, hence the 0 in
    // front.
    const std::uint8_t bits[] = {0, kQueue1, kQueue2, kQueue3, kQueue4, kQueueNotActive};
    struct Case {
        int column;
        std::uint8_t stored;
        long beeps;
    };
    // Q4 (column 4) is not the device's: refused. Q1 (column 1) is: stored and shown.
    const Case cases[] = {
        {4, kQueueNotActive, 1}, {1, kQueue1 | kQueueNotActive, 1}, {4, kQueue1 | kQueueNotActive, 2}};
    // The cases build on each other and their order matters. Q4 is refused and "not active" stays,
    // with one beep; Q1 joins it silently; Q4 is refused again, which makes two beeps in total.
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        clickMark(c.column);
        ASSERT_EQ(page.grdMembers->rowCount(), 1);
        EXPECT_EQ(page.MemberRows()[0].queueType.value_or(0), c.stored);
        // All five marks are compared after each click, so a box that Qt ticked by itself on a
        // refused queue is caught.
        for (int column = 1; column <= 5; ++column)
            EXPECT_EQ(shown(column), (c.stored & bits[column]) != 0) << "column " << column;
        EXPECT_EQ(beeps(), c.beeps);
    }
    // The stored member, read again as the window reads it on reopening.
    EXPECT_EQ(Members(kAndCode, 1).Members()[0].queueType.value_or(0) & kQueue4, 0);
    prompt_.VerifyDone();
}

TEST_F(GroupPagesFormTest, ABlankLabelKeepsThePageAndTheWindow) {
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    TGroupPage& page = OpenPage(window, kZoneCode);
    page.btnNewGroup->click();
    page.edGroupLabel->setText("");
    page.SetLabel("");
    // Kept to show that the refused tab change leaves the window on the same page.
    const int index = window.pcObjectConfiguration->currentIndex();
    prompt_.ExpectMessage("The Group Label cannot be left blank");
    window.pcObjectConfiguration->setCurrentIndex(0);
    EXPECT_EQ(window.pcObjectConfiguration->currentIndex(), index);
    // The same text is scripted again because the new-group button raises a second prompt. The
    // group count then stays at 1.
    prompt_.ExpectMessage("The Group Label cannot be left blank");
    page.btnNewGroup->click();
    EXPECT_EQ(page.lbGroups->count(), 1);
    page.SetLabel("Z1");
    // With a label in place the same switch goes through, and no prompt is scripted for it.
    window.pcObjectConfiguration->setCurrentIndex(0);
    EXPECT_EQ(window.pcObjectConfiguration->currentIndex(), 0);
    prompt_.VerifyDone();
}

TEST_F(GroupPagesFormTest, PartitionAndCheckInSettingsAreStored) {
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    TGroupPage& partition = OpenPage(window, kPartitionCode);
    EXPECT_EQ(partition.btnNewGroup->text().toStdString(), "New Partition");
    EXPECT_EQ(partition.btnPickDevices->text().toStdString(), "Pick Standard");
    partition.btnNewGroup->click();
    partition.seExitMinutes->setValue(1);
    partition.seExitSeconds->setValue(30);
    // The two boxes are stored as one number of seconds: 1 * 60 + 30 = 90. The refresh below
    // splits 90 back into 1 and 30.
    EXPECT_EQ(Count("SELECT \"Exit Delay Timer\" FROM \"Partition.DB\""), 90);
    partition.Refresh();
    EXPECT_EQ(partition.seExitMinutes->value(), 1);
    EXPECT_EQ(partition.seExitSeconds->value(), 30);

    TGroupPage& checkIn = OpenPage(window, kCheckInCode);
    checkIn.btnNewGroup->click();
    checkIn.seDuration->setValue(5);
    // The duration is entered in minutes and stored in seconds: 5 * 60 = 300.
    EXPECT_EQ(Count("SELECT \"Duration\" FROM \"CHECKIN.DB\""), 300);
    prompt_.VerifyDone();
}

TEST_F(GroupPagesFormTest, TheGuardPatrolDesignerPlacesAStationAndWarnsOnClose) {
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    TGroupPage& page = OpenPage(window, kGuardPatrolCode);
    page.btnNewGroup->click();
    // The designer stays out of reach until the group has a member to place.
    EXPECT_FALSE(page.btnViewGuardPatrol->isEnabled());
    Pick(1, 3, 1);
    page.btnAddDevices->click();
    ASSERT_TRUE(page.btnNewRoute->isEnabled());
    page.btnNewRoute->click();
    // One click gives 2, so a new group already starts with one route. The route selector's upper
    // limit follows the count.
    EXPECT_EQ(page.lblRoutes->text().toStdString(), "2");
    EXPECT_EQ(page.seRoute->maximum(), 2);

    prompt_.ExpectModal("TfmGuardPatrol", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmGuardPatrol&>(f);
        d.FocusCell(2, 1);
        EXPECT_EQ(d.cbLabel->count(), 2);  // "<None>" and the unplaced member
        d.ChooseLabel(1);
        EXPECT_EQ(d.grdStations->item(2, 1)->text().toStdString(), "Dev_1");
        d.FocusCell(2, 2);
        d.SetTime(1, 0);
        d.FocusCell(2, 3);
        // The second route was added but got no station, which is what the warning names. It is
        // scripted ahead of the Close click below that ends the visit.
        prompt_.ExpectMessageContaining("Route (2) is missing station assignments!", ui::ModalResult::All);
        d.SetTime(75, 5);  // beeps, becomes 60 minutes
        EXPECT_EQ(d.grdStations->item(2, 3)->text().toStdString(), "60:05");
        d.btnClose->click();
        return ui::ModalResult::OK;
    });
    page.btnViewGuardPatrol->click();
    // The page shows what was set in the designer. Grid row 2 counts from zero and so is station
    // 3; column 2 gave the minimum time and column 3 the maximum.
    EXPECT_EQ(page.lblStation->text().toStdString(), "3");
    EXPECT_EQ(page.lblMinTime->text().toStdString(), "01:00");
    EXPECT_EQ(page.lblMaxTime->text().toStdString(), "60:05");
    prompt_.VerifyDone();
}

TEST_F(GroupPagesFormTest, TheMatrixDesignerPlacesMembers) {
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    TGroupPage& page = OpenPage(window, kMatrixCode);
    page.btnNewGroup->click();
    EXPECT_FALSE(page.btnViewMatrix->isEnabled());
    Pick(1, 3, 2);
    page.btnAddDevices->click();
    ASSERT_TRUE(page.btnViewMatrix->isEnabled());
    prompt_.ExpectModal("TfmMatrixGrid", [&](ui::IModalForm& f) -> ui::ModalResult {
        auto& d = dynamic_cast<TfmMatrixGrid&>(f);
        // The cell is addressed by X and Y from 1, while the table counts rows and columns from 0.
        // X 4, Y 7 is therefore item(6, 3), and the page later shows 4 and 7.
        d.FocusCell(4, 7);
        EXPECT_EQ(d.cbLabel->count(), 2);
        EXPECT_EQ(d.cbLabel->itemText(0).toStdString(), kNoneEntry);
        d.ChooseLabel(1);
        EXPECT_EQ(d.grdMatrix->item(6, 3)->text().toStdString(), "Dev_2");
        d.btnOK->click();
        return ui::ModalResult::OK;
    });
    page.btnViewMatrix->click();
    EXPECT_EQ(page.lblX->text().toStdString(), "4");
    EXPECT_EQ(page.lblY->text().toStdString(), "7");
    prompt_.VerifyDone();
}

TEST_F(GroupPagesFormTest, PickDevicesShowsEveryPickedMemberWhateverTheFilters) {
    ui::ScopedPrompt scoped(prompt_);
    // A second cabinet gives the group a member that the Lobby filter hides.
    Add("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Annex"}});
    AddObject(2, 3, 1, 2, "Annex_1");
    AddGroup(kZoneCode, 1);
    AddMember(kZoneCode, 1, 1, 3, 2);
    AddMember(kZoneCode, 1, 2, 3, 1);
    TfmObjectCfg window;
    window.chkLockDeviceType->setChecked(true);
    window.chkLockAddressRange->setChecked(true);
    window.ChooseCabinet(window.cbCabinet->findText("Lobby"));
    window.ApplyRange(false, 3, 3);
    // Range 3 to 3 in Lobby leaves Dev_3 alone, which is not a member. Both members are thus
    // filtered out before the button is pressed.
    ASSERT_EQ(window.Model().rowCount(), 1);

    TGroupPage& page = OpenPage(window, kZoneCode);
    page.btnPickDevices->click();
    // The filters go back to their first entries even though both lock boxes are ticked; otherwise
    // a member could be picked without being visible.
    EXPECT_EQ(window.cbCabinet->currentIndex(), 0);
    EXPECT_EQ(window.cbDOV->currentIndex(), 0);
    EXPECT_EQ(window.cbDeviceType->currentIndex(), 0);
    EXPECT_TRUE(window.chkViewAllDevices->isChecked());
    EXPECT_EQ(window.edAddressRange->text().toStdString(), "All Devices");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Is Selected Flag\""), 2);
    // The stored flags were counted above. This counts the ticks in the window's own rows, so a
    // member that is flagged but still filtered out would show up as a difference.
    int picked = 0;
    for (int row = 0; row < window.Model().rowCount(); ++row)
        picked += window.Model().data(window.Model().index(row, static_cast<int>(ObjectColumn::Pick)),
                                      Qt::CheckStateRole) == Qt::Checked;
    EXPECT_EQ(picked, 2);
    prompt_.VerifyDone();
}

}  // namespace
}  // namespace qor::objects
