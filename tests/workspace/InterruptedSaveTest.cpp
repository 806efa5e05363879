// A save killed at any step of swapping the new version directory in: the next open (or the next start)
// finds the old or the new version, whole, and the version's row is still in PROJECT.DB.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/StepHook.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/ProjectPasswords.h"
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
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            fs::SetStepObserver([step](std::string_view done) {
                if (done == step) ::raise(SIGKILL);
            });
            Save();
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save did not reach the step";
    }

    void CreateAndSaveFirstVersion() {
        prompt.ExpectModal("TfmNewProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<NewProjectModel&>(f);
            m.SetName("ALPHA");
            m.SetPassword("pw");
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
        prompt.AnswerInput("pw");
        main->NewCommand();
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

}  // namespace
}  // namespace qor::workspace
