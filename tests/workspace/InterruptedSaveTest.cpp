// A save killed at any step of swapping the new version directory in: the next open (or the next start)
// finds the old or the new version, whole, and the version's row is still in PROJECT.DB.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/StepHook.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/KilledAfter.h"
#include "workspace/PendingVersion.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectRows.h"
#include "workspace/ProjectStore.h"
#include "workspace/WorkspaceFixture.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

std::set<std::string> Names(const fsys::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fsys::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

struct InterruptedSaveTest : ::testing::Test {
    db::TableRegistry registry = [] {
        auto r = test::WorkspaceRegistry();
        RegisterProjectStoreTables(r);
        return r;
    }();
    qor::test::TempDir emptyData;
    qor::test::TestInstallation inst{registry, emptyData.Path()};
    qor::test::TempDir config;
    fsys::path tavIni = config / "TAV.INI";
    fsys::path version = inst.Root() / "PROJECT" / "ALPHA" / "01_00_00";
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    test::FakeView view;
    ProjectSession project;
    std::unique_ptr<MainFormLogic> main;
    std::unique_ptr<ProjectStore> store;

    InterruptedSaveTest() {
        ini::IniFile ini(tavIni);
        ini.WriteString(kDirectoriesSection, kAppDirectoryKey, inst.Root().string());
        ini.UpdateFile();
        Start();
    }
    ~InterruptedSaveTest() override { main->Destroy(); }

    // The program starting (again).
    void Start() {
        if (main) main->Destroy();
        main = std::make_unique<MainFormLogic>(MainFormLogic::Options{.tavIniPath = tavIni}, view);
        ASSERT_TRUE(main->Create());
        main->SetProjectSettings(&project);
        store = std::make_unique<ProjectStore>(*main, view, project);
        main->SetProjectStore(store.get());
    }

    void Note(const std::string& text) { fs::WriteTextFileAtomic(inst.Work() / "NOTE.TXT", text); }
    std::string SavedNote() { return fs::ReadTextFile(version / "NOTE.TXT"); }
    std::string OpenedNote() { return fs::ReadTextFile(inst.Work() / "NOTE.TXT"); }

    void Save() {
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            dynamic_cast<SaveModel&>(f).SetDescription({"a change"});
            return ModalResult::OK;
        });
        main->SaveCommand();
    }
    void Open() {
        ExpectOpenDialog();
        main->OpenCommand();
    }
    void ExpectOpenDialog() {
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<OpenDeleteModel&>(f);
            m.SelectName("ALPHA");
            m.SelectVersion("01.00.00");
            m.SetPassword("pw");
            return m.OkClick();
        });
    }
    bool RowThere() {
        db::Table t("TAV_GLOBAL", "PROJECT.DB");
        t.SetFilter("[Project Name] = 'ALPHA' and [Version Number] = '01.00.00'");
        t.SetFiltered(true);
        t.Open();
        bool there = !t.Eof();
        t.Close();
        return there;
    }

    // Saves in a child process that kills itself right after `step`.
    void SaveKilledAfter(std::string_view step) {
        KilledAfter(step, [this] { Save(); });
    }
    // Runs `command` in a child process that kills itself right after `step`, or (no step) as soon as
    // the command has returned.
    void KilledAfter(std::string_view step, const std::function<void()>& command) {
        db::Session::Default().ReleaseIdleFiles();
        qor::test::RunKilledAfter(step, command);
    }
    // Save As of the open version as ALPHA 01.01.00, described.
    void SaveAs() {
        prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<SaveAsModel&>(f);
            m.SetPart(1, 1);
            m.SetDescription({"the doors of wing B", "and its sounders"});
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
        main->SaveAsCommand();
    }
    // The program starting again as the window shows it.
    void Restart() {
        Start();
        main->Show();
    }
    // The history of ALPHA 01.01.00 (type, then the description), and the description Open shows.
    std::vector<std::string> NewVersionHistory() {
        std::vector<std::string> rows;
        db::Query q(
            "TAV_GLOBAL",
            "SELECT \"Type\", \"Description\" FROM \"PREVENT.DB\" WHERE \"Project Name\" = 'ALPHA' AND "
            "\"Version\" = '01.01.00' ORDER BY \"Date\", \"Time\"");
        q.OpenForEach([&] { rows.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString()); });
        return rows;
    }
    std::vector<std::string> OpenShowsDescription() {
        OpenDeleteModel model(OpenDeleteModel::kOpen, db::Session::Default());
        model.SelectName("ALPHA");
        model.SelectVersion("01.01.00");
        return model.Description();
    }

    // New project ALPHA, password "pw": 01.00.00, never saved.
    void CreateFirstVersion() {
        prompt.ExpectModal("TfmNewProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<NewProjectModel&>(f);
            m.SetName("ALPHA");
            m.SetPassword("pw");
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
        prompt.AnswerInput("pw");
        main->NewCommand();
    }
    void CreateAndSaveFirstVersion() {
        CreateFirstVersion();
        Note("first");
        Save();
        prompt.VerifyDone();
        ASSERT_EQ(SavedNote(), "first");
    }
};

