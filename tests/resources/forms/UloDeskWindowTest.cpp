// The allocation window offscreen: the library's whole run on a first start (the single-company question,
// the building dialog and the automatic assignment), the Delete key on the tree, and the company exports
// through the window with the archive read back.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <functional>

#include "core/controls/BandedReportPrinter.h"
#include "core/forms/WindowHabits.h"
#include "platform/db/TableOwners.h"
#include "platform/fs/FileOps.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"
#include "resources/ArchiveMember.h"
#include "resources/DialogsFixture.h"
#include "resources/forms/CompanyContactForm.h"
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
    // A project of one company on a first run: the library asks whether it has only one, the user says so.
    void ExpectTheSingleCompanyQuestionAnsweredYes() {
        FillProject();
        Work("DELETE FROM \"TAV_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2");
        ExpectRoutingNote();
        prompt.ExpectMessage("Is this a Single Company ONLY project", ui::ModalResult::Yes);
    }
    // The grid row of a device among the rows the window shows.
    static int GridRow(TfrmMainUloWindow& w, std::int64_t device) {
        for (std::size_t r = 0; r < w.GridRows().size(); ++r)
            if (w.GridRows()[r].key.devIndex == device) return static_cast<int>(r);
        ADD_FAILURE() << "no grid row of device " << device;
        return 0;
    }
    // The user types `value` into the cell's editor and presses Enter.
    static void TypeIntoCell(TfrmMainUloWindow& w, int row, int column, int value) {
        const QModelIndex cell = w.QordbGrid1->model()->index(row, column);
        w.QordbGrid1->setCurrentIndex(cell);
        w.QordbGrid1->edit(cell);
        auto* spin = w.QordbGrid1->viewport()->findChild<QSpinBox*>();
        ASSERT_NE(spin, nullptr);
        spin->setFocus();
        spin->setValue(value);
        QTest::keyClick(spin, Qt::Key_Return);
        QCoreApplication::processEvents();  // the grid commits the editor's value from its event loop
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes
    }
};

// The selection dialog as the user sees it once the program has shown it: the labels listed.
std::vector<std::string> ListedLabels(TfrmSelectObjects& list) {
    std::vector<std::string> labels;
    for (int r = 0; r < list.dbGridSelectObject->rowCount(); ++r)
        labels.push_back(list.dbGridSelectObject->item(r, 0)->text().toStdString());
    return labels;
}

// The user picks the listed rows of these labels and presses OK.
std::function<ui::ModalResult(ui::IModalForm&)> PickFromList(std::string caption,
                                                             std::vector<std::string> expected,
                                                             std::vector<int> picked) {
    return [=](ui::IModalForm& f) {
        auto& list = dynamic_cast<TfrmSelectObjects&>(f);
        list.show();  // as the program's modal run shows it: the list is read now
        EXPECT_EQ(list.GetFormCaption(), caption);
        EXPECT_EQ(ListedLabels(list), expected);
        for (int r : picked)
            list.dbGridSelectObject->selectionModel()->select(
                list.dbGridSelectObject->model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list.bmpBtnOk->click();
        return static_cast<ui::ModalResult>(list.result());
    };
}

// The allocation library as it ships, loaded beside this program while it lives, with the entries a test
// calls by name.
struct ShippedUlokit {
    ShippedUlokit() : handle(dlopen(QOR_ULOKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        hold = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "TableOwnersHold"));
        usePrompt = reinterpret_cast<void (*)(ui::IPrompt*)>(dlsym(handle, "UloUsePrompt"));
        start = reinterpret_cast<void (*)(const char*, const char*, int)>(dlsym(handle, "Start_Ulo"));
    }
    ~ShippedUlokit() {
        if (handle) dlclose(handle);
    }
    ShippedUlokit(const ShippedUlokit&) = delete;
    ShippedUlokit& operator=(const ShippedUlokit&) = delete;
    bool Loaded() const { return handle && hold && usePrompt && start; }

    void* handle;
    void (*hold)(const char*) = nullptr;
    void (*usePrompt)(ui::IPrompt*) = nullptr;
    void (*start)(const char*, const char*, int) = nullptr;
};

