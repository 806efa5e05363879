// The copy's progress window: a Cancel press is confirmed at the next step, and a No lets the copy go on
// until Cancel is pressed again.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "compare/run/forms/StandardProgress.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::compare {
namespace {

TEST(StandardProgressTest, CancelIsConfirmedAtTheNextStepAndAskedOnlyAfterEachPress) {
    test::QtApp();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    TfmStandardProgress progress;
    progress.SetMaximum(4);
    EXPECT_TRUE(progress.lblUpdateProgress->isHidden());
    EXPECT_FALSE(progress.StepProgress("Copying: a"));
    EXPECT_FALSE(progress.lblUpdateProgress->isHidden());
    progress.btnCancel->click();
    prompt.ExpectMessage("Do you want to cancel the operation?", ui::ModalResult::No)
        .Kind(ui::MsgKind::Confirmation)
        .Buttons(ui::MsgButton::YesNo);
    EXPECT_FALSE(progress.StepProgress("Copying: b"));
    EXPECT_FALSE(progress.Cancelled());
    EXPECT_FALSE(progress.StepProgress("Copying: c"));
    progress.btnCancel->click();
    prompt.ExpectMessage("Do you want to cancel the operation?", ui::ModalResult::Yes);
    EXPECT_TRUE(progress.StepProgress("Copying: d"));
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_EQ(progress.Position(), 4);
    EXPECT_EQ(progress.lblUpdateProgress->text().toStdString(), "Copying: d");
    // A new maximum forgets a press not yet answered.
    progress.btnCancel->click();
    progress.SetMaximum(2);
    EXPECT_FALSE(progress.StepProgress("Deleting: e"));
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::compare
