// The wiring diagram, its data sheet and the loop statistics dialog, offscreen on fixture upload rows:
// an empty loop where every command beeps, the loop switch, the lines and their accompanying data kept
// in TAV.INI, the matching mode, the data sheet's rows and roll-up, statistics and printing to PDF,
// Accept All and Commit All.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <sstream>

#include "core/controls/ColorStringGrid.h"
#include "core/controls/QorOutline.h"
#include "loopdevices/CorvelFixture.h"
#include "loopdevices/forms/DeviceDataSheet.h"
#include "loopdevices/forms/LoopStatisticsDialog.h"
#include "loopdevices/forms/WiringDiagram.h"
#include "support/OpeningFaults.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::loopdevices::test {
namespace {

// Checks the wiring diagram window from its tables through to its text, sheet and printouts.
// Upload writes the expected devices and the reported ones into the work tables, then Open builds
// the window on them and loads loop 1, so rows and flags have to be in place before Open runs.
// Sounds and dialogs go through the scripted prompt, whose transcript Beeps counts. The fixture
// owns the window through one pointer, while TAV.INI and the PDFs live in a temporary directory
// that outlasts it.
class WiringDiagramTest : public CorvelFixture {
  protected:
    // Qt allows no widget before the application object exists, so the application is brought up
    // here, ahead of Open.
    WiringDiagramTest() { qor::test::QtApp(); }
    // This body runs before dir_ and the base fixture are torn down, so the window goes while its
    // directory and tables still exist. Deleting null is harmless when a test never opened it.
    ~WiringDiagramTest() override { delete form_; }

    // Writes one reported device; the model and the table both follow from the module flag.
    static void Act(bool module, int sa, int addr, const std::string& serial, Row more = {}) {
        Row r = {{"Cabinet Number", kCab},
                 {"Slot Position", kSlot},
                 {"Loop Number", 1},
                 {"Device Address", addr},
                 {"Short Address", sa},
                 {"Serial Number", serial},
                 {"Model", module ? "CRVA-MM" : "CRVA-PS"},
                 {"Ready Com", true},
                 {"Chain Level", 1},
                 {"Personality Code", 1}};
        // The extra columns are appended and not merged, so a column can occur twice in the row.
        // Callers count on the later value: "Chain Level" 1 followed by 2 has to end up as 2.
        r.insert(r.end(), more.begin(), more.end());
        AddWork(module ? "ACTMOD.DB" : "ACTSENS.DB", r);
    }
    // An expected device takes two rows: one in its device table with address and serial, and one
    // in OBJECT.DB that carries the label. Cabinet, slot and address tie them together, so both
    // get the same address.
    static void Exp(bool module, int addr, const std::string& serial, const std::string& label) {
        AddWork(module ? "MODULE.DB" : "SENSOR.DB", ExpectedDevice(module, addr, serial));
        AddWork("OBJECT.DB", {{"Cabinet Number", kCab},
                              {"Slot Position", kSlot},
                              {"Device Address", addr},
                              {"Function Flag", "L"},
                              {"Label Text", label}});
    }
    // A loop: a matched detector at the head, a module below it, and a detector nobody expects.
    static void Upload() {
        // Addresses 1 and 130 agree with reported devices in both address and serial. Address 7
        // has no reported partner, which gives the statistics their one unmatched serial and one
        // unmatched address.
        Exp(false, 1, "1000000017", "LOBBY_SMOKE");
        Exp(true, 130, "2000000015", "DOOR_MONITOR");
        Exp(false, 7, "1000000033", "NEVER_FOUND");
        Act(false, 11, 1, "1000000017");
        Act(true, 12, 130, "2000000015", {{"Chain Level", 2}, {"Chain Next Short Address", 11}});
        Act(false, 13, 0, "1000000041",
            {{"Chain Level", 3}, {"Chain Next Short Address", 12}, {"Balance EOL", true}});
    }
    // Overwrites form_ without deleting what it held, so a test that opens a second window must
    // delete the first one itself.
    TfmWireTree& Open() {
        form_ = new TfmWireTree(nullptr, dir_.Path() / "TAV.INI");
        // With delete-on-close left on, closing the window would free it behind form_ and the
        // destructor would delete it a second time.
        form_->setAttribute(Qt::WA_DeleteOnClose, false);
        form_->LoadLoop(kCab, kSlot, 1, true, "Main", "Loop card");
        return *form_;
    }
    // Counts from the start of the test and is never reset, so callers compare with a running
    // total.
    int Beeps() const {
        int n = 0;
        for (const auto& r : prompt_.Transcript()) n += r.call == ui::PromptCall::Beep;
        return n;
    }
    // The outline numbers its lines from 1 to ItemCount inclusive, unlike the vector returned
    // here.
    std::vector<std::string> Texts(TfmWireTree& f) {
        std::vector<std::string> t;
        for (int i = 1; i <= f.Outline1->ItemCount(); ++i) t.push_back(f.Outline1->Items(i).Text());
        return t;
    }
    // The buffer starts as four NUL bytes, so a missing or shorter file yields a string that
    // differs from "%PDF" and the comparison fails cleanly.
    static std::string Head(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string s(4, '\0');
        in.read(s.data(), 4);
        return s;
    }

