// The allocation dialogs offscreen over a small allocation: keys, clicks and buttons as the user gives
// them, prompts answered by the script, and what ends up in the tables; the reports as PDF pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <fstream>
#include <iterator>
#include <regex>

#include "core/controls/BandedReportPrinter.h"
#include "core/forms/TypedTextGuard.h"
#include "resources/DialogsFixture.h"
#include "resources/forms/AboutBoxForm.h"
#include "resources/forms/AssignmentsForm.h"
#include "resources/forms/CmdListDlg.h"
#include "resources/forms/CompanyContactForm.h"
#include "resources/forms/CreateBuildingsForm.h"
#include "resources/forms/LoadStatusForm.h"
#include "resources/forms/OverAllocationsForm.h"
#include "resources/forms/SelectObjectsForm.h"
#include "resources/forms/SummaryForm.h"
#include "support/QtApp.h"

namespace qor::resources::test {

namespace {

// The tests drive real widgets with QTest and compare the outcome with the tables. QtApp comes
// first in SetUp, because Qt needs its application object before a widget is built. A modal form
// is answered by a handler queued beforehand, which gets the open form, checks or operates it and
// returns its result; without one, the click that opens the form would have nobody to answer it.
struct AllocationDialogsTest : DialogsFixture {
    void SetUp() override {
        qor::test::QtApp();
        StartAllocation();
    }
    void TearDown() override { prompt.VerifyDone(); }
};

// The pages of a PDF file as its page objects count them.
std::size_t PdfPages(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The character after "Page" must not be an s, as the page tree's own "/Type /Pages" would
    // otherwise be counted as one more page.
    const std::regex page("/Type\\s*/Page[^s]");
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), {}));
}

TEST_F(AllocationDialogsTest, ReportsPrintAsManyPdfPagesAsTheyPaginate) {
    const qor::test::TempDir dir;
    // Covers a report with headings alone, a short one, and one of 90 details that must run over
    // at least three pages.
    for (const int details : {0, 20, 90}) {
        core::BandedReport report;
        report.title = "ULO ALLOCATIONS";
        report.columns = {{"DEVICE", 0, 3}, {"CARDHOLDERS", 3, 1.5, core::ReportAlign::Right}};
        report.pageNumbers = true;
        report.AddGroup("Acme");
        report.AddHeadings();
        for (int d = 0; d < details; ++d) report.AddDetail({"Door " + std::to_string(d), std::to_string(d)});
        const auto file = dir.Path() / ("report" + std::to_string(details) + ".pdf");
        core::PrintBandedReportToPdf(file, report);
        SCOPED_TRACE(details);
        // Ties the printer to PaginateReport: the preview and the file would disagree on page
        // numbers if the two ever broke the lines differently.
        EXPECT_EQ(PdfPages(file), core::PaginateReport(report).size());
        EXPECT_GE(PdfPages(file), details == 90 ? 3u : 1u);
    }
}

// Every report of the allocation prints its column headings whole, as titled by each of its users.
TEST_F(AllocationDialogsTest, EveryReportsHeadingsFitTheirColumns) {
    // The dialers' list is the same report as the assignments with other headings, so it is built
    // a second time with its own.
    TfrmAssignRpt parlons;
    parlons.Headings = {"COMPANY", "DEVICE", "TRANSLATION SPACE", "", "", ""};
    // Most are built from empty data, because the headings and column widths decide the outcome,
    // not the rows.
    const std::pair<const char*, core::BandedReport> reports[] = {
        {"assignments", TfrmAssignRpt().Build({})},   {"over-allocated dialers", parlons.Build({})},
        {"allocations", TfrmUloReports().Build(*dm)}, {"not assigned", TfrmNotAssigned().Build()},
        {"summary", TfrmQR_MultGrp().Build(*dm, {})},
    };
    // CutHeadings lists the headings that do not fit, so a failure shows which ones are too long.
    for (const auto& [name, report] : reports)
        EXPECT_EQ(core::CutHeadings(report, 1200), std::vector<std::string>{}) << name;
}

