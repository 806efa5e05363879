#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "core/forms/ProjectPasswordDialog.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectStore.h"
#include "workspace/StoreFixture.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

// The main window with the store and its Qt dialogs, as the program wires them.
struct StoreFormsTest : ::testing::Test {
    StoreFormsTest() {
        qor::test::QtApp();
        RegisterProjectStoreTables(ws.registry);
    }
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};

    static std::vector<std::string> History() { return test::HistoryRows(); }
    static std::string Field(const std::string& name, const std::string& version, const char* field) {
        return test::ProjectRowField(name, version, field);
    }
    // The main window with the store and its Qt dialogs, wired as the program wires them.
    struct WiredWindow {
        explicit WiredWindow(const fsys::path& tavIni) : form({.tavIniPath = tavIni}) {
            initialized = form.Initialize();
            form.Logic().SetProjectSettings(&project);
            store.SetForms(&dialogs);
            form.Logic().SetProjectStore(&store);
        }
        TMainForm form;
        bool initialized = false;
        ProjectSession project;
        ProjectStore store{form.Logic(), form, project};
        QtProjectStoreForms dialogs{&form};
    };
    static void Trigger(TMainForm& form, const char* entry) {
        emit form.Menu("Project1")->aboutToShow();
        ASSERT_TRUE(form.Action(entry)->isEnabled()) << entry;
        form.Action(entry)->trigger();
    }
};

TEST_F(StoreFormsTest, SaveFollowsTheProjectsStateWithoutTheMenuBeingOpened) {
    WiredWindow wired(ws.tavIni);
    ASSERT_TRUE(wired.initialized);
    TMainForm& form = wired.form;
    prompt.ExpectModal("TfmNewProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmNewProject&>(f);
        d.ebProjectName->setText("site");
        d.ebPassword->setText("Pass");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectModal("TProjectPWDlg", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
        d.eMultiMeaningEdit->setText("Pass");
        d.btbnOK->click();
        return ModalResult::OK;
    });
    form.Action("New1")->trigger();
    QApplication::processEvents();
    prompt.VerifyDone();
    // Ctrl+S is the action's shortcut: it works exactly when the action is enabled, menu opened or not.
    QAction* save = form.Action("Save1");
    EXPECT_EQ(save->shortcut(), QKeySequence("Ctrl+S"));
    ASSERT_TRUE(save->isEnabled());  // a new project is unsaved
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmSaveProject&>(f);
        d.moDescription->setPlainText("first");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    save->trigger();
    QApplication::processEvents();
    prompt.VerifyDone();
    EXPECT_FALSE(save->isEnabled());  // nothing left to save
    {
        db::Table t("TAV_WORK", "CABINET.DB");
        t.Open();
        t.Append();
        t.FieldByName("Cabinet Number").SetAsInteger(1);
        t.Post();
    }
    QApplication::processEvents();
    EXPECT_TRUE(save->isEnabled());  // a change, and Save is there again
}

