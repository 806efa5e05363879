// Project > Save and Save As... as a new user meets them when another program uses the project's files or
// the program is killed: a work file another program locks or writes is named and nothing of it is stored
// torn, and what a Save As stored, with the description the user typed, is there and listed at the next
// start whenever the kill came.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRoad.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/helper/AsciiText.h"
#include "support/FileHolder.h"
#include "support/KilledAfter.h"
#include "workspace/forms/ProjectStoreForms.h"

namespace qor::apps {
namespace {

using namespace road;

constexpr const char* kPassword = "Doors1";
constexpr const char* kRules = "[KEY] SWITCH 'KEY_1': STEADY 'LED_1';\n";

class SaveRoadTest : public ProgramTest {
  protected:
    // A new project DOORS with rules typed, saved as 01.00.00.
    void NewSavedProject(Program& p) {
        NewProject(prompt, p, "DOORS", kPassword);
        AcceptParameters(prompt, p);
        // The cabinet window a new project opens on is left as it came.
        if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
        Settle();
        TypeRules(prompt, p, kRules);
        SaveDescribed(prompt, p, "first");
    }
    // Project > Save As... to 01.<minor>.00 with `description` typed key by key.
    void SaveAsTyped(Program& p, int minor, const std::string& description) {
        prompt.ExpectModal("TfmSaveAs", [minor, description](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
            d.SpinEdit2->SetValue(minor);
            d.moDescription->setFocus();
            QTest::keyClicks(d.moDescription, QString::fromStdString(description));
            d.btnOk->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("SaveAs1");
        prompt.VerifyDone();
    }
    // Runs `command` in a child process, the program killed there right after `step` of the file layer or
    // (no step) as soon as the command has returned.
    void KilledAfter(const InstallationTree& inst, std::string_view step,
                     const std::function<void()>& command) {
        db::Session::Default().ReleaseIdleFiles(inst.Work());
        test::RunKilledAfter(step, command);
    }
    // The Open dialog, looked at and cancelled: the versions of DOORS it offers and the description it shows
    // for `version`.
    std::pair<std::vector<std::string>, std::string> OpenDialogOf(Program& p, const std::string& version) {
        std::vector<std::string> versions;
        std::string description;
        prompt.ExpectModal("TfmOpenDeleteProject", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
            ChooseFrom(*d.cbProjectName1, "DOORS");
            for (int i = 0; i < d.lbVersions->count(); ++i) {
                versions.push_back(d.lbVersions->item(i)->text().toStdString());
                if (versions.back() == version) {
                    d.lbVersions->setCurrentRow(i);
                    description = d.moSaveDescription->toPlainText().toStdString();
                }
            }
            return ModalResult::Cancel;
        });
        p.Pick("Open1");
        prompt.VerifyDone();
        return {versions, description};
    }
};

// Another program that locks a work file as SQLite and most programs lock, or writes it, stops Save with
// the file named; the stored version keeps the file as it was, and once the other program is gone the
// save stores the file whole.
TEST_F(SaveRoadTest, ASaveIsRefusedNamingAWorkFileAnotherProgramLocksOrWrites) {
    ProgramInstallation installation;
    Program p(installation);
    NewSavedProject(p);
    const fsys::path rules = installation.inst.Work() / "PROJRULE.TXT";
    const fsys::path stored = installation.inst.Root() / "PROJECT" / "DOORS" / "01_00_00" / "PROJRULE.TXT";
    ASSERT_EQ(fs::ReadTextFile(stored), fs::ReadTextFile(rules));
    const std::string first = fs::ReadTextFile(stored);

    const std::vector<std::vector<std::string>> others = {
        {"lock", "posix", "write", rules.string()},
        {"lock", "posix", "read", rules.string(), "1073741826", "510"},
        {"lock", "ofd", "write", rules.string()},
        {"rewrite", rules.string()}};
    for (const auto& other : others) {
        SCOPED_TRACE(other[0] + " " + other[1]);
        // A change, so that Save is offered.
        p.Pick("Project2");
        AcceptParameters(prompt, p);
        test::FileHolder holder(other);
        ASSERT_TRUE(holder.Ready()) << holder.Errors();
        prompt.ExpectModal("TfmSaveProject", [this, &rules](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText("refused");
            prompt.ExpectMessage(
                "The file: " + helper::UpperAscii(rules.string()) +
                " you are trying to save is already in use by another process. Quit the other "
                "process, and then try again.");
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Save1");
        prompt.VerifyDone();
        EXPECT_TRUE(p.Logic().Settings().Modified());
        EXPECT_EQ(fs::ReadTextFile(stored), first);
    }
    // The other programs gone, Save stores the file as the last one left it: whole, of one byte.
    SaveDescribed(prompt, p, "stored");
    EXPECT_FALSE(p.Logic().Settings().Modified());
    const std::string rewritten = fs::ReadTextFile(stored);
    EXPECT_EQ(rewritten.size(), first.size());
    EXPECT_EQ(rewritten.find_first_not_of(rewritten[0]), std::string::npos);
}

// A kill as soon as Save As has returned keeps its history rows and the description typed; a kill just
// after its new version is renamed into place, before its row, leaves the version listed at the next
// start, which says so. In both the Open dialog lists the version with the description the user typed.
TEST_F(SaveRoadTest, AKillAfterSaveAsOrAfterItsRenameLeavesTheVersionListedWithItsDescription) {
    ProgramInstallation installation;
    {
        Program p(installation);
        NewSavedProject(p);
        KilledAfter(installation.inst, {}, [&] { SaveAsTyped(p, 1, "Doors of wing B"); });
        // The program's windows go as a kill takes them: no command of the project store runs.
    }
    {
        Program p(installation);
        EXPECT_EQ(p.Window().statusBar()->currentMessage().toStdString(), "");
        const auto [versions, description] = OpenDialogOf(p, "01.01.00");
        EXPECT_EQ(versions, (std::vector<std::string>{"01.01.00", "01.00.00"}));
        EXPECT_EQ(description, "Doors of wing B");
    }
    {
        Program p(installation);
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
            ChooseFrom(*d.cbProjectName1, "DOORS");
            d.lbVersions->setCurrentRow(0);  // the newest, 01.01.00
            d.EditBoxUserPassword->setText(kPassword);
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Open1");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
        KilledAfter(installation.inst, fs::kNewMovedIn, [&] { SaveAsTyped(p, 2, "Sounders of wing C"); });
    }
    Program p(installation);
    EXPECT_EQ(
        p.Window().statusBar()->currentMessage().toStdString(),
        "The program ended last time while saving DOORS 01.02.00 as a new version: the save was finished, "
        "and the version can be opened.");
    const auto [versions, description] = OpenDialogOf(p, "01.02.00");
    EXPECT_EQ(versions, (std::vector<std::string>{"01.02.00", "01.01.00", "01.00.00"}));
    EXPECT_EQ(description, "Sounders of wing C");
}

}  // namespace
}  // namespace qor::apps
