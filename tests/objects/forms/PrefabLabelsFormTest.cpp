// The pre-fabricated text editor offscreen: list upkeep with its questions, the refusals of an empty
// pattern, the Device Types page, the settings kept, and the object window applying a label pattern to
// its picked objects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "objects/GroupFixture.h"
#include "objects/forms/ObjectCfgForm.h"
#include "objects/forms/PrefabLabelsForm.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

// Works the text editor directly through its click methods, and once as the modal dialog of the
// object window. The entry lists are checked in the dialog and in their stored table, while an
// accepted or refused action is read from Result(). Questions and refusals are queued in the
// scripted prompt before the click that raises them. The last test follows a pattern all the way
// into the labels of the picked objects.
class PrefabLabelsFormTest : public test::GroupFixture {
  protected:
    void SetUp() override {
        qor::test::QtApp();
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
        Add("CABINET.DB", {{"Cabinet Number", 1}, {"Cabinet Label", "Lobby"}});
    }
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }
    // Ends every label with a blank, the last one too, so the expected text has a blank at its
    // end. Sorting by address keeps the result independent of the order of insertion.
    static std::string Labels() {
        std::string out;
        db::Query q("TAV_WORK", "SELECT \"Label Text\" FROM OBJECT ORDER BY \"Device Address\"");
        q.OpenForEach([&] { out += q.Fields(0).AsString() + " "; });
        return out;
    }

    qor::test::TempDir config_;
    ui::ScriptedPrompt prompt_;
};

TEST_F(PrefabLabelsFormTest, ListsAreKeptAndEmptyPatternsAreRefused) {
    ui::ScopedPrompt scoped(prompt_);
    TfmPreFabLabelEdit dialog({}, nullptr, 1);
    EXPECT_EQ(dialog.pcPages->currentIndex(), TfmPreFabLabelEdit::LabelPage);
    EXPECT_FALSE(dialog.chkSubstituteNumber->isEnabled());
    // Ten characters more than an entry keeps: the list and the table below both hold 30.
    dialog.edLine1->setText(QString(40, 'L'));
    dialog.AddClick();
    dialog.edLine1->setText("DET_*");
    dialog.AddClick();  // before the current entry
    ASSERT_EQ(dialog.lbEntries->count(), 2);
    EXPECT_EQ(dialog.lbEntries->item(0)->text().toStdString(), "DET_*");
    EXPECT_EQ(dialog.lbEntries->item(1)->text().toStdString(), std::string(30, 'L'));
    // Moves the current entry down. That is the one just added, and it stays current, so the
    // delete below asks about DET_*.
    dialog.MoveClick(false);
    EXPECT_EQ(dialog.lbEntries->item(1)->text().toStdString(), "DET_*");
    prompt_.ExpectMessage("Do you want to delete the Pre Fabricated Label\r'DET_*'?", ui::ModalResult::OK);
    dialog.DeleteClick();
    EXPECT_EQ(dialog.lbEntries->count(), 1);
    // Read while the dialog is still open: the list is stored as it changes, not on closing.
    db::Query stored("TAV_GLOBAL", "SELECT \"Label\" FROM \"LABEL.DB\"");
    stored.Open();
    ASSERT_EQ(stored.RecordCount(), 1);
    EXPECT_EQ(stored.Fields(0).AsString(), std::string(30, 'L'));

    // Estimate: "DET_*" with a start of 250 is about 7 of 40 characters.
    dialog.edLine1->setText("DET_*");
    // The star counts as the three digits of 250, so "DET_" makes 4 + 3 = 7 characters. 7 of 40 is
    // 17.5 percent, shown without its fraction.
    dialog.seStart->setValue(250);
    EXPECT_EQ(dialog.lblPercent->text().toStdString(), "17%");

    dialog.edLine1->clear();
    // Replacing with an empty pattern means blanking the field, so it is a question. Appending an
    // empty pattern has no such meaning and is refused outright. The No and the refusal both leave
    // the result at Cancel.
    prompt_.ExpectMessage("Do you want to blank the Label Text field?", ui::ModalResult::No);
    dialog.ActionClick(PrefabAction::Replace);
    prompt_.ExpectMessage("No Pre Fabricated Text is specified!\rYou must select text to Append with it.");
    dialog.ActionClick(PrefabAction::After);
    EXPECT_EQ(dialog.Result().action, PrefabAction::Cancel);
    EXPECT_EQ(LoadPrefabSettings().start, 250);  // kept also when the dialog stays open

    // "Line 2:" stands beside its edit on the messages' page alone, never beside nothing.
    for (const int page : {TfmPreFabLabelEdit::AbbreviationPage, TfmPreFabLabelEdit::LabelPage,
                           TfmPreFabLabelEdit::MessagePage}) {
        dialog.pcPages->setCurrentIndex(page);
        // The dialog is never shown in this test, so isVisible() would be false throughout.
        // isVisibleTo tells whether the control would appear along with the dialog.
        EXPECT_EQ(dialog.lblLine2->isVisibleTo(&dialog), page == TfmPreFabLabelEdit::MessagePage) << page;
        EXPECT_EQ(dialog.lblLine2->isVisibleTo(&dialog), dialog.edLine2->isVisibleTo(&dialog)) << page;
    }
    // The messages' list is its own.
    dialog.pcPages->setCurrentIndex(TfmPreFabLabelEdit::MessagePage);
    EXPECT_EQ(dialog.lbEntries->count(), 0);
    dialog.edLine1->setText("Main");
    dialog.edLine2->setText("Hall");
    dialog.AddClick();
    // The two lines of a message are listed as one entry, joined by " ** ".
    EXPECT_EQ(dialog.lbEntries->item(0)->text().toStdString(), "Main ** Hall");
    prompt_.ExpectMessage("Do you want to blank the Message field?", ui::ModalResult::Yes);
    // Yes gives the same action as Replace, with the blank flag telling the two apart. The target
    // comes from the page that is open.
    dialog.BlankClick();
    EXPECT_EQ(dialog.Result().action, PrefabAction::Replace);
    EXPECT_EQ(dialog.Result().target, PrefabTarget::Message);
    EXPECT_TRUE(dialog.Result().blank);
    prompt_.VerifyDone();
}