TEST_F(StoreFormsTest, LifecycleFromTheMainWindow) {
    WiredWindow wired(ws.tavIni);
    ASSERT_TRUE(wired.initialized);
    TMainForm& form = wired.form;
    ProjectSession& project = wired.project;

    // New, with a refused name first.
    prompt.ExpectModal("TfmNewProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmNewProject&>(f);
        d.ebProjectName->setText("A/B");
        d.ebPassword->setText("Pass");
        d.btnOK->click();
        d.ebProjectName->setText("..");
        d.btnOK->click();
        d.ebProjectName->setText("site");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    // The message says which characters a name may hold.
    prompt.ExpectMessage(
        "This is not a valid project name. A project name holds 1 to 8 letters (A-Z, a-z), digits (0-9) and "
        "underscores (_), without blanks.");
    prompt.ExpectMessage(kInvalidProjectNameMessage);
    prompt.ExpectModal("TProjectPWDlg", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<core::TProjectPWDlg&>(f);
        d.eMultiMeaningEdit->setText("Pass");
        d.btbnOK->click();
        return ModalResult::OK;
    });
    Trigger(form, "New1");
    prompt.VerifyDone();
    ASSERT_TRUE(form.Logic().ProjectOpen());
    EXPECT_EQ(form.windowTitle().toStdString(), form.Logic().AppTitle() + " - SITE v. 01.00.00");

    // Close without saving keeps the registered version; save it first so it can be opened.
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmSaveProject&>(f);
        d.moDescription->setPlainText("created");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    Trigger(form, "Save1");
    prompt.VerifyDone();
    form.Action("CloseMenuItem")->trigger();
    EXPECT_FALSE(form.Logic().ProjectOpen());

    // Open: the wrong password is refused, the right one in another case accepted.
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmOpenDeleteProject&>(f);
        EXPECT_EQ(d.windowTitle(), "Open Project");
        EXPECT_EQ(d.cbProjectName1->currentText(), "SITE");
        EXPECT_EQ(d.moSaveDescription->toPlainText(), "created");
        d.EditBoxUserPassword->setText("wrong");
        d.btnOK->click();
        EXPECT_EQ(d.EditBoxUserPassword->text(), "");
        d.EditBoxUserPassword->setText("PASS");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectMessage("Project password is invalid.");
    Trigger(form, "Open1");
    prompt.VerifyDone();
    ASSERT_TRUE(form.Logic().ProjectOpen());

    // A change, then Save: revision + 1.
    {
        db::Table t("TAV_WORK", "CABINET.DB");
        t.Open();
        t.Append();
        t.FieldByName("Cabinet Number").SetAsInteger(1);
        t.Post();
        t.Close();
    }
    EXPECT_TRUE(project.Modified());
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmSaveProject&>(f);
        EXPECT_EQ(d.lbRevision->text(), "2");
        d.moDescription->setPlainText("cabinet 1");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    Trigger(form, "Save1");
    prompt.VerifyDone();
    EXPECT_EQ(Field("SITE", "01.00.00", "Revision"), "2");
    const std::string upid = Field("SITE", "01.00.00", "UPID_SEQ_NUM_STR");

    // Save As a new name: a new identifier.
    prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmSaveAs&>(f);
        EXPECT_EQ(d.ebProject->text(), "SITE");
        d.ebProject->setText("SITE2");
        d.moDescription->setPlainText("copy");
        d.btnOk->click();
        return static_cast<ModalResult>(d.result());
    });
    Trigger(form, "SaveAs1");
    prompt.VerifyDone();
    EXPECT_EQ(Field("SITE2", "01.00.00", "Revision"), "0");
    EXPECT_NE(Field("SITE2", "01.00.00", "UPID_SEQ_NUM_STR"), upid);
    EXPECT_TRUE(fsys::exists(ws.inst.Root() / "PROJECT" / "SITE2" / "01_00_00" / "CABINET.DB"));
    // The rows of the version made and of its save are stored before the command ends, in their order.
    EXPECT_EQ(History(),
              (std::vector<std::string>{"CREATE SITE 01.00.00", "SAVE SITE 01.00.00", "CLOSE SITE 01.00.00",
                                        "OPEN SITE 01.00.00", "SAVE SITE 01.00.00", "CLOSE SITE 01.00.00",
                                        "CREATE SITE2 01.00.00", "SAVEAS SITE2 01.00.00"}));

    // Delete the open version.
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<TfmOpenDeleteProject&>(f);
        EXPECT_EQ(d.windowTitle(), "Delete Project");
        EXPECT_FALSE(d.cbRepairData->isVisibleTo(&d));
        EXPECT_EQ(d.cbProjectName1->currentText(), "SITE2");
        d.EditBoxUserPassword->setText("pass");
        d.btnOK->click();
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectMessage("Do you want delete project - \"SITE2\", version - \"01.00.00\" ?",
                         ModalResult::Yes);
    prompt.ExpectMessage(
        "Project SITE2 version 01.00.00 was the open project: it has been deleted and closed.");
    Trigger(form, "Delete1");
    prompt.VerifyDone();
    EXPECT_FALSE(form.Logic().ProjectOpen());
    EXPECT_FALSE(fsys::exists(ws.inst.Root() / "PROJECT" / "SITE2"));
    EXPECT_EQ(Field("SITE2", "01.00.00", "Revision"), "<none>");
    form.Logic().Destroy();
}

