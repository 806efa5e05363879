// The allocation window offscreen: the library's whole run on a first start (the single-company question,
// the building dialog and the automatic assignment), the Delete key on the tree, and the company exports
// through the window with the archive read back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "core/controls/BandedReportPrinter.h"
#include "platform/fs/FileOps.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"
#include "resources/ArchiveMember.h"
#include "resources/DialogsFixture.h"
#include "resources/forms/CreateBuildingsForm.h"
#include "resources/forms/MainUloWindow.h"
#include "resources/forms/ParlonAllocForm.h"
#include "resources/forms/SelectObjectsForm.h"
#include "resources/forms/StatusMsgForm.h"
#include "support/QtApp.h"

namespace qor::resources::test {

namespace {

constexpr const char* kPassword = "Road2Archive0042";

struct UloDeskWindowTest : DialogsFixture {
    void SetUp() override { qor::test::QtApp(); }
    void TearDown() override { prompt.VerifyDone(); }

    // Every device of the fixture has a door row of company 1, its readers' primary company; keypads have
    // users.
    void AssignEverythingToAcme() {
        StartAllocation();
        Ulo("UPDATE \"ULO_COMPANY.DB\" SET UPDATE_FLAG = 1");
        for (const std::int64_t d : {kReaderA, kReaderXm, kMusterDoor, kShared})
            Door(1, d, d == kReaderXm ? kVyroXm : kVyro, d == kMusterDoor ? 0 : 100, 5, true);
        for (const std::int64_t d : {kKeypadA, kKeypadB}) Door(1, d, kKeypad, 10);
        fsys::create_directories(paths::ConfigFile("TAV.INI").parent_path());
        ini::IniFile tav(paths::ConfigFile("TAV.INI"));
        tav.WriteString("Ulo Export", "Password", kPassword);
        tav.UpdateFile();
    }
    static bool Flag(std::int64_t company) {
        return Count(kUloFolder, "SELECT UPDATE_FLAG FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = ?",
                     {company}) == 1;
    }
};

TEST_F(UloDeskWindowTest, FirstRunOfASingleCompanyProjectAssignsEverythingToBuildingOne) {
    FillProject();
    Work("DELETE FROM \"TAV_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2");
    ExpectRoutingNote();
    prompt.ExpectMessage("Is this a Single Company ONLY project", ui::ModalResult::Yes);
    prompt.ExpectModal("TfrmCreateBuildings", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfrmCreateBuildings&>(f);
        EXPECT_TRUE(d.CB_Question->isVisibleTo(&d));
        EXPECT_FALSE(d.BtnCancel->isVisibleTo(&d));
        EXPECT_EQ(d.DBE_BuildingLabel->text(), "Enter New Building Name");
        d.DBE_BuildingLabel->setText("HQ");
        d.CB_Question->setChecked(true);
        d.BtBtnOk->click();
        return static_cast<ui::ModalResult>(d.result());
    });
    prompt.ExpectModal("TfrmMainUloWindow", [](ui::IModalForm& f) {
        auto& w = dynamic_cast<TfrmMainUloWindow&>(f);
        EXPECT_EQ(w.fcTV_Company->topLevelItemCount(), 1);
        EXPECT_FALSE(w.Action("TB_ExportAll")->isEnabled());
        return ui::ModalResult::OK;
    });
    RunUloDesk(ctx);
    EXPECT_TRUE(ctx.singleCompany);
    EXPECT_EQ(
        UloRows(
            "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_COMPANY_BUILDING.DB\" "
            "WHERE BUILDING_INDEX_NO < 96000"),
        (std::vector<Row>{{1, 1, "HQ"}}));
    // Every partition and door, at the automatic assignment's quantities.
    EXPECT_EQ(
        UloRows(
            "SELECT PARTITION_INDEX_NO, DEV_INDEX_NO, DEV_TYPE_CD, CARDHOLDER_QTY, SCHEDULE_QTY, "
            "PRIMARY_COMPANY, PLAVEX_PRIVILEGES FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 1 AND "
            "BUILDING_INDEX_NO = 1 AND PARTITION_INDEX_NO < 32000 ORDER BY 1, 2"),
        (std::vector<Row>{{1, kDoorA, kVyro, 6400, 200, 1, 0},
                          {1, kKeypad2, kKeypad, 200, 0, 0, 7},
                          {2, kKeypad2, kKeypad, 200, 0, 0, 7},
                          {9, kKeypad2, kKeypad, 200, 0, 0, 7}}));
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\""),
              Count(kUloFolder, "SELECT count(*) FROM \"ULO_KEL_PARTITION.DB\""));
    EXPECT_EQ(Count(kUloFolder,
                    "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE DEV_TYPE_CD = 5 AND "
                    "CARDHOLDER_QTY = 28800"),
              1);
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_PARTITION.DB\" WHERE BUILDING_INDEX_NO = 1"),
        Count(kUloFolder, "SELECT count(DISTINCT DEV_PARTITION_INDEX_NO) FROM \"ULO_KEL_PARTITION.DB\""));
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_MC_TRANSLATION.DB\" WHERE TRANSLATION_SPACE <> 4480"),
        0);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE COMPANY_INDEX_NO = 1"),
              1);
}

