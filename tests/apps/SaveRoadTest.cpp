// Project > Save and Save As... as a new user meets them when another program uses the project's files or
// the program is killed: a work file another program locks, writes or maps is named and nothing of it is
// stored torn, whether or not the program gets a lease on it, and what a Save or a Save As stored, with
// the description the user typed, is there and listed at the next start whenever the kill came.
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
#include "platform/db/GroupCommit.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/helper/AsciiText.h"
#include "support/FileHolder.h"
#include "support/KilledAfter.h"
#include "support/NoLease.h"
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
    // (no step) as soon as the command has returned; with `after`, at the first `step` after that one.
    void KilledAfter(const InstallationTree& inst, std::string_view step,
                     const std::function<void()>& command, std::string_view after = {}) {
        db::Session::Default().ReleaseIdleFiles(inst.Work());
        test::RunKilledAfter(step, command, after);
    }
    // A change (the project parameters confirmed, so that Save is offered), then Project > Save while
    // another program holds `file` as `other` asks: the save is refused naming the file, and the stored
    // version keeps `stored` as it was.
    void ExpectSaveRefusedWhile(Program& p, const std::vector<std::string>& other, const fsys::path& file,
                                const fsys::path& stored) {
        const std::string before = fs::ReadTextFile(stored);
        p.Pick("Project2");
        AcceptParameters(prompt, p);
        test::FileHolder holder(other);
        ASSERT_TRUE(holder.Ready()) << holder.Errors();
        prompt.ExpectModal("TfmSaveProject", [this, &file](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText("refused");
            prompt.ExpectMessage(
                "The file: " + helper::UpperAscii(file.string()) +
                " you are trying to save is already in use by another process. Quit the other "
                "process, and then try again.");
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Save1");
        prompt.VerifyDone();
        EXPECT_TRUE(p.Logic().Settings().Modified());
        EXPECT_EQ(fs::ReadTextFile(stored), before);
    }
    // The other programs gone, Save stores the file as the last one left it: whole, of one byte, as long
    // as it was.
    void ExpectSaveStoresTheLastState(Program& p, const fsys::path& stored, std::size_t size) {
        SaveDescribed(prompt, p, "stored");
        EXPECT_FALSE(p.Logic().Settings().Modified());
        const std::string saved = fs::ReadTextFile(stored);
        EXPECT_EQ(saved.size(), size);
        EXPECT_EQ(saved.find_first_not_of(saved[0]), std::string::npos);
    }
    // Project > Open of the newest version of DOORS with its password.
    void OpenDoors(Program& p) {
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmOpenDeleteProject&>(f);
            ChooseFrom(*d.cbProjectName1, "DOORS");
            d.lbVersions->setCurrentRow(0);
            d.EditBoxUserPassword->setText(kPassword);
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
        p.Pick("Open1");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
    }
    // The Open dialog, looked at and cancelled: the versions of DOORS it offers and the description it shows
    // for `version` (and its revision, when asked).
    std::pair<std::vector<std::string>, std::string> OpenDialogOf(Program& p, const std::string& version,
                                                                  std::string* revision = nullptr) {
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
                    if (revision) *revision = d.LRevision->text().toStdString();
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
        ExpectSaveRefusedWhile(p, other, rules, stored);
    }
    ExpectSaveStoresTheLastState(p, stored, first.size());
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
        OpenDoors(p);  // the newest, 01.01.00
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

// Where the program gets no lease on a work file (a file of another owner, read without CAP_LEASE), another
// program that keeps it open and writes it in two halves, or writes it through a shared map whose
// descriptor it closed, still stops Save with the file named: stored, the file would hold half of one of
// its states and half of another. Once they are gone, Save stores the file whole.
TEST_F(SaveRoadTest, WhereNoLeaseCanBeHadASaveIsRefusedNamingAWorkFileAnotherProgramWritesOrMaps) {
    if (!test::NoLeaseRoad::Possible())
        GTEST_SKIP() << "only a process that may give a file away makes the road";
    ProgramInstallation installation;
    Program p(installation);
    NewSavedProject(p);
    const fsys::path rules = installation.inst.Work() / "PROJRULE.TXT";
    const fsys::path stored = installation.inst.Root() / "PROJECT" / "DOORS" / "01_00_00" / "PROJRULE.TXT";
    const std::string first = fs::ReadTextFile(stored);
    test::NoLeaseRoad road(rules);
    ASSERT_TRUE(road.Taken());
    ASSERT_TRUE(test::NoLeaseRoad::LeaseRefused(rules));
    for (const char* how : {"halves", "map"}) {
        SCOPED_TRACE(how);
        ExpectSaveRefusedWhile(p, {how, rules.string()}, rules, stored);
    }
    ExpectSaveStoresTheLastState(p, stored, first.size());
}

// A kill just after Save's copy is swapped in, once that is on the disk, or as its history row is being
// written: the next start writes the SAVE row with the description typed and raises the version's
// revision, and says so; a kill once the command has returned leaves them as they were written.
TEST_F(SaveRoadTest, AKillAfterSavesSwapKeepsItsHistoryRowDescriptionAndRevision) {
    ProgramInstallation installation;
    {
        Program p(installation);
        NewSavedProject(p);  // revision 1
    }
    struct Kill {
        std::string_view step, after;
        bool told;
    };
    const Kill kills[] = {{fs::kNewMovedIn, {}, true},
                          {fs::kSwapFlushed, {}, true},
                          {db::detail::kCommitStarted, fs::kSwapFlushed, true},
                          {{}, {}, false}};
    int revision = 1;
    for (const Kill& kill : kills) {
        SCOPED_TRACE(std::string(kill.step) + " after " + std::string(kill.after));
        const std::string description = "round " + std::to_string(revision);
        {
            Program p(installation);
            OpenDoors(p);
            p.Pick("Project2");
            AcceptParameters(prompt, p);
            KilledAfter(
                installation.inst, kill.step, [&] { SaveDescribed(prompt, p, description); }, kill.after);
        }
        ++revision;
        Program p(installation);
        EXPECT_EQ(p.Window().statusBar()->currentMessage().toStdString(),
                  kill.told
                      ? "The program ended last time while saving DOORS 01.00.00: the save was finished."
                      : "");
        std::string shownRevision;
        const auto [versions, shown] = OpenDialogOf(p, "01.00.00", &shownRevision);
        EXPECT_EQ(shown, description);
        EXPECT_EQ(shownRevision, std::to_string(revision));
    }
}

}  // namespace
}  // namespace qor::apps