TEST_F(StoreFormsTest, KeyboardHabitsOfTheStoreDialogs) {
    // Save: Ctrl+Enter in the description presses OK.
    SaveModel save("SITE", "01.00.00", 2);
    TfmSaveProject saveForm(save);
    saveForm.moDescription->setPlainText("door");
    QTest::keyClick(saveForm.moDescription, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(saveForm.result(), static_cast<int>(ModalResult::OK));

    // Save As: the version's groups keep two digits.
    SaveAsModel saveAs("SITE", "01.00.00", ws.inst.Work(), "Qor3 Tavmaker", db::Session::Default());
    TfmSaveAs saveAsForm(saveAs);
    EXPECT_EQ(saveAsForm.SpinEdit1->text(), "01");
    EXPECT_EQ(saveAsForm.SpinEdit3->text(), "00");

    // Open: Enter in the version list presses OK (here refused: no password typed).
    ws.AddProject("SITE", "01.00.00");
    ProjectPasswordStore().Set("SITE", "01.00.00", "pw");
    OpenDeleteModel open(OpenDeleteModel::kOpen, db::Session::Default());
    TfmOpenDeleteProject openForm(open);
    prompt.ExpectMessage("Project password is invalid.");
    QTest::keyClick(openForm.lbVersions, Qt::Key_Return);
    prompt.VerifyDone();

    // New Project: Enter moves from the name to the password.
    NewProjectModel fresh(db::Session::Default(), [] { return std::nullopt; });
    TfmNewProject newForm(fresh);
    newForm.show();
    QApplication::setActiveWindow(&newForm);
    newForm.ebProjectName->setFocus();
    QTest::keyClick(newForm.ebProjectName, Qt::Key_Return);
    EXPECT_TRUE(newForm.ebPassword->hasFocus());
    EXPECT_EQ(newForm.result(), 0);  // still open
}

TEST_F(StoreFormsTest, SaveAsKeepsATypedVersionGroupUntilTheFieldIsLeft) {
    // The user clicks a group, selects it with Ctrl+A and types two digits; what shows while typing and
    // once the field is left, and the version saved. The project is at 01.02.03: a higher group frees
    // the ones after it without changing them, and 00 is below the lowest minor group, so it is raised
    // to it when left.
    struct Case {
        int group;
        const char* typed;
        const char* whileTyping;
        const char* afterLeaving;
        const char* version;
    };
    const Case cases[] = {
        {0, "02", "02", "02", "02.02.03"}, {0, "1", "1", "01", "01.02.03"}, {1, "05", "05", "05", "01.05.03"},
        {1, "00", "00", "02", "01.02.03"}, {2, "9", "9", "09", "01.02.09"},
    };
    ws.AddProject("SITE", "01.02.03");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SaveAsModel model("SITE", "01.02.03", ws.inst.Work(), "Qor3 Tavmaker", db::Session::Default());
        TfmSaveAs form(model);
        form.show();
        QApplication::setActiveWindow(&form);
        core::TQorSpinEdit* spins[] = {form.SpinEdit1, form.SpinEdit2, form.SpinEdit3};
        core::TQorSpinEdit* group = spins[c.group];
        QTest::mouseClick(group, Qt::LeftButton);
        ASSERT_TRUE(group->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        EXPECT_EQ(group->text().toStdString(), c.whileTyping);
        form.moDescription->setFocus();
        EXPECT_EQ(group->text().toStdString(), c.afterLeaving);
        EXPECT_EQ(model.NewVersion(), c.version);
    }
}

}  // namespace
}  // namespace qor::workspace