    qor::test::TempDir dir_;
    TfmWireTree* form_ = nullptr;
};

// No Upload here, so the loop has no lines at all. The title still shows the names passed to
// LoadLoop, and the second loop can be chosen because the fixture's controller is a dual one.
TEST_F(WiringDiagramTest, AnEmptyLoopOnlyBeepsForEveryCommand) {
    auto& f = Open();
    EXPECT_EQ(f.windowTitle().toStdString(),
              "Actual Data Wiring Diagram ( Main / Loop card / 1 )(Mapping Enabled)");
    EXPECT_TRUE(f.Empty());
    EXPECT_TRUE(f.rbLoop2->isEnabled());
    EXPECT_EQ(TfmWireTree::Current(), &f);
    // Handlers are called directly, so toggle buttons are checked by hand first, as a real click
    // would have done before the handler ran.
    const std::vector<std::function<void()>> commands = {
        [&] { f.speedbPrintClick(); },
        [&] { f.PrintToPdf(dir_.Path() / "empty.pdf"); },
        [&] { f.speedbDevSer->setChecked(true), f.speedbDevSerClick(); },
        [&] { f.speedbBigSmallClick(); },
        [&] { f.speedbActual->setChecked(true), f.speedbActualClick(); },
        [&] { f.SpeedButton2->click(); },
        [&] { f.SearchNext(); },
        [&] { f.AcceptSelected(); },
        [&] { f.CommitSelected(); },
        [&] { f.AcceptAll(); },
        [&] { f.CommitAll(); },
        [&] { f.ShowUnmatched(); },
        [&] { f.ExpandAll(); },
        [&] { f.CollapseAll(); },
        [&] { f.ExpandOneLevel(); },
        [&] { f.ExpandBranch(); },
        [&] { f.CollapseBranch(); },
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        commands[i]();
        // After command i the total must be i + 1: command 0 gives 1, command 16 gives 17. A
        // command that stays silent or beeps twice shows up at its own index.
        EXPECT_EQ(Beeps(), static_cast<int>(i + 1)) << "command " << i;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "empty.pdf"));
    // A refused command must also undo the toggle made before it, and the captions below must
    // still be those of the starting state.
    EXPECT_FALSE(f.speedbDevSer->isChecked());
    EXPECT_FALSE(f.speedbActual->isChecked());
    EXPECT_FALSE(f.DataSheet()->isVisible());
    EXPECT_EQ(f.speedbBigSmall->toolTip().toStdString(), "Use Small Icons");
    EXPECT_EQ(f.speedbDevSer->toolTip().toStdString(), "Match by Device Address");
    EXPECT_TRUE(f.SpeedButton2->isEnabled());
}

// Accept All and Commit All from the window, the data sheet's own tables open beside those the walk
// keeps open: every reported device is written and marked, the one nobody expected at the lowest free
// detector address, and the diagram's lines follow.
TEST_F(WiringDiagramTest, AcceptAllAndCommitAllFromTheWindowWriteEveryDevice) {
    Upload();
    auto& f = Open();
    f.Automatic1->setChecked(true);
    f.AutoAssignDeviceTypes->setChecked(true);
    // Gives "short address:state" for both tables in one sorted list. The sort is by text, which
    // matches numeric order here because the short addresses all have two digits.
    const auto states = [this] {
        return Rows(
            "SELECT \"Short Address\" || ':' || \"State\" FROM \"ACTSENS.DB\" UNION ALL SELECT \"Short "
            "Address\" || ':' || \"State\" FROM \"ACTMOD.DB\" ORDER BY 1");
    };
    f.AcceptAll();
    // Expected detectors already hold 1 and 7, so the lowest free detector address for the unknown
    // one is 2.
    EXPECT_EQ(One("SELECT \"Device Address\" FROM \"SENSOR.DB\" WHERE \"Serial Number\" = '1000000041'"),
              "2");
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = 2"), 1);
    EXPECT_EQ(states(), (std::vector<std::string>{"11:1", "12:1", "13:1"}));
    EXPECT_EQ(f.Outline1->ItemCount(), 3);
    // Accepting left each device at state 1; committing takes the same three to 2.
    f.CommitAll();
    EXPECT_EQ(states(), (std::vector<std::string>{"11:2", "12:2", "13:2"}));
}

