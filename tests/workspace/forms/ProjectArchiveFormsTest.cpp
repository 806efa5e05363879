// The "Project Export" and "Project Import" windows on the offscreen platform: the menu's export with the
// audio box ticked, Cancel pressed while an archive is written, and the import that opens the version.
#include <gtest/gtest.h>

#include <QMetaObject>

#include "support/QtApp.h"
#include "workspace/ArchiveFixture.h"
#include "workspace/ProjectArchive.h"
#include "workspace/forms/ProjectExportForm.h"
#include "workspace/forms/ProjectImportForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

// Members are built in declaration order, so prompt exists before scoped takes a reference to it,
// and scoped goes first at teardown. The constructor body runs QtApp() after the members but ahead
// of the test body, which is where the first widget is created.
struct ArchiveFormsTest : ::testing::Test {
    ArchiveFormsTest() { qor::test::QtApp(); }
    test::ScopedConfigDir config;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    qor::test::TempDir outside;
};

TEST_F(ArchiveFormsTest, TheMenuExportsTheChosenVersionWithItsAudioFiles) {
    test::Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    QtProjectStoreForms forms;
    a.store->SetForms(&forms);
    // The handler does not run here. It runs inside ExportCommand() further down, once the window
    // opens, so what it captures by reference must still be alive then and the answers to later
    // prompts have to be scripted before the command starts.
    prompt.ExpectModal("TTavExportScreen", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TTavExportScreen&>(f);
        EXPECT_EQ(d.ProjectList->rowCount(), 1);
        EXPECT_EQ(d.ProjectList->item(0, 0)->text().toStdString(), "ALPHA");
        EXPECT_TRUE(d.PasswordRequired->isChecked());
        EXPECT_FALSE(d.cbWithAudio->isChecked());
        EXPECT_EQ(d.gbDestination->title().toStdString(), "&Export 'ALPHA_01_00_00_1.TAV' to...");
        // Emptying the directory and filling it again shows that OK follows this field: no
        // destination disables the button, a path enables it.
        d.DestDir->clear();
        EXPECT_FALSE(d.OKBtn->isEnabled());
        d.DestDir->setText(QString::fromStdString(outside.Path().string()));
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.cbWithAudio->click();
        // The click returns only when the export is over, so the status text and the full progress
        // bar can be read on the next lines without waiting.
        d.OKBtn->click();
        EXPECT_EQ(d.StatusMessage->text().toStdString(), "Project exported successfully");
        EXPECT_EQ(d.ProgressBar->value(), 100);
        return static_cast<ModalResult>(d.result());
    });
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage("Project ALPHA 01.00.00 has been exported successfully.");
    a.main->ExportCommand();
    prompt.VerifyDone();
    // The archive is looked up under the name the window's title announced. VOICE.WAV is there for
    // the ticked audio box, PROJRULE.TXT for the project's own files.
    const auto members = test::ArchiveMembers(outside / "ALPHA_01_00_00_1.TAV");
    EXPECT_TRUE(members.count("VOICE.WAV") && members.count("PROJRULE.TXT"))
        << ::testing::PrintToString(members);
}

TEST_F(ArchiveFormsTest, CancelDuringTheExportLeavesNoArchiveAndClosesTheWindow) {
    test::Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    // Here the window is built directly on its model instead of through the menu, so the test
    // still owns the form after it closes and can read its result and status text. The model is
    // shown before the form is made from it.
    TavExportScreenModel model({.projectsDirectory = a.Projects()});
    model.Show();
    TTavExportScreen form(model);
    form.DestDir->setText(QString::fromStdString(outside.Path().string()));
    // The click waits in the event queue until the export lets events through.
    QMetaObject::invokeMethod(form.CancelBtn, &QPushButton::click, Qt::QueuedConnection);
    prompt.ExpectMessage("Do you want to cancel the export of Project: ALPHA Version: 01.00.00?",
                         ModalResult::Yes);
    // The whole cancel happens within this call: the export starts, lets the queued Cancel click
    // through, the question is answered with Yes, and the window ends with Cancel instead of OK.
    form.OKBtn->click();
    prompt.VerifyDone();
    EXPECT_EQ(form.result(), static_cast<int>(ModalResult::Cancel));
    EXPECT_EQ(form.StatusMessage->text().toStdString(), "Export of project files canceled by user");
    // An empty directory proves that no half-written archive stays behind after the cancel.
    EXPECT_TRUE(fsys::is_empty(outside.Path()));
    EXPECT_TRUE(form.SelectDirBtn->isEnabled());
}

