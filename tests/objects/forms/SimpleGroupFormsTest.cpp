// The command-list and logical-output windows offscreen: "&New" with "&Add Another", the refusals with
// their messages, a cancelled "&New" writing nothing, editing, deleting, sorting, and "&New" with every
// address taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "core/forms/GridKeyGuard.h"
#include "objects/GroupFixture.h"
#include "objects/forms/SimpleGroupForms.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

// Runs the group manager against its tables, with the properties dialog played by functions queued
// in the scripted prompt. NewClick and EditClick open that dialog, the queued function fills it
// and presses its buttons, and the manager's list is compared once the call returns. Row counts in
// the tables show whether something was written. One test builds the properties dialog directly on
// a store, without a manager.
class SimpleGroupFormsTest : public test::GroupFixture {
  protected:
    void SetUp() override { qor::test::QtApp(); }

    // Plays the properties dialog: the fields typed, then the buttons clicked in order.
    void ExpectProperties(const std::string& label, const std::string& description, int address,
                          std::vector<std::string> clicks, ui::ModalResult result = ui::ModalResult::OK) {
        // Everything is captured by copy, because the function runs only when the dialog opens,
        // after this helper has returned.
        prompt_.ExpectModal("TfmSimpleGroupProperties", [=](ui::IModalForm& f) {
            auto& d = dynamic_cast<TfmSimpleGroupProperties&>(f);
            // Address 0 leaves the address that the dialog proposes.
            if (address > 0) d.seAddress->setValue(address);
            d.edLabel->setText(QString::fromLatin1(label.c_str()));
            d.edDescription->setText(QString::fromLatin1(description.c_str()));
            for (const std::string& click : clicks) {
                // A name other than "OK" or "Add Another" presses Cancel.
                QPushButton* b = click == "OK"            ? d.btnOK
                                 : click == "Add Another" ? d.btnAddAnother
                                                          : d.btnCancel;
                b->click();
            }
            return result;
        });
    }
    // Follows the order of Items(), so a change of sorting shows in the text, as in "2:Doors_2
    // 5:Lifts ".
    static std::string Labels(const TfmGenericGroupManager& m) {
        std::string out;
        for (const auto& item : m.Items()) out += std::to_string(item.address) + ":" + item.label + " ";
        return out;
    }

    ui::ScriptedPrompt prompt_;
};

TEST_F(SimpleGroupFormsTest, NewAddAnotherEditDeleteAndSort) {
    ui::ScopedPrompt scoped(prompt_);
    TfmGenericGroupManager manager(CommandListKind());
    EXPECT_EQ(manager.windowTitle().toStdString(), "Command List Manager");
    EXPECT_FALSE(manager.btnEdit->isEnabled());

    // "#" takes the address; "&Add Another" keeps the label as typed for the next one.
    prompt_.ExpectModal("TfmSimpleGroupProperties", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmSimpleGroupProperties&>(f);
        EXPECT_EQ(d.windowTitle().toStdString(), "Command List Properties");
        EXPECT_FALSE(d.btnAddAnother->isHidden());
        // With nothing stored yet, the first free address is 1.
        EXPECT_EQ(d.seAddress->value(), 1);
        d.edLabel->setText("Doors #");  // as typed: the blank becomes "_"
        // setText does not emit textEdited, so the signal is raised by hand to run the conversion
        // that typing would start.
        d.edLabel->textEdited(d.edLabel->text());
        EXPECT_EQ(d.edLabel->text().toStdString(), "Doors_#");
        // Stores address 1 and moves on to 2 in the same dialog. The "#" stays in the field; only
        // the stored label gets the number, which makes Doors_1 and then Doors_2.
        d.btnAddAnother->click();
        EXPECT_EQ(d.seAddress->value(), 2);
        EXPECT_EQ(d.edLabel->text().toStdString(), "Doors_#");
        d.btnOK->click();
        return ui::ModalResult::OK;
    });
    manager.NewClick();
    EXPECT_EQ(Labels(manager), "1:Doors_1 2:Doors_2 ");
    EXPECT_EQ(manager.CurrentAddress(), 2);

    // Refusals keep the dialog open with their message; Cancel then writes nothing.
    prompt_.ExpectModal("TfmSimpleGroupProperties", [this](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmSimpleGroupProperties&>(f);
        // Each case fails one check: address 2 is taken, the label is empty, and DOORS_1 equals
        // the stored Doors_1 when case is ignored.
        struct Case {
            int address;
            const char* label;
            const char* message;
        } cases[] = {
            {2, "Fans",
             "Error: The specified Device Address (2) is already being used for a Command List group"},
            {3, "", "Error: A valid Command List Label must be specified.  It cannot be blank."},
            {3, "DOORS_1", "Error: Command List Label is not Unique."},
        };
        for (const Case& c : cases) {
            d.seAddress->setValue(c.address);
            d.edLabel->setText(c.label);
            // Queued while the dialog is already running, just before the click that raises it.
            prompt_.ExpectMessage(c.message);
            d.btnOK->click();
        }
        d.btnCancel->click();
        return ui::ModalResult::Cancel;
    });
    manager.NewClick();
    EXPECT_EQ(Labels(manager), "1:Doors_1 2:Doors_2 ");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OBJECT"), 2);

    // Editing item 1 moves it to 5 with its description.
    manager.grdItems->setCurrentCell(0, 0);
    ExpectProperties("Lifts", "Recall", 5, {"OK"});
    manager.EditClick();
    EXPECT_EQ(Labels(manager), "2:Doors_2 5:Lifts ");
    EXPECT_EQ(manager.CurrentAddress(), 5);
    // The command list's own table follows the new address, not only the OBJECT row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CL_CMDLIST.DB\" WHERE \"CL_INDEX_NO\" = 5"), 1);

    manager.SortBy(1);  // by label, ascending
    // By label the order happens to equal that by address, so only the second call visibly changes
    // the list.
    EXPECT_EQ(Labels(manager), "2:Doors_2 5:Lifts ");
    manager.SortBy(1);  // the same column again: descending
    EXPECT_EQ(Labels(manager), "5:Lifts 2:Doors_2 ");
    // The selection stays with the item and not with the row: Lifts moved from row 1 to row 0. The
    // delete below therefore removes Lifts.
    EXPECT_EQ(manager.CurrentAddress(), 5);

    manager.DeleteClick();
    EXPECT_EQ(Labels(manager), "2:Doors_2 ");
    // One delete takes a row out of both tables.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"CL_CMDLIST.DB\""), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OBJECT"), 1);
    prompt_.VerifyDone();
}

