// The communications' windows offscreen, the user played through the prompt service: the task list's
// grid, its click cycle, filters, bulk buttons and Download; the firmware import window; the dialogs'
// options and answers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "comms/CommsFixture.h"
#include "comms/Firmware.h"
#include "comms/forms/CommSessionForm.h"
#include "comms/forms/CommsDialogForms.h"
#include "comms/forms/FormsRegistration.h"
#include "comms/forms/MicroCodeForm.h"
#include "comms/forms/TaskListForm.h"
#include "core/Subsystems.h"
#include "platform/serial/SerialLine.h"
#include "support/QtApp.h"

namespace qor::comms::test {
namespace {

class CommsForms : public CommsFixture {
  protected:
    CommsForms() {
        qor::test::QtApp();
        Module(1, 1, "Q-CPU", {0, 1});
        Module(1, 6, "Q-FREL", {1});
        Module(2, 3, "Q-KEL", {1});
    }
    static void ClickX(TfmXCPUI& form, int row) {
        QTableWidget* g = form.Grid();
        const QRect cell = g->visualItemRect(g->item(row, TfmXCPUI::kColX));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static int Action(const std::string& type) {
        return static_cast<int>(Count(
            "TAV_WORK", "select max(\"Action\") from \"ACTVERS.DB\" where \"DOV Type\" = '" + type + "'"));
    }
};

TEST_F(CommsForms, TheTaskListMarksRowsAndSaysWhatDownloadDoes) {
    TfmXCPUI form;
    form.resize(1400, 800);
    form.show();
    ASSERT_EQ(form.Grid()->rowCount(), 4);
    EXPECT_FALSE(form.Tracing()->isVisible());  // no TAV.INI asks for tracing
    EXPECT_EQ(form.Ports()->currentText(), "Com2");
    EXPECT_EQ(form.Bauds()->currentText(), "19.2 Kbaud");
    EXPECT_EQ(form.TypeBox(kBoxLoop)->text(), "Q-QUIL/Q-FREL");
    EXPECT_EQ(form.TypeCounter(kBoxCpu)->text(), "2");

    prompt.ExpectMessage("No download / upload tasks have been selected!");
    form.DownloadButton()->click();

    const int loopRow = 2;  // cabinet 1, slot 6
    ASSERT_EQ(form.Grid()->item(loopRow, TfmXCPUI::kColDovType)->text(), "Q-FREL");
    ClickX(form, loopRow);
    ClickX(form, loopRow);
    EXPECT_EQ(Action("Q-FREL"), 2);
    EXPECT_EQ(form.Grid()->item(loopRow, TfmXCPUI::kColAction)->text(), "Version Request");
    EXPECT_TRUE(form.Grid()->item(loopRow, TfmXCPUI::kColAction)->font().italic());
    // The action combo offers an upload for a single-loop controller's database.
    form.Grid()->setCurrentCell(loopRow, TfmXCPUI::kColAction);
    EXPECT_EQ(form.ActionCombo()->count(), 4);

    // A right click on a filter box keeps only that box.
    QTest::mouseClick(form.TypeBox(kBoxCpu), Qt::RightButton);
    EXPECT_EQ(form.Grid()->rowCount(), 2);
    form.BulkButton(BulkAction::AllDownload)->click();
    EXPECT_EQ(Action("Q-CPU"), 1);
    EXPECT_EQ(Action("Q-KEL"), 0);  // out of view
    for (int r = 0; r < form.Grid()->rowCount(); ++r) {
        EXPECT_EQ(form.Grid()->item(r, TfmXCPUI::kColAction)->text(), "Download");
        EXPECT_TRUE(form.Grid()->item(r, TfmXCPUI::kColAction)->font().underline());
    }

    form.SingleStep()->setChecked(true);
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"PV_PROJ.DB\" where \"Network Download\" = 0"), 1);
    // The session window opens; the CPU's files are not built, so only the loop controller's version request
    // is left to start.
    auto pty = serial::OpenPtyPair();
    SessionEnvironment env;
    env.ports = serial::PortMap{{2, pty.slavePath}};
    SetSessionEnvironment(env);
    prompt.ExpectMessageContaining("Download file not found -");
    prompt.ExpectMessageContaining("File not found -");
    std::string status;
    prompt.ExpectModal("TfmCFStat", [&status](ui::IModalForm& f) {
        auto& session = dynamic_cast<TfmCFStat&>(f);
        status = session.Status()->text().toStdString();
        EXPECT_TRUE(session.StartButton()->isEnabled());
        EXPECT_EQ(session.Logic().WorkList().size(), 1u);
        return ui::ModalResult::Cancel;
    });
    form.DownloadButton()->click();
    SetSessionEnvironment(std::nullopt);
    prompt.VerifyDone();
    EXPECT_EQ(status, "Select Start to initiate communications.");

