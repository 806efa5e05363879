// The message-annunciation windows offscreen, the user played through the prompt service.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/HelpContext.h"
#include "core/controls/BandedReportPrinter.h"
#include "core/controls/PrintJob.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "objects/ObjectsFixture.h"
#include "objects/forms/MsgAnnunciationForms.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

using ui::ModalResult;

// Plays a user through the annunciation group, routing, membership report and correlation windows,
// and compares what they show with the rows they store. SetUp creates the fixed rows the windows
// build on. Type scripts the name dialog, Object adds a device with its two routes, and Rows turns
// a query into one string to compare. A prompt, typed name or file choice has to be scripted
// before the click that asks for it. Several cases depend on the order of their steps, because
// deleting renumbers routes and leaving a route saves its ticks.
class MsgAnnunciationFormsTest : public test::ObjectsFixture {
  protected:
    // The Qt application comes first, since the windows need it. The configuration directory is
    // temporary, so no real settings are touched.
    void SetUp() override {
        qor::test::QtApp();
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
        AddMissingAnnunciationRows();
    }
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }

    // Fields are joined by ":" and each row ends with a blank, so two rows read "0:All_Groups
    // 1:No_Groups ". That is why the expected strings end in a blank; an empty result gives "".
    static std::string Rows(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i) out += (i ? ":" : "") + q.Fields(i).AsString();
            out += " ";
        }
        return out;
    }
    // Call it before the click that opens the dialog. The text is captured by value because the
    // handler runs after this function has returned.
    void Type(const std::string& text) {
        prompt_.ExpectModal("TProjectPWDlg", [text](ui::IModalForm& f) {
            auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
            d.eMultiMeaningEdit->setText(QString::fromStdString(text));
            d.btbnOK->click();
            return ModalResult::OK;
        });
    }
    // The devices share cabinet 1, slot 2 and type index 1, so the address alone tells them apart
    // and must be unique within a test.
    static void Object(int address, int route, int alt, bool picked = false) {
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", address},
                          {"Function Flag", "L"},
                          {"Tav Index", 1},
                          {"Label Text", "O" + std::to_string(address)},
                          {"AnnunciationRouteID", route},
                          {"AltAnnunciationRouteID", alt},
                          {"Is Selected Flag", picked}});
    }
    // Binary mode keeps "\r\n" as written, which the CSV check needs. A file that cannot be opened
    // yields an empty string, so the checks fail instead of crashing.
    static std::string Slurp(const std::filesystem::path& file) {
        return (std::stringstream() << std::ifstream(file, std::ios::binary).rdbuf()).str();
    }

    qor::test::TempDir config_;
    ui::ScriptedPrompt prompt_;
    // Declared after prompt_, so it is built later and destroyed earlier and never refers to a
    // prompt service that is gone.
    ui::ScopedPrompt scoped_{prompt_};
};

TEST_F(MsgAnnunciationFormsTest, TheGroupWindowAddsRenamesAndDeletesGroups) {
    // Group ID 0 is the pool, so this cabinet's display starts out unassigned.
    Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "C1"}, {"LCDAnnunciationGroupID", 0}});
    TfmMsgAnnunciationGroupManager form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Message Annunciation Group Configuration");
    // Only the pool: both sides show it, nothing moves and the pool cannot be edited.
    EXPECT_FALSE(form.btnRight->isEnabled());
    EXPECT_FALSE(form.btnAllLeft->isEnabled());
    EXPECT_FALSE(form.btnEdit->isEnabled());

    Type("Floor#");
    form.btnNew->click();
    // The "#" in the typed name gives way to a number, so "Floor#" becomes "Floor1". The condition
    // leaves out the pool row with ID 0.
    EXPECT_EQ(Rows("SELECT \"ID\", \"Label\" FROM \"MSGANNUNCIATIONGROUPS.DB\" WHERE \"ID\" > 0"),
              "1:Floor1 ");
    EXPECT_EQ(form.cbAssignment->currentText().toStdString(), "Floor1");
    EXPECT_TRUE(form.btnLeft->isEnabled());  // the pool's display may come over
    // The new group is still empty, so there is nothing to move back to the pool.
    EXPECT_FALSE(form.btnRight->isEnabled());

    // The annunciator's kind is shown by its picture and its name.
    EXPECT_EQ(form.lvRight->topLevelItem(0)->text(0).toStdString(), "Cabinet Display");
    EXPECT_FALSE(form.lvRight->topLevelItem(0)->icon(0).isNull());
    form.lvRight->topLevelItem(0)->setSelected(true);
    form.btnLeft->click();
    // Moving the display changes one field of the cabinet row, from the pool's 0 to the new
    // group's 1.
    EXPECT_EQ(Rows("SELECT \"LCDAnnunciationGroupID\" FROM \"CABINET.DB\""), "1 ");
    EXPECT_EQ(form.lvLeft->topLevelItemCount(), 1);

    // A second group named like the first in another case is refused when renamed.
    Type("Stairs");
    form.btnNew->click();
    // The rename acts on "Stairs", the group just made. Two prompts are queued in the order they
    // appear: the name dialog, then the refusal.
    Type("FLOOR1");
    prompt_.ExpectMessage(
        "The specified Msg Annunciation Group Label 'FLOOR1' already exists.\r\nThe Msg Annunciation Group "
        "label "
        "was not changed!");
    form.btnEdit->click();

    form.cbAssignment->setCurrentIndex(1);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it
    // itself. Index 1 is Floor1, after the pool.
    form.cbAssignment->activated(1);
    prompt_.ExpectMessage("Are you sure that you want to delete the \"Floor1\" Message Annunciation Group?",
                          ModalResult::Yes);
    form.btnDelete->click();
    // Deleting a group sends its displays back to the pool, so no cabinet is left with the ID of a
    // group that no longer exists.
    EXPECT_EQ(Rows("SELECT \"LCDAnnunciationGroupID\" FROM \"CABINET.DB\""), "0 ");
    EXPECT_EQ(form.cbAssignment->currentIndex(), 0);
    prompt_.VerifyDone();
}

