// Project > New, Open, Import and a recent project, each abandoned at one of its questions as a user may
// abandon it: the program is left as it was, the project that was open still open with its changes and its
// files, or none open, and its windows open on what the project holds.
#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ProgramRoad.h"
#include "core/forms/ProjectPasswordDialog.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kSaveQuestion = "Do you wish to save the project ALPHA version 01.00.00?";

// What the work directory holds: each file's size and time of its last change.
std::map<std::string, std::pair<std::uintmax_t, fsys::file_time_type>> WorkFiles(const fsys::path& work) {
    std::map<std::string, std::pair<std::uintmax_t, fsys::file_time_type>> files;
    for (const auto& entry : fsys::recursive_directory_iterator(work))
        if (entry.is_regular_file())
            files[fsys::relative(entry.path(), work).string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

struct Abandonment {
    std::string name;
    // The questions as the user meets them; `projectOpen` whether a project is open beforehand.
    std::function<void(ui::ScriptedPrompt&, bool projectOpen)> script;
    const char* entry;  // the menu entry; null: the first recent project of the Project menu
};

const std::vector<Abandonment>& Abandonments() {
    static const std::vector<Abandonment> all = {
        {"Cancel at the save question of New",
         [](ui::ScriptedPrompt& prompt, bool open) {
             if (open)
                 prompt.ExpectMessage(kSaveQuestion, ModalResult::Cancel);
             else
                 prompt.ExpectModal("TfmNewProject", ModalResult::Cancel);
         },
         "New1"},
        {"No to the save question, then Cancel in the New Project form",
         [](ui::ScriptedPrompt& prompt, bool open) {
             if (open) prompt.ExpectMessage(kSaveQuestion, ModalResult::No);
             prompt.ExpectModal("TfmNewProject", ModalResult::Cancel);
         },
         "New1"},
        // The password confirmed wrongly once, then the confirmation and the form cancelled.
        {"a wrong password confirmation, then Cancel twice",
         [](ui::ScriptedPrompt& prompt, bool open) {
             if (open) prompt.ExpectMessage(kSaveQuestion, ModalResult::No);
             prompt.ExpectModal("TfmNewProject", [&prompt](ui::IModalForm& f) {
                 auto& d = dynamic_cast<workspace::TfmNewProject&>(f);
                 d.ebProjectName->setText("BETA");
                 d.ebPassword->setText("beta1");
                 prompt.ExpectModal("TProjectPWDlg", [](ui::IModalForm& pf) {
                     auto& pw = dynamic_cast<core::TProjectPWDlg&>(pf);
                     pw.eMultiMeaningEdit->setText("beta2");
                     pw.btbnOK->click();
                     return ModalResult::OK;
                 });
                 prompt.ExpectMessage("This is not your orginal password.  Please try again.");
                 prompt.ExpectModal("TProjectPWDlg", ModalResult::Cancel);
                 d.btnOK->click();
                 EXPECT_NE(d.result(), QDialog::Accepted) << "the form stays open";
                 return ModalResult::Cancel;
             });
         },
         "New1"},
        {"No to the save question, then Cancel in the Open Project form",
         [](ui::ScriptedPrompt& prompt, bool open) {
             if (open) prompt.ExpectMessage(kSaveQuestion, ModalResult::No);
             prompt.ExpectModal("TfmOpenDeleteProject", ModalResult::Cancel);
         },
         "Open1"},
        {"No to the save question, then Cancel for a recent project",
         [](ui::ScriptedPrompt& prompt, bool open) {
             if (open) prompt.ExpectMessage(kSaveQuestion, ModalResult::No);
             prompt.ExpectModal("TfmOpenDeleteProject", ModalResult::Cancel);
         },
         nullptr},
        {"Cancel in the import screen",
         [](ui::ScriptedPrompt& prompt, bool) {
             prompt.ExpectModal("TTavImportScreen", ModalResult::Cancel);
         },
         "miImport"},
    };
    return all;
}

class AbandonedCommandsRoadTest : public ProgramTest {
  protected:
    // New project ALPHA, its parameters taken; the cabinet window that follows is closed by the user.
    void NewAlpha(Program& p) {
        NewProject(prompt, p, "ALPHA", "alpha1");
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        ASSERT_NE(p.Child<cabinet::TfmMainCabCfg>(), nullptr);
        p.Child<cabinet::TfmMainCabCfg>()->btnCabCfgClose->click();
        Settle();
        prompt.VerifyDone();
    }
};

TEST_F(AbandonedCommandsRoadTest, AnAbandonedNewOpenOrImportLeavesTheProgramAsItWas) {
    ProgramInstallation installation;
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(NewAlpha(p));
    SaveDescribed(prompt, p, "first");
    // Changed since it was saved: the rules typed.
    TypeRules(prompt, p, "IF 1 THEN 2");
    ASSERT_TRUE(p.Logic().Settings().Modified());
    const std::string caption = p.Window().windowTitle().toStdString();
    auto work = WorkFiles(installation.inst.Work());

    for (const bool open : {true, false}) {
        if (!open) {
            prompt.ExpectMessage(kSaveQuestion, ModalResult::Yes);
            prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
                auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
                d.moDescription->setPlainText("second");
                d.btnOK->click();
                return static_cast<ModalResult>(d.result());
            });
            p.Pick("CloseMenuItem");
            prompt.VerifyDone();
            ASSERT_FALSE(p.Logic().ProjectOpen());
        }
        for (const Abandonment& a : Abandonments()) {
            SCOPED_TRACE(a.name + (open ? ", a project open" : ", no project open"));
            a.script(prompt, open);
            if (a.entry) {
                p.Pick(a.entry);
            } else {
                ASSERT_FALSE(p.Window().RecentActions().isEmpty());
                p.Window().RecentActions().back()->trigger();
                Settle();
            }
            prompt.VerifyDone();
            EXPECT_EQ(p.Logic().ProjectOpen(), open);
            EXPECT_EQ(p.Window().Action("Configure1")->isEnabled(), open);
            EXPECT_EQ(p.Window().Action("CloseMenuItem")->isEnabled(), open);
            if (!open) continue;
            EXPECT_TRUE(p.Logic().Settings().Modified());
            EXPECT_EQ(p.Logic().Settings().ProjectName(), "ALPHA");
            EXPECT_EQ(p.Window().windowTitle().toStdString(), caption);
            EXPECT_TRUE(WorkFiles(installation.inst.Work()) == work) << "the work directory changed";
            // The windows open on the project's tables (a box would fail the script).
            p.Pick("Cabinet1");
            EXPECT_NE(p.Child<cabinet::TfmMainCabCfg>(), nullptr);
            p.Child<cabinet::TfmMainCabCfg>()->btnCabCfgClose->click();
            Settle();
            prompt.VerifyDone();
            work = WorkFiles(installation.inst.Work());
        }
    }
}