TEST_F(InterruptedSaveTest, OpenAfterAKillAtEachStepFindsTheOldOrTheNewVersion) {
    CreateAndSaveFirstVersion();
    std::string stored = "first";
    for (std::size_t step = 0; step < fs::kReplaceDirectorySteps.size(); ++step) {
        const std::string_view name = fs::kReplaceDirectorySteps[step];
        SCOPED_TRACE(name);
        const std::string changed = "change " + std::to_string(step);
        Note(changed);
        SaveKilledAfter(name);

        main->CloseCommand();
        Open();
        prompt.VerifyDone();
        ASSERT_TRUE(main->ProjectOpen());
        EXPECT_TRUE(RowThere());
        // Until the new copy is marked complete the old one is kept; from then on the new one wins.
        const std::string expected = step == 0 ? stored : changed;
        EXPECT_EQ(OpenedNote(), expected);
        EXPECT_EQ(SavedNote(), expected);
        // What the killed save left to remove behind the window goes once the open has found it.
        ASSERT_TRUE(main->WaitForWorkRemoval(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
        EXPECT_EQ(Names(version.parent_path()), std::set<std::string>{"01_00_00"});
        stored = expected;
    }
}

TEST_F(InterruptedSaveTest, TheNextStartPutsBackAVersionLeftWithoutItsName) {
    CreateAndSaveFirstVersion();
    Note("second");
    SaveKilledAfter(fs::kOldMovedAside);
    ASSERT_FALSE(fsys::exists(version));  // only the old and the ready copy are left

    Start();
    EXPECT_EQ(SavedNote(), "second");
    EXPECT_EQ(Names(version.parent_path()), std::set<std::string>{"01_00_00"});
    EXPECT_TRUE(RowThere());
}

TEST_F(InterruptedSaveTest, AVersionWhoseCopyCannotBePutBackKeepsItsRow) {
    CreateAndSaveFirstVersion();
    Note("second");
    SaveKilledAfter(fs::kOldMovedAside);
    // The recovery fails (as it would in a directory it may not change).
    struct FailingRecovery {
        fs::StepObserver previous;
        explicit FailingRecovery(const fsys::path& version)
            : previous(fs::SetStepObserver([version](std::string_view step) {
                  if (step == fs::kSwapTracesFound)
                      throw fs::FsError("cannot rename (Permission denied)", version, EACCES);
              })) {}
        ~FailingRecovery() { End(); }
        void End() {
            if (!ended) fs::SetStepObserver(std::move(previous));
            ended = true;
        }
        bool ended = false;
    } failing(version);

    main->CloseCommand();
    ExpectOpenDialog();
    prompt.ExpectMessageContaining("could not be recovered from an interrupted save");
    main->OpenCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(main->ProjectOpen());
    EXPECT_TRUE(RowThere());

    // Nor does a delete take the row while the files stay behind.
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<OpenDeleteModel&>(f);
        m.SetPassword("pw");
        return m.OkClick();
    });
    prompt.ExpectMessage("Do you want delete project - \"ALPHA\", version - \"01.00.00\" ?",
                         ModalResult::Yes);
    prompt.ExpectMessageContaining("could not be recovered from an interrupted save");
    main->DeleteCommand();
    prompt.VerifyDone();
    EXPECT_TRUE(RowThere());
    EXPECT_TRUE(fs::HasReplacementTraces(version));

    failing.End();
    Open();
    prompt.VerifyDone();
    EXPECT_EQ(OpenedNote(), "second");
}

// What the user typed at Save As is in the history once the command has returned, whatever ends the program
// then: the rows are not kept for their seconds to be written later.
TEST_F(InterruptedSaveTest, AKillAfterSaveAsKeepsItsHistoryRowsAndDescription) {
    CreateAndSaveFirstVersion();
    Note("second");
    KilledAfter({}, [this] { SaveAs(); });
    Restart();
    EXPECT_EQ(main->StartNotice(), "");
    EXPECT_EQ(NewVersionHistory(),
              (std::vector<std::string>{"CREATE ", "SAVEAS the doors of wing B\r\nand its sounders\r\n"}));
    EXPECT_EQ(OpenShowsDescription(), (std::vector<std::string>{"the doors of wing B", "and its sounders"}));
    EXPECT_FALSE(HasPendingVersion(version.parent_path() / "01_01_00"));
}