TEST_F(MsgAnnunciationFormsTest, TheRoutingWindowKeepsTicksAndRenumbersOnDelete) {
    Add("MSGANNUNCIATIONGROUPS.DB", {{"ID", 1}, {"Label", "Lobby"}});
    // Main route 3 and alternate route 2 do not exist yet. They are the IDs that Alpha and Beta
    // receive below, so the deletion has something to renumber.
    Object(1, 3, 2);
    TfmMsgAnnunciationRouting form;
    EXPECT_EQ(core::CurrentHelpContext, kMsgAnnunciationRoutingHelpContext);
    // Route 0 is shown read-only.
    EXPECT_EQ(form.lbRoutes->item(0)->text().toStdString(), "All_Groups");
    EXPECT_TRUE(form.lbRoutes->item(0)->font().bold());
    EXPECT_FALSE(form.btnDelete->isEnabled());
    // Unticking everything must not change route 0; Lobby in row 1 stays ticked.
    form.SetAll(false);
    EXPECT_EQ(form.dbgGroups->item(1, 2)->checkState(), Qt::Checked);

    for (const char* label : {"Beta", "Alpha"}) {
        Type(label);
        form.btnNew->click();
    }
    // IDs follow the order of creation, so Beta gets 2 and Alpha 3, after the two fixed routes.
    EXPECT_EQ(Rows("SELECT \"Routing ID\", \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\" ORDER BY 1"),
              "0:All_Groups 1:No_Groups 2:Beta 3:Alpha ");
    // Fixed first, then alphabetical.
    EXPECT_EQ(form.lbRoutes->item(2)->text().toStdString(), "Alpha");
    // List position and route ID differ: Alpha stands at position 2 but has ID 3. SelectRoute
    // takes the position, CurrentRoute returns the ID.
    EXPECT_EQ(form.CurrentRoute(), 3);
    form.dbgGroups->item(1, 2)->setCheckState(Qt::Unchecked);  // Lobby out of Alpha
    form.SelectRoute(3);                                       // Beta: Alpha's ticks are saved
    EXPECT_EQ(form.CurrentRoute(), 2);
    // The matrix is 32 bytes, shown as 64 hex digits. With Lobby unticked a single bit is left,
    // the lowest one of the last byte.
    EXPECT_EQ(
        Rows("SELECT hex(\"Routing Matrix\") FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" = 3"),
        std::string(62, '0') + "01 ");

    form.btnDelete->click();  // Beta (2): Alpha becomes 2, the object's route 3 follows, its 2 falls to 0
    EXPECT_EQ(Rows("SELECT \"Routing ID\", \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\" ORDER BY 1"),
              "0:All_Groups 1:No_Groups 2:Alpha ");
    // The object's main route moves from 3 to 2 along with Alpha. Its alternate route was the
    // deleted 2 and falls back to 0, so neither field points at a wrong route.
    EXPECT_EQ(Rows("SELECT \"AnnunciationRouteID\", \"AltAnnunciationRouteID\" FROM \"OBJECT.DB\""), "2:0 ");
    EXPECT_EQ(form.lbRoutes->currentItem()->text().toStdString(), "Alpha");

    Type("alpha");
    prompt_.ExpectMessage(
        "The specified Msg Annunciation Routing Label 'alpha' already exists.\r\nThe new Msg Annunciation "
        "Routing "
        "was not changed!");
    // The comparison ignores case and includes the route being renamed, so changing "Alpha" to
    // "alpha" is refused as well.
    form.btnRename->click();
    form.SetAll(false);
    // The ticks cleared above are written when the route is left or the window closes. The stored
    // matrix then holds 64 zero digits.
    form.accept();  // closing saves the route
    EXPECT_EQ(
        Rows("SELECT hex(\"Routing Matrix\") FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" = 2"),
        std::string(64, '0') + " ");
    prompt_.VerifyDone();
}

TEST_F(MsgAnnunciationFormsTest, TheMembershipReportPreviewsSavesAPdfWithoutPrinterAndExports) {
    // ID 4 differs from the group's place in the list, so the check on Choice shows that the ID is
    // returned and not the index.
    Add("MSGANNUNCIATIONGROUPS.DB", {{"ID", 4}, {"Label", "Four"}});
    Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "C1"}, {"LCDAnnunciationGroupID", 4}});
    // The comma in the label is deliberate: it makes the CSV export quote that field.
    Add("DOV.DB", {{"Cabinet Number", 1},
                   {"Slot Position", 1},
                   {"Function Flag", "A"},
                   {"Rail Segment", 1},
                   {"DOV Type", "Q-LCD"},
                   {"DOV Label", "Front, main"}});
    TfmAnnunciationGrpCriteria form;
    EXPECT_EQ(form.cbGroup->itemText(0).toStdString(), "< All >");
    form.cbGroup->setCurrentText("Four");
    EXPECT_EQ(form.Choice(), 4);

    const auto pdf = data_.Path() / "membership.pdf";
    // An empty QPrinterInfo stands for a machine without a printer. The source is shared by the
    // process, so the previous one is kept and put back; the checks in between are EXPECTs, which
    // do not leave the test early.
    const auto previous = core::SetDefaultPrinterSource([] { return QPrinterInfo(); });
    prompt_.ExpectModal("TReportPreview", [&](ui::IModalForm& f) {
        auto& preview = dynamic_cast<core::TReportPreview&>(f);
        EXPECT_EQ(preview.Report().title, "Annunciation Group Membership Report");
        // The file choice is queued inside the handler, just before SaveAsPdf asks for it.
        prompt_.AnswerSaveFile(pdf);
        EXPECT_TRUE(preview.SaveAsPdf());
        return ModalResult::Cancel;
    });
    form.btnOK->click();
    core::SetDefaultPrinterSource(previous);
    // A PDF file begins with these five characters, so this shows that real PDF output was written
    // and not an empty file.
    EXPECT_EQ(Slurp(pdf).substr(0, 5), "%PDF-");

    struct Case {
        const char* file;
        const char* expected;
    };
    // One export button serves the three formats, and the extension of the chosen file decides
    // which is written. Each case looks for a fragment typical of its format.
    for (const auto& c : std::vector<Case>{{"m.csv", "Q-LCD,,C1,\"Front, main\",\r\n"},
                                           {"m.htm", "<td>Front, main</td>"},
                                           {"m.txt", "Message Annunciation Display Group: Four"}}) {
        prompt_.AnswerSaveFile(data_.Path() / c.file);
        form.btnExport->click();
        EXPECT_NE(Slurp(data_.Path() / c.file).find(c.expected), std::string::npos) << c.file;
    }
    prompt_.VerifyDone();
}