TEST_F(AllocationDialogsTest, MassAssignmentEditorLimitsKeysAndApply) {
    Door(1, kShared, kVyro, 10, 1);  // shared without a primary company: the correction screen opens
    Door(2, kShared, kVyro, 10, 1);
    Door(1, kReaderA, kVyro, 10, 1);
    RecordingTree tree;
    TfrmAssignments form(*dm, tree);
    // Cells are given as column and row: row 0 holds the headings, column 2 the cardholders. The
    // editor therefore opens on the cardholders of the first company row.
    ASSERT_EQ(form.EditCell(), std::make_pair(2, 1));
    // Visibility is asked relative to the form, since the form itself has not been shown.
    EXPECT_TRUE(form.SpinEd->isVisibleTo(&form));
    form.SpinEd->setValue(9000);
    // Queued before the key, because the notice is raised while the key is being handled.
    prompt.ExpectNotice("Maximum limit is 8000.");
    QTest::keyClick(form.SpinEd, Qt::Key_Return);
    // The value is cut to the limit, and the next two checks show that it is stored but the cursor
    // does not move on, so the user sees the corrected number.
    EXPECT_EQ(form.SpinEd->value(), 8000);
    EXPECT_EQ(form.EditCell(), std::make_pair(2, 1));
    EXPECT_EQ(form.StrGrdAssignments->Cell(2, 1), "8000");
    QTest::keyClick(form.SpinEd, Qt::Key_Tab);
    // Tab goes one column to the right in the same row.
    EXPECT_EQ(form.EditCell(), std::make_pair(3, 1));
    prompt.ExpectNotice("Number only Please.");
    QTest::keyClick(form.StrGrdAssignments, Qt::Key_A);
    // The keypad row's other quantities take no editor.
    form.StrGrdAssignmentsSelectCell(3, 3);
    EXPECT_FALSE(form.SpinEd->isVisibleTo(&form));

    prompt.ExpectModal("TfrmUloOverAllocations", [](ui::IModalForm& f) {
        // The cast to a reference throws if some other form was opened.
        auto& screen = dynamic_cast<TfrmUloOverAllocations&>(f);
        EXPECT_EQ(screen.width(), 1106);
        EXPECT_GE(screen.QordbG_Devices->rowCount(), 2);
        return ui::ModalResult::Cancel;
    });
    // The click returns once Apply and the correction screen are both over. Cancelling that screen
    // does not undo the assignment: the result is OK and the rows below are written.
    form.BB_OK->click();
    EXPECT_EQ(form.result(), static_cast<int>(ui::ModalResult::OK));
    // Company 1 is the sole holder of reader A, so it also becomes its primary company. The shared
    // door with two holders is what goes to the correction screen.
    EXPECT_EQ(DoorValues(1, kReaderA), Values(8000, 200, 200, 200, true));
    EXPECT_EQ(tree.texts[(DoorKey{1, 1, 1, 10, kReaderA})], " *PRIMARY COMPANY*");
    EXPECT_FALSE(form.PB_Applied->isVisibleTo(&form));
}