// The windows shown while it lives, as "object name: caption".
struct ShownWindows : QObject {
    ShownWindows() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            seen.push_back(watched->objectName().toStdString() + ": " +
                           static_cast<QWidget*>(watched)->windowTitle().toStdString());
        return false;
    }
    std::vector<std::string> seen;
};

TEST_F(UloDeskWindowTest, FirstRunOfASingleCompanyProjectAssignsEverythingToBuildingOne) {
    ExpectTheSingleCompanyQuestionAnsweredYes();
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
        w.show();  // as the program's modal run shows it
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

// The library as it ships, entered through Start_Ulo with the owners' rule the build compiled in (its own
// copy, held as this test program's is): a first run of a single-company project writes its buildings, doors
// and translations through the library's engine, and a write of a shared table outside its owner anywhere on
// that road would reach this program's record and fail the test. The windows are the library's own classes,
// so the test reaches them by their names, as a user reaches them by what they show.
TEST_F(UloDeskWindowTest, TheLibraryAsItShipsRunsAFirstAllocationUnderTheBuildsOwners) {
    ShippedUlokit library;
    ASSERT_TRUE(library.Loaded());
    ASSERT_FALSE(db::BuiltInTableOwners().empty());
    library.hold(nullptr);  // the rules the library's copy starts with: the build's, held under the test run
    ExpectTheSingleCompanyQuestionAnsweredYes();
    prompt.ExpectModal("TfrmCreateBuildings", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<QWidget&>(f);
        d.findChild<QLineEdit*>("DBE_BuildingLabel")->setText("HQ");
        d.findChild<QCheckBox*>("CB_Question")->setChecked(true);
        d.findChild<QPushButton*>("BtBtnOk")->click();
        return ui::ModalResult::OK;
    });
    prompt.ExpectModal("TfrmMainUloWindow", ui::ModalResult::OK);
    library.usePrompt(&prompt);
    library.start(ctx.appDir.c_str(), "Q-Tav", 0);
    library.usePrompt(nullptr);
    // What the library wrote, read through this program's engine.
    db::Session::Default().SetAlias(kUloFolder, ctx.UloDirectory());
    EXPECT_EQ(
        UloRows(
            "SELECT COMPANY_INDEX_NO, BUILDING_INDEX_NO, BUILDING_LABEL_STR FROM \"ULO_COMPANY_BUILDING.DB\" "
            "WHERE BUILDING_INDEX_NO < 96000"),
        (std::vector<Row>{{1, 1, "HQ"}}));
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\""),
              Count(kUloFolder, "SELECT count(*) FROM \"ULO_KEL_PARTITION.DB\""));
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    EXPECT_TRUE(refusals.empty()) << testing::PrintToString(refusals);
}

// The allocation library has a copy of the table engine of its own: a write that copy refuses, caught
// inside the library, reaches this program's record all the same, so it fails the test that caused it.
// Planted: the library holds the project parameters for core alone, so that handing the content version
// back to the project when the window closes is refused.
TEST_F(UloDeskWindowTest, ARefusalInsideTheLibraryReachesTheTestThatCausedIt) {
    FillProject();
    ShippedUlokit library;
    ASSERT_TRUE(library.Loaded());
    library.hold("PV_PROJ.DB core\n");
    library.usePrompt(&prompt);
    ExpectRoutingNote();
    prompt.ExpectModal("TfrmMainUloWindow", ui::ModalResult::OK);
    library.start(ctx.appDir.c_str(), "Q-Tav", 0);
    library.usePrompt(nullptr);
    library.hold(nullptr);
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    ASSERT_FALSE(refusals.empty());
    for (const std::string& why : refusals) {
        EXPECT_NE(why.find("PV_PROJ.DB"), std::string::npos) << why;
        EXPECT_NE(why.find("resources/"), std::string::npos) << why;
    }
}

TEST_F(UloDeskWindowTest, FirstRunOfATwoCompanyProjectAsksNothing) {
    FillProject();
    ExpectRoutingNote();
    prompt.ExpectModal("TfrmMainUloWindow", [](ui::IModalForm& f) {
        auto& w = dynamic_cast<TfrmMainUloWindow&>(f);
        w.show();  // as the program's modal run shows it
        EXPECT_EQ(w.fcTV_Company->topLevelItemCount(), 2);
        EXPECT_TRUE(w.Action("TB_ExportAll")->isEnabled());
        return ui::ModalResult::OK;
    });
    RunUloDesk(ctx);
    EXPECT_FALSE(ctx.singleCompany);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\""), 0);
}

