// The real program, started as a user starts it: offscreen, with a home of its own and nothing installed.
// It must make its installation, show its window and stay up, and a second start must hand over to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/LoadedLibrary.h"
#include "audio/forms/AudioForms.h"
#include "core/CompanionLibraries.h"
#include "core/LoadedLibrary.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

extern char** environ;

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;

std::string ReadFile(const fsys::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run of the program with the environment of a user who has never started it.
class ProgramRun {
  public:
    ProgramRun(const fsys::path& home, const fsys::path& output) : output_(output) {
        std::vector<std::string> env = {"HOME=" + home.string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "XDG_CACHE_HOME=" + (home / "cache").string(),
                                        "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                        "XDG_STATE_HOME=" + (home / "state").string(),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "QOR_LOG_TO_STDERR=1"};
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QOR_TAV_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
    }
    ~ProgramRun() {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }
    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return !exited_;
    }
    int ExitCode() const { return exitCode_; }
    std::string Output() const { return ReadFile(output_); }

    // Waits for `done` (checked every 50 ms) while the program runs, at most `limit`; true when it held.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    bool WaitForOutput(const std::string& line, std::chrono::seconds limit) {
        return WaitFor([&] { return Output().find(line) != std::string::npos || !Running(); }, limit) &&
               Output().find(line) != std::string::npos;
    }
    bool WaitForExit(std::chrono::seconds limit) {
        return WaitFor([&] { return !Running(); }, limit);
    }

  private:
    fsys::path output_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
};

TEST(TavStartTest, AFirstStartMakesItsInstallationStaysUpAndASecondStartHandsOverToIt) {
    test::TempDir home;
    fsys::create_directories(home / "run");
    fsys::permissions(home / "run", fsys::perms::owner_all, fsys::perm_options::replace);

    ProgramRun first(home.Path(), home / "first.log");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForOutput("The main window is shown.", std::chrono::seconds(240)))
        << "exit code " << first.ExitCode() << "\n"
        << first.Output();

    // The log a person finds: its file in the user's state folder holds what the program logged.
    const std::string logged = ReadFile(home / "state" / "qor3" / "tav.log");
    EXPECT_NE(logged.find("] info: The main window is shown."), std::string::npos) << logged;

    // The installation it made, and TAV.INI naming it.
    const fsys::path root = home / "data" / "qor3";
    for (const char* dir : {"GLOBAL/SKELETON", "WORK", "PROJECT", "TEMP", "BIN"})
        EXPECT_TRUE(fsys::is_directory(root / dir)) << dir;
    EXPECT_TRUE(fsys::exists(root / "GLOBAL" / "SKELETON" / "OBJECT.DB"));
    // Every library table of the data the program ships with is installed, the panel database
    // builders' own among them: a data file without a registered table stops the first start.
    for (const char* table : {"CFGSTRNG.DB", "BAB.DB", "MARKET.DB"})
        EXPECT_TRUE(fsys::exists(root / "GLOBAL" / table)) << table;
    // Every companion the program loads or starts is installed in its BIN, Daxserver and the serial-port
    // server among them.
    for (const char* companion : core::kCompanionFiles)
        EXPECT_TRUE(fsys::is_regular_file(root / "BIN" / companion)) << companion;
    // And each loads from there as the program loads it, by its path, with the entries it is called by.
    const std::pair<const char*, std::vector<const char*>> entries[] = {
        {core::kMekFile, {core::kCompareEntry}},
        {core::kUlokitFile, {core::kStartUloEntry}},
        {core::kSonvicFile, {audio::kShowSoundFormEntry}},
        {core::kAwhilFile, {audio::kResampleEntry}},
        {core::kDaxFile, {core::kDaxCreateEntry, core::kDaxReleaseEntry}}};
    for (const auto& [file, names] : entries) {
        core::LoadedLibrary library;
        ASSERT_TRUE(library.Load(root / "BIN" / file)) << file << ": " << library.Error();
        for (const char* name : names) EXPECT_NE(library.Entry(name), nullptr) << file << " " << name;
    }
    EXPECT_EQ(::access((root / "BIN" / core::kPimServerFile).c_str(), X_OK), 0);
    const fsys::path tavIni = home / "config" / "qor3" / "TAV.INI";
    ASSERT_TRUE(fsys::exists(tavIni));
    EXPECT_NE(ReadFile(tavIni).find(root.string()), std::string::npos) << ReadFile(tavIni);

    ProgramRun second(home.Path(), home / "second.log");
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.WaitForExit(std::chrono::seconds(60))) << second.Output();
    EXPECT_EQ(second.ExitCode(), 0) << second.Output();
    EXPECT_EQ(second.Output().find("The main window is shown."), std::string::npos) << second.Output();
    EXPECT_TRUE(first.WaitForOutput("A second start handed over to this one", std::chrono::seconds(30)))
        << first.Output();
    EXPECT_TRUE(first.Running()) << first.Output();
}

}  // namespace
}  // namespace qor::apps