// Left while Apply runs (its progress looks at the events), the window stays until Apply is over, so that no
// other command starts over the tables meanwhile; then it closes as Apply ends: applied, with OK; failed,
// as the user asked.
TEST_F(AllocationDialogsTest, MassAssignmentLeftDuringApplyClosesOnceApplyIsOver) {
    Door(1, kReaderA, kVyro, 10, 1);
    // The failing pass must be last, since the damaged table stays as it is.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "Apply fails" : "Apply succeeds");
        if (fails) {
            // The translation table loses its translation-space column: Apply's last write fails.
            dm->CloseAllTables();
            db::Session::Default().ReleaseIdleFiles();
            const auto file = ctx.UloDirectory() / "ULO_MC_TRANSLATION.DB";
            fsys::remove(file);
            // Made anew with two key columns and no place for the translation space.
            db::CreateTable(ctx.UloDirectory(),
                            db::MakeTable("ULO_MC_TRANSLATION.DB",
                                          {db::Long("COMPANY_INDEX_NO"), db::Long("DOV_SEQ_NO")}));
            Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" VALUES (1, 20)");
            prompt.ExpectMessageContaining("").Kind(ui::MsgKind::Error);
        } else {
            // The reader has no primary company: the correction screen is offered after the commit.
            prompt.ExpectModal("TfrmUloOverAllocations", ui::ModalResult::Cancel);
        }
        RecordingTree tree;
        TfrmAssignments form(*dm, tree);
        form.show();
        // Records each finish, so that closing twice would show as two entries.
        std::vector<int> finished;
        QObject::connect(&form, &QDialog::finished, [&](int r) { finished.push_back(r); });
        // changeUnderWay starts as true, so it passes only if the timer ran and looked.
        bool left = false, openWhileApplying = false, changeUnderWay = true;
        // A timer of 0 waits until events are handled next, which happens inside the click below,
        // while Apply shows its progress. That is how the test gets in during Apply without a
        // second thread.
        QTimer::singleShot(0, &form, [&] {
            left = true;
            // No transaction may be open while events are handled, or whatever they start would
            // run inside Apply's own change.
            changeUnderWay = dm->GetSession().InTransaction();
            // Escape goes where the user's keys would go, or to the form if no widget has the
            // focus. The close request after it covers the other way out.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form,
                            Qt::Key_Escape);
            form.close();
            // Has to be read here: once the click has returned, the form is closed and the answer
            // is lost.
            openWhileApplying = form.isVisible() && finished.empty();
        });
        QTest::mouseClick(form.BB_OK, Qt::LeftButton);
        ASSERT_TRUE(left);
        EXPECT_TRUE(openWhileApplying);
        EXPECT_FALSE(changeUnderWay);
        EXPECT_FALSE(form.isVisible());
        // A finished Apply decides the result over the user's Escape; after a failed one the
        // request to leave stands.
        const int closedWith =
            fails ? static_cast<int>(QDialog::Rejected) : static_cast<int>(ui::ModalResult::OK);
        EXPECT_EQ(finished, std::vector<int>{closedWith});
        // Checked in each pass, so that a prompt that did not come is reported under its own
        // trace.
        prompt.VerifyDone();
    }
}

TEST_F(AllocationDialogsTest, PercentageBoxAndPrintPreview) {
    RecordingTree tree;
    TfrmAssignments form(*dm, tree);
    // 4000 of the reader's 8000 is 50 percent, and switching back must give exactly 4000 again.
    form.SpinEd->setValue(4000);
    form.CB_Percentage->click();
    EXPECT_EQ(form.StrGrdAssignments->Cell(2, 1), "50");
    form.CB_Percentage->click();
    EXPECT_EQ(form.StrGrdAssignments->Cell(2, 1), "4000");
    prompt.ExpectModal("TReportPreview", [](ui::IModalForm& f) {
        // The handler sees the report behind the preview, so its lines can be checked without
        // drawing a page.
        const auto& report = dynamic_cast<core::TReportPreview&>(f).Report();
        EXPECT_EQ(report.title, "ULO ASSIGNMENTS");
        EXPECT_EQ(report.lines.front().cells[0], "Acme");
        // The report prints the quantity as it stands in the editor, though nothing has been
        // applied yet.
        EXPECT_EQ(report.lines.front().cells[2], "4000");
        return ui::ModalResult::Cancel;
    });
    form.BtBtn_Print->click();
    // The button must be usable again once the preview is closed.
    EXPECT_TRUE(form.BtBtn_Print->isEnabled());
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_ASSIGNED.DB\""), 12);
}