// Two installations play sender and receiver. The first lives only in the inner block, so the
// archive in the fixture's outside directory is what carries the project to the second.
TEST_F(ArchiveFormsTest, TheMenuImportsAndOpensTheVersionWhenTheBoxIsTicked) {
    fsys::path archive;
    {
        test::Installation a;
        a.CreateSaved(prompt, "alpha", "Secret", "carried");
        ProjectArchive exporter(a.Projects());
        prompt.ExpectMessageContaining("has been exported successfully.");
        // A failed export becomes an empty path through value_or, and the ASSERT_FALSE after the
        // block then stops the test before the import is tried.
        archive = exporter.Export({.name = "ALPHA", .version = "01.00.00", .destinationDir = outside.Path()})
                      .value_or(fsys::path());
        prompt.VerifyDone();
    }
    ASSERT_FALSE(archive.empty());
    const fsys::path broken = outside / "BROKEN.TAV";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import reads it.
    std::ofstream(broken) << "not a zip";

    test::Installation b;
    QtProjectStoreForms forms;
    b.store->SetForms(&forms);
    prompt.ExpectModal("TTavImportScreen", [&](ui::IModalForm& f) {
        auto& d = dynamic_cast<TTavImportScreen&>(f);
        EXPECT_FALSE(d.OKBtn->isEnabled());
        // A file that is no archive: the window stays for another attempt.
        d.ImportFile->setText(QString::fromStdString(broken.string()));
        // First of two attempts in the same window. The result stays 0, meaning the dialog has not
        // finished, and OK stays enabled so that the second path can be tried.
        d.OKBtn->click();
        EXPECT_EQ(d.StatusMessage->text().toStdString(), "Last import attempt failed");
        EXPECT_EQ(d.result(), 0);
        EXPECT_TRUE(d.OKBtn->isEnabled());
        d.ImportFile->setText(QString::fromStdString(archive.string()));
        d.cbAutoOpenProject->click();
        d.OKBtn->click();
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectMessage(
        "\"" + broken.string() +
        "\" is not a valid TAV project import file.\r\rThe file is no zip archive (error 19)."
        "\r\rImport aborted.");
    // The password is asked for because the box that opens the project was ticked. The project was
    // saved with "Secret" and is opened here with "secret", so the test also relies on letter case
    // making no difference.
    prompt.ExpectModal("TPasswordDlg", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TPasswordDlg&>(f);
        EXPECT_EQ(d.windowTitle().toStdString(), "Project Password");
        d.Password->setText("secret");
        d.OKBtn->click();
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectMessageContaining("has been imported successfully.").Kind(ui::MsgKind::Information);
    b.main->ImportCommand();
    prompt.VerifyDone();
    // The text "carried" was given to the first installation only, so finding it in the second
    // one's work directory shows that the contents came through the archive and were opened, not
    // just listed.
    EXPECT_TRUE(b.main->ProjectOpen());
    EXPECT_EQ(b.project.projectName, "ALPHA");
    EXPECT_EQ(test::ReadFile(b.inst.Work() / "PROJRULE.TXT"), "carried");
}

TEST_F(ArchiveFormsTest, ThePasswordIsMaskedAndTheVersionMustReachItsMinimum) {
    TPasswordDlg password;
    EXPECT_EQ(password.Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password.Label1->text().toStdString(), "Enter password:");
    EXPECT_FALSE(password.OKBtn->isEnabled());  // no entry, no OK: an empty password is no attempt
    password.Password->setText("x");
    EXPECT_TRUE(password.OKBtn->isEnabled());
    password.Password->clear();
    EXPECT_FALSE(password.OKBtn->isEnabled());

    TVersionDlg version;
    EXPECT_EQ(version.GetVersion(), "  .  .  ");
    version.SetMinimumVersion("01.02.00");
    EXPECT_EQ(version.VersionLabel->text().toStdString(), "Enter version (>= 01.02.00):");
    struct Case {
        const char* typed;
        bool accepted;
    };
    // The digits are typed without dots, which the field supplies. "010100" reads as 01.01.00 and
    // is too low, "011000" as 01.10.00 and is high enough because 10 exceeds 02, and "010200"
    // equals the minimum, which counts as accepted.
    for (const Case& c :
         {Case{"", false}, Case{"010100", false}, Case{"011000", true}, Case{"010200", true}}) {
        SCOPED_TRACE(c.typed);
        // The dialog is reused for each case, so the result is reset first. Otherwise the OK left
        // by "011000" would make "010200" pass whatever the click did.
        version.setResult(0);
        version.Version->clear();
        version.Version->insert(c.typed);
        if (!c.accepted)
            prompt.ExpectMessage("A version equal to or higher than 01.02.00 is required.")
                .Kind(ui::MsgKind::Error);
        version.OKBtn->click();
        prompt.VerifyDone();
        EXPECT_EQ(version.result(), c.accepted ? static_cast<int>(ModalResult::OK) : 0);
    }
    EXPECT_EQ(version.GetVersion(), "01.02.00");
}

}  // namespace
}  // namespace qor::workspace
