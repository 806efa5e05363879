// The correlation criteria, the central-station entry, the dialer report entries and the gateway export
// dialog, offscreen with scripted answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <optional>

#include "core/Subsystems.h"
#include "paneldb/forms/ModulePickerForm.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/paths/Paths.h"
#include "reports/DialerReports.h"
#include "reports/ReportsFixture.h"
#include "reports/forms/CorrelationForms.h"
#include "reports/forms/FormsRegistration.h"
#include "reports/forms/ReportPreview.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::reports::test {
namespace {

// Drives the report dialogs without a user: a test queues the answers it expects in prompt_, then
// clicks a button or calls a handler, and the queued lambdas run while the dialog or preview is
// open. The order of the queue is therefore the order in which the dialogs must appear. The
// constructor sets up one small correlation, rule 1 with a smoke detector as input and a bell as
// output, and the correlation tests derive their expected rows from it. Finished reports are
// caught by ExpectPreview, so they are checked as documents, and in one test also as a drawn page.
class CorrelationFormsTest : public ReportsFixture {
  protected:
    CorrelationFormsTest() {
        // Qt widgets need an application object, so this comes before any form is built.
        qor::test::QtApp();
        // Empties the three global tables first, so that the rows added below are the only ones
        // the tests meet there.
        for (const char* t : {"INPSTATE.DB", "OCOMMAND.DB", "DEV_TYPE.DB"})
            db::ExecBound("TAV_GLOBAL", std::string("DELETE FROM \"") + t + "\"", {});
        // The only device type there is, for Tav index 1. The bell's index 33 has no row here,
        // which keeps it out of the input grid.
        Add("TAV_GLOBAL", "DEV_TYPE.DB",
            {{"Tav Index", 1}, {"CCU Index", 1}, {"Device Type", "SMOKE"}, {"Use As Input", true}});
        // Map Response 2 is the value the RULE_IN.DB row below carries, which ties that input to
        // the ALARM event.
        Add("TAV_GLOBAL", "INPSTATE.DB", {{"Tav Index", 1}, {"Map Response", 2}, {"Event Type", "ALARM"}});
        // Command 3, index 5 and Tav index 33 match the bell and its RO_DEV.DB row below; PULSE is
        // the text the report prints for them.
        Add("TAV_GLOBAL", "OCOMMAND.DB",
            {{"Object Command", 3},
             {"Object Index", 5},
             {"Tav Index", 33},
             {"Command Syntax", 1},
             {"Tav Command", "PULSE"},
             {"Device Type", "SIGNAL"}});
        AddCabinet(1, "Main");
        AddModule(1, 2, "CRVA", "Loop");
        // Stored as already picked, so that the test of opening the form has a pick to see
        // removed.
        AddObject(1, 2, 1, "L", 3, 1, "Lobby Smoke", {{"Is Selected Flag", true}});
        AddObject(1, 2, 2, "L", 3, 1, "Hall Smoke");
        AddObject(1, 6, 5, "L", 4, 33, "Bell");
        // Device 1, the lobby detector, is the rule's input and the bell its output. The hall
        // detector belongs to no rule.
        AddRuleObject("RULE_IN.DB", 1, 1, 2, 1, "L", 3, {{"Map Response", 2}});
        AddRuleObject("RO_DEV.DB", 1, 1, 6, 5, "L", 4, {{"Object Command", 3}, {"Object Index", 5}});
    }
    // Queue this just before the action that opens the preview. The lambda keeps a reference to
    // `seen`, so the vector must outlive that action; the document is stored in it because the
    // form can't be relied on after it closes. Cancel closes the preview.
    void ExpectPreview(std::vector<ReportDocument>& seen) {
        prompt_.ExpectModal("TQRPreview", [&seen](ui::IModalForm& form) {
            seen.push_back(dynamic_cast<TReportPreview&>(form).Document());
            return ui::ModalResult::Cancel;
        });
    }
};

TEST_F(CorrelationFormsTest, OpeningUnpicksAndOkChecksPicksAndResponseTypes) {
    TfmCritCorrelate form(context_);
    EXPECT_FALSE(AnyPicked());
    ASSERT_EQ(form.Grid()->rowCount(), 2);  // the two smoke detectors: the only input type
    prompt_.ExpectMessage("Please, select at least one input object.");
    form.OkButton()->click();
    form.RowClicked(0, false);
    EXPECT_EQ(form.Grid()->item(0, 0)->text(), "X");
    // Unchecking this one box is enough to leave no response type checked, so OK now gets past the
    // pick check and stops at the second one.
    form.Active()->setChecked(false);
    prompt_.ExpectMessage("Please, check at least one response type.");
    form.OkButton()->click();
    // Both refusals come without any scratch table being left.
    EXPECT_FALSE(CorrelationScratch::AnyExists());
}

TEST_F(CorrelationFormsTest, OkPreviewsTheReportAndDropsTheScratchTables) {
    TfmCritCorrelate form(context_);
    form.RowClicked(0, false);
    std::vector<ReportDocument> seen;
    ExpectPreview(seen);
    form.OkButton()->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Correlation Report");
    // The output reads as label, address and command: cabinet 1, DOV address 4 and device 5 give
    // 01, 04 and 0005, and PULSE comes from OCOMMAND.DB.
    EXPECT_EQ(seen[0].Rows(), (std::vector<std::vector<std::string>>{{"", "Bell(01040005)[PULSE]"}}));
    EXPECT_FALSE(CorrelationScratch::AnyExists());
    ASSERT_EQ(prompt_.Progresses().size(), 1u);

    // Cancelled in the progress window: no preview, and still nothing left behind.
    prompt_.CancelProgressAfter(0);
    form.OkButton()->click();
    EXPECT_FALSE(CorrelationScratch::AnyExists());
}

TEST_F(CorrelationFormsTest, AShiftClickPicksTheRangeAndADeviceTypeNotThereEmptiesTheGrid) {
    // Added before the form is built, so that its opening load lists three rows.
    AddObject(1, 2, 3, "L", 3, 1, "Stair Smoke");
    TfmCritCorrelate form(context_);
    form.RowClicked(0, false);
    form.RowClicked(2, true);
    // Row 1 was not clicked itself; it is marked because it lies between the anchor, row 0, and
    // the shift-click on row 2.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(form.Grid()->item(r, 0)->text(), "X") << r;
    // With the device type retained, the reload in CabinetChanged filters by the typed text. HEAT
    // is in no table, so the grid must come out empty, and the text must stay instead of falling
    // back to a known type.
    form.RetainDevice()->setChecked(true);
    form.DeviceTypes()->setEditText("HEAT");
    form.CabinetChanged(1);
    EXPECT_EQ(form.Grid()->rowCount(), 0);
    EXPECT_EQ(form.DeviceTypes()->currentText(), "HEAT");
}

TEST_F(CorrelationFormsTest, SpaceTogglesTheCurrentRowsPickAndKeepsTheClickAnchor) {
    AddObject(1, 2, 3, "L", 3, 1, "Stair Smoke");
    TfmCritCorrelate form(context_);
    // sendEvent delivers the key directly and returns once it is handled, so the test needs no
    // keyboard focus and no event loop.
    const auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QApplication::sendEvent(form.Grid(), &press);
    };
    // Shows the pick column as one string, a character per row: "XX." means rows 0 and 1 are
    // picked and row 2 is not.
    const auto picks = [&] {
        std::string marks;
        for (int r = 0; r < form.Grid()->rowCount(); ++r)
            marks += form.Grid()->item(r, 0)->text() == "X" ? 'X' : '.';
        return marks;
    };
    form.RowClicked(0, false);  // the anchor: row 0, picking
    // The current cell is in column 2 while the mark is in column 0, so the key has to act on the
    // row, whichever column is current.
    form.Grid()->setCurrentCell(1, 2);
    space();
    EXPECT_EQ(picks(), "XX.");
    EXPECT_EQ(form.Grid()->currentRow(), 1);
    space();
    EXPECT_EQ(picks(), "X..");
    // The shift-click still ranges from the clicked row with its value, not from the toggled one.
    form.RowClicked(2, true);
    // Had the space key moved the anchor to row 1 with its cleared state, the range would have
    // unpicked rows 1 and 2 and left "X..".
    EXPECT_EQ(picks(), "XXX");
    // Counts the flags in the table as well, since marks in the grid alone wouldn't show that the
    // picks were stored.
    db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Is Selected Flag\" <> 0");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 3);

    // An empty grid takes the key without effect.
    form.RetainDevice()->setChecked(true);
    form.DeviceTypes()->setEditText("HEAT");
    form.CabinetChanged(1);
    ASSERT_EQ(form.Grid()->rowCount(), 0);
    space();
    EXPECT_EQ(form.Grid()->rowCount(), 0);
}