// A project whose companies are all gone: the editor has no rows, and every key and click of it does
// nothing rather than end the program.
TEST_F(AllocationDialogsTest, MassAssignmentWithoutAnyCompanyTakesEveryKeyAndClick) {
    Ulo("DELETE FROM \"ULO_COMPANY.DB\"");
    RecordingTree tree;
    TfrmAssignments form(*dm, tree);
    form.show();
    // The one row is the heading row.
    EXPECT_EQ(form.StrGrdAssignments->rowCount(), 1);
    EXPECT_FALSE(form.SpinEd->isVisibleTo(&form));
    // Clicked twice, to convert to percentages and back with no quantity to convert.
    form.CB_Percentage->click();
    form.CB_Percentage->click();
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Down, Qt::Key_5})
        QTest::keyClick(form.StrGrdAssignments, key);
    // Row 1 does not exist here, so asking for its cell may not bring up the editor.
    form.StrGrdAssignmentsSelectCell(2, 1);
    EXPECT_FALSE(form.SpinEd->isVisibleTo(&form));
}

TEST_F(AllocationDialogsTest, CorrectionScreenPrimaryClickAndOk) {
    // Three companies with 3000 cardholders make 9000 on a reader that takes 8000, and three times
    // 500 is above the 1200 allowed for the other quantities.
    Door(1, kShared, kVyro, 3000, 500, true);
    Door(2, kShared, kVyro, 3000, 500);
    Door(3, kShared, kVyro, 3000, 500);
    // The check comes first and the fill second, and both come before the form, which shows the
    // rows they prepare.
    dm->CheckDoorAllocations();
    dm->FillOverAllocations();
    RecordingTree tree;
    // The node is given its full text here, to see that the suffix alone is taken off and the name
    // stays.
    tree.texts[{1, 1, 1, 10, kShared}] = "Shared door *PRIMARY COMPANY*";
    TfrmUloOverAllocations form(*dm, tree);
    ASSERT_EQ(form.QordbG_Devices->rowCount(), 3);
    // The row of company 3 is searched for, so the test does not depend on the order of the rows.
    int cora = -1;
    for (int r = 0; r < 3; ++r)
        if (form.Logic().Rows[static_cast<std::size_t>(r)].key.company == 3) cora = r;
    ASSERT_GE(cora, 0);
    QTableWidget* grid = form.QordbG_Devices;
    // visualRect answers in viewport coordinates, so the click has to go to the viewport and not
    // to the grid.
    const QRect cell = grid->visualRect(grid->model()->index(cora, static_cast<int>(OverColumn::Primary)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Choosing company 3 must take the mark from company 1, as a device has one primary company.
    int primaries = 0;
    for (const OverRow& o : form.Logic().Rows) primaries += o.primary.AsBool() ? 1 : 0;
    EXPECT_EQ(primaries, 1);
    form.BtBtnOK->click();
    EXPECT_EQ(form.result(), static_cast<int>(ui::ModalResult::OK));
    // The click changed the screen's own rows; these checks show that OK carried the change to
    // both doors in the table.
    EXPECT_TRUE(DoorValues(3, kShared)[4].AsBool());
    EXPECT_FALSE(DoorValues(1, kShared)[4].AsBool());
    EXPECT_EQ(tree.texts[(DoorKey{1, 1, 1, 10, kShared})], "Shared door");
    // This node had no text in the recording tree, so the suffix stands alone.
    EXPECT_EQ(tree.texts[(DoorKey{3, 1, 1, 10, kShared})], " *PRIMARY COMPANY*");
}

// A quantity typed into the correction screen: a key that is not a digit is told beside the cell, which keeps
// the digits around it; a number past the editor's maximum is told and leaves the quantity as it was.
TEST_F(AllocationDialogsTest, CorrectionScreenQuantitiesTellWhatTheyRefuse) {
    for (int company = 1; company <= 3; ++company) Door(company, kShared, kVyro, 3000, 500, company == 1);
    dm->CheckDoorAllocations();
    dm->FillOverAllocations();
    RecordingTree tree;
    TfrmUloOverAllocations form(*dm, tree);
    form.show();
    QTableWidget* grid = form.QordbG_Devices;
    ASSERT_GE(grid->rowCount(), 1);
    ASSERT_TRUE(form.Logic().Editable(0, OverColumn::Cardholders));
    const int column = static_cast<int>(OverColumn::Cardholders);
    // Types into a cell as a user would: opens its editor, replaces the text and presses Return.
    // The editor is a direct child of the viewport, which is how it is found.
    auto typeInto = [&](const char* keys) {
        grid->setCurrentCell(0, column);
        grid->editItem(grid->item(0, column));
        auto* editor = grid->viewport()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(editor, nullptr);
        // Selected in full, so that the keys replace the old quantity instead of being added to
        // it.
        editor->selectAll();
        QTest::keyClicks(editor, keys);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        // The closed editor goes, so that the next edit finds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Remembers how many notices there already were, so that only those of the two entries are
    // compared.
    const std::size_t before = prompt.Notices().size();
    // The letter is refused on its own and the digits around it make 35.
    typeInto("3a5");
    EXPECT_EQ(grid->item(0, column)->text().toStdString(), "35");
    // 9000 is above the maximum of 8000, so the cell goes back to the 35 of the entry before.
    typeInto("9000");
    EXPECT_EQ(grid->item(0, column)->text().toStdString(), "35");
    const std::vector<std::string> notices = prompt.Notices();
    EXPECT_EQ(std::vector<std::string>(notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end()),
              (std::vector<std::string>{core::RefusedNumberMessage("a", 0, 8000),
                                        core::RefusedNumberMessage("9000", 0, 8000)}));

    // The dialers' translation space, in the same screen's dialer mode.
    std::vector<TdmULOTables::TranslationScratchRow> dialers = {{1, 96001, 96001, 1500}};
    TfrmUloOverAllocations dialerScreen(*dm, tree);
    // The screen works on the caller's list itself: the change is read from dialers[0] below
    // without any OK. The list is declared first and so outlives the screen.
    dialerScreen.SetDialerMode(dialers);
    dialerScreen.show();
    QTableWidget* spaces = dialerScreen.DB_Parlon;
    spaces->setCurrentCell(0, 2);
    spaces->editItem(spaces->item(0, 2));
    auto* editor = spaces->viewport()->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "2x0");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // "2x0" loses its letter and becomes 20.
    EXPECT_EQ(dialers[0].translationSpace, 20);
    EXPECT_EQ(prompt.Notices().back(), core::RefusedNumberMessage("x", 0, kTranslationLimit));
}

TEST_F(AllocationDialogsTest, SummaryFiltersSortsAndClosesWithoutLeavingRows) {
    Door(1, kReaderA, kVyro, 100, 5, true);
    Door(2, kShared, kVyro, 200, 6);
    Ulo("INSERT INTO \"ULO_COMPANY_BUILDING.DB\" VALUES (1, 96001, 'Dialer One', 'Acme at Dialer One')");
    Ulo("INSERT INTO \"ULO_BUILDING_PARTITION.DB\" VALUES (1, 96001, 96001, 'Acct 1', '')");
    Ulo("INSERT INTO \"ULO_MC_TRANSLATION.DB\" VALUES (1, 96001, 96001, 20, 1, 1500)");
    const auto doors = AllDoors();
    bool closed = false;
    {
        // The form lives in a block of its own, so that it is destroyed before the tables are
        // checked for anything left behind.
        TfrmSummary form(*dm);
        form.OnClosed = [&] { closed = true; };
        // Two doors and one dialer item make the three rows.
        EXPECT_EQ(form.wwDBG_Summary->rowCount(), 3);
        EXPECT_GE(form.CB_DeviceTypes->findText("PARLON"), 0);
        form.CB_Companies->setCurrentText("Beta");
        EXPECT_EQ(form.Logic().SummaryFilter, "COMPANY_INDEX_NO = 2");
        EXPECT_EQ(form.wwDBG_Summary->rowCount(), 1);
        // Beta has no dialer, so its filter together with PARLON finds nothing. The screen then
        // says so and drops both filters rather than showing an empty list, which is why all three
        // rows are back.
        prompt.ExpectMessage("Filter returned no records.");
        form.CB_DeviceTypes->setCurrentText("PARLON");
        EXPECT_EQ(form.CB_Companies->currentText().toStdString(), kAll);
        EXPECT_EQ(form.wwDBG_Summary->rowCount(), 3);
        QHeaderView* header = form.wwDBG_Summary->horizontalHeader();
        // Repeated clicks on the first heading switch between states 1 and 5 and do not run on to
        // a third.
        for (const int state : {1, 5, 1}) {
            // Five pixels into the section, at half height, so that the click lands on the first
            // heading itself.
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
            EXPECT_EQ(form.Logic().SortState, state);
        }
        EXPECT_EQ(form.wwDBG_Summary->item(0, 0)->text().toStdString(), "Acme");
        form.BB_Close->click();
    }
    EXPECT_TRUE(closed);
    // Looking at the summary may not change a single door row.
    EXPECT_EQ(AllDoors(), doors);
    // No device row with a module number above 6000 may stay behind once the summary is closed.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_KEL_DEVICE.DB\" WHERE DOV_SEQ_NO > 6000"), 0);
}

TEST_F(AllocationDialogsTest, CommandListsMoveAcrossAndOkReplacesTheCompanysRows) {
    Ulo("INSERT INTO \"ULO_CMDLIST.DB\" VALUES (0, 'None', ''), (1, 'Evacuate', 'E'), (2, 'Lockdown', 'L'), "
        "(9000, 'Far list', 'F')");
    Ulo("INSERT INTO \"ULO_COMPANY_CMDLIST.DB\" VALUES (1, 9000, 'Far list', 'F')");
    TfrmCmdListDlg form(*dm, 1);
    // The two are Evacuate and Lockdown: list 0 is not offered, and Far list is already on the
    // company's side.
    EXPECT_EQ(form.SrcList->count(), 2);
    EXPECT_EQ(form.DstList->count(), 1);
    EXPECT_TRUE(form.ExcludeBtn->isEnabled());
    form.ExAllBtn->click();
    EXPECT_EQ(form.DstList->count(), 0);
    // With nothing left to move back, the button has to be off.
    EXPECT_FALSE(form.ExcludeBtn->isEnabled());
    // Any items still selected would be moved along with Lockdown.
    form.SrcList->clearSelection();
    for (int i = 0; i < form.SrcList->count(); ++i)
        if (form.SrcList->item(i)->text() == "Lockdown") form.SrcList->item(i)->setSelected(true);
    form.IncludeBtn->click();
    ASSERT_EQ(form.DstList->count(), 1);
    EXPECT_EQ(form.DstList->item(0)->text().toStdString(), "Lockdown");
    form.BtBtnOk->click();
    // List 9000 is gone from the company and list 2 is in its place, so OK replaces the rows
    // instead of adding to them.
    EXPECT_EQ(UloRows("SELECT CMD_LIST_INDEX_NO FROM \"ULO_COMPANY_CMDLIST.DB\" WHERE COMPANY_INDEX_NO = 1"),
              (std::vector<Row>{{std::int64_t{2}}}));
    // The row numbered 0 is removed from the command list table, not just kept out of the list.
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_CMDLIST.DB\" WHERE CL_INDEX_NO = 0"), 0);
}

