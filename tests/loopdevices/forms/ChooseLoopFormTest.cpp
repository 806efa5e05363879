// The loop chooser and the upload conversion window, offscreen through the prompt service: two
// cabinets with one label, the refusals of an upload (a communications window already open, a stored
// port this computer does not have), no upload offered without the communications, the mapping command
// that opens one diagram, and the conversion window with a converter that steps, fails or is cancelled.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "loopdevices/CorvelFixture.h"
#include "loopdevices/StepConverter.h"
#include "loopdevices/forms/ChooseLoopForm.h"
#include "loopdevices/forms/UploadConversionForm.h"
#include "loopdevices/forms/WiringDiagram.h"
#include "platform/db/Schema.h"
#include "platform/db/TableFile.h"
#include "support/QtApp.h"

namespace qor::loopdevices::test {
namespace {

// Each test runs on a project in which two cabinets share the label "Main", so a choice made by
// label alone would be ambiguous. The tests queue the expected dialog first and then call the
// entry point; the queued function plays the user on the dialog's own controls, and the tables are
// read back afterwards.
class ChooseLoopFormTest : public CorvelFixture {
  protected:
    // The Qt application has to exist before any widget is built. Project data is created only if
    // none exists yet, and Modified is cleared so that a test can tell whether its own action set
    // it.
    ChooseLoopFormTest() {
        qor::test::QtApp();
        if (!core::ProjectDataExists()) core::CreateProjectData();
        core::ProjectData().Modified = false;
        db::CreateTableFile(
            installation_->Work() / "PV_PROJ.DB",
            db::MakeTable("PV_PROJ.DB", {db::Alpha("Communications Port", 4), db::Long("Communications Baud"),
                                         db::Logical("Network Download")}),
            true);
        // The stored mode is single step and the port is Com9, so the first test can switch to
        // network and find "True" in the table, while the refusal test finds Com9 unchanged.
        AddWork(
            "PV_PROJ.DB",
            {{"Communications Port", "Com9"}, {"Communications Baud", 9600}, {"Network Download", false}});
        // A second cabinet of the same label with its own card.
        AddWork("CABINET.DB", {{"Cabinet Number", 2}, {"Cabinet Label", "Main"}});
        AddWork("DOV.DB", {{"Cabinet Number", 2},
                           {"Slot Position", 6},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-FREL"},
                           {"DOV Label", "Far card"}});
        // This flag is what the dialog reports as Loop1Mapping for the chosen card, and the
        // diagram's title then ends in "(Mapping Enabled)".
        AddWork("ACTVERS.DB",
                {{"Cabinet Number", 2}, {"Slot Position", 6}, {"Data Type", 1}, {"Loop1 Mapping", true}});
        // The only detector on cabinet 2. The conversion test counts from it: one row when nothing
        // is stored, four after a finished run.
        AddWork("ACTSENS.DB", {{"Cabinet Number", 2},
                               {"Slot Position", 6},
                               {"Loop Number", 1},
                               {"Device Address", 3},
                               {"Short Address", 3},
                               {"Serial Number", "1000000003"},
                               {"Ready Com", true},
                               {"Chain Level", 1}});
    }
    // The registry and the converter factories outlive a test, and what is registered there
    // captures this fixture or a test's locals, so both are emptied here. An open diagram is
    // deleted before the project data is freed; deleting a null pointer does nothing when no
    // diagram was opened.
    ~ChooseLoopFormTest() override {
        core::SubsystemRegistry::Program().Clear();
        SetLoopConverterFactories(nullptr, nullptr);
        delete TfmWireTree::Current();
        core::FreeProjectData();
    }
    // Counts the uploads started through the registered callback; a refused upload must leave it
    // at 0.
    int uploads_ = 0;
};

TEST_F(ChooseLoopFormTest, TwoCabinetsWithOneLabelStayApartAndTheCommandOpensTheChosenLoop) {
    prompt_.ExpectModal("TfmChooseBemr", [](ui::IModalForm& form) {
        auto& f = dynamic_cast<TfmChooseBemr&>(form);
        f.LoadCommSettings();
        EXPECT_EQ(f.cbCabinet->count(), 2);
        EXPECT_EQ(f.cbCabinet->itemText(1).toStdString(), "Main (Cabinet 2)");
        // Stored without upload: the mode follows "Network Download", the controls stay off.
        EXPECT_TRUE(f.rbSingleStep->isChecked());
        EXPECT_FALSE(f.cbCommPort->isEnabled());
        // Choosing the second cabinet refills the card list, so "Far card" appears without being
        // selected by hand.
        f.cbCabinet->setCurrentIndex(1);
        EXPECT_EQ(f.cbBEMR->currentText().toStdString(), "Far card");
        f.rbNetwork->setChecked(true);
        f.OkClick();
        EXPECT_EQ(f.CabinetNumber, 2);
        EXPECT_EQ(f.SlotPosition, 6);
        EXPECT_TRUE(f.Loop1Mapping);
        return f.result() == QDialog::Accepted ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    });
    OpenCorvelMapping(0);
    // The diagram is still open after the command has returned, so it is reached through Current()
    // and not through the dialog.
    TfmWireTree* diagram = TfmWireTree::Current();
    ASSERT_NE(diagram, nullptr);
    EXPECT_EQ(diagram->windowTitle().toStdString(),
              "Actual Data Wiring Diagram ( Main / Far card / 1 )(Mapping Enabled)");
    EXPECT_EQ(diagram->Mapping().Cabinet, 2);
    EXPECT_EQ(One("SELECT \"Network Download\" FROM \"PV_PROJ.DB\""), "True");
    // A second command while the diagram is open only beeps.
    OpenCorvelMapping(0);
    EXPECT_EQ(prompt_.Transcript().back().call, ui::PromptCall::Beep);
}

TEST_F(ChooseLoopFormTest, WithoutCorvelCardsOrTheModeFieldTheDialogKeepsItsDesign) {
    // Replaces the fixture's table with one that lacks "Network Download", so there is no stored
    // mode to read or to write.
    db::CreateTableFile(
        installation_->Work() / "PV_PROJ.DB",
        db::MakeTable("PV_PROJ.DB", {db::Alpha("Communications Port", 4), db::Long("Communications Baud")}),
        true);
    // An empty port and a speed of 0 count as not set, which lets the preferences below take their
    // place.
    AddWork("PV_PROJ.DB", {{"Communications Port", ""}, {"Communications Baud", 0}});
    core::TPreference().SetPreference("UserDefaultComPort", "Com2");
    core::TPreference().SetIntPreference("UserDefaultBaudRate", 19200);
    {
        TfmChooseBemr f(0);
        f.LoadCommSettings();
        EXPECT_TRUE(f.rbNetwork->isChecked());
        EXPECT_FALSE(f.rbSingleStep->isChecked());
        EXPECT_EQ(f.cbBaudRate->currentText().toStdString(), "19200");
        // Saving must cope with the missing mode column.
        f.SaveDownloadMode();
    }
    // The user's defaults fill the empty port and speed.
    EXPECT_EQ(One("SELECT \"Communications Port\" || '|' || \"Communications Baud\" FROM \"PV_PROJ.DB\""),
              "Com2|19200");
    // With no card left, no cabinet qualifies either. LoadCommSettings is not called on the next
    // dialog, so its empty lists and disabled OK button come from construction alone.
    db::Query("TAV_WORK", "DELETE FROM \"DOV.DB\"").ExecSQL();
    TfmChooseBemr empty(0);
    EXPECT_EQ(empty.cbCabinet->count(), 0);
    EXPECT_EQ(empty.cbBEMR->count(), 0);
    EXPECT_FALSE(empty.cbBEMR->isEnabled());
    EXPECT_FALSE(empty.btbnOK->isEnabled());
}

TEST_F(ChooseLoopFormTest, UploadRefusalsKeepTheDiagramClosed) {
    struct Case {
        const char* name;
        bool open;
        std::string message;
        bool closes;
    };
    // Com9 is stored in both cases, yet the first expects the message about the open screen, not
    // the one about the port. The device number is one below the port number: Com9 is /dev/ttyS8.
    const Case cases[] = {
        {"a communication screen is open", true, kCommScreenOpenText, true},
        {"a stored port this computer does not have", false, "Com9 (/dev/ttyS8) is not on this computer",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SubsystemRegistry::Program().Clear();
        // The first callable answers whether a communications window is open, the second stands
        // for starting the upload. The flag is captured by value, so the callable does not depend
        // on the loop variable.
        core::SubsystemRegistry::Program().SetLoopUpload(
            {[open = c.open] { return open; }, [this](const auto&) { ++uploads_; }});
        prompt_.ExpectModal("TfmChooseBemr", [&](ui::IModalForm& form) {
            auto& f = dynamic_cast<TfmChooseBemr&>(form);
            f.LoadCommSettings();
            f.cbUploadLoop->setChecked(true);
            f.UpdateCommControls();
            EXPECT_TRUE(f.cbCommPort->isEnabled());
            // "Com9" is not among the ports offered: it shows as stored.
            EXPECT_EQ(f.cbCommPort->currentIndex(), -1);
            EXPECT_EQ(f.cbCommPort->currentText().toStdString(), "Com9");
            f.OkClick();
            EXPECT_EQ(f.result() == QDialog::Rejected && c.closes, c.closes);
            return ui::ModalResult::Cancel;
        });
        // The message is raised by OkClick while the dialog is still running, so it has to be
        // expected before the command is called.
        prompt_.ExpectMessageContaining(c.message).Kind(ui::MsgKind::Error);
        OpenCorvelMapping(0);
        EXPECT_EQ(TfmWireTree::Current(), nullptr);
        EXPECT_EQ(uploads_, 0);
        EXPECT_EQ(One("SELECT \"Communications Port\" FROM \"PV_PROJ.DB\""), "Com9");
    }
    // A program without the communications offers no upload.
    core::SubsystemRegistry::Program().Clear();
    TfmChooseBemr f(0);
    f.LoadCommSettings();
    EXPECT_FALSE(f.cbUploadLoop->isEnabled());
    EXPECT_FALSE(f.cbUploadLoop->isChecked());
}

TEST_F(ChooseLoopFormTest, TheConversionWindowStepsFailsOrIsCancelled) {
    struct Case {
        const char* name;
        int failAt;
        bool cancel;
        ui::ModalResult result;
        int rows;
    };
    // A failAt of 0 means the converter never fails. Only the finished run keeps its rows; the
    // other two must end with the single row they began with.
    const Case cases[] = {
        {"finished", 0, false, ui::ModalResult::OK, 4},
        {"failing", 3, false, ui::ModalResult::Abort, 1},
        {"cancelled", 0, true, ui::ModalResult::Cancel, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The passes share one database, so the rows added by a finished run, the serial number
        // and the Modified flag are put back before each pass.
        db::Query("TAV_WORK",
                  "DELETE FROM \"ACTSENS.DB\" WHERE \"Cabinet Number\" = 2 AND \"Short Address\" <> 3")
            .ExecSQL();
        db::Query("TAV_WORK", "UPDATE \"ACTSENS.DB\" SET \"Serial Number\" = '1000000003'").ExecSQL();
        core::ProjectData().Modified = false;
        // Declared outside the dialog function because the converter's step callback needs it to
        // press Cancel. It is set before ConvertUpload starts, so it is valid by the time a step
        // runs.
        TfmLPCConversion* window = nullptr;
        SetLoopConverterFactories(
            [&](int level) {
                // The converter has four steps. Cancel is pressed during step 2, so the window
                // counts 2; a failure at step 3 counts 3; an undisturbed run counts 4.
                return std::make_unique<StepConverter>(level, 4, c.failAt, [&](int step) {
                    if (c.cancel && step == 2) window->btnCancel->click();
                });
            },
            nullptr);
        prompt_.ExpectModal("TfmLPCConversion", [&](ui::IModalForm& form) {
            window = &dynamic_cast<TfmLPCConversion&>(form);
            window->ConvertUpload();
            EXPECT_EQ(window->windowTitle().toStdString(), "Corvel Loop Upload Conversion Status");
            EXPECT_EQ(window->gauge->maximum(), 10);  // rank 0: the first generation's gauge
            EXPECT_EQ(window->Steps(), c.cancel ? 2 : c.failAt ? c.failAt : 4);
            // Qt's accepted and rejected codes are translated by name. A failed conversion closes
            // with neither, so its code is passed on as the Abort value it already holds.
            const int r = window->result();
            return r == QDialog::Accepted   ? ui::ModalResult::OK
                   : r == QDialog::Rejected ? ui::ModalResult::Cancel
                                            : static_cast<ui::ModalResult>(r);
        });
        if (c.failAt) prompt_.ExpectMessageContaining("ACTSENS.RCV").Kind(ui::MsgKind::Error);
        // The caller gets true only for a finished conversion, and only then is the project marked
        // as modified; a failed or cancelled one must leave no trace in the table or the flag.
        EXPECT_EQ(RunLPCConversion(2, 6), c.result == ui::ModalResult::OK);
        EXPECT_EQ(Count("ACTSENS.DB", "\"Cabinet Number\" = 2"), c.rows);
        EXPECT_EQ(core::ProjectData().Modified, c.result == ui::ModalResult::OK);
    }
}

}  // namespace
}  // namespace qor::loopdevices::test