TEST_F(CorrelationFormsTest, TheEntriesAreOnTheMenuAndTheMessagingAndDialerEntriesSayWhatTheyNeed) {
    core::SubsystemRegistry registry;
    RegisterReportsForms(registry, EntryChecks{});
    for (const char* entry : {"miIOCorrelation", "CentralStationMessageReport1", "miParlonAcctReport",
                              "miParlonCMSAcctReport", "CreateEmbrixFiles1"})
        EXPECT_NE(registry.MenuCommand(entry), nullptr) << entry;
    // The fixture adds no messaging accounts, so the entry has to stop at this message instead of
    // opening its criteria.
    prompt_.ExpectMessage(kNoCentralStationAccounts);
    (*registry.MenuCommand("CentralStationMessageReport1"))();
    // Without a dialer module the dialer reports have nothing to pick from, and say so.
    for (const char* entry : {"miParlonAcctReport", "miParlonCMSAcctReport"}) {
        prompt_.ExpectMessage(kNoDialers).Kind(ui::MsgKind::Information);
        (*registry.MenuCommand(entry))();
        // Checked on each pass, so a message that fails to appear is reported for the entry that
        // owed it.
        prompt_.VerifyDone();
    }
}

TEST_F(CorrelationFormsTest, TheMessagingCriteriaPrepareTheDataOnOk) {
    // The four rows hang together by their keys: DOV_SEQ_NO 1 joins receiver, account and message
    // to the dialer, and MC_RECVR_SEQ_NO 1 joins account and message to the receiver. The one
    // message gives the one report row expected below.
    Add("TAV_WORK", "MC_DOV_SEQ.DB",
        {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 1}, {"PARLON_LABEL_STR", "D"}});
    Add("TAV_WORK", "MC_RECEIVER.DB", {{"DOV_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"RECVR_LABEL_STR", "R"}});
    Add("TAV_WORK", "MC_ACCOUNT.DB",
        {{"DOV_SEQ_NO", 1}, {"MC_ACCT_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"ACCT_LABEL_STR", "A"}});
    Add("TAV_WORK", "MC_DEF_MSG.DB",
        {{"DOV_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"DEF_MSG_TYPE", 3}, {"DEF_MSG_TEXT", "TEST"}});
    std::vector<ReportDocument> seen;
    prompt_.ExpectModal("TfmCrit_CMS", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmCrit_CMS&>(form);
        EXPECT_EQ(f.Cabinet()->count(), 1);
        f.btbnOKClick();
        // The form's own result decides the answer. Had it refused OK, this would return Cancel,
        // and the missing preview would fail the test.
        return f.result() == QDialog::Accepted ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    ExpectPreview(seen);
    // Both queued modals run inside this call, so `seen` is filled when it returns.
    ShowCmsMessagingReport(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].Rows().size(), 1u);
    EXPECT_EQ(seen[0].Rows()[0][0], "TEST");
}

// Checks the side box twice, first as data in the document's bands and then as pixels on the drawn
// page, since correct bands alone don't prove that the box is painted where it belongs.
TEST_F(CorrelationFormsTest, EachMessagingAccountPrintsBesideASilverBoxSpellingAccountDownwards) {
    Add("TAV_WORK", "MC_DOV_SEQ.DB",
        {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 1}, {"PARLON_LABEL_STR", "D"}});
    Add("TAV_WORK", "MC_RECEIVER.DB", {{"DOV_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"RECVR_LABEL_STR", "R"}});
    // Two accounts on one receiver: the two boxes expected below can only come from the accounts.
    for (int account : {1, 2})
        Add("TAV_WORK", "MC_ACCOUNT.DB",
            {{"DOV_SEQ_NO", 1},
             {"MC_ACCT_SEQ_NO", account},
             {"MC_RECVR_SEQ_NO", 1},
             {"ACCT_LABEL_STR", "A" + std::to_string(account)}});
    Add("TAV_WORK", "MC_DEF_MSG.DB",
        {{"DOV_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"DEF_MSG_TYPE", 3}, {"DEF_MSG_TEXT", "TEST"}});
    std::vector<ReportDocument> seen;
    prompt_.ExpectModal("TfmCrit_CMS", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmCrit_CMS&>(form);
        f.btbnOKClick();
        return f.result() == QDialog::Accepted ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    ExpectPreview(seen);
    ShowCmsMessagingReport(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    const ReportDocument& d = seen[0];

    // The box starts at each account's first caption line and spans its five.
    std::vector<std::size_t> boxes;
    for (std::size_t i = 0; i < d.bands.size(); ++i)
        if (!d.bands[i].sideBox.empty()) boxes.push_back(i);
    ASSERT_EQ(boxes.size(), 2u);
    for (std::size_t i : boxes) {
        EXPECT_EQ(d.bands[i].sideBox, "ACCOUNT");
        ASSERT_EQ(d.bands[i].sideBoxBands, 5);
        // The box covers bands i to i + 4, so this guards the access to the fifth band below.
        ASSERT_LT(i + 4, d.bands.size());
        EXPECT_EQ(d.bands[i].cells[0].text, "Account Label:");
        EXPECT_EQ(d.bands[i + 4].cells[2].text, "Receiver Phone Number(s):");
    }

    // On paper: two silver boxes down the left margin, the first holding seven letters one under the other.
    const QImage page = RenderReportPage(d, 1, 150);
    ASSERT_FALSE(page.isNull());
    const QRgb silver = qRgb(0xC0, 0xC0, 0xC0);
    // Start values for a minimum and a maximum. If no silver is found, right stays at -1 and the
    // ASSERT_GE after the loop stops the test.
    int left = page.width(), right = -1;
    std::vector<int> silverRows;
    // Text's anti-aliased edges hold that grey too: only a wide stretch of it counts.
    const auto filled = [&](int x, int y) {
        // Takes eight silver pixels in a row, x to x + 7; a stretch that would run past the page's
        // edge doesn't count.
        for (int k = 0; k < 8; ++k)
            if (x + k >= page.width() || page.pixel(x + k, y) != silver) return false;
        return true;
    };
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (filled(x, y)) {
                left = std::min(left, x), right = std::max(right, x);
                // y only grows, so comparing with the last entry is enough to list each row once
                // and in ascending order, as `runs` needs.
                if (silverRows.empty() || silverRows.back() != y) silverRows.push_back(y);
            }
    ASSERT_GE(right, left);
    right += 7;  // the last stretch's end
    EXPECT_LT(right, page.width() / 10) << "the box stands in the left margin";
    // Runs of consecutive rows.
    const auto runs = [](const std::vector<int>& rows) {
        // Rows 10, 11, 12 and 20 become (10, 12) and (20, 20): a row that doesn't directly follow
        // the last one opens a new run.
        std::vector<std::pair<int, int>> r;
        for (int y : rows) {
            if (r.empty() || y != r.back().second + 1)
                r.emplace_back(y, y);
            else
                r.back().second = y;
        }
        return r;
    };
    // One run per box. Rows that cross a letter still count as long as eight silver pixels remain
    // beside it, so the lettering doesn't split a box.
    const auto boxRuns = runs(silverRows);
    ASSERT_EQ(boxRuns.size(), 2u);
    const auto [top, bottom] = boxRuns[0];
    std::vector<int> inked;
    // Stays two pixels inside the box on all sides, so that its dark frame isn't taken for
    // lettering.
    for (int y = top + 2; y <= bottom - 2; ++y)
        for (int x = left + 2; x <= right - 2; ++x)
            if (qGray(page.pixel(x, y)) < 100) {
                inked.push_back(y);
                // One dark pixel is enough to mark the row; going on would list it again and break
                // up the runs.
                break;
            }
    // The seven letters of ACCOUNT with clear rows between them give seven runs. Letters that
    // touched would merge and give fewer.
    EXPECT_EQ(runs(inked).size(), 7u);
    // The captions keep clear of the box (past its frame).
    for (int y = top; y <= bottom; ++y) ASSERT_GT(qGray(page.pixel(right + 3, y)), 100) << y;
}

TEST_F(CorrelationFormsTest, TheDialerReportsPickModulesInTheDialerPicker) {
    // Cabinet 1 and slot 5 are the same here as in the module row below, which joins the dialer's
    // data to its module.
    Add("TAV_WORK", "MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 1}});
    AddModule(1, 5, "Q-PARLON", "Dialer", {{"CCU DOV Value", 2561}});
    std::vector<ReportDocument> seen;
    // OK with nothing ticked says so and shows the picker again; its button names the report it runs.
    prompt_.ExpectModal("TfrmMultipleParlonSelect", [](ui::IModalForm& form) {
        auto& picker = dynamic_cast<paneldb::TfmModulePicker&>(form);
        EXPECT_EQ(picker.ConvertButton()->text().toStdString(), kDialerPickerButton);
        // Clears the ticks before confirming, so the picker returns OK with an empty choice. That
        // must lead to the message queued next and then to a second picker.
        picker.btnClear1Click();
        picker.btbnConvertClick();
        return ui::ModalResult::OK;
    });
    prompt_.ExpectMessage(kNoDialerPicked).Kind(ui::MsgKind::Information);
    prompt_.ExpectModal("TfrmMultipleParlonSelect", [](ui::IModalForm& form) {
        auto& picker = dynamic_cast<paneldb::TfmModulePicker&>(form);
        EXPECT_EQ(picker.windowTitle().toStdString(), kReceiverPickerCaption);
        picker.btnCheck1Click();
        picker.btbnConvertClick();
        return ui::ModalResult::OK;
    });
    ExpectPreview(seen);
    // Works through the whole script in one call: picker, message, picker again, preview.
    ShowParlonReceiverReport(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Receivers where used");
    prompt_.VerifyDone();
}

TEST_F(CorrelationFormsTest, TheGatewayExportWritesIntoTheChosenDirectory) {
    qor::test::TempDir dir;
    GatewayExportSettings s;
    s.projectName = "DEMO";
    // Held in an optional so that the test can destroy the form before the end of its scope and
    // then see what its destructor leaves. `form` is only a reference into it and must not be used
    // after the reset.
    std::optional<TfmEmbrixExport> open(std::in_place, s, std::vector<std::string>{"OK for Export"}, true);
    TfmEmbrixExport& form = *open;
    EXPECT_EQ(core::CurrentHelpContext, kGatewayExportHelpContext);
    // The space option depends on the abbreviation option and is enabled only once that is
    // checked.
    EXPECT_FALSE(form.SpaceAfterAbbreviation()->isEnabled());
    form.Abbreviation()->setChecked(true);
    EXPECT_TRUE(form.SpaceAfterAbbreviation()->isEnabled());
    prompt_.CancelDirectory();
    form.btbnExportClick();
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // The folder picker starts in the program's own folder.
    ASSERT_FALSE(prompt_.Transcript().empty());
    EXPECT_EQ(prompt_.Transcript().back().file.dir, paths::ProgramDirectory());
    prompt_.AnswerDirectory(dir.Path());
    form.btbnExportClick();
    // The project name is the stem of each exported file, so DEMO with every extension in the list
    // must exist.
    for (const char* ext : kGatewayExtensions)
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / (std::string("DEMO") + ext))) << ext;
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Destroys the form here, because closing it must also put the help context back, as the last
    // check shows.
    open.reset();
    EXPECT_EQ(core::CurrentHelpContext, core::kNoHelpContext);
}

}  // namespace
}  // namespace qor::reports::test