TEST_F(AllocationDialogsTest, BuildingsAreCreatedFromTheSelectionListUpToTheLimit) {
    TfrmSelectObjects list(*dm);
    // The company and the kind are set before the source, so that the list is filled for the right
    // company.
    list.Company = 1;
    list.Configure(SelectionKind::Buildings);
    list.SetListSource(AvailableBuildings(1));
    list.show();
    EXPECT_EQ(list.GetFormCaption(), "Building Selection");
    EXPECT_FALSE(list.BtBtn_Print->isVisibleTo(&list));
    EXPECT_TRUE(list.BtBtn_New->isVisibleTo(&list));
    // The fixture's building already belongs to company 1, so there is nothing to offer until one
    // is created.
    EXPECT_EQ(list.dbGridSelectObject->rowCount(), 0);
    prompt.ExpectModal("TfrmCreateBuildings", [](ui::IModalForm& f) {
        auto& dialog = dynamic_cast<TfrmCreateBuildings&>(f);
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Create a Building");
        QTest::keyClicks(dialog.DBE_BuildingLabel, "Annex");
        QTest::keyClick(dialog.DBE_BuildingLabel, Qt::Key_Return);  // moves on, does not close
        // A result of 0 means that the dialog has not been closed yet.
        EXPECT_EQ(dialog.result(), 0);
        // Enter in the last field presses OK.
        QTest::keyClicks(dialog.DBE_BuildingDesc, "East wing");
        QTest::keyClick(dialog.DBE_BuildingDesc, Qt::Key_Return);
        // Hands on the result that the dialog gave itself, so the building is created only if
        // Enter really pressed OK.
        return static_cast<ui::ModalResult>(dialog.result());
    });
    list.BtBtn_NewClick();
    EXPECT_EQ(UloRows("SELECT BUILDING_DESC_STR FROM \"ULO_BUILDING.DB\" WHERE BUILDING_LABEL_STR = 'Annex'"),
              std::vector<Row>{{std::string("East wing")}});
    ASSERT_EQ(list.dbGridSelectObject->rowCount(), 1);
    list.dbGridSelectObject->selectRow(0);
    // The new building got index 2, the next after the existing 1, and a row's bookmark is that
    // index.
    EXPECT_EQ(list.SelectedBookmark(0), Row{std::int64_t{2}});
    // The building held by every company cannot be deleted; the new one can.
    for (std::int64_t index = 3; index <= 255; ++index)
        Ulo("INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_LABEL_STR, BUILDING_INDEX_NO) VALUES (?, ?)",
            {"B" + std::to_string(index), index});
    // No create dialog is queued this time: the refusal has to come before it opens.
    prompt.ExpectMessage("Max buildings of 255 reached.");
    list.BtBtn_NewClick();
    prompt.ExpectMessage("Do You Really Want To Delete Building: Annex", ui::ModalResult::OK);
    list.dbGridSelectObject->clearSelection();
    list.dbGridSelectObject->selectRow(0);
    list.BtBtn_DeleteClick();
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO = 2"), 0);
}

