/*
 * Works the About window through mouse clicks on its corner widgets and calls to its double-click
 * handler, then reads the outcome from its public widgets. The fixture sets up and shows one
 * window for a test to work on, while the last test has ShowAboutBox open another and checks it
 * inside the callback scripted on the prompt, which stands in for the user's answer.
 */
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>

#include "core/controls/AboutBox.h"
#include "core/controls/ColorStringGrid.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class AboutBoxTest : public ::testing::Test {
  protected:
    AboutBoxTest() {
        qor::test::QtApp();
        about.Setup("Q-Tav", "03.80.00");
        about.show();
    }
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // The application exists before the widgets below are made.
    bool app_ = (qor::test::QtApp(), true);
    ui::ScriptedPrompt prompt;
    // Holds a reference to the prompt above, so it must be declared after it; members are
    // destroyed in reverse order, and the scope ends first.
    ui::ScopedPrompt scope{prompt};
    TfmAbout about;
};

TEST_F(AboutBoxTest, ShowsTheTitleAndTheShortenedVersion) {
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.lblAppName->text(), "Q-Tav");
    // The leading zero, the trailing zero and the empty last part go: 03.80.00 gives 3.8. The last
    // test's 12.00.05 stays whole, since its last part is not zero.
    EXPECT_EQ(about.lblVersion->text(), "Version 3.8");
    EXPECT_EQ(about.size(), QSize(421, 246));
    EXPECT_FALSE(about.grab().toImage().isNull());
}

TEST_F(AboutBoxTest, TheCornersInOrderShowTheCreditsAndExitHidesThem) {
    Click(about.Tumbler1);
    Click(about.Tumbler2);
    Click(about.Tumbler2);  // out of order: starts again
    Click(about.Tumbler3);
    Click(about.Tumbler4);
    EXPECT_FALSE(about.pcEasterEgg->isVisible());
    for (QWidget* t : {about.Tumbler1, about.Tumbler2, about.Tumbler3, about.Tumbler4}) Click(t);
    EXPECT_TRUE(about.pcEasterEgg->isVisible());
    EXPECT_EQ(about.pcEasterEgg->geometry(), about.rect());
    EXPECT_EQ(about.gridProgrammedBy->Cell(0, 0), "Project core");
    EXPECT_EQ(about.gridSpecialThanks->Cell(0, 0), "Wish List");
    about.pcEasterEgg->setCurrentIndex(0);
    auto* exit = about.tsProgrammedBy->findChild<ClickLabel*>();
    ASSERT_NE(exit, nullptr);
    Click(exit);
    EXPECT_FALSE(about.pcEasterEgg->isVisible());
}

TEST_F(AboutBoxTest, DoubleClicksSwitchTheFormsAndRevealTheThirdPage) {
    EXPECT_FALSE(about.pcEasterEgg->isTabVisible(2));
    // setCurrentCell takes row, column, but Cell takes column, row: the entry selected below as
    // (40, 1) is read back as Cell(1, 40).
    about.gridSpecialThanks->setCurrentCell(0, 0);
    about.SpecialThanksDoubleClick(true);
    EXPECT_TRUE(about.pcEasterEgg->isTabVisible(2));
    about.gridSpecialThanks->setCurrentCell(0, 1);  // an ordinary entry: nothing changes
    about.SpecialThanksDoubleClick(true);
    EXPECT_EQ(about.gridProgrammedBy->Cell(0, 0), "Project core");
    about.gridSpecialThanks->setCurrentCell(40, 1);  // the designated entry
    ASSERT_EQ(about.gridSpecialThanks->Cell(1, 40), "Switch forms");
    about.SpecialThanksDoubleClick(true);
    EXPECT_EQ(about.gridProgrammedBy->Cell(0, 0), "'Collections'");
    EXPECT_EQ(about.gridSpecialThanks->Cell(1, 40), "'Switch back'");
    // The current cell is still (40, 1), so the same entry now switches back.
    about.SpecialThanksDoubleClick(true);
    EXPECT_EQ(about.gridProgrammedBy->Cell(0, 0), "Project core");
}

TEST_F(AboutBoxTest, TheMenuCommandShowsItThroughThePromptService) {
    prompt.ExpectModal("TfmAbout", [](ui::IModalForm& form) {
        auto& box = dynamic_cast<TfmAbout&>(form);
        box.show();
        EXPECT_EQ(box.lblVersion->text(), "Version 12.00.05");
        return ui::ModalResult::OK;
    });
    ShowAboutBox("Q-Tav", "12.00.05");
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::core