    // The status view shows the marked rows; taking their tasks off takes them out of it.
    form.findChild<QToolButton*>("sbReport")->click();
    EXPECT_EQ(form.Grid()->rowCount(), 2);
    form.BulkButton(BulkAction::AllNone)->click();
    EXPECT_EQ(form.Grid()->rowCount(), 0);
}

// A bulk action shows anew the rows it changed: their action, their status, and the colour of a failed
// task, which goes with it.
TEST_F(CommsForms, ABulkActionShowsTheRowsItChangedAnew) {
    Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 1, \"Status\" = 3 where \"DOV Type\" = 'Q-KEL'");
    TfmXCPUI form;
    form.show();
    QTableWidget* g = form.Grid();
    int kel = -1;
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, TfmXCPUI::kColDovType)->text() == "Q-KEL") kel = r;
    ASSERT_GE(kel, 0);
    const QString failed = g->item(kel, TfmXCPUI::kColStatus)->text();
    EXPECT_EQ(g->item(kel, TfmXCPUI::kColSlot)->background(), QBrush(Qt::red));
    form.BulkButton(BulkAction::AllVersionRequest)->click();
    for (int r = 0; r < g->rowCount(); ++r) {
        EXPECT_EQ(g->item(r, TfmXCPUI::kColAction)->text(), "Version Request");
        EXPECT_TRUE(g->item(r, TfmXCPUI::kColAction)->font().italic());
        EXPECT_EQ(g->item(r, TfmXCPUI::kColStatus)->text(), g->item(0, TfmXCPUI::kColStatus)->text());
        EXPECT_EQ(g->item(r, TfmXCPUI::kColSlot)->background(), QBrush()) << "row " << r;
    }
    EXPECT_NE(g->item(kel, TfmXCPUI::kColStatus)->text(), failed);
    EXPECT_EQ(g->item(kel, TfmXCPUI::kColX)->background(), QBrush(QColor(0, 128, 128)));
}

TEST_F(CommsForms, TheMainWindowOpensTheTaskListAndTheImport) {
    core::SubsystemRegistry registry;
    RegisterCommsForms(registry);
    ASSERT_TRUE(registry.MenuCommand("muDownload"));
    ASSERT_TRUE(registry.MenuCommand("ImportMicroCode1"));
    EXPECT_EQ(registry.HelpContext("TfmXCPUI"), 120);
    prompt.ExpectModal("TfmXCPUI", ui::ModalResult::Cancel);
    prompt.ExpectModal("TfmMicroCode", ui::ModalResult::Cancel);
    (*registry.MenuCommand("muDownload"))();
    (*registry.MenuCommand("ImportMicroCode1"))();
    prompt.VerifyDone();
}

TEST_F(CommsForms, TheImportWindowShowsTheFileAndImportsIt) {
    FirmwareSpec spec;
    spec.association = "Q-VUNX";
    spec.version = "020100";
    WriteFile(Inst().Temp() / "vun.bin", MakeFirmware(spec));
    WriteFile(Inst().Temp() / "plain.bin", {1, 2, 3});
    WriteFile(Inst().Temp() / "notes.txt", {1});
    TfmMicroCode form(Inst().Root());
    prompt.AnswerDirectory(Inst().Temp());
    form.findChild<QPushButton*>("DirectoryListBox1")->click();
    ASSERT_EQ(form.FileList()->count(), 2);  // the mask shows binaries only
    form.FileEdit()->setText("plain.bin");
    EXPECT_TRUE(form.IssuesGroup()->isVisibleTo(&form));
    EXPECT_FALSE(form.InfoGroup()->isVisibleTo(&form));
    // What the window calls incompatible is not offered for import.
    EXPECT_FALSE(form.ImportButton()->isEnabled());
    form.FileEdit()->setText("vun.bin");
    EXPECT_EQ(form.DeviceLabel()->text(), "Q-VUNS/Q-VUND");
    EXPECT_EQ(form.VersionLabel()->text(), "02.01.00");
    ASSERT_TRUE(form.ImportButton()->isEnabled());
    prompt.ExpectMessage("Import Successful!");
    form.ImportButton()->click();
    EXPECT_TRUE(std::filesystem::exists(Inst().Root() / "MICRO" / "Q-VUNX" / "02_01_00.APP"));
    prompt.VerifyDone();
    // A file gone since it was chosen is reported, and no longer offered.
    form.FileEdit()->setText("vun.bin");
    std::filesystem::remove(Inst().Temp() / "vun.bin");
    prompt.ExpectMessage("The file " + (Inst().Temp() / "vun.bin").string() + " no longer exists.")
        .Kind(ui::MsgKind::Error);
    form.ImportButton()->click();
    prompt.VerifyDone();
    EXPECT_FALSE(form.ImportButton()->isEnabled());
}

TEST_F(CommsForms, TheDialogsAnswerWhatWasChosen) {
    rpc::EventLoop loop;
    TdlgCFHeb heb(loop, nullptr, 17);
    EXPECT_EQ(heb.findChild<QLabel*>("lbHEBmsg1")->text(), "Q-HEB returned start message of 17");
    heb.show();
    heb.close();
    EXPECT_EQ(heb.Choice(), 0);  // closed untouched: from the beginning

    TdlgCFXCP xcp(loop, nullptr, "Timeout.", "");
    xcp.show();
    xcp.Option(3)->setChecked(true);
    xcp.accept();
    EXPECT_EQ(xcp.ResultCode(), 3);

    TdlgWhoRULogic who;
    who.message = "Network Download Mode requires connection to a Q-CPU!";
    who.continueAllowed = true;
    TdlgWhoRU dialog(who);
    EXPECT_FALSE(dialog.Option(1)->isEnabled());
    EXPECT_TRUE(dialog.Option(2)->isEnabled());
    dialog.Option(2)->setChecked(true);
    EXPECT_EQ(dialog.ResultCode(), 2);
}

}  // namespace
}  // namespace qor::comms::test