// A selection list opens with the keyboard in the list, whether it has rows or none, and Enter there
// presses its OK, or its Close when it has no OK.
TEST_F(UloDeskWindowTest, ASelectionListTakesTheKeysAndEnterIsItsOkOrClose) {
    StartAllocation();
    const struct {
        SelectionKind kind;
        ui::ModalResult enter;
    } lists[] = {{SelectionKind::Partitions, ui::ModalResult::OK},
                 {SelectionKind::CompaniesToExport, ui::ModalResult::Cancel}};
    for (const auto& c : lists) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        TfrmSelectObjects list(*dm);
        list.Configure(c.kind);
        list.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(list.focusWidget(), list.dbGridSelectObject);
        QTest::keyClick(list.dbGridSelectObject, Qt::Key_Return);
        EXPECT_FALSE(list.isVisible());
        EXPECT_EQ(static_cast<ui::ModalResult>(list.result()), c.enter);
    }
}

TEST_F(UloDeskWindowTest, DeleteKeyRemovesABuildingButNotACompany) {
    StartAllocation();
    TfrmMainUloWindow w(*dm);
    w.show();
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
    w.show();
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
    w.show();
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
    w.show();
    w.SelectNode(*w.Tree().CompanyNode(1));
    prompt.AnswerSaveFile(out / "Acme.ZIP");
    prompt.ExpectMessage("Company export complete:\r\nAcme: " + (out / "Acme.ZIP").string());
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
    w.show();
    prompt.AnswerSaveFile(out / "Acme.ZIP");
    prompt.CancelSaveFile();
    prompt.AnswerSaveFile(out / "Cora.ZIP");
    // The archives written are named; the one cancelled is not.
    prompt.ExpectMessage("Company export complete:\r\nAcme: " + (out / "Acme.ZIP").string() +
                         "\r\nCora: " + (out / "Cora.ZIP").string());
    w.ExportAll();
    EXPECT_EQ((std::vector<bool>{Flag(1), Flag(2), Flag(3)}), (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(ArchiveMember(out / "Cora.ZIP", kPassword).empty());
    EXPECT_EQ(fs::ReadTextFile(out / "Beta.ZIP"), "old archive");
}

TEST_F(UloDeskWindowTest, TreeStaysDisabledUntilTheTimerTicksAfterTheLoad) {
    AssignEverythingToAcme();
    TfrmMainUloWindow w(*dm);
    EXPECT_FALSE(w.fcTV_Company->isEnabled());
    w.show();
    EXPECT_FALSE(w.fcTV_Company->isEnabled());
    EXPECT_TRUE(w.Ulo_Timer->isActive());
    EXPECT_EQ(w.Ulo_Timer->interval(), 1000);
    w.Ulo_TimerTimer();
    EXPECT_TRUE(w.fcTV_Company->isEnabled());
    EXPECT_FALSE(w.Ulo_Timer->isActive());
}

// The window in its own modal loop, as the library shows it: an Escape that arrives while the window loads
// its tree as it shows (the load looks at the events) closes it, and its loop ends.
TEST_F(UloDeskWindowTest, AnEscapeWhileTheWindowLoadsClosesItsLoop) {
    AssignEverythingToAcme();
    TfrmMainUloWindow w(*dm);
    QTimer::singleShot(0, &w, [&w] { QTest::keyClick(&w, Qt::Key_Escape); });
    bool stuck = false;
    // Only a window whose loop nothing ends any more is still there by then.
    QTimer::singleShot(5000, &w, [&] {
        stuck = true;
        // Hidden already, the window ends its loop only once shown again.
        w.show();
        w.reject();
    });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
    EXPECT_FALSE(stuck) << "the window's loop went on after the Escape";
    EXPECT_FALSE(w.isVisible());
    EXPECT_GT(w.fcTV_Company->topLevelItemCount(), 0) << "the tree was not loaded";
}

TEST_F(UloDeskWindowTest, ExportShowsItsStatusAndTheAdvisoryPreviewsTheCompanysZeroCardholderRows) {
    AssignEverythingToAcme();
    // A keypad of Acme without users, and one of Beta that Acme's advisory must not print.
    Ulo("UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = 0 WHERE DEV_INDEX_NO = ?", {kKeypadB});
    Door(2, kKeypadA, kKeypad, 0);
    const qor::test::TempDir out;
    TfrmMainUloWindow w(*dm);
    w.show();
    w.SelectNode(*w.Tree().CompanyNode(1));
    prompt.ExpectModal("TfrmSelectObjects", [&w](ui::IModalForm& f) {
        auto& list = dynamic_cast<TfrmSelectObjects&>(f);
        EXPECT_EQ(list.windowTitle().toStdString(),
                  "Advisory:  These devices have zero Cardholders Assigned.");
        const auto* status = w.findChild<TfrmStatusMsg*>();
        EXPECT_TRUE(status && status->isVisible());
        EXPECT_EQ(status ? status->windowTitle().toStdString() : "", "Checking for zero card-holders.");
        list.show();
        EXPECT_EQ(ListedLabels(list), std::vector<std::string>{"Keypad 2"});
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
    prompt.ExpectMessageContaining("Company export complete:");
    w.ExportOne();
    EXPECT_FALSE(ArchiveMember(out / "Acme.ZIP", kPassword).empty());  // the advisory does not stop it
    EXPECT_EQ(w.findChild<TfrmStatusMsg*>(), nullptr);
}

TEST_F(UloDeskWindowTest, DevicesWithoutACompanyAreListedAndStopTheExport) {
    StartAllocation();
    Door(1, kReaderA, kVyro, 10, 5, true);
    TfrmMainUloWindow w(*dm);
    w.show();
    w.SelectNode(*w.Tree().CompanyNode(1));
    prompt.ExpectModal("TfrmSelectObjects", [](ui::IModalForm& f) {
        auto& list = dynamic_cast<TfrmSelectObjects&>(f);
        list.show();
        EXPECT_EQ(list.GetFormCaption(), kNotAssignedCaption);
        EXPECT_EQ(ListedLabels(list),
                  (std::vector<std::string>{"Door B", "Keypad 1", "Keypad 2", "Muster door", "Shared door"}));
        EXPECT_FALSE(list.bmpBtnOk->isVisibleTo(&list));
        list.bmpBtnCancel->click();
        return static_cast<ui::ModalResult>(list.result());
    });
    w.ExportOne();  // no save dialog: the export stops at the list
}

TEST_F(UloDeskWindowTest, GridCursorSkipsWhatAKeypadDoesNotUseAndEditorsGiveTheirMaximum) {
    AssignEverythingToAcme();
    TfrmMainUloWindow w(*dm);
    w.show();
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

// The user fills the contact dialog of that caption and presses OK (or Cancel).
std::function<ui::ModalResult(ui::IModalForm&)> FillContact(
    std::string caption, std::vector<std::pair<ContactEdit, std::string>> edits, bool ok = true);

TEST_F(UloDeskWindowTest, AssignListsFillWhenShownAndTheBuildingStaysSelected) {
    StartAllocation();
    // A second partition, served by keypad 2; the keypads' own partitions and details.
    Ulo("INSERT INTO \"ULO_PARTITION.DB\" (PARTITION_LABEL_STR, PARTITION_INDEX_NO) VALUES ('Stairs', 2)");
    Ulo("INSERT INTO \"ULO_KEL_PARTITION.DB\" VALUES (10, ?, 2, 0, 6), (10, ?, 64003, 0, 6), (10, ?, 64004, "
        "0, 6)",
        {kKeypadB, kKeypadA, kKeypadB});
    Ulo("INSERT INTO \"ULO_KEL_PLX_DTL.DB\" (DOV_SEQ_NO, DEV_INDEX_NO) VALUES (10, 3), (10, 4)");
    TfrmMainUloWindow w(*dm);
    w.show();
    w.Ulo_TimerTimer();
    const int building = *w.Tree().BuildingNode(1, 1);
    w.SelectNode(building);
    EXPECT_EQ(w.Action("TB_Partition")->text().toStdString(), "Assign Partition");

    prompt.ExpectModal("TfrmSelectObjects", PickFromList("Partition Selection", {"Stairs"}, {0}));
    w.Action("TB_Partition")->trigger();
    ASSERT_TRUE(w.Tree().PartitionNode(1, 2));
    EXPECT_TRUE(w.Tree().DoorNode(1, 2, 10, kKeypadB));
    // The building stays selected, so its next command is offered at once.
    EXPECT_EQ(w.SelectedNode(), building);
    EXPECT_TRUE(w.Item(building)->isExpanded());
    ASSERT_TRUE(w.Action("TB_Vyro")->isEnabled());

    prompt.ExpectModal(
        "TfrmSelectObjects",
        PickFromList("VYRO Or VYRO-XM Selection", {"Door A", "Door B", "Muster door", "Shared door"}, {1}));
    w.Action("TB_Vyro")->trigger();
    EXPECT_TRUE(w.Tree().PartitionNode(1, 32002));
    EXPECT_EQ(w.SelectedNode(), building);
    ASSERT_TRUE(w.Action("TB_Plavex")->isEnabled());

    // A keypad given without users asks its privileges at once.
    prompt.ExpectModal("TfrmSelectObjects",
                       PickFromList("Keypad Display Selection", {"Keypad 1", "Keypad 2"}, {0}));
    prompt.ExpectModal("TfrmStatusMsg", ui::ModalResult::Cancel);
    w.Action("TB_Plavex")->trigger();
    EXPECT_TRUE(w.Tree().PartitionNode(1, 64003));
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 1"),
              3);
    EXPECT_EQ(w.lblContentsOf->text().toStdString(), "Contents Of: Main");
    // Renamed, the building's grid is headed by its new name without the building being chosen again.
    prompt.ExpectModal("TfrmCompanyContact",
                       FillContact(kBuildingContactCaption, {{ContactEdit::Name, "Main Hall"}}));
    w.Action("EditBldg")->trigger();
    EXPECT_EQ(w.lblContentsOf->text().toStdString(), "Contents Of: Main Hall");
}

// The user fills the contact dialog of that caption and presses OK (or Cancel).
std::function<ui::ModalResult(ui::IModalForm&)> FillContact(
    std::string caption, std::vector<std::pair<ContactEdit, std::string>> edits, bool ok) {
    return [=](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfrmCompanyContact&>(f);
        EXPECT_EQ(d.windowTitle().toStdString(), caption);
        for (const auto& [edit, text] : edits)
            static_cast<QLineEdit*>(d.Edit(edit))->setText(QString::fromStdString(text));
        (ok ? static_cast<QPushButton*>(d.BtBtnOk) : d.BitBtn1)->click();
        return static_cast<ui::ModalResult>(d.result());
    };
}

TEST_F(UloDeskWindowTest, AddressAndContactEditsAreSavedAndRenameEveryNode) {
    StartAllocation();
    TfrmMainUloWindow w(*dm);
    w.show();
    w.SelectNode(*w.Tree().CompanyNode(2));
    prompt.ExpectModal("TfrmCompanyContact",
                       FillContact(kCompanyContactCaption,
                                   {{ContactEdit::Name, "Beta North"}, {ContactEdit::PhoneNo, "555 0100"}}));
    w.Action("AddressandContact1")->trigger();
    EXPECT_EQ(
        UloRows("SELECT COMPANY_LABEL_STR, PHONE_NO FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2"),
        (std::vector<Row>{{"Beta North", "555 0100"}}));
    EXPECT_EQ(w.Item(*w.Tree().CompanyNode(2))->text(0).toStdString(), "Beta North");

    // The building shared by three companies, edited under the third.
    w.SelectNode(*w.Tree().BuildingNode(3, 1));
    prompt.ExpectModal("TfrmCompanyContact",
                       FillContact(kBuildingContactCaption,
                                   {{ContactEdit::Name, "Main Hall"}, {ContactEdit::City, "York"}}));
    w.Action("EditBldg")->trigger();
    EXPECT_EQ(UloRows("SELECT BUILDING_LABEL_STR, ADDRESS_CITY FROM \"ULO_BUILDING.DB\""),
              (std::vector<Row>{{"Main Hall", "York"}}));
    EXPECT_EQ(
        Count(kUloFolder,
              "SELECT count(*) FROM \"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_LABEL_STR = 'Main Hall'"),
        3);
    for (std::int64_t company : {1, 2, 3})
        EXPECT_EQ(w.Item(*w.Tree().BuildingNode(company, 1))->text(0).toStdString(), "Main Hall") << company;

    // Cancel keeps what is stored.
    prompt.ExpectModal("TfrmCompanyContact",
                       FillContact(kBuildingContactCaption, {{ContactEdit::Name, "Elsewhere"}}, false));
    w.Action("EditBldg")->trigger();
    EXPECT_EQ(UloRows("SELECT BUILDING_LABEL_STR FROM \"ULO_BUILDING.DB\""),
              (std::vector<Row>{{"Main Hall"}}));
}

TEST_F(UloDeskWindowTest, GridRefusesATotalOverTheDeviceLimitAndTheStatusLineFollowsTheCursor) {
    StartAllocation();
    Door(1, kShared, kVyro, 10, 500);
    Door(2, kShared, kVyro, 10, 500);
    Door(3, kShared, kVyro, 10, 100);
    Door(3, kReaderA, kVyro, 0, 0, false, true);
    TfrmMainUloWindow w(*dm);
    w.show();
    w.Ulo_TimerTimer();
    w.SelectNode(*w.Tree().CompanyNode(3));
    constexpr int kUsers = 7, kHolidays = 9;
    const int shared = GridRow(w, kShared), reader = GridRow(w, kReaderA);
    const std::string before =
        "Overall Allocations for Shared door:  CardHolders = 30  Schedules = 1100  Holidays = 1100  Access "
        "Levels = 1100";
    w.QordbGrid1->setCurrentIndex(w.QordbGrid1->model()->index(shared, kHolidays));
    EXPECT_EQ(w.StatusBar1->text().toStdString(), before);
    w.QordbGrid1->setCurrentIndex(w.QordbGrid1->model()->index(reader, kHolidays));
    EXPECT_EQ(
        w.StatusBar1->text().toStdString(),
        "Overall Allocations for Door A:  CardHolders = 0  Schedules = 0  Holidays = 0  Access Levels = 0");

    // One holiday past the device's 1200: refused, the row keeps its value, the totals stand.
    prompt.ExpectNotice("Total Holiday allocations exceed device limits.");
    TypeIntoCell(w, shared, kHolidays, 201);
    EXPECT_EQ(DoorValues(3, kShared), Values(10, 100, 100, 100, false));
    EXPECT_EQ(w.StatusBar1->text().toStdString(), before);
    EXPECT_EQ(w.QordbGrid1->model()->index(shared, kHolidays).data().toInt(), 100);
    // Up to it: written, and the line says so.
    TypeIntoCell(w, shared, kHolidays, 200);
    EXPECT_EQ(DoorValues(3, kShared), Values(10, 100, 200, 100, false));
    EXPECT_EQ(w.StatusBar1->text().toStdString(),
              "Overall Allocations for Shared door:  CardHolders = 30  Schedules = 1100  Holidays = 1200  "
              "Access Levels = 1100");

    // 600 typed key by key into a schedules cell: every digit is kept, and the number over the editor's
    // maximum is refused with the maximum when the editor is left.
    constexpr int kSchedules = 8;
    const QModelIndex cell = w.QordbGrid1->model()->index(reader, kSchedules);
    w.QordbGrid1->setCurrentIndex(cell);
    w.QordbGrid1->edit(cell);
    auto* spin = w.QordbGrid1->viewport()->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "600");
    EXPECT_EQ(spin->text().toStdString(), "600");
    prompt.ExpectNotice("Allocation outside of device limits.\r\nMaximum value is: 255");
    QTest::keyClick(spin, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    prompt.VerifyDone();
    EXPECT_EQ(DoorValues(3, kReaderA)[1].AsInteger(), 0);

    // 0 typed over 0 still clears the user set.
    TypeIntoCell(w, reader, kUsers, 0);
    EXPECT_EQ(Count(kUloFolder,
                    "SELECT MANUAL_UPDATE FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 3 AND "
                    "DEV_INDEX_NO = ?",
                    {kReaderA}),
              0);
}

TEST_F(UloDeskWindowTest, ToggleAllUserSetsShowsItsStatusWindowWhileItWrites) {
    AssignEverythingToAcme();
    TfrmMainUloWindow w(*dm);
    w.show();
    w.SelectNode(*w.Tree().CompanyNode(1));
    const auto rows = w.GridRows().size();
    ShownWindows shown;
    prompt.ExpectMessage("Toggle all User Sets for this company?", ui::ModalResult::OK);
    QHeaderView* header = w.QordbGrid1->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(6) + 5, header->height() / 2));
    EXPECT_NE(
        std::find(shown.seen.begin(), shown.seen.end(), "TfrmStatusMsg: Updating... One Moment Please."),
        shown.seen.end());
    EXPECT_EQ(Count(kUloFolder,
                    "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\" WHERE COMPANY_INDEX_NO = 1 AND "
                    "MANUAL_UPDATE = 1"),
              static_cast<std::int64_t>(rows));
    // The next status window opens at its own size again.
    TfrmStatusMsg next(&w);
    EXPECT_EQ(next.height(), 222);
}

TEST_F(UloDeskWindowTest, TranslationEditRefusesLeadingZerosAndARefusalKeepsTheStoredTotal) {
    StartAllocation();
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 96001, 'Dialer One', '')");
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" (COMPANY_INDEX_NO, BUILDING_INDEX_NO, DOV_SEQ_NO, "
        "TRANSLATION_SPACE) VALUES (1, 96001, 20, 300), (2, 96002, 20, 5000)");
    TfrmMainUloWindow w(*dm);
    w.show();
    QApplication::setActiveWindow(&w);
    w.SelectNode(*w.Tree().BuildingNode(1, 96001));
    w.SE_Translations->setValue(600);
    w.BtBtnOk->click();
    ASSERT_EQ(w.StatusBar1->text().toStdString(), "Total Translation Space Allocated: 5600");
    // Refused: the edit and the line show what is stored, not the initial value nor the refused one.
    w.SE_Translations->setValue(700);
    prompt.ExpectMessage(kTranslationExceeded);
    w.BtBtnOk->click();
    EXPECT_EQ(w.SE_Translations->value(), 600);
    EXPECT_EQ(w.StatusBar1->text().toStdString(), "Total Translation Space Allocated: 5600");
    // "0123" typed and Enter: refused beside the field, without a box, the edit shows 0 and nothing is
    // written.
    w.SE_Translations->setFocus();
    w.SE_Translations->selectAll();
    QTest::keyClicks(w.SE_Translations, "0123");
    prompt.ExpectNotice(kLeadingZerosMessage);
    QTest::keyClick(w.SE_Translations, Qt::Key_Return);
    EXPECT_EQ(w.SE_Translations->text().toStdString(), "0");
    EXPECT_EQ(Count(kUloFolder,
                    "SELECT TRANSLATION_SPACE FROM \"ULO_MC_TRANSLATION.DB\" WHERE COMPANY_INDEX_NO = 1"),
              600);
    // Typed and left for another control: the same.
    w.SE_Translations->selectAll();
    QTest::keyClicks(w.SE_Translations, "012");
    prompt.ExpectNotice(kLeadingZerosMessage);
    w.BtBtnCancel->setFocus();
    EXPECT_EQ(w.SE_Translations->text().toStdString(), "0");
}