// A new project never saved, and the user chooses not to save it: it still goes once another takes its
// place. Open offers it no more (it exists nowhere to be opened), and a New may take its name.
TEST_F(AbandonedCommandsRoadTest, ANeverSavedProjectTheUserDoesNotSaveMakesWayForANewOneOfItsName) {
    ProgramInstallation installation;
    Program p(installation);
    ASSERT_NO_FATAL_FAILURE(NewAlpha(p));

    prompt.ExpectMessage(kSaveQuestion, ModalResult::No);
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
        EXPECT_EQ(d.cbProjectName1->findText("ALPHA"), -1) << "the version that exists nowhere is offered";
        return ModalResult::Cancel;
    });
    p.Pick("Open1");
    prompt.VerifyDone();
    EXPECT_EQ(p.Logic().Settings().ProjectName(), "ALPHA");

    prompt.ExpectMessage(kSaveQuestion, ModalResult::No);
    NewProject(prompt, p, "ALPHA", "alpha2");
    EXPECT_EQ(p.Logic().Settings().ProjectName(), "ALPHA");
    EXPECT_EQ(p.Logic().Settings().VersionNumber(), "01.00.00");
    // One version of the name, the new one (its password, not the first one's).
    EXPECT_EQ(workspace::ProjectRows().Versions("ALPHA"), std::vector<std::string>{"01.00.00"});
    const auto row = workspace::ProjectRows().Find("ALPHA", "01.00.00");
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(workspace::ProjectPasswordMatches(row->password, "alpha2"));
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
}

}  // namespace
}  // namespace qor::apps