TEST_F(MsgAnnunciationFormsTest, TheCorrelationCriteriaPickRangesAndClearPicksOnClose) {
    AddTo("TAV_GLOBAL", "DEV_TYPE.DB",
          {{"Tav Index", 1}, {"CCU Index", 1}, {"Device Type", "SMOKE"}, {"Use As Input", true}});
    Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "C1"}});
    Add("DOV.DB", {{"Cabinet Number", 1},
                   {"Slot Position", 2},
                   {"Function Flag", "L"},
                   {"Rail Segment", 1},
                   {"DOV Type", "Q-LOOP"},
                   {"DOV Label", "Loop"}});
    // The eight objects have main route 0 and alternate route 1, so the report's label shows which
    // of the two was used.
    for (int a = 1; a <= 8; ++a) Object(a, 0, 1);
    // Returns the eight stored flags in address order, which matches the grid's rows 0 to 7.
    auto picks = [] {
        return Rows("SELECT \"Is Selected Flag\" FROM \"OBJECT.DB\" ORDER BY \"Device Address\"");
    };
    {
        TfmCrit_AnnunciatorCorrelate form;
        EXPECT_EQ(form.cbDOVs->itemText(1).toStdString(), "Loop");
        EXPECT_EQ(form.cbDevTypes->itemText(2).toStdString(), "SMOKE");
        ASSERT_EQ(form.dbgObjects->rowCount(), 8);
        prompt_.ExpectMessage("Please, select at least one object.");
        // With nothing picked, OK raises the message and opens no preview.
        form.btnOK->click();

        form.ClickRow(2, false);
        form.ClickRow(6, true);
        form.ClickRow(0, true);
        // The second argument extends the pick from earlier clicks. Row 2, then up to row 6, then
        // down to row 0 leaves rows 0 to 6 picked and row 7 not.
        EXPECT_EQ(picks(), "True True True True True True True False ");
        form.ClickRow(1, false);  // unpicked: the range state follows
        form.ClickRow(7, true);
        // A plain click on the picked row 1 clears it, and the extended click to row 7 carries
        // that cleared state over rows 1 to 7. Row 0 lies outside the range and stays picked.
        EXPECT_EQ(picks(), "True False False False False False False False ");

        // Another device type clears what was shown.
        form.cbDevTypes->setCurrentIndex(2);
        form.ChooseDeviceType(2);
        // Row 0 loses its pick although its object is of the chosen type, so the clearing does not
        // depend on what the new filter shows.
        EXPECT_EQ(picks(), "False False False False False False False False ");

        form.PickAll(true);
        // The report now has to use the alternate route, ID 1, which is "No_Groups". The main
        // route 0 would have given "All_Groups".
        form.rbAlternate->setChecked(true);
        prompt_.ExpectModal("TReportPreview", [](ui::IModalForm& f) {
            const auto& report = dynamic_cast<core::TReportPreview&>(f).Report();
            EXPECT_EQ(report.lines[5].cells[0], "Alt Msg Annunciation Label:");
            EXPECT_EQ(report.lines[5].cells[1], "No_Groups");
            return ModalResult::Cancel;
        });
        form.btnOK->click();
        // The picks are gone once the preview has closed, even though it returned Cancel.
        EXPECT_EQ(picks(), "False False False False False False False False ");
    }
    prompt_.VerifyDone();
}

