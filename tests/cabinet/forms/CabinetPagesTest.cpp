/*
 * Drives the cabinet configuration window through its own buttons, combos and pages, and checks
 * both what the widgets show and what reaches the work tables. The fixture builds a new window for
 * each test over two routings. Expected prompts are queued before the action that raises them,
 * because the script must be able to answer while the click is still running. Several tests leave
 * a page with ChangePage before reading a table, since that is when the page's pending edits are
 * stored.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <tuple>

#include "cabinet/CabinetFixture.h"
#include "cabinet/forms/CabinetForm.h"
#include "cabinet/forms/NetworkRoutingForm.h"
#include "cabinet/forms/PartitionRoutingForm.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

// The prompt script and its scope are members, so both exist before the constructor body builds
// the window, and a message raised during construction already meets the script.
class CabinetPagesTest : public CabinetFixture {
  protected:
    CabinetPagesTest() {
        // Qt widgets need an application object, so this call has to come before the window is
        // created. The routings with IDs 0 and 1 are added before it too; later tests count on the
        // next new routing taking ID 2.
        qor::test::QtApp();
        AddWork("ROUTING.DB",
                {{"Routing ID", 0}, {"Routing Label", "All_Cabinets"}, {"Routing Matrix", MatrixBytes(0)}});
        AddWork("ROUTING.DB",
                {{"Routing ID", 1}, {"Routing Label", "Local"}, {"Routing Matrix", MatrixBytes(0)}});
        form = new TfmMainCabCfg(Settings());
        form->InitCabinetConfig();
    }
    ~CabinetPagesTest() override {
        // The window goes while the script is still installed, so that prompts raised on closing
        // are covered by the VerifyDone that follows. With these two lines swapped, such prompts
        // would come after the check.
        delete form.data();
        prompt.VerifyDone();
    }
    ui::ScriptedPrompt prompt;
    // Members are destroyed in reverse order, so the scope ends before the script it refers to.
    // Keep it declared after prompt.
    ui::ScopedPrompt scope{prompt};
    // A QPointer turns null when its object is destroyed elsewhere, and deleting null does
    // nothing, so the destructor cannot delete the window twice.
    QPointer<TfmMainCabCfg> form;
};

TEST_F(CabinetPagesTest, CabinetsAreAddedAndDeletedFromTheFirstPage) {
    // The window starts with a single cabinet, and that one may not be deleted: the click yields
    // the message, and the two additions then bring the count to 1 + 2 = 3.
    prompt.ExpectMessage(kLastCabinetText).Kind(ui::MsgKind::Information);
    form->btnDelete->click();
    form->btnAdd->click();
    form->btnAdd->click();
    EXPECT_EQ(form->dbgdCabinet->rowCount(), 3);
    EXPECT_EQ(form->dbgdCabinet->item(2, 1)->text().toStdString(), "Cab3");

    // SelectCabinet takes a cabinet number, not a row: cabinet 2 sits in row 1, and the
    // confirmation below names number 2.
    form->SelectCabinet(2);
    prompt.ExpectMessage("Delete cabinet number 2?", ui::ModalResult::Cancel)
        .Kind(ui::MsgKind::Confirmation)
        .Buttons(ui::MsgButton::OKCancel);
    form->btnDelete->click();
    EXPECT_EQ(form->dbgdCabinet->rowCount(), 3);

    // With a gateway port the user is warned first; No leaves everything.
    AddWork("ECP.DB", {{"Cabinet Number", 1}, {"Port Number", 1}});
    // The gateway row belongs to cabinet 1 while cabinet 2 is the one being deleted, so the
    // warning concerns the project as a whole. No confirmation is queued after it, because
    // answering No must end the matter there.
    prompt.ExpectMessageContaining("This project has a configured Gateway port.", ui::ModalResult::No)
        .Kind(ui::MsgKind::Warning);
    form->btnDelete->click();
    // After Yes the ordinary confirmation still follows, so two prompts are queued in the order in
    // which they appear.
    prompt.ExpectMessageContaining("This project has a configured Gateway port.", ui::ModalResult::Yes);
    prompt.ExpectMessage("Delete cabinet number 2?", ui::ModalResult::OK);
    form->btnDelete->click();
    EXPECT_EQ(form->dbgdCabinet->rowCount(), 2);
    // Deletion closes the gap in the numbers but leaves labels alone: the former cabinet 3 is now
    // number 2 and is still called "Cab3".
    EXPECT_EQ(form->dbgdCabinet->item(1, 0)->text().toStdString(), "2");
    EXPECT_EQ(form->dbgdCabinet->item(1, 1)->text().toStdString(), "Cab3");
}

TEST_F(CabinetPagesTest, DownOnTheLastRowAddsACabinetUpToTheMost) {
    // With one cabinet, row 0 is also the last row, which is where the Down key adds a cabinet.
    form->dbgdCabinet->setCurrentCell(0, 1);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and be sent again further down.
    QCoreApplication::sendEvent(form->dbgdCabinet, &down);
    EXPECT_EQ(form->dbgdCabinet->rowCount(), 2);
    // Two cabinets exist by now, so counting from 3 adds exactly as many as are still missing from
    // kMaxCabinets.
    for (int i = 3; i <= kMaxCabinets; ++i) form->CabinetDownKey();
    EXPECT_EQ(form->dbgdCabinet->rowCount(), kMaxCabinets);
    prompt.ExpectMessage(kMaxCabinetsText).Kind(ui::MsgKind::Information);
    // The current cell is set to the last row explicitly, so that the key is refused for the limit
    // and not because it merely moved down a row.
    form->dbgdCabinet->setCurrentCell(kMaxCabinets - 1, 1);
    QCoreApplication::sendEvent(form->dbgdCabinet, &down);
    EXPECT_EQ(form->dbgdCabinet->rowCount(), kMaxCabinets);
}

TEST_F(CabinetPagesTest, RoutingsAreMadeInTheDialogAndChosenOnTheNetworkPage) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kNetworkPage));
    // The handler runs inside the click on btnCreateRouting, while the dialog is open. Prompts
    // that the dialog itself raises are therefore queued from within the handler, each just before
    // the button that causes it.
    prompt.ExpectModal("TfmNetworkRouting", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmNetworkRouting&>(f);
        EXPECT_FALSE(d.btnDelete->isEnabled());  // routing 0 is selected
        prompt.AnswerInput("North");
        d.btnNew->click();
        // IDs 0 and 1 come from the fixture, so "North" gets 2 and is selected straight away.
        // "South" gets 3 in the same manner, since the refused "NORTH" uses up no ID.
        EXPECT_EQ(d.SelectedRouting(), std::optional<int>(2));
        EXPECT_TRUE(d.CabinetChecked(1));  // a new routing holds every cabinet
        // The same name in another case is refused, with nothing selected in between too.
        prompt.AnswerInput("NORTH");
        prompt
            .ExpectMessage(
                "The specified Routing Label 'NORTH' already exists.\r\nThe new Routing was not added!")
            .Kind(ui::MsgKind::Error);
        d.btnNew->click();
        prompt.AnswerInput("South");
        d.btnNew->click();
        // The tick box acts on the selected routing, which is "South" because it was made last;
        // "North" has to keep its cabinet.
        d.SetCabinetChecked(1, false);
        d.btnClose->click();
        return ui::ModalResult::OK;
    });
    form->btnCreateRouting->click();
    NetworkRoutings r;
    // Position and ID agree in this list: 0 and 1 from the fixture, 2 for "North", 3 for "South".
    // There is one cabinet, so a cabinets value of 1 means it is ticked and 0 that it is not.
    const auto all = r.List();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].cabinets, 1u);
    EXPECT_EQ(all[3].label, "South");
    EXPECT_EQ(all[3].cabinets, 0u);  // unticked before the dialog closed
    // The page has to refill its combos once the dialog closes, or the two new routings could not
    // be chosen here.
    EXPECT_EQ(form->cbRouting[0]->count(), 4);

    // With the hidden State box ticked, a State choice is every function's choice.
    form->ToggleStateRoutingBox();
    // The window is not shown in these tests, so isVisible would be false throughout.
    // isVisibleTo(form) tells whether the widget would appear if the window were shown.
    EXPECT_TRUE(form->cbStateRouting->isVisibleTo(form));
    form->cbStateRouting->setChecked(true);
    form->cbRouting[0]->setCurrentIndex(2);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(form->cbRouting[i]->currentIndex(), 2) << i;
    // The box is unticked again so that the next choice in the first combo stays there and does
    // not spread to the other five.
    form->cbStateRouting->setChecked(false);

    // A combo left without a choice stores routing 0.
    form->cbRouting[0]->setCurrentIndex(3);
    // Index -1 is Qt's way of saying that no item is current. It must not reach the table as it
    // is: the last check expects 0 for this function.
    form->cbRouting[1]->setCurrentIndex(-1);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    EXPECT_EQ(r.CabinetRoutings(1)[0], 3);
    EXPECT_EQ(r.CabinetRoutings(1)[1], 0);
}

TEST_F(CabinetPagesTest, ThePartitionFilteringFollowsItsRoutingThroughADeleteInTheDialog) {
    // The routings are stored before the network page opens, so that its combo is filled with
    // three entries whose positions equal their IDs.
    for (const auto& [id, label] :
         std::vector<std::pair<int, std::string>>{{0, "All_Partitions"}, {1, "East"}, {2, "West"}})
        AddWork("PART_ROUTING.DB", {{"PRouting ID", id}, {"PRouting Label", label}});
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kNetworkPage));
    ASSERT_EQ(form->cbPartitionRouting->count(), 3);
    EXPECT_EQ(form->cbPartitionRouting->currentText().toStdString(), "All_Partitions");
    form->cbPartitionRouting->setCurrentIndex(2);
    // The choice is stored before the dialog opens; deleting "East" there moves "West" to ID 1.
    prompt.ExpectModal("TfmPartitionRouting", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmPartitionRouting&>(f);
        // Reading the table from inside the dialog proves that the choice was written before the
        // dialog opened. Written later, the old ID 2 would overwrite the renumbering done by the
        // delete.
        EXPECT_EQ(PartitionRoutings().CabinetRouting(1), 2);
        d.SelectRouting("East");
        d.btnDelete->click();
        d.btnClose->click();
        return ui::ModalResult::OK;
    });
    form->btnPartitionRouting->click();
    // Traced through: the cabinet holds 2 for "West", "East" with ID 1 is deleted, "West" moves
    // from 2 to 1, and the cabinet's stored choice moves with it. The combo, reloaded with two
    // entries, must show the same name as before.
    EXPECT_EQ(PartitionRoutings().CabinetRouting(1), 1);
    EXPECT_EQ(form->cbPartitionRouting->count(), 2);
    EXPECT_EQ(form->cbPartitionRouting->currentText().toStdString(), "West");
}

TEST_F(CabinetPagesTest, PortTypesWriteTheirGatewayRowsAndAnUnknownTypeKeepsThePort) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kPortsPage));
    form->ChoosePortType("Gateway");
    EXPECT_TRUE(form->gbPortECPRouting->isVisibleTo(form));
    // Choosing the type is enough to create the gateway row; the page need not be left first.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ECP.DB\" WHERE \"Port Number\" = 1"), 1);
    EXPECT_EQ(form->cbBaudRate->currentText().toStdString(), "4800 Baud");
    form->cbPortIsControlCenter->setChecked(true);
    // Count returns the single number a select yields, so here it reads a field instead of
    // counting rows.
    EXPECT_EQ(Count("SELECT \"Control Center\" FROM \"ECP.DB\" WHERE \"Port Number\" = 1"), 1);

    prompt.ExpectMessage("The port type \"Telex\" is not in the library; port 1 keeps its type.");
    form->ChoosePortType("Telex");
    // The refused type must also be taken back in the combo, so that the screen agrees with what
    // is stored.
    EXPECT_EQ(form->cbPortType->currentText().toStdString(), "Gateway");

    form->ChoosePortType("Printer");
    // Moving to another type removes the row made for the gateway, while the baud rate checked
    // below survives the change.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ECP.DB\""), 0);
    EXPECT_TRUE(form->cbPortFilter[0]->isChecked());
    EXPECT_EQ(form->cbBaudRate->currentText().toStdString(), "4800 Baud");
    // Without the market's option the acknowledgements stay off, whatever the buttons do.
    EXPECT_FALSE(form->cbPortFilter[11]->isEnabled());
    form->btnUncheckPortFilters->click();
    EXPECT_FALSE(form->cbPortFilter[0]->isChecked());
    form->btnCheckPortFilters->click();
    EXPECT_TRUE(form->cbPortFilter[10]->isChecked());
    EXPECT_FALSE(form->cbPortFilter[11]->isChecked());
    form->cbPortFilter[8]->setChecked(true);
    form->TabSet1->setCurrentIndex(1);
    // Tabs are counted from 0 and ports from 1, so tab 1 is port 2.
    EXPECT_EQ(form->gbPortFilters->title().toStdString(), "Port 2 Enabled");
    form->TabSet1->setCurrentIndex(0);
    // Going to port 2 and back proves that the tick was stored with port 1 and read again, not
    // just left standing in the box.
    EXPECT_TRUE(form->cbPortFilter[8]->isChecked());

    // The selected cabinet gone from the table: nothing is written, and the user is told.
    db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Cabinet Number\" = 9 WHERE \"Cabinet Number\" = 1")
        .ExecSQL();
    // The cabinet's row was renumbered to 9, so the window's cabinet 1 cannot be found. Changing
    // the tab makes the window write the port it is leaving, which is what brings up the message.
    prompt.ExpectMessage("Error: Cannot locate selected cabinet.").Kind(ui::MsgKind::Warning);
    form->TabSet1->setCurrentIndex(1);
    prompt.VerifyDone();
    // The number is put back so that the window has its cabinet again when the fixture deletes it.
    db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Cabinet Number\" = 1 WHERE \"Cabinet Number\" = 9")
        .ExecSQL();
}

TEST_F(CabinetPagesTest, AnnunciationGroupsAreChosenForTheDisplayAndThePortsWhereTheCodeSupportsThem) {
    // The IDs 0 and 3 leave a gap on purpose for the checks: position 1 in the look-up is ID 3, so
    // storing the position in place of the ID would be noticed.
    AddWork("MSGANNUNCIATIONGROUPS.DB", {{"ID", 0}, {"Label", "Pool"}});
    AddWork("MSGANNUNCIATIONGROUPS.DB", {{"ID", 3}, {"Label", "Lobby"}});
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kPortsPage));
    form->ChoosePortType("Printer");
    // Code that routes by network: no group, no button.
    EXPECT_FALSE(form->lucPortAnnunciationGroup->isVisibleTo(form));
    EXPECT_FALSE(form->btbnMsgAnnunciationGroups->isVisibleTo(form));

    Add("TAV_GLOBAL", "MVERSION.DB",
        {{"Association", "Q-CPU"}, {"Version", "03.50.00"}, {"Data Type", 0}, {"Recommended", 33542}});
    // The version is written straight to the table, behind the window's back. The page change
    // after it lets the window take up the new version.
    db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"CCU Code Version\" = '03.50.00'").ExecSQL();
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kOptionsPage));
    EXPECT_TRUE(form->btbnMsgAnnunciationGroups->isVisibleTo(form));
    form->lucLcdAnnunciationGroup->setCurrentIndex(1);
    // Qt emits activated only when a user picks an item, not on setCurrentIndex. The test
    // therefore emits it by hand after setting the index.
    form->lucLcdAnnunciationGroup->activated(1);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kPortsPage));
    EXPECT_TRUE(form->lucPortAnnunciationGroup->isVisibleTo(form));
    form->TabSet1->setCurrentIndex(1);
    form->lucPortAnnunciationGroup->setCurrentIndex(1);
    form->lucPortAnnunciationGroup->activated(1);
    // Three fields are checked as one number: 3 * 100 for the display, 0 * 10 for port 1, which
    // was left alone, and 3 for port 2 give 303. Stored positions would have given 101.
    EXPECT_EQ(Count("SELECT \"LCDAnnunciationGroupID\" * 100 + \"Port1AnnunciationGroupID\" * 10 + "
                    "\"Port2AnnunciationGroupID\" FROM \"CABINET.DB\""),
              303);
    // A type that carries no group hides the look-up and clears the port's group.
    form->ChoosePortType("Gateway");
    EXPECT_FALSE(form->lucPortAnnunciationGroup->isVisibleTo(form));
    EXPECT_EQ(Count("SELECT \"Port2AnnunciationGroupID\" FROM \"CABINET.DB\""), 0);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    // The code still supports groups at this point; the button is hidden because the cabinet page
    // does not offer it.
    EXPECT_FALSE(form->btbnMsgAnnunciationGroups->isVisibleTo(form));
}

TEST_F(CabinetPagesTest, ALoopCodeChangeAsksBeforeDevicesGo) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kModulesPage));
    // The warning depends on a device being there to lose, so the module is placed first, and a
    // refused placement stops the test.
    ASSERT_TRUE(form->Modules().ChangeModule(1, 4, "L", "Q-FREL").applied);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kMicroCodePage));
    const std::string warning =
        "Changing the Application Code will result in the removal of devices that are no longer "
        "compatible.\r\n\r\n"
        "Are you sure that you want to change the Application Code?";
    // The starting version is read rather than written into the test, so the check after No holds
    // whatever the fixture begins with.
    const std::string before = form->Modules().CabinetField(1, "LPC Code Version");
    prompt.ExpectMessage(warning, ui::ModalResult::No)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::YesNo);
    form->ChooseCodeVersion("LPC", "02.00.00");
    EXPECT_EQ(form->Modules().CabinetField(1, "LPC Code Version"), before);
    // No kept the old version, so choosing the same one again still counts as a change and asks
    // again.
    prompt.ExpectMessage(warning, ui::ModalResult::Yes);
    form->ChooseCodeVersion("LPC", "02.00.00");
    EXPECT_EQ(form->Modules().CabinetField(1, "LPC Code Version"), "02.00.00");
    // The family without such a controller changes without a question.
    form->ChooseCodeVersion("ASM", "01.02.03");
    // Nothing is scripted for this choice, so the new version has to be stored without an answer
    // from the user.
    EXPECT_EQ(form->Modules().CabinetField(1, "ASM Code Version"), "01.02.03");
}

TEST_F(CabinetPagesTest, ACpuVersionTheAnnunciationRoutingCannotServeAsksAndCancelKeepsTheOldOne) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kMicroCodePage));
    // The group must exist before the version is chosen, as it is what the older CPU code cannot
    // serve.
    AddWork("MSGANNUNCIATIONGROUPS.DB", {{"ID", 1}, {"Label", "MA_Group_001"}});
    const std::string before = form->Modules().CabinetField(1, "CCU Code Version");
    prompt.ExpectMessageContaining("( 03.40.00 ) is not compatible", ui::ModalResult::Cancel);
    form->ChooseCodeVersion("CCU", "03.40.00");
    prompt.VerifyDone();
    EXPECT_EQ(form->Modules().CabinetField(1, "CCU Code Version"), before);
    // Cancel has to leave the groups alone as well as the version.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MSGANNUNCIATIONGROUPS.DB\""), 1);
}

TEST_F(CabinetPagesTest, OptionsKeepOneMasterPanelAndTheRailBaudOfEveryCabinet) {
    // The market is set before the options page opens, because the page's choice of what to show
    // depends on it.
    form->Modules().Settings().marketId = 12;
    // A second cabinet is needed to tell "this cabinet" from "every cabinet": the query below
    // expects 2 rows, not 1.
    form->btnAdd->click();
    form->SelectCabinet(1);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kOptionsPage));
    EXPECT_TRUE(form->cbMasterPanel->isVisibleTo(form));
    // click() is used because it emits clicked as a user's click does, which setChecked does not.
    form->cbMasterPanel->click();
    EXPECT_EQ(form->Modules().CabinetField(1, "Cabinet Options"), "1");
    EXPECT_TRUE(form->cbDOVLevelVerify->isChecked());
    form->cbDOVLevelVerify->click();  // unticked with "update all": every cabinet back to rate 2
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM \"CABINET.DB\" WHERE \"DOV Level Verify\" = 0 AND \"Rail Baud\" = 2"), 2);
    EXPECT_FALSE(form->cbRailBaud1->isEnabled());
    // This is the eleventh box, standing for bit 10. Clearing it in a full set gives 0x7FF - 0x400
    // = 0x3FF, which is stored when the page is left.
    form->cbHistory[11 - 1]->setChecked(false);
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    EXPECT_EQ(form->Modules().CabinetField(1, "History Filters"), std::to_string(0x3FF));
}

TEST_F(CabinetPagesTest, HistoryBoxesAreTickedAndUntickedTogether) {
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kOptionsPage));
    form->btnUncheckHistory->click();
    for (QCheckBox* box : form->cbHistory) EXPECT_FALSE(box->isChecked());
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    EXPECT_EQ(form->Modules().CabinetField(1, "History Filters"), "0");
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kOptionsPage));
    form->btnCheckHistory->click();
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    // Eleven ticked boxes fill bits 0 to 10, so the field holds 0x7FF as decimal text, "2047".
    EXPECT_EQ(form->Modules().CabinetField(1, "History Filters"), std::to_string(0x7FF));
}

TEST_F(CabinetPagesTest, TheAcMonitorListAndItsLabelShowForEveryCabinetTheCloseCheckAsksAbout) {
    form->Modules().Settings().marketId = 12;
    // slot3 and monitorRow are the state set up for a case, and shown is what the page must do
    // with it.
    struct Case {
        const char* what;
        const char* slot3;  // the module in slot 3 of rail 1
        bool monitorRow;
        bool shown;
    };
    const Case cases[] = {
        {"its own power supply", "Q-PS/M", false, false},
        {"an empty slot 3", "None", false, true},
        {"another module in slot 3", "Q-FREL", false, true},
        {"a monitor row whose point has gone", "Q-PS/M", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::Query dov("TAV_WORK",
                      "UPDATE \"DOV.DB\" SET \"DOV Type\" = ?1 WHERE \"Cabinet Number\" = 1 AND \"Slot "
                      "Position\" = 3 AND \"Rail Segment\" = 1 AND \"Function Flag\" = 'L'");
        dov.SetParam(1, db::Value(std::string(c.slot3)));
        dov.ExecSQL();
        // Rows from an earlier case are removed, so the outcome does not depend on the order of
        // the table.
        db::Query("TAV_WORK", "DELETE FROM \"ACMONITORS.DB\"").ExecSQL();
        // This case has the same power supply as the first, so the monitor row alone makes the
        // list appear. The row names a device that has no point, which is why the list still reads
        // as not monitored.
        if (c.monitorRow)
            AddWork("ACMONITORS.DB", {{"Monitored Cabinet", 1},
                                      {"Cabinet Number", 1},
                                      {"Slot Position", 9},
                                      {"DOV Address", 0},
                                      {"Device Address", 3}});
        ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kOptionsPage));
        EXPECT_EQ(form->cbACPowerMonitoredBy->isVisibleTo(form), c.shown);
        EXPECT_EQ(form->lblACPowerMonitoredBy->isVisibleTo(form), c.shown);
        if (c.shown) {
            EXPECT_EQ(form->cbACPowerMonitoredBy->currentText().toStdString(), kNotMonitored);
        }
        // Leaving the options page makes the next round enter it afresh and load the changed
        // tables.
        ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kCabinetPage));
    }
    // The tables are still as the last case left them, where the label was shown, so the market
    // alone hides it now.
    form->Modules().Settings().marketId = 1;
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kOptionsPage));
    EXPECT_FALSE(form->lblACPowerMonitoredBy->isVisibleTo(form));
}

TEST_F(CabinetPagesTest, VersionListsShowEachVersionsDateAndTime) {
    // The module type is tied to its version family first, so that the versions added under that
    // name are found for the cabinet.
    db::Query("TAV_GLOBAL",
              "UPDATE \"DOVTYPE.DB\" SET \"Association\" = 'Q-HEB' WHERE \"DOV Type\" = 'Q-HEB'")
        .ExecSQL();
    const std::tuple<const char*, const char*, const char*> versions[] = {
        {"01.00.00", "2003-05-02", "08:30:00"}, {"02.00.00", "2004-03-01", "12:00:00"}};
    for (const auto& [version, date, time] : versions)
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", "Q-HEB"},
             {"Version", version},
             {"Data Type", 0},
             {"Date", date},
             {"Time", time},
             {"Market Key", 255}});
    ASSERT_TRUE(form->ChangePage(TfmMainCabCfg::kMicroCodePage));
    // The combo is looked up by its object name; findChild returns null if the name changes, hence
    // the assertion before it is used.
    QComboBox* heb = form->findChild<QComboBox*>("lucASMCodeVersion");
    ASSERT_NE(heb, nullptr);
    const QAbstractItemModel* model = heb->model();
    // The date and the time are further columns of the combo's model, so they are read from the
    // model and not from the item text.
    ASSERT_EQ(model->columnCount(), 3);
    ASSERT_EQ(model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const auto& [version, date, time] = versions[row];
        EXPECT_EQ(model->index(row, 0).data().toString().toStdString(), version);
        EXPECT_EQ(model->index(row, 1).data().toString().toStdString(), date);
        EXPECT_EQ(model->index(row, 2).data().toString().toStdString(), time);
    }
    // The box itself shows the version alone, and the newest was given to the empty field.
    EXPECT_EQ(heb->currentText().toStdString(), "02.00.00");
    EXPECT_EQ(form->Modules().CabinetField(1, "ASM Code Version"), "02.00.00");
}

}  // namespace
}  // namespace qor::cabinet::test
