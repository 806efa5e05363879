// The real program, started as a user starts it: offscreen, with a home of its own and nothing installed.
// It must make its installation, show its window and stay up, and a second start must hand over to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RealPointer.h"
#include "audio/LoadedLibrary.h"
#include "audio/forms/AudioForms.h"
#include "core/CompanionLibraries.h"
#include "core/LoadedLibrary.h"
#include "platform/ini/IniFile.h"
#include "support/FileHolder.h"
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

// The runtime folders of two sessions of the user, "run" and "run2", private as a session's are.
void MakeRuntimeFolders(const fsys::path& home) {
    for (const char* run : {"run", "run2"}) {
        fsys::create_directories(home / run);
        fsys::permissions(home / run, fsys::perms::owner_all, fsys::perm_options::replace);
    }
}

// A run of the program with the environment of a user who has never started it, in a session whose runtime
// directory is `runtime` (none: the session has none), offscreen or (`onDisplay`) on the X display the test
// runs on. What it writes is read as it comes, and every wait is a wait for what it writes or for its end.
class ProgramRun {
  public:
    ProgramRun(const fsys::path& home, std::optional<fsys::path> runtime, bool onDisplay = false) {
        std::vector<std::string> env = {"HOME=" + home.string(),
                                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(),
                                        "XDG_CACHE_HOME=" + (home / "cache").string(),
                                        "XDG_STATE_HOME=" + (home / "state").string(),
                                        onDisplay ? "QT_QPA_PLATFORM=xcb" : "QT_QPA_PLATFORM=offscreen",
                                        "QOR_LOG_TO_STDERR=1"};
        if (const char* display = std::getenv("DISPLAY"); onDisplay && display)
            env.push_back(std::string("DISPLAY=") + display);
        if (runtime) env.push_back("XDG_RUNTIME_DIR=" + runtime->string());
        if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QOR_TAV_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // Drains the program's output, so that it never waits on a full pipe, and tells each piece; ends
        // with the output, or when this run ends (a process the program started may keep the output open).
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        reader_ = std::thread([this, fd = out[0]] {
            char buffer[4096];
            for (;;) {
                pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
                if (::poll(p, 2, -1) < 0 && errno == EINTR) continue;
                const ssize_t n = p[1].revents != 0 ? 0 : ::read(fd, buffer, sizeof buffer);
                std::lock_guard lock(mutex_);
                if (n <= 0) {
                    ended_ = true;
                    changed_.notify_all();
                    break;
                }
                output_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
            ::close(fd);
        });
    }
    ~ProgramRun() {
        if (Running()) ::kill(pid_, SIGKILL);
        if (pid_ > 0 && !exited_) ::waitpid(pid_, nullptr, 0);
        if (reader_.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            reader_.join();
        }
        if (stop_ >= 0) ::close(stop_);
    }

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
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
    std::string Output() {
        std::lock_guard lock(mutex_);
        return output_;
    }

    // Waits until the program has written `line` (`times` times), at most `limit`; false when it ended first
    // or the time passed.
    bool WaitForOutput(const std::string& line, std::chrono::seconds limit, int times = 1) {
        std::unique_lock lock(mutex_);
        const auto written = [&] {
            int found = 0;
            for (std::size_t at = output_.find(line); at != std::string::npos;
                 at = output_.find(line, at + 1))
                ++found;
            return found >= times;
        };
        return changed_.wait_for(lock, limit, [&] { return written() || ended_; }) && written();
    }
    // Waits for the program's end and for the last of what it wrote, at most `limit`.
    bool WaitForExit(std::chrono::seconds limit) {
        if (pid_ <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        if (!exited_) {
            const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
            if (process < 0) return false;
            pollfd p{process, POLLIN, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count()));
            } while (ready < 0 && errno == EINTR);
            ::close(process);
            if (ready != 1 || Running()) return false;
        }
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return ended_; });
        return true;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
    int stop_ = -1;
};

TEST(TavStartTest, AFirstStartMakesItsInstallationStaysUpAndASecondStartHandsOverToIt) {
    test::TempDir home;
    fsys::create_directories(home / "run");
    fsys::permissions(home / "run", fsys::perms::owner_all, fsys::perm_options::replace);

    ProgramRun first(home.Path(), home / "run");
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

    ProgramRun second(home.Path(), home / "run");
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(second.WaitForExit(std::chrono::seconds(60))) << second.Output();
    EXPECT_EQ(second.ExitCode(), 0) << second.Output();
    EXPECT_EQ(second.Output().find("The main window is shown."), std::string::npos) << second.Output();
    // It ended once the first had taken the request.
    EXPECT_NE(second.Output().find("The running program took the request to come to the front."),
              std::string::npos)
        << second.Output();
    EXPECT_TRUE(first.WaitForOutput("A second start handed over to this one", std::chrono::seconds(30)))
        << first.Output();
    EXPECT_TRUE(first.Running()) << first.Output();
}