TEST_F(MsgAnnunciationFormsTest, ARetainedDeviceTypeTheModuleLacksShowsNoObject) {
    for (auto [tav, type] : std::vector<std::pair<int, std::string>>{{1, "SMOKE"}, {2, "HEAT"}})
        AddTo("TAV_GLOBAL", "DEV_TYPE.DB",
              {{"Tav Index", tav}, {"CCU Index", tav}, {"Device Type", type}, {"Use As Input", true}});
    Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "C1"}});
    // The two modules differ in their slot, and each gets a device of another type: smoke on slot
    // 2, heat on slot 3.
    for (int slot : {2, 3})
        Add("DOV.DB", {{"Cabinet Number", 1},
                       {"Slot Position", slot},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-LOOP"},
                       {"DOV Label", "Loop" + std::to_string(slot)}});
    Object(1, 0, 0);  // a smoke detector on slot 2
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 3},
                      {"Device Address", 1},
                      {"Function Flag", "L"},
                      {"Tav Index", 2},
                      {"Label Text", "Heat"}});
    TfmCrit_AnnunciatorCorrelate form;
    EXPECT_EQ(form.dbgObjects->rowCount(), 2);
    form.cbRetainDevice->setChecked(true);
    form.ChooseModule(1);  // Loop2
    const int smoke = form.cbDevTypes->findText("SMOKE");
    // findText returns -1 when the text is missing. The limit is 2 because two fixed entries stand
    // before the device types.
    ASSERT_GE(smoke, 2);
    form.ChooseDeviceType(smoke);
    EXPECT_EQ(form.dbgObjects->rowCount(), 1);
    // The retained type stays in force although nothing on this module matches it. The list is
    // empty while the box still reads SMOKE, and the heat detector is not shown in its place.
    form.ChooseModule(2);  // Loop3 has no smoke detector
    EXPECT_EQ(form.dbgObjects->rowCount(), 0);
    EXPECT_EQ(form.cbDevTypes->currentText().toStdString(), "SMOKE");
    form.ChooseModule(1);  // back: the retained type applies again
    EXPECT_EQ(form.dbgObjects->rowCount(), 1);
}

}  // namespace
}  // namespace qor::objects