TEST_F(PrefabLabelsFormTest, DeviceTypesPageCutsLongTexts) {
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;  // opening the object window builds the substitution table
    TfmPreFabLabelEdit dialog({"002002", "003003"}, nullptr, 1);
    dialog.pcPages->setCurrentIndex(TfmPreFabLabelEdit::DeviceTypesPage);
    ASSERT_EQ(dialog.grdDeviceTypes->rowCount(), 2);  // BELL and TYPE2 only
    EXPECT_FALSE(dialog.btnReplace->isEnabled());
    // The edit line belongs to the current row, and its caption names that row's device type.
    dialog.grdDeviceTypes->setCurrentCell(0, 1);
    EXPECT_EQ(dialog.lblLine1->text().toStdString(), "BELL Substitution Value:");
    dialog.edLine1->setText("Glocke_lang");
    // A text that is too long is cut, not refused: of the 11 characters of "Glocke_lang" the first
    // 8 remain.
    prompt_.ExpectMessage("Your Device Type Label exceeds (8) Characters.\rYour text will be truncated.");
    dialog.ChangeClick();
    EXPECT_EQ(dialog.grdDeviceTypes->item(0, 1)->text().toStdString(), "Glocke_l");
    // Drops the typed text again; the default for this type is empty.
    dialog.AssignDefaultAbbreviations();
    EXPECT_EQ(dialog.grdDeviceTypes->item(0, 1)->text().toStdString(), "");
    prompt_.VerifyDone();
}

TEST_F(PrefabLabelsFormTest, TheObjectWindowAppliesTheLabelPatternToItsPicks) {
    for (int a : {1, 2, 3, 4}) AddObject(1, 3, a, 2, "Dev_" + std::to_string(a));
    // Done before the window is constructed, so it finds the flag set on all four objects.
    db::Query("TAV_WORK", "UPDATE OBJECT SET \"Label Edit\" = 1").ExecSQL();
    ui::ScopedPrompt scoped(prompt_);
    TfmObjectCfg window;
    ASSERT_EQ(window.Model().rowCount(), 4);
    // Addresses 1, 3 and 4; address 2 is left out on purpose.
    for (int row : {0, 2, 3}) window.TogglePick(row);
    // Only queued here: the function runs inside PrefabLabels() below, while the dialog is open.
    // The cast to a reference throws if another form appears.
    prompt_.ExpectModal("TfmPreFabLabelEdit", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmPreFabLabelEdit&>(f);
        d.edLine1->setText("DET_*");
        d.seStart->setValue(5);
        // The width pads the start number as well, so 5 reads "005" at once.
        d.seStarWidth->setValue(3);
        EXPECT_EQ(d.seStart->text().toStdString(), "005");
        d.btnReplace->click();
        return ui::ModalResult::OK;
    });
    window.PrefabLabels();
    // The number rises only for picked objects. Dev_2 keeps its label and uses none up, so address
    // 3 gets 006.
    EXPECT_EQ(Labels(), "DET_005 Dev_2 DET_006 DET_007 ");
    prompt_.VerifyDone();
}

}  // namespace
}  // namespace qor::objects