// Programs of one user in sessions with runtime folders of their own (or in one without, where the cache
// folder stands in) share the installation TAV.INI names: a start there hands over to the program working
// in it and shows nothing, whatever its runtime folder.
TEST(TavStartTest, AStartFromAnotherSessionOnTheSameInstallationHandsOverToTheProgramWorkingInIt) {
    test::TempDir home;
    MakeRuntimeFolders(home.Path());
    ProgramRun first(home.Path(), home / "run");
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForOutput("The main window is shown.", std::chrono::seconds(240)))
        << first.Output();

    const std::pair<const char*, std::optional<fsys::path>> sessions[] = {
        {"another runtime folder", home / "run2"}, {"no runtime folder", std::nullopt}};
    int handedOver = 0;
    for (const auto& [session, runtime] : sessions) {
        SCOPED_TRACE(session);
        ProgramRun second(home.Path(), runtime);
        ASSERT_TRUE(second.Started());
        ASSERT_TRUE(second.WaitForExit(std::chrono::seconds(60))) << second.Output();
        EXPECT_EQ(second.ExitCode(), 0) << second.Output();
        EXPECT_EQ(second.Output().find("The main window is shown."), std::string::npos) << second.Output();
        EXPECT_TRUE(first.WaitForOutput("A second start handed over to this one", std::chrono::seconds(30),
                                        ++handedOver))
            << first.Output();
    }
    EXPECT_TRUE(first.Running()) << first.Output();
}

// A start that does not go on says why in a box, which stays until the user answers it, then ends with
// `code`; what it says is in its output (the log) as well.
void ExpectToldInABox(ProgramRun& start, const std::string& message, int code) {
    ASSERT_TRUE(start.WaitForOutput(message, std::chrono::seconds(60))) << start.Output();
    ASSERT_TRUE(pointer::PressReturnInWindowOf(start.Pid(), std::chrono::seconds(60)))
        << "no box of the start came to the front\n"
        << start.Output();
    ASSERT_TRUE(start.WaitForExit(std::chrono::seconds(60))) << start.Output();
    EXPECT_EQ(start.ExitCode(), code) << start.Output();
    EXPECT_EQ(start.Output().find("The main window is shown."), std::string::npos) << start.Output();
}

// A program that holds the installation and does not answer (one that died with its record left, its lock
// taken meanwhile by another process): a start from another session is refused, saying in a box which
// program holds which installation, and touches nothing of it.
TEST(TavStartTest, AStartOnAnInstallationHeldByAProgramThatDoesNotAnswerIsRefusedInABox) {
    test::TempDir home;
    MakeRuntimeFolders(home.Path());
    const fsys::path root = home / "data" / "qor3";
    pid_t died = 0;
    {
        ProgramRun first(home.Path(), home / "run", true);
        ASSERT_TRUE(first.WaitForOutput("The main window is shown.", std::chrono::seconds(240)))
            << first.Output();
        died = first.Pid();
    }
    test::FileHolder holder({"lock", "flock", "write", (root / "QTav_38.lock").string()});
    ASSERT_TRUE(holder.Ready()) << holder.Errors();

    ProgramRun second(home.Path(), home / "run2", true);
    ExpectToldInABox(second,
                     "is already running on the installation " + root.string() + " (process " +
                         std::to_string(died) +
                         "), and it did not answer the request to come to the front: one installation is "
                         "worked by one program at a time.",
                     3);
}

// A second start beside a program that is stopped (its socket takes the connection, but nothing answers):
// the start does not take the silence for a hand-over, says so in a box and ends; once the program runs
// again, a start hands over to it.
TEST(TavStartTest, AStartBesideAProgramThatDoesNotAnswerSaysSoInABox) {
    test::TempDir home;
    MakeRuntimeFolders(home.Path());
    ProgramRun first(home.Path(), home / "run", true);
    ASSERT_TRUE(first.WaitForOutput("The main window is shown.", std::chrono::seconds(240)))
        << first.Output();
    ASSERT_EQ(::kill(first.Pid(), SIGSTOP), 0);
    {
        ProgramRun second(home.Path(), home / "run", true);
        ExpectToldInABox(second,
                         "is already running, but it did not answer the request to come to the front.", 3);
    }
    ASSERT_EQ(::kill(first.Pid(), SIGCONT), 0);
    ProgramRun third(home.Path(), home / "run", true);
    ASSERT_TRUE(third.WaitForExit(std::chrono::seconds(60))) << third.Output();
    EXPECT_EQ(third.ExitCode(), 0) << third.Output();
    EXPECT_TRUE(first.WaitForOutput("A second start handed over to this one", std::chrono::seconds(30)))
        << first.Output();
    // The start that gave up brought nothing to the front when the program ran again.
    EXPECT_FALSE(first.WaitForOutput("A second start handed over to this one", std::chrono::seconds(0), 2))
        << first.Output();
}

}  // namespace
}  // namespace qor::apps