TEST_F(UloDeskWindowTest, FirstRunOfATwoCompanyProjectAsksNothing) {
    FillProject();
    ExpectRoutingNote();
    prompt.ExpectModal("TfrmMainUloWindow", [](ui::IModalForm& f) {
        auto& w = dynamic_cast<TfrmMainUloWindow&>(f);
        EXPECT_EQ(w.fcTV_Company->topLevelItemCount(), 2);
        EXPECT_TRUE(w.Action("TB_ExportAll")->isEnabled());
        return ui::ModalResult::OK;
    });
    RunUloDesk(ctx);
    EXPECT_FALSE(ctx.singleCompany);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\""), 0);
}

TEST_F(UloDeskWindowTest, DeleteKeyRemovesABuildingButNotACompany) {
    StartAllocation();
    TfrmMainUloWindow w(*dm);
    w.FormShow();
    w.Ulo_TimerTimer();
    w.SelectNode(*w.Tree().CompanyNode(1));
    QTest::keyClick(w.fcTV_Company, Qt::Key_Delete);  // a company: nothing asked, nothing removed
    w.SelectNode(*w.Tree().BuildingNode(1, 1));
    EXPECT_TRUE(w.Action("MI_BldgDelete")->isEnabled());
    prompt.ExpectMessage("Are You Sure You Want To Remove \"Main\".");
    QTest::keyClick(w.fcTV_Company, Qt::Key_Delete);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_BUILDING.DB\""), 2);
    EXPECT_EQ(w.Item(*w.Tree().CompanyNode(1))->childCount(), 0);
    EXPECT_EQ(w.SelectedNode(), *w.Tree().CompanyNode(1));
}

TEST_F(UloDeskWindowTest, DescriptionOfADoorNodeChangesOnlyItsDevice) {
    StartAllocation();
    Door(1, kReaderA, kVyro, 10);
    TfrmMainUloWindow w(*dm);
    w.FormShow();
    w.SelectNode(*w.Tree().DoorNode(1, 1, 10, kReaderA));
    EXPECT_TRUE(w.Action("Description1")->isVisible());
    prompt.ExpectModal("TfrmCreateBuildings", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfrmCreateBuildings&>(f);
        EXPECT_EQ(d.windowTitle(), "Modify Vyro Description");
        EXPECT_EQ(d.DBE_BuildingLabel->text(), "Door A");
        EXPECT_TRUE(d.DBE_BuildingLabel->isReadOnly());
        d.DBE_BuildingDesc->setText("East entrance");
        d.BtBtnOk->click();
        return static_cast<ui::ModalResult>(d.result());
    });
    w.Action("Description1")->trigger();
    EXPECT_EQ(UloRows("SELECT DEV_INDEX_NO FROM \"ULO_KEL_DEVICE.DB\" WHERE DEV_DESC_STR = 'East entrance'"),
              (std::vector<Row>{{kReaderA}}));
}

TEST_F(UloDeskWindowTest, DialerBuildingShowsTheTranslationEditorInsteadOfTheGrid) {
    StartAllocation();
    Door(1, kReaderA, kVyro, 10);
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 96001, 'Dialer One', '')");
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, "
        "TRANSLATION_SPACE) "
        "VALUES (1, 96001, 20, 300), (2, 96002, 20, 5000)");
    TfrmMainUloWindow w(*dm);
    w.show();
    w.FormShow();
    w.SelectNode(*w.Tree().BuildingNode(1, 1));
    EXPECT_TRUE(w.QordbGrid1->isVisible());
    EXPECT_FALSE(w.SE_Translations->isVisible());
    w.SelectNode(*w.Tree().BuildingNode(1, 96001));
    EXPECT_FALSE(w.QordbGrid1->isVisible());
    EXPECT_TRUE(w.SE_Translations->isVisible());
    EXPECT_EQ(w.StatusBar1->text(), "Total Translation Space Allocated: 5300");
    // One past the dialer's limit is refused and the edit shows the company's value again.
    w.SE_Translations->setValue(601);
    prompt.ExpectMessage(kTranslationExceeded);
    w.BtBtnOk->click();
    EXPECT_EQ(w.SE_Translations->value(), 300);
    w.SE_Translations->setValue(600);
    w.BtBtnOk->click();
    EXPECT_EQ(w.StatusBar1->text(), "Total Translation Space Allocated: 5600");
}