TEST_F(WiringDiagramTest, LoopTwoOnlyForADualLoopController) {
    // The flag is cleared before Open because the window decides about the second loop while it
    // loads.
    db::Query("TAV_WORK", "UPDATE \"LPC.DB\" SET \"Dual Loop Flag\" = 0").ExecSQL();
    Upload();
    auto& f = Open();
    EXPECT_FALSE(f.rbLoop2->isEnabled());
    EXPECT_FALSE(f.Empty());
}

// The wiring diagram, its data sheet and the loop statistics as they open: each fits the smallest screen,
// the keyboard is in a field and no caption shows a literal "&".
TEST_F(WiringDiagramTest, TheWindowsOpenFittingFocusedAndWithoutLiteralAmpersands) {
    Upload();
    auto& f = Open();
    std::vector<std::string> faults;
    // Gathers the findings of all three windows in one list, so a single run reports them
    // together.
    const auto look = [&](QWidget& window, const std::string& name) {
        for (std::string& fault : qor::test::OpenedWindowFaults(window, name)) faults.push_back(fault);
    };
    look(f, "TfmWireTree");
    ASSERT_NE(f.DataSheet(), nullptr);
    look(*f.DataSheet(), "data sheet");
    // The handler must be registered before LoopStatistics1Click, which runs the dialog. The
    // window is examined while it is open, and the returned OK ends it.
    prompt_.ExpectModal("TdlgLoopStatistics", [&](ui::IModalForm& form) {
        look(dynamic_cast<QWidget&>(form), "TdlgLoopStatistics");
        return ui::ModalResult::OK;
    });
    f.LoopStatistics1Click();
    // Comparing with an empty list, and not just testing for emptiness, makes a failing run print
    // the texts found.
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(WiringDiagramTest, AFixtureUploadShowsItsChainSheetStatisticsAndPrints) {
    Upload();
    auto& f = Open();
    ASSERT_EQ(f.Outline1->ItemCount(), 3);
    // Default accompanying data: actual address, serial, model, expected address, serial, label.
    EXPECT_EQ(Texts(f), (std::vector<std::string>{
                            "(001)(1000000017)(CRVA-PS)[001][1000000017][LOBBY_SMOKE]",
                            "(130)(2000000015)(CRVA-MM)[130][2000000015][DOOR_MONITOR]",
                            "(000)(1000000041)(CRVA-PS)[][][]",
                        }));
    // The unknown detector at the end of the chain raises the lines above it.
    EXPECT_EQ(f.Outline1->Items(1).ImageKind, 11);
    EXPECT_EQ(f.Outline1->Items(2).ImageKind, 10);
    EXPECT_EQ(f.Outline1->Items(3).Level(), 3);

    // Line 1 is shown in the data sheet at once; the sheet follows the selection.
    auto* sheet = f.DataSheet();
    EXPECT_EQ(sheet->Content().page, SheetPage::Detector);
    // Cell takes the column first and then the row, the reverse of QTableWidget's item.
    EXPECT_EQ(sheet->QorColorStringGrid1->Cell(2, 3), "1000000017");
    EXPECT_EQ(sheet->dbeELabel->text().toStdString(), "LOBBY_SMOKE");
    EXPECT_EQ(sheet->btbnAcceptAct->text().toStdString(), "&Accept Actual");
    f.ExpandAll();
    f.Outline1->SetSelectedItem(3);
    f.Outline1Click();
    EXPECT_EQ(sheet->QorColorStringGrid1->Cell(2, 2), "");
    EXPECT_EQ(sheet->btbnAcceptAct->text().toStdString(), "Create &New Expected");
    EXPECT_EQ(sheet->QorColorStringGrid1->rowCount(), 13);

    // Keys: the navigation keys move and show the line, any other key stops at the tree.
    QTest::keyClick(f.Outline1, Qt::Key_Up);
    // Moving by key must do both things a click does: change the selection and switch the sheet,
    // here from the detector page to the module page.
    EXPECT_EQ(f.Outline1->SelectedItem(), 2);
    EXPECT_EQ(sheet->Content().page, SheetPage::Module);
    QTest::keyClick(f.Outline1, Qt::Key_Minus);
    QTest::keyClick(f.Outline1, Qt::Key_Home);
    EXPECT_EQ(f.Outline1->SelectedItem(), 1);
    EXPECT_TRUE(f.Outline1->Items(1).Expanded());

    f.speedbActual->setChecked(true);
    f.speedbActualClick();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(f.miDeviceDetails->isChecked());
    // Closing the sheet by its own button has to release the toggle in the main window as well, or
    // the next click there would act the wrong way round.
    sheet->CloseButton->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(f.speedbActual->isChecked());

    f.speedbDevSer->setChecked(true);
    f.speedbDevSerClick();
    EXPECT_EQ(f.speedbDevSer->toolTip().toStdString(), "Match by Serial Number");
    EXPECT_EQ(f.miMatchBySerial->text().toStdString(), "&Match by Serial Number");
    f.speedbBigSmallClick();
    // The tooltip names what the next click will do, so it offers large icons once small ones are
    // shown.
    EXPECT_EQ(f.speedbBigSmall->toolTip().toStdString(), "Use Large Icons");
    EXPECT_EQ(f.Outline1->ItemDisplaySize(), core::OutlineSize::osSmall);

    std::vector<std::string> actual, expected;
    const auto pdf = dir_.Path() / "stats.pdf";
    // The list texts are copied while the dialog is up, so the comparisons further down do not
    // touch its widgets.
    prompt_.ExpectModal("TdlgLoopStatistics", [&](ui::IModalForm& form) {
        auto& d = dynamic_cast<TdlgLoopStatistics&>(form);
        for (int i = 0; i < d.lbActual->count(); ++i)
            actual.push_back(d.lbActual->item(i)->text().toStdString());
        for (int i = 0; i < d.lbExpected->count(); ++i)
            expected.push_back(d.lbExpected->item(i)->text().toStdString());
        d.PrintToPdf(pdf);
        return ui::ModalResult::OK;
    });
    f.LoopStatistics1Click();
    // Two detectors and one module make 3. The balanced line comes from the device with "Balance
    // EOL", serial 1000000041 at chain level 3, printed as 0003.
    EXPECT_EQ(actual,
              (std::vector<std::string>{
                  "Object Count:   3", "Model Counts", "  CRVA-PS       2        :                        ",
                  "  CRVA-MM       1        :                        ", "Model Total:    3",
                  "T Tap Count:   0", "Balanced Serial/Level: ", "1000000041/0003"}));
    // Also 3 objects, but another set: address 7 takes the place of the unknown detector. It is
    // listed once by serial and once by address, with the two values swapped.
    EXPECT_EQ(
        expected,
        (std::vector<std::string>{
            "Object Count:   3", "Model Counts", "  CRVA-PS       2        :                        ",
            "  CRVA-MM       1        :                        ", "Model Total:    3",
            "Unmatched Serial:   1", "     (7)1000000033", "Unmatched Address:  1", "     7(1000000033)"}));
    EXPECT_EQ(Head(pdf), "%PDF");
    f.PrintToPdf(dir_.Path() / "tree.pdf");
    EXPECT_EQ(Head(dir_.Path() / "tree.pdf"), "%PDF");
    // Not one beep, since each command had lines to work on, in contrast to the empty loop.
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(WiringDiagramTest, TheLoopSwitchReloadsWithThatLoopsMappingFlag) {
    Upload();
    // The extra "Loop Number" 2 overrides the 1 that Act writes first, which puts this detector
    // alone on the second loop.
    Act(false, 40, 260, "1000000058", {{"Loop Number", 2}});
    // The two loops get opposite flags, so the title reveals which loop's flag was read.
    db::Query("TAV_WORK", "UPDATE \"LPC.DB\" SET \"Loop1 Mapping\" = 1, \"Loop2 Mapping\" = 0").ExecSQL();
    auto& f = Open();
    f.rbLoopClick(2);
    EXPECT_TRUE(f.rbLoop2->isChecked());
    EXPECT_EQ(f.windowTitle().toStdString(),
              "Actual Data Wiring Diagram ( Main / Loop card / 2 )(Mapping Disabled)");
    ASSERT_EQ(f.Outline1->ItemCount(), 1);
    EXPECT_EQ(f.Outline1->Items(1).Text(), "(260)(1000000058)(CRVA-PS)[][][]");
    EXPECT_EQ(f.Statistics()->Loop, 2);
    f.rbLoopClick(1);
    // Three lines again, not four: switching replaces the lines and does not add to them.
    EXPECT_EQ(f.Outline1->ItemCount(), 3);
    EXPECT_NE(f.windowTitle().toStdString().find("(Mapping Enabled)"), std::string::npos);
}

TEST_F(WiringDiagramTest, AccompanyingDataRoundTripThroughTavIni) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before Open reads it.
    std::ofstream(dir_.Path() / "TAV.INI") << "[Tav Files]\nLast=PLANT\n";
    Upload();
    auto& f = Open();
    EXPECT_EQ(f.Codes(), kDefaultAssociatedCodes);
    f.SetCodes({12, 5, 0, 0, 0, 0, 0, 0, 0, 11});
    EXPECT_EQ(f.Outline1->Items(2).Text(), "[2](012)[NONE]");
    std::stringstream text;
    text << std::ifstream(dir_.Path() / "TAV.INI").rdbuf();
    // Saving the codes must leave other sections of the file alone. The file is read while the
    // window is still open, so the codes are written at once and not on closing.
    EXPECT_NE(text.str().find("[Tav Files]\nLast=PLANT"), std::string::npos);
    EXPECT_NE(text.str().find("DefAssocData0=12"), std::string::npos);
    // The first window must go before the second is opened. From here on f refers to a deleted
    // object; only g may be used.
    delete form_;
    form_ = nullptr;
    EXPECT_EQ(TfmWireTree::Current(), nullptr);
    auto& g = Open();
    EXPECT_EQ(g.Codes(), (AssociatedCodes{12, 5, 0, 0, 0, 0, 0, 0, 0, 11}));
    EXPECT_EQ(g.Outline1->Items(1).Text(), "[1](011)[NONE]");
}

TEST_F(WiringDiagramTest, DataSheetPersonalityRowRollUpAndHints) {
    // This address 0 row with its Tav Index brings the personality row: the detector sheet has 14
    // rows here against 13 in the chain test. It has to be written before Open.
    AddWork("OBJECT.DB", {{"Cabinet Number", kCab},
                          {"Slot Position", kSlot},
                          {"Device Address", 0},
                          {"Function Flag", "L"},
                          {"Tav Index", 68}});
    Upload();
    auto& f = Open();
    auto* sheet = f.DataSheet();
    EXPECT_TRUE(sheet->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(sheet->QorColorStringGrid1->rowCount(), 14);
    EXPECT_EQ(sheet->QorColorStringGrid1->Cell(0, 13), "Personality");
    // The hint begins with (1) because Act writes "Personality Code" 1.
    EXPECT_EQ(sheet->QorColorStringGrid1->item(13, 1)->toolTip().toStdString(),
              "(1) - N/O Alarm Latching (Class B)");
    EXPECT_EQ(sheet->Lookups().personality[40], "(40) Personality not supported");
    f.ExpandAll();
    f.Outline1->SetSelectedItem(2);
    f.Outline1Click();
    EXPECT_EQ(sheet->Content().page, SheetPage::Module);
    EXPECT_EQ(sheet->QorColorStringGrid1->rowCount(), 9);
    EXPECT_EQ(sheet->QorColorStringGrid1->Cell(2, 6), "Disabled");
    // A child widget counts as visible only when its window is shown, so the sheet is shown before
    // its height and the grid's visibility are compared.
    sheet->show();
    const int tall = sheet->height();
    sheet->RollButtonClick();
    EXPECT_TRUE(sheet->RolledUp());
    EXPECT_LT(sheet->height(), tall);
    EXPECT_FALSE(sheet->QorColorStringGrid1->isVisible());
    sheet->RollButtonClick();
    EXPECT_FALSE(sheet->RolledUp());
    EXPECT_TRUE(sheet->QorColorStringGrid1->isVisible());
}

}  // namespace
}  // namespace qor::loopdevices::test
