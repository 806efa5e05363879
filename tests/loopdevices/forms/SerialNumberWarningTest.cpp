/*
 * Checks the dialog that offers corrections for a badly formed serial number. Click queues the
 * user's answer, then ChooseSerialCorrection opens the dialog and returns the picked text, or
 * nothing when cancelled. While answering, the helper copies the dialog's texts into the fixture,
 * so they can be checked after the dialog is gone.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "loopdevices/SerialNumbers.h"
#include "loopdevices/forms/SerialNumberWarning.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::loopdevices {
namespace {

class SerialNumberWarningTest : public ::testing::Test {
  protected:
    SerialNumberWarningTest() { qor::test::QtApp(); }
    ~SerialNumberWarningTest() override { prompt.VerifyDone(); }
    // Plays the user: clicks the named button of the dialog and records what it showed.
    void Click(const char* button) {
        prompt.ExpectModal("TfmSerialNumberWarning", [this, button](ui::IModalForm& f) {
            auto& form = dynamic_cast<TfmSerialNumberWarning&>(f);
            caption = form.windowTitle().toStdString();
            warning = form.lblWarning->text().toStdString();
            option1 =
                form.pnlOption1->isVisibleTo(&form) ? form.btnOption1->text().toStdString() : "<hidden>";
            option2 = form.btnOption2->text().toStdString();
            // The button is looked up by its Qt object name, which has to equal the text passed to
            // Click.
            form.findChild<QPushButton*>(button)->click();
            return static_cast<ui::ModalResult>(form.result());
        });
    }
    ui::ScriptedPrompt prompt;
    // Declared after prompt so that it is destroyed first and never outlives the object it refers
    // to.
    ui::ScopedPrompt scope{prompt};
    std::string caption, warning, option1, option2;
};

TEST_F(SerialNumberWarningTest, BothFormsAreOfferedAndEachButtonPicksOne) {
    // 1000009 padded is 0001000009, whose tenth digit is its check digit.
    ASSERT_EQ(ProposeSerialCorrections("1000009").padded, "0001000009");
    Click("btnOption1");
    EXPECT_EQ(ChooseSerialCorrection("1000009"), std::optional<std::string>("0001000009"));
    EXPECT_EQ(caption, "Warning: Incorrect Serial Number Format");
    EXPECT_EQ(warning,
              "The Serial Number must be 10 characters in length!\nSelect one of the options below.");
    EXPECT_EQ(option1, "0001000009");
    EXPECT_EQ(option2, "0010000090");  // 001000009: 3 x 1 + 3 x 9 = 30, check digit 0

    Click("btnOption2");
    EXPECT_EQ(ChooseSerialCorrection("1000009"), std::optional<std::string>(option2));
    Click("btnCancel");
    EXPECT_EQ(ChooseSerialCorrection("1000009"), std::nullopt);
}

TEST_F(SerialNumberWarningTest, AnInvalidZeroPaddedFormHidesTheFirstPanel) {
    // Padded, 12345 becomes 0000012345. Its first nine digits give 1 + 3 x 2 + 3 + 3 x 4 = 22,
    // which calls for check digit 8 and not 5, so there is no padded form.
    EXPECT_EQ(ProposeSerialCorrections("12345").padded, "");
    Click("btnOption2");
    // Taken as 000012345 without a check digit, the sum is 3 x 1 + 2 + 3 x 3 + 4 + 3 x 5 = 33, so
    // a 7 is appended.
    EXPECT_EQ(ChooseSerialCorrection("12345"), std::optional<std::string>("0000123457"));
    EXPECT_EQ(option1, "<hidden>");
    // Nothing to offer for a text with other characters: no dialog at all.
    EXPECT_EQ(ChooseSerialCorrection("12A45"), std::nullopt);
}

}  // namespace
}  // namespace qor::loopdevices
