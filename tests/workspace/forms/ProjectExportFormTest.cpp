// The "Project Export" window on the offscreen platform: the menu's export through the window with the
// audio box ticked, the OK button's enable rule, and Cancel pressed while an archive is written.
#include <gtest/gtest.h>

#include <QMetaObject>

#include "support/QtApp.h"
#include "workspace/ArchiveFixture.h"
#include "workspace/forms/ProjectExportForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

// scoped holds a reference to prompt and therefore has to be declared after it. Each test gets a
// fresh configuration, prompt script and outside directory, so no archive is left over from
// another test.
struct ExportFormTest : ::testing::Test {
    ExportFormTest() { qor::test::QtApp(); }
    test::ScopedConfigDir config;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    qor::test::TempDir outside;
};

TEST_F(ExportFormTest, TheMenuExportsTheChosenVersionWithItsAudioFiles) {
    test::Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    QtProjectStoreForms forms;
    a.store->SetForms(&forms);
    // Registered now, run later: ExportCommand() opens the window and that calls this handler,
    // which plays the user and hands the dialog's own result back as the answer.
    prompt.ExpectModal("TTavExportScreen", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TTavExportScreen&>(f);
        EXPECT_EQ(d.ProjectList->rowCount(), 1);
        EXPECT_EQ(d.ProjectList->item(0, 0)->text().toStdString(), "ALPHA");
        EXPECT_TRUE(d.PasswordRequired->isChecked());
        EXPECT_FALSE(d.cbWithAudio->isChecked());
        EXPECT_EQ(d.gbDestination->title().toStdString(), "&Export 'ALPHA_01_00_00_1.TAV' to...");
        // The destination is removed and put back to see both states of the enable rule, an empty
        // field and a filled one.
        d.DestDir->clear();
        EXPECT_FALSE(d.OKBtn->isEnabled());
        d.DestDir->setText(QString::fromStdString(outside.Path().string()));
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.cbWithAudio->click();
        d.OKBtn->click();
        EXPECT_EQ(d.StatusMessage->text().toStdString(), "Project exported successfully");
        EXPECT_EQ(d.ProgressBar->value(), 100);
        // The dialog's integer result is passed on as a ModalResult, so the menu command sees the
        // outcome the window really reached.
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectMessage("Project ALPHA 01.00.00 has been exported successfully.");
    a.main->ExportCommand();
    prompt.VerifyDone();
    const auto members = test::ArchiveMembers(outside / "ALPHA_01_00_00_1.TAV");
    EXPECT_TRUE(members.count("VOICE.WAV") && members.count("MARK.TXT")) << ::testing::PrintToString(members);
}

TEST_F(ExportFormTest, CancelDuringTheExportLeavesNoArchiveAndClosesTheWindow) {
    test::Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    TavExportScreenModel model({.projectsDirectory = a.Projects()});
    model.Show();
    // The form lives on the test's stack and is never run modally, so closing it leaves the object
    // and its widgets readable for the checks at the end.
    TTavExportScreen form(model);
    form.DestDir->setText(QString::fromStdString(outside.Path().string()));
    // The click waits in the event queue until the export lets events through.
    QMetaObject::invokeMethod(form.CancelBtn, &QPushButton::click, Qt::QueuedConnection);
    // The question must be scripted before OK is clicked, since it comes up in the middle of that
    // click. Answering Yes is what turns the running export into a canceled one.
    prompt.ExpectMessage("Do you want to cancel the export of Project: ALPHA Version: 01.00.00?",
                         ModalResult::Yes);
    form.OKBtn->click();
    prompt.VerifyDone();
    EXPECT_EQ(form.result(), static_cast<int>(ModalResult::Cancel));
    EXPECT_EQ(form.StatusMessage->text().toStdString(), "Export of project files canceled by user");
    // Nothing may remain in the destination, neither a finished archive nor a partial one.
    EXPECT_TRUE(fsys::is_empty(outside.Path()));
    EXPECT_TRUE(form.SelectDirBtn->isEnabled());
}

}  // namespace
}  // namespace qor::workspace