// Enter on the list's cells, which no key edits, presses neither "&New" (the first button) nor anything else:
// a beep says so, and the manager stays open on its row.
TEST_F(SimpleGroupFormsTest, EnterOnTheListPressesNothing) {
    ui::ScopedPrompt scoped(prompt_);
    // In place before the key is sent, so that it can catch Enter ahead of the manager's buttons.
    core::InstallGridKeyGuard();
    TfmGenericGroupManager manager(CommandListKind());
    ExpectProperties("Doors", "", 0, {"OK"});
    manager.NewClick();
    ASSERT_EQ(Labels(manager), "1:Doors ");
    manager.show();
    QApplication::setActiveWindow(&manager);
    manager.grdItems->setFocus();
    manager.grdItems->setCurrentCell(0, 1);
    QApplication::processEvents();
    // The transcript already holds the dialog played for NewClick, so the test looks at its growth
    // and not at its total.
    const std::size_t before = prompt_.Transcript().size();
    QTest::keyClick(manager.grdItems, Qt::Key_Return);
    // An ASSERT, since the next line reads the last entry and has to find the new one there.
    ASSERT_EQ(prompt_.Transcript().size(), before + 1);
    EXPECT_EQ(prompt_.Transcript().back().call, ui::PromptCall::Beep);
    EXPECT_TRUE(manager.isVisible());
    EXPECT_EQ(Labels(manager), "1:Doors ");
    prompt_.VerifyDone();
}

TEST_F(SimpleGroupFormsTest, NewWithEveryAddressTakenWritesNothing) {
    // Counts from 1 to 499 and inserts one object for each number, LO1 to LO499, leaving no
    // address free.
    db::Query(
        "TAV_WORK",
        "WITH RECURSIVE n(a) AS (SELECT 1 UNION ALL SELECT a + 1 FROM n WHERE a < 499) "
        "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Tav Index\", \"Label Text\") SELECT 0, 0, a, 'G', 21, 184, 'LO' || a FROM n")
        .ExecSQL();
    ui::ScopedPrompt scoped(prompt_);
    TfmGenericGroupManager manager(LogicalOutputKind());
    EXPECT_EQ(manager.Items().size(), 499u);
    // Only this message is queued and no dialog, as NewClick stops before it opens the properties.
    prompt_.ExpectMessage("Error: The maximum number of Logical Outputs have neen entered.");
    manager.NewClick();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM OBJECT"), 499);
    // Together with the count, this shows that no row was added at address 0 or beyond the range.
    EXPECT_EQ(Count("SELECT MIN(\"Device Address\") FROM OBJECT"), 1);
    prompt_.VerifyDone();
}

TEST_F(SimpleGroupFormsTest, AddAnotherIsOffAtTheMaximumAddress) {
    ui::ScopedPrompt scoped(prompt_);
    TSimpleGroupStore store(LogicalOutputKind());
    // Starts one below the maximum, where a next address still exists. At 499 there is none to go
    // on to, and the button follows the spin box at once.
    TfmSimpleGroupProperties dialog(store, 498, true, "", "");
    EXPECT_TRUE(dialog.btnAddAnother->isEnabled());
    dialog.seAddress->setValue(499);
    EXPECT_FALSE(dialog.btnAddAnother->isEnabled());
}

}  // namespace
}  // namespace qor::objects
