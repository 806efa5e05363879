/*
 * Plays a user through the group assignment and group editing dialogs and checks both the widgets
 * and the stored rows. A test queues an answer in prompt_ before the action that opens a dialog,
 * because the answering lambda runs inside that modal call. RunAssign keeps the assignment dialog
 * open while its callback works, so answers for nested dialogs and messages are queued from within
 * the callback. Database checks come after RunAssign or RunModal has returned, when the dialog is
 * closed.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "loopdevices/CorvelGroups.h"
#include "loopdevices/LoopFixture.h"
#include "loopdevices/forms/CorvelGroupForms.h"
#include "support/QtApp.h"

namespace qor::loopdevices::test {
namespace {

class CorvelGroupFormsTest : public LoopFixture {
  protected:
    CorvelGroupFormsTest() {
        // Comes first because Qt cannot construct a widget before its application object exists.
        qor::test::QtApp();
        CreateDefaultCorvelGroups(1, 4, 1);
        // The index is read back from the created groups, so the tests rest on no fixed number.
        // The group after it is addressed as none_ + 1.
        none_ = TCorvelGroups(1, 4, 1).Find(0)->uniqueIndex;
    }
    void AddDetector(int addr, int group) {
        AddWork("SENSOR.DB", {{"Cabinet Number", 1},
                              {"Slot Position", 4},
                              {"Device Address", addr},
                              {"Loop Number", 1},
                              {"Function Flag", "L"},
                              {"Group_Number", group}});
    }
    static QStringList Texts(const QListWidget* list) {
        QStringList t;
        for (int i = 0; i < list->count(); ++i) t << list->item(i)->text();
        return t;
    }
    // Runs the assignment dialog with `act` playing the user.
    void RunAssign(const std::function<void(TfmAssignGroup&)>& act) {
        TfmAssignGroup form;
        form.placementFile = ini_ / "FORMS.INI";
        form.SetLoop(1, 4, 1, 7);
        // The form is captured by reference, which holds because RunModal below returns before the
        // form goes out of scope.
        prompt_.ExpectModal("TfmAssignGroup", [&](ui::IModalForm&) {
            act(form);
            form.btnClose->click();
            return ui::ModalResult::OK;
        });
        ui::Prompt().RunModal(form);
    }
    // A "New Corvel Group" dialog in which the user types a name and presses OK.
    void ExpectNewGroup(const char* typed) {
        // The pointer is captured by value since the lambda runs after this function has returned.
        // The text itself must live until then, as string literals do.
        prompt_.ExpectModal("TfmCorvelGroup", [typed](ui::IModalForm& f) {
            auto& dialog = dynamic_cast<TfmCorvelGroup&>(f);
            // OK stays disabled until a name has been typed.
            EXPECT_FALSE(dialog.btnOK->isEnabled());
            QTest::keyClicks(dialog.edGroupName, typed);
            // The type is found by its stored value, so the order of the list does not matter.
            dialog.cbOutputType->setCurrentIndex(dialog.cbOutputType->findData(135));
            dialog.btnOK->click();
            return static_cast<ui::ModalResult>(dialog.result());
        });
    }
    qor::test::TempDir ini_;
    int none_ = 0;
};

// Moves one selected detector, then all the rest, and checks that the two lists always add up to
// the two detectors.
TEST_F(CorvelGroupFormsTest, MovingDetectorsBetweenTwoGroups) {
    AddDetector(1, none_);
    AddDetector(2, none_);
    RunAssign([&](TfmAssignGroup& form) {
        EXPECT_EQ(form.windowTitle(), "Corvel Group Assignment - Loop 1");
        EXPECT_EQ(form.cbDevicePool->currentText(), "None");
        EXPECT_EQ(form.cbAssignGroup->currentText(), "Individual_Control");
        EXPECT_FALSE(form.btnEdit->isEnabled());
        EXPECT_FALSE(form.btnDelete->isEnabled());
        EXPECT_EQ(Texts(form.lbPool), (QStringList{"0001 - ", "0002 - "}));
        form.lbPool->item(1)->setSelected(true);
        form.btnToAssign->click();
        EXPECT_EQ(Texts(form.lbAssign), QStringList{"0002 - "});
        EXPECT_EQ(Texts(form.lbPool), QStringList{"0001 - "});
        form.btnAllToAssign->click();
        EXPECT_EQ(form.lbAssign->count(), 2);
        EXPECT_EQ(form.lbPool->count(), 0);
        // The same group on both sides: nothing to move.
        form.cbAssignGroup->setCurrentIndex(0);
        EXPECT_FALSE(form.btnToPool->isEnabled());
    });
    // A newly built group object is asked, not the dialog, so the count of 2 shows that the moves
    // were stored.
    EXPECT_EQ(TCorvelGroups(1, 4, 1).GroupDevices(none_ + 1).size(), 2u);
}

TEST_F(CorvelGroupFormsTest, NewEditAndDeleteFromTheAssignmentDialog) {
    RunAssign([&](TfmAssignGroup& form) {
        ExpectNewGroup("Stair well");
        form.btnNew->click();
        // The typed space is stored as an underscore. The position matters because the group is
        // selected by index 2 further down.
        ASSERT_EQ(form.cbAssignGroup->findText("Stair_well"), 2);
        // A second group of the same name in another case is refused.
        ExpectNewGroup("STAIR WELL");
        prompt_.ExpectMessage("A Group with that name already exists.").Kind(ui::MsgKind::Error);
        form.btnNew->click();
        // Five default groups and Stair_well make six; the refused name added no entry.
        EXPECT_EQ(form.cbAssignGroup->count(), 6);
        form.cbAssignGroup->setCurrentIndex(2);
        EXPECT_TRUE(form.btnDelete->isEnabled());
        prompt_.ExpectMessage("Delete Stair_well Group!", ui::ModalResult::Yes).Buttons(ui::MsgButton::YesNo);
        form.btnDelete->click();
        EXPECT_EQ(form.cbAssignGroup->findText("Stair_well"), -1);
    });
    // Deleting the group also removes its point at address 501, and the five default groups
    // remain.
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = 501"), 0);
    EXPECT_EQ(Count("CorvelGroups.DB"), 5);
}

TEST_F(CorvelGroupFormsTest, TheGroupLimitIsShownInsteadOfTheDialog) {
    TCorvelGroups groups(1, 4, 1);
    // With the five default groups these 26 make 31, the number at which another group is refused.
    for (int i = 0; i < 26; ++i) groups.CreateGroup("G" + std::to_string(i), 135, false);
    // No TfmCorvelGroup answer is queued here: the message has to come in place of the dialog.
    RunAssign([&](TfmAssignGroup& form) {
        prompt_.ExpectMessage("Maximum Group limit has been reached.").Kind(ui::MsgKind::Error);
        form.btnNew->click();
    });
    EXPECT_EQ(Count("CorvelGroups.DB"), 31);
}

TEST_F(CorvelGroupFormsTest, EditingAGroupRenamesItsPoint) {
    TCorvelGroups(1, 4, 1).CreateGroup("Lobby", 135, false);
    // The dialog is run without RunAssign so that its result and GroupAddress() can still be read
    // after it closes.
    TfmCorvelGroup dialog;
    dialog.placementFile = ini_ / "FORMS.INI";
    dialog.SetGroup("Edit", 1, 4, 1, 2);
    EXPECT_EQ(dialog.lblGroupNumber->text(), "2");
    EXPECT_EQ(dialog.edGroupName->text(), "Lobby");
    prompt_.ExpectModal("TfmCorvelGroup", [&](ui::IModalForm&) {
        dialog.edGroupName->clear();
        // The old name is cleared first, since typed keys would otherwise be added to "Lobby".
        QTest::keyClicks(dialog.edGroupName, "Main lobby");
        dialog.cbOutputType->setCurrentIndex(dialog.cbOutputType->findData(154));
        dialog.btnOK->click();
        return static_cast<ui::ModalResult>(dialog.result());
    });
    EXPECT_EQ(ui::Prompt().RunModal(dialog), ui::ModalResult::OK);
    EXPECT_EQ(dialog.GroupAddress(), 501);
    // The row is read as one text joined by bars. Output type 154 replaces the 135 the group was
    // created with, and the CCU index stored with it is 69.
    EXPECT_EQ(Rows("SELECT \"Label Text\", \"Tav Index\", \"CCU Index\" FROM \"OBJECT.DB\" WHERE \"Device "
                   "Address\" = 501"),
              std::vector<std::string>{"Main_lobby|154|69"});
}

}  // namespace
}  // namespace qor::loopdevices::test