TEST_F(UloDeskWindowTest, RestoreDisplaySummaryAndMassAssignLeaveTheWindowInOrder) {
    StartAllocation();
    Door(1, kReaderA, kVyro, 10);
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 96001, 'Dialer One', '')");
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (1, 96001, 96001, 'Acct 1', '')");
    TfrmMainUloWindow w(*dm);
    w.show();
    QApplication::processEvents();
    // The tree opens as wide as its nodes' names, each shown whole, and leaves the rest to the grid;
    // Restore Display puts it back at that width.
    const int fitted = w.findChild<QSplitter*>()->sizes().front();
    EXPECT_LT(fitted, 273);
    w.fcTV_Company->expandAll();
    QApplication::processEvents();
    const QAbstractItemModel& nodes = *w.fcTV_Company->model();
    std::function<void(const QModelIndex&)> each = [&](const QModelIndex& parent) {
        for (int r = 0; r < nodes.rowCount(parent); ++r) {
            const QModelIndex node = nodes.index(r, 0, parent);
            EXPECT_EQ(core::CutCellText(*w.fcTV_Company, node), QString())
                << node.data().toString().toStdString();
            each(node);
        }
    };
    each({});
    EXPECT_GT(nodes.rowCount(), 0);
    w.resize(1200, 700);
    w.Action("RestoreDisplay1")->trigger();
    EXPECT_EQ(w.findChild<QSplitter*>()->sizes().front(), fitted);
    EXPECT_EQ(w.size(), QSize(960, 662));
    // After the summary the grid's title names the node again.
    w.SelectNode(*w.Tree().BuildingNode(1, 1));
    w.lblContentsOf->clear();
    prompt.ExpectModal("TfrmSummary", ui::ModalResult::Cancel);
    w.Action("mnMenuSummary")->trigger();
    EXPECT_EQ(w.lblContentsOf->text().toStdString(), "Contents Of: Main");
    EXPECT_TRUE(w.Action("mnMenuSummary")->isEnabled());
    // A mass assignment from a dialer building opens the whole tree, the building still selected.
    const int dialer = *w.Tree().BuildingNode(1, 96001);
    w.SelectNode(dialer);
    prompt.ExpectModal("TfrmAssignments", ui::ModalResult::Cancel);
    w.Action("TB_Assign")->trigger();
    EXPECT_TRUE(w.Item(dialer)->isExpanded());
    EXPECT_TRUE(w.Item(*w.Tree().CompanyNode(2))->isExpanded());
    EXPECT_EQ(w.SelectedNode(), dialer);
    EXPECT_TRUE(w.StatusBar1->isEnabled());
}