// A Save As killed at any step of putting its new version in place: the next start finds no version, or
// the new version listed with its history and description, and says what it did; never a folder Open does
// not list.
TEST_F(InterruptedSaveTest, ASaveAsKilledAtEachStepLeavesItsVersionListedOrNone) {
    CreateAndSaveFirstVersion();
    const fsys::path made = version.parent_path() / "01_01_00";
    for (const std::string_view step :
         {fs::kStagingFlushed, fs::kMarkedReady, fs::kReadyFlushed, fs::kNewMovedIn, fs::kSwapFlushed}) {
        SCOPED_TRACE(step);
        main->CloseCommand();
        Open();
        prompt.VerifyDone();
        Note("second");
        KilledAfter(step, [this] { SaveAs(); });
        Restart();
        if (step == fs::kStagingFlushed) {
            // Not yet complete: nothing of it stays.
            EXPECT_EQ(Names(version.parent_path()), std::set<std::string>{"01_00_00"});
            EXPECT_EQ(main->StartNotice(), "");
            continue;
        }
        EXPECT_EQ(main->StartNotice(),
                  "The program ended last time while saving ALPHA 01.01.00 as a new version: the save was "
                  "finished, and the version can be opened.");
        EXPECT_EQ(Names(version.parent_path()), (std::set<std::string>{"01_00_00", "01_01_00"}));
        EXPECT_FALSE(HasPendingVersion(made));
        EXPECT_EQ(NewVersionHistory(), (std::vector<std::string>{
                                           "CREATE ", "SAVEAS the doors of wing B\r\nand its sounders\r\n"}));
        // It opens, with the password of the version it came from, as the user saved it.
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<OpenDeleteModel&>(f);
            m.SelectName("ALPHA");
            m.SelectVersion("01.01.00");
            EXPECT_EQ(m.Description(), (std::vector<std::string>{"the doors of wing B", "and its sounders"}));
            m.SetPassword("pw");
            return m.OkClick();
        });
        main->OpenCommand();
        prompt.VerifyDone();
        ASSERT_TRUE(main->ProjectOpen());
        EXPECT_EQ(OpenedNote(), "second");
        // The next round makes it again.
        main->CloseCommand();
        fs::RemoveTree(made, fs::SafeRoots::Inside(version.parent_path()));
        db::Query("TAV_GLOBAL", "DELETE FROM \"PROJECT.DB\" WHERE \"Version Number\" = '01.01.00'").ExecSQL();
        db::Query("TAV_GLOBAL", "DELETE FROM \"PREVENT.DB\" WHERE \"Version\" = '01.01.00'").ExecSQL();
    }
}

// The first Save As of a version never saved, killed once its copy is in place: the next start lists the
// new version and lets the never-saved one go, saying both.
TEST_F(InterruptedSaveTest, TheFirstSaveAsOfANeverSavedProjectKilledAfterItsRenameIsFinished) {
    CreateFirstVersion();
    Note("never saved");
    KilledAfter(fs::kNewMovedIn, [this] { SaveAs(); });
    ASSERT_TRUE(HasPendingVersion(version.parent_path() / "01_01_00"));
    Restart();
    EXPECT_EQ(
        main->StartNotice(),
        "The program ended last time while saving ALPHA 01.01.00 as a new version: the save was finished, "
        "and the version can be opened. The program ended last time without closing ALPHA 01.00.00, "
        "which was never saved: it was discarded and its name is free again.");
    EXPECT_EQ(OpenShowsDescription(), (std::vector<std::string>{"the doors of wing B", "and its sounders"}));
    EXPECT_FALSE(RowThere());
    EXPECT_EQ(fs::ReadTextFile(version.parent_path() / "01_01_00" / "NOTE.TXT"), "never saved");
}

// A record of a Save As that cannot be read (the disk damaged it) cannot be registered: the folder goes,
// and the start says so; one whose version is listed keeps its folder and loses the record only.
TEST_F(InterruptedSaveTest, AVersionFolderWhoseRecordCannotBeReadIsRemovedAndSaid) {
    CreateAndSaveFirstVersion();
    const fsys::path unreadable = version.parent_path() / "01_02_00";
    fs::EnsureDirectory(unreadable);
    fs::WriteTextFileAtomic(unreadable / "OBJECT.DB", "x");
    fs::WriteTextFileAtomic(unreadable / std::string(kPendingVersionFile), "pending version 1\nname=ALP");
    WritePendingVersion(version, {.projectName = "ALPHA",
                                  .versionNumber = "01.00.00",
                                  .fromName = "ALPHA",
                                  .fromVersion = "01.00.00",
                                  .projectIdentifier = "",
                                  .description = {}});
    Restart();
    EXPECT_EQ(main->StartNotice(),
              "The program ended last time while saving ALPHA 01.02.00 as a new version, which could not be "
              "finished: its folder was removed.");
    EXPECT_EQ(Names(version.parent_path()), std::set<std::string>{"01_00_00"});
    EXPECT_FALSE(HasPendingVersion(version));
    EXPECT_EQ(SavedNote(), "first");
}