TEST_F(AllocationDialogsTest, ListPreviewsTheReportItsCaptionNames) {
    // Two reports with different titles, so the title alone tells which one the list chose. They
    // are declared before the lists that are given their addresses and so outlive them.
    TfrmUloReports zero;
    zero.Title = "DEVICES WITH ZERO CARDHOLDERS";
    TfrmNotAssigned none;
    none.Rows = {{"Door X", "Lobby", "123"}};
    const std::pair<SelectionKind, std::string> cases[] = {
        {SelectionKind::NotAssigned, "DEVICES WITH NO ASSIGNMENT"},
        {SelectionKind::ZeroCardholders, "DEVICES WITH ZERO CARDHOLDERS"}};
    for (const auto& [kind, title] : cases) {
        TfrmSelectObjects list(*dm);
        list.Configure(kind);
        list.SetReports(&zero, &none);
        EXPECT_TRUE(list.BtBtn_Print->isVisibleTo(&list));
        // Captured with an initializer, because C++17 does not let a lambda capture a structured
        // binding directly.
        prompt.ExpectModal("TReportPreview", [title = title](ui::IModalForm& f) {
            EXPECT_EQ(dynamic_cast<core::TReportPreview&>(f).Report().title, title);
            return ui::ModalResult::Cancel;
        });
        list.BtBtn_Print->click();
    }
}