TEST_F(UloDeskWindowTest, FirstRunWithABlankBuildingNameAssignsNothing) {
    ExpectTheSingleCompanyQuestionAnsweredYes();
    prompt.ExpectModal("TfrmCreateBuildings", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfrmCreateBuildings&>(f);
        d.DBE_BuildingLabel->clear();
        d.CB_Question->setChecked(true);
        d.BtBtnOk->click();
        return static_cast<ui::ModalResult>(d.result());
    });
    prompt.ExpectMessage("Building NOT added because Name is blank.");
    prompt.ExpectModal("TfrmMainUloWindow", ui::ModalResult::OK);
    RunUloDesk(ctx);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING.DB\""), 0);
    EXPECT_EQ(
        Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY_BUILDING.DB\" WHERE BUILDING_INDEX_NO < 96000"),
        0);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\""), 0);
}

// A company named as long as names may be shows whole in the company tree where the window has the room
// (the grid beside it gives it up), and the tree takes no more than half of a narrow window.
TEST_F(UloDeskWindowTest, TheCompanyTreeTakesTheRoomItsLongestNameWants) {
    AssignEverythingToAcme();
    const QString name = "NORTHERN REGIONAL FIRE AND RESCUE AGENCY";
    Ulo("UPDATE \"ULO_COMPANY.DB\" SET COMPANY_LABEL_STR = ? WHERE COMPANY_INDEX_NO = 1",
        {name.toStdString()});
    for (const int width : {1280, 560}) {
        SCOPED_TRACE(width);
        TfrmMainUloWindow w(*dm);
        w.resize(width, 600);
        w.show();
        QCoreApplication::processEvents();
        QTreeWidgetItem* company = w.Item(*w.Tree().CompanyNode(1));
        ASSERT_NE(company, nullptr);
        ASSERT_EQ(company->text(0), name);
        auto* splitter = w.findChild<QSplitter*>();
        ASSERT_NE(splitter, nullptr);
        const int tree = w.fcTV_Company->width();
        const int wanted =
            w.fcTV_Company->indentation() + QFontMetrics(company->font(0)).horizontalAdvance(name) + 8;
        if (width > 1000) {
            EXPECT_GE(w.fcTV_Company->viewport()->width(), wanted) << "the name is cut with room beside it";
        }
        EXPECT_LE(tree, std::max(273, splitter->width() / 2));
    }
}

}  // namespace
}  // namespace qor::resources::test