TEST_F(UloDeskWindowTest, RouteDialogPostsOnlyWhenItsCaptionIsForRoutes) {
    StartAllocation();
    Ulo("INSERT INTO \"ULO_ROUTES.DB\" (COMPANY_INDEX_NO, ROUTE_ID, ROUTE_LABEL_STR) VALUES (1, 4, 'Primary "
        "line'), "
        "(2, 1, 'Other company')");
    TfrmMainUloWindow w(*dm);
    w.FormShow();
    w.SelectNode(*w.Tree().BuildingNode(1, 1));
    prompt.ExpectMessage("You must first select the Company on the treeview.");
    w.Action("Parlon1")->trigger();
    struct Case {
        const char* caption;
        bool ok;
        std::int64_t routesAfter;  // company 1's routes once the dialog closed
    };
    const Case cases[] = {{"Route Allocation for:  Acme", false, 1},
                          {"Vyros for:  Acme", true, 1},
                          {"Route Allocation for:  Acme", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TfrmParlonAlloc dlg(*dm, 1, c.caption, &w);
        ASSERT_EQ(dlg.Routes().Records().size(), 1u);
        dlg.DBNavigator[6]->click();  // Insert
        EXPECT_EQ(dlg.Routes().Records().at(1).routeId, 5);
        (c.ok ? dlg.BtBtnOK : dlg.BtBtnCancel)->click();
        EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_ROUTES.DB\" WHERE COMPANY_INDEX_NO = 1"),
                  c.routesAfter);
    }
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_ROUTES.DB\" WHERE COMPANY_INDEX_NO = 2"), 1);
}

TEST_F(UloDeskWindowTest, ExportOneWritesTheCompanyArchiveWithTheConfiguredPassword) {
    AssignEverythingToAcme();
    const qor::test::TempDir out;
    TfrmMainUloWindow w(*dm);
    w.FormShow();
    w.SelectNode(*w.Tree().CompanyNode(1));
    prompt.AnswerSaveFile(out / "Acme.ZIP");
    w.ExportOne();
    const std::string member = ArchiveMember(out / "Acme.ZIP", kPassword);
    ASSERT_FALSE(member.empty());
    EXPECT_EQ(member, fs::ReadTextFile(ExportDatabasePath(ctx.appDir)));
    EXPECT_TRUE(ArchiveMember(out / "Acme.ZIP", "wrong password").empty());
    EXPECT_FALSE(Flag(1));
    EXPECT_TRUE(Flag(2));
    EXPECT_EQ(Count(kUloFolder, "SELECT CONTENT_VERSION FROM \"ULO_INFO.DB\""), 1);
}