TEST_F(AllocationDialogsTest, ContactDialogMapsNameKeysAndEnterAndCancelsOnEsc) {
    TContactRecord record(*dm, ContactKind::Company, 2);
    TfrmCompanyContact form(record, kCompanyContactCaption);
    // The keys are added behind the existing "Beta": the backslash becomes &, the slash and the
    // exclamation mark become a hyphen, and the letter stays.
    QTest::keyClicks(form.DBE_Name, "\\/a!");
    EXPECT_EQ(form.DBE_Name->text().toStdString(), "Beta&-a-");
    QTest::keyClicks(form.DBM_Addr2, "Unit 4");
    // The address box can hold several lines, but Return must not start a new one.
    QTest::keyClick(form.DBM_Addr2, Qt::Key_Return);
    EXPECT_EQ(form.DBM_Addr2->toPlainText().toStdString(), "Unit 4");
    form.BtBtnOk->click();
    // The company's own OK leaves the posting to its caller.
    EXPECT_EQ(UloRows("SELECT COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2"),
              (std::vector<Row>{{"Beta"}}));
    // The edit waits in the record until now, so a caller that does not post leaves the table as
    // it was.
    record.Post();
    EXPECT_EQ(UloRows("SELECT COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = 2"),
              (std::vector<Row>{{"Beta&-a-"}}));

    TContactRecord op(*dm, ContactKind::Operator);
    TfrmCompanyContact opForm(op, kOperatorContactCaption);
    QTest::keyClicks(opForm.Edit(ContactEdit::ContactName), "Pat");
    // Escape ends the edit as well as the dialog: the record is no longer being edited and the
    // typed name reaches no row.
    QTest::keyClick(&opForm, Qt::Key_Escape);
    EXPECT_EQ(opForm.result(), static_cast<int>(ui::ModalResult::Cancel));
    EXPECT_FALSE(op.Editing());
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_INFO.DB\" WHERE CONTACT_NAME = 'Pat'"), 0);
}