// Whatever the umask, what a project's creation, save and open write keeps other users out: the work
// and project trees hold 0700 directories and 0600 files, as do the installation's tables.
TEST_F(InterruptedSaveTest, ProjectFilesAndDirectoriesArePrivateWhateverTheUmask) {
    {
        struct UmaskGuard {
            mode_t old = ::umask(0);
            ~UmaskGuard() { ::umask(old); }
        } openUmask;
        CreateAndSaveFirstVersion();
        Note("second");
        Save();
        main->CloseCommand();
        Open();
        prompt.VerifyDone();
    }
    std::vector<std::string> loose;
    for (const fsys::path& root : {inst.Root() / "PROJECT", inst.Work(), inst.Root() / "GLOBAL"}) {
        for (const auto& e : fsys::recursive_directory_iterator(root)) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            const unsigned expected = S_ISDIR(st.st_mode) ? 0700u : 0600u;
            if ((st.st_mode & 07777) != expected)
                loose.push_back(e.path().string() + " " + std::to_string(st.st_mode & 07777));
        }
    }
    EXPECT_EQ(loose, std::vector<std::string>{});
}

// A Save killed once its copy is in place (swapped in, on the disk, its replaced copy gone): the next start
// writes its SAVE row with the description typed and raises the version's revision, and says so.
TEST_F(InterruptedSaveTest, ASaveKilledAfterItsSwapHasItsHistoryRowAndRevisionWrittenAtTheNextStart) {
    CreateAndSaveFirstVersion();
    const auto saves = [] {
        db::Query q("TAV_GLOBAL",
                    "SELECT COUNT(*) FROM \"PREVENT.DB\" WHERE \"Project Name\" = 'ALPHA' AND \"Version\" = "
                    "'01.00.00' AND \"Type\" = 'SAVE' AND \"Description\" = 'a change\r\n'");
        q.Open();
        return q.Fields(0).AsInteger();
    };
    const auto revision = [] {
        return ProjectRows(db::Session::Default()).Find("ALPHA", "01.00.00")->revision;
    };
    ASSERT_EQ(revision(), 1);
    const std::int64_t before = saves();
    int round = 0;
    for (const std::string_view step : {fs::kNewMovedIn, fs::kSwapFlushed, fs::kOldRemoved}) {
        SCOPED_TRACE(step);
        ++round;
        Note("change " + std::to_string(round));
        SaveKilledAfter(step);
        Restart();
        EXPECT_EQ(main->StartNotice(),
                  "The program ended last time while saving ALPHA 01.00.00: the save was finished.");
        EXPECT_EQ(revision(), 1 + round);
        EXPECT_EQ(saves(), before + round);
        EXPECT_FALSE(HasPendingSave(version));
        EXPECT_EQ(SavedNote(), "change " + std::to_string(round));
        Open();
        prompt.VerifyDone();
    }
    // A start that finds the rows written leaves them as they are, and its record goes.
    WritePendingSave(version, {.projectName = "ALPHA", .versionNumber = "01.00.00", .revision = 1 + round});
    Restart();
    EXPECT_EQ(main->StartNotice(), "");
    EXPECT_EQ(saves(), before + round);
    EXPECT_FALSE(HasPendingSave(version));
}

// The record of a save holds what it is to register, the conversion stamp among it, and one that cannot be
// read is refused.
TEST_F(InterruptedSaveTest, TheRecordOfASaveHoldsWhatItRegisters) {
    qor::test::TempDir folder;
    const PendingSave saved{.projectName = "ALPHA",
                            .versionNumber = "01.00.00",
                            .revision = 7,
                            .description = {"100% of the doors", "line two"},
                            .stampMode = 1,
                            .stampWhen = *db::TimeStamp::Parse("2026-12-18 07:30:15.000")};
    for (const PendingSave& save : {saved, PendingSave{.projectName = "BETA", .versionNumber = "02.00.00"}}) {
        WritePendingSave(folder.Path(), save);
        EXPECT_EQ(ReadPendingSave(folder.Path()), save);
    }
    fs::WriteTextFileAtomic(folder / std::string(kPendingSaveFile),
                            "pending save 1\nname=ALPHA\nversion=01.00.00\n");
    EXPECT_THROW(ReadPendingSave(folder.Path()), std::runtime_error);
    RemovePendingSave(folder.Path());
    EXPECT_EQ(ReadPendingSave(folder.Path()), std::nullopt);
}

}  // namespace
}  // namespace qor::workspace