TEST_F(UloDeskWindowTest, ExportAllKeepsTheFlagOfACompanyWhoseSaveWasCancelled) {
    AssignEverythingToAcme();
    const qor::test::TempDir out;
    fs::WriteTextFileAtomic(out / "Beta.ZIP", "old archive");
    TfrmMainUloWindow w(*dm);
    w.FormShow();
    prompt.AnswerSaveFile(out / "Acme.ZIP");
    prompt.CancelSaveFile();
    prompt.AnswerSaveFile(out / "Cora.ZIP");
    w.ExportAll();
    EXPECT_EQ((std::vector<bool>{Flag(1), Flag(2), Flag(3)}), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(ArchiveMember(out / "Cora.ZIP", kPassword).empty());
    EXPECT_EQ(fs::ReadTextFile(out / "Beta.ZIP"), "old archive");
}

TEST_F(UloDeskWindowTest, TreeStaysDisabledUntilTheTimerTicksAfterTheLoad) {
    AssignEverythingToAcme();
    TfrmMainUloWindow w(*dm);
    EXPECT_FALSE(w.fcTV_Company->isEnabled());
    w.FormShow();
    EXPECT_FALSE(w.fcTV_Company->isEnabled());
    EXPECT_TRUE(w.Ulo_Timer->isActive());
    EXPECT_EQ(w.Ulo_Timer->interval(), 1000);
    w.Ulo_TimerTimer();
    EXPECT_TRUE(w.fcTV_Company->isEnabled());
    EXPECT_FALSE(w.Ulo_Timer->isActive());
}

TEST_F(UloDeskWindowTest, ExportShowsItsStatusAndTheAdvisoryPreviewsTheCompanysZeroCardholderRows) {
    AssignEverythingToAcme();
    // A keypad of Acme without users, and one of Beta that Acme's advisory must not print.
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = 0 WHERE DEV_INDEX_NO = ?", {kKeypadB});
    Door(2, kKeypadA, kKeypad, 0);
    const qor::test::TempDir out;
    TfrmMainUloWindow w(*dm);
    w.FormShow();
    w.SelectNode(*w.Tree().CompanyNode(1));
    prompt.ExpectModal("TfrmSelectObjects", [&w](ui::IModalForm& f) {
        auto& list = dynamic_cast<TfrmSelectObjects&>(f);
        EXPECT_EQ(list.windowTitle().toStdString(),
                  "Advisory:  These devices have zero Cardholders Assigned.");
        const auto* status = w.findChild<TfrmStatusMsg*>();
        EXPECT_TRUE(status && status->isVisible());
        EXPECT_EQ(status ? status->windowTitle().toStdString() : "", "Checking for zero card-holders.");
        list.BtBtn_Print->click();
        return ui::ModalResult::OK;
    });
    prompt.ExpectModal("TReportPreview", [](ui::IModalForm& f) {
        const core::BandedReport& report = dynamic_cast<core::TReportPreview&>(f).Report();
        EXPECT_EQ(report.title, "DEVICES WITH ZERO CARDHOLDERS");
        std::vector<std::vector<std::string>> details;
        for (const core::ReportLine& l : report.lines)
            if (l.kind == core::ReportLineKind::Detail) details.push_back(l.cells);
        EXPECT_EQ(details, (std::vector<std::vector<std::string>>{{"Main", "Keypad 2", "0", "", "", ""}}));
        return ui::ModalResult::Cancel;
    });
    prompt.AnswerSaveFile(out / "Acme.ZIP");
    w.ExportOne();
    EXPECT_FALSE(ArchiveMember(out / "Acme.ZIP", kPassword).empty());  // the advisory does not stop it
    EXPECT_EQ(w.findChild<TfrmStatusMsg*>(), nullptr);
}

TEST_F(UloDeskWindowTest, GridCursorSkipsWhatAKeypadDoesNotUseAndEditorsGiveTheirMaximum) {
    AssignEverythingToAcme();
    TfrmMainUloWindow w(*dm);
    w.show();
    w.FormShow();
    w.Ulo_TimerTimer();
    w.SelectNode(*w.Tree().CompanyNode(1));
    int keypad = -1, reader = -1;
    for (int r = 0; r < static_cast<int>(w.GridRows().size()); ++r) {
        if (w.GridRows()[static_cast<std::size_t>(r)].key.devIndex == kKeypadA) keypad = r;
        if (w.GridRows()[static_cast<std::size_t>(r)].key.devIndex == kReaderA) reader = r;
    }
    ASSERT_GE(keypad, 0);
    ASSERT_GE(reader, 0);
    QAbstractItemModel& model = *w.QordbGrid1->model();
    constexpr int kPrimary = 5, kUserSet = 6, kUsers = 7;
    w.QordbGrid1->setCurrentIndex(model.index(keypad, kPrimary));  // a keypad has no primary company
    EXPECT_EQ(w.QordbGrid1->currentIndex().column(), kUsers);
    w.QordbGrid1->setCurrentIndex(model.index(reader, kPrimary));
    EXPECT_EQ(w.QordbGrid1->currentIndex().column(), kPrimary);

    // The reader's users editor says its maximum.
    w.QordbGrid1->setCurrentIndex(model.index(reader, kUsers));
    w.QordbGrid1->edit(model.index(reader, kUsers));
    auto* spin = w.QordbGrid1->viewport()->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->toolTip().toStdString(), "Maximum value is: 8000");
    QTest::keyClick(spin, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes

    // Tab in a keypad's users keeps what was typed and goes on to its user set.
    w.QordbGrid1->setCurrentIndex(model.index(keypad, kUsers));
    w.QordbGrid1->edit(model.index(keypad, kUsers));
    spin = w.QordbGrid1->viewport()->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    EXPECT_EQ(spin->toolTip().toStdString(), "Maximum value is: 200");
    spin->setValue(20);
    QTest::keyClick(spin, Qt::Key_Tab);
    EXPECT_EQ(DoorValues(1, kKeypadA)[0].AsInteger(), 20);
    EXPECT_EQ(w.QordbGrid1->currentIndex().row(), keypad);
    EXPECT_EQ(w.QordbGrid1->currentIndex().column(), kUserSet);
}

}  // namespace
}  // namespace qor::resources::test