TEST_F(AllocationDialogsTest, AboutBoxRightClickOpensTheOperatorAndLeftClickCloses) {
    // Supplies the version and the name that the box shows in its label and title.
    Ulo("INSERT INTO \"ULO_INFO.DB\" (DATABASE_VERSION, CONTACT_NAME) VALUES ('3.0', 'Sam')");
    TfrmAboutBox about(*dm);
    EXPECT_EQ(about.windowTitle().toStdString(), "ULO Contact:  Sam");
    EXPECT_EQ(about.Version->text().toStdString(), "DB Version: 3.0");
    prompt.ExpectModal("TfrmCompanyContact", [](ui::IModalForm& f) {
        auto& dialog = dynamic_cast<TfrmCompanyContact&>(f);
        EXPECT_EQ(dialog.windowTitle().toStdString(), kOperatorContactCaption);
        EXPECT_EQ(dialog.LblName->text().toStdString(), "Database Version");
        return ui::ModalResult::Cancel;
    });
    // The right button opens the operator's dialog and leaves the box open, so its result is still
    // 0; the left button is the one that closes it.
    QTest::mouseClick(about.BitBtn1, Qt::RightButton);
    EXPECT_EQ(about.result(), 0);
    QTest::mouseClick(about.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(about.result(), static_cast<int>(ui::ModalResult::OK));
}

TEST_F(AllocationDialogsTest, LoadStatusDrivesBothBars) {
    TfmULOLoadStatus status;
    // Driven through the interface, as a loader would, while the checks look at the form's own
    // bars.
    ILoadStatus& load = status;
    EXPECT_EQ(status.windowTitle().toStdString(), "Please wait...");
    EXPECT_EQ(status.PB_LoadStatus->maximum(), 51);
    // The second bar stays hidden until ShowSub asks for it.
    EXPECT_FALSE(status.PB_LoadStatusSub->isVisibleTo(&status));
    load.SetMax(20);
    load.SetLoadStatus(7, "Importing devices");
    load.ShowSub(true);
    // The maximum has to be set before the position, as QProgressBar ignores a value outside its
    // range.
    load.SetSubMax(300);
    load.SetLoadSubStatus(150, "Door 150");
    EXPECT_EQ(status.PB_LoadStatus->value(), 7);
    EXPECT_EQ(status.PB_LoadStatus->maximum(), 20);
    EXPECT_EQ(status.PB_LoadStatusSub->value(), 150);
    EXPECT_TRUE(status.PB_LoadStatusSub->isVisibleTo(&status));
}

}  // namespace

}  // namespace qor::resources::test
