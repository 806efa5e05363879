#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/TempDir.h"
#include "workspace/SingleInstance.h"

namespace qor::workspace {
namespace {

// A later start's hand-over, on a thread of its own as it waits for the answer, and the first instance's
// event loop taking it once the connection is there: whether the start saw its request taken, and
// whether the first took one.
std::pair<bool, bool> HandOverTaken(SingleInstance& first, const std::function<bool()>& handOver) {
    auto asked = std::async(std::launch::async, handOver);
    pollfd p{first.ListenDescriptor(), POLLIN, 0};
    const bool pending = ::poll(&p, 1, 30000) == 1;
    const bool taken = pending && first.AcceptHandOvers();
    return {asked.get(), taken};
}

// Without XDG_RUNTIME_DIR the lock and socket go to a private directory of the user's own, never to a
// fixed name in the shared /tmp; where that cannot work the refusal names the variable to set.
TEST(SingleInstance, WithoutARuntimeDirectoryAPrivateOneOfTheUsersOwnIsUsed) {
    struct Env {
        std::map<std::string, std::optional<std::string>> saved;
        Env() {
            for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
                const char* value = std::getenv(name);
                saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
                ::unsetenv(name);
            }
        }
        ~Env() {
            for (const auto& [name, value] : saved) {
                if (value)
                    ::setenv(name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv(name.c_str());
            }
        }
    } env;
    qor::test::TempDir tmp;
    ::setenv("HOME", (tmp / "home").c_str(), 1);
    {
        SingleInstance first;
        ASSERT_TRUE(first.IsFirst());
        EXPECT_EQ(first.LockPath().parent_path(), tmp / "home/.cache/qor3/run");
        struct stat st {};
        ASSERT_EQ(::stat(first.LockPath().parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        SingleInstance second;
        EXPECT_EQ(HandOverTaken(first, [&] { return second.HandOver(); }), std::make_pair(true, true));
    }

    ::setenv("HOME", (tmp / std::string(100, 'h')).c_str(), 1);
    try {
        SingleInstance tooLong;
        ADD_FAILURE() << "a socket path that cannot be bound was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("XDG_RUNTIME_DIR"), std::string::npos) << e.what();
    }
}

TEST(SingleInstance, ASecondStartHandsOverToTheFirst) {
    qor::test::TempDir dir;
    SingleInstance first(dir / "run");
    ASSERT_TRUE(first.IsFirst());
    EXPECT_FALSE(first.AcceptHandOvers());  // nobody asked yet

    SingleInstance second(dir / "run");
    EXPECT_FALSE(second.IsFirst());
    EXPECT_EQ(HandOverTaken(first, [&] { return second.HandOver(); }), std::make_pair(true, true));
    EXPECT_FALSE(first.AcceptHandOvers());

    struct stat st {};
    ASSERT_EQ(::stat((dir / "run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST(SingleInstance, TheNextStartAfterTheFirstEndedIsFirstAgain) {
    qor::test::TempDir dir;
    {
        SingleInstance first(dir.Path());
        ASSERT_TRUE(first.IsFirst());
    }
    SingleInstance again(dir.Path());
    EXPECT_TRUE(again.IsFirst());
    SingleInstance later(dir.Path());
    EXPECT_EQ(HandOverTaken(again, [&] { return later.HandOver(); }), std::make_pair(true, true));
}

TEST(SingleInstance, WithoutAListenerTheHandOverFails) {
    qor::test::TempDir dir;
    SingleInstance first(dir.Path());
    SingleInstance second(dir.Path());
    ::unlink(first.SocketPath().c_str());
    EXPECT_FALSE(second.HandOver());
}

TEST(SingleInstance, AnotherUsersRequestIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to act as another user";
    qor::test::TempDir dir;
    SingleInstance first(dir.Path());
    // Let the other user reach the socket at all, so that only the peer check stands in the way.
    ::chmod(dir.Path().c_str(), 0711);
    ::chmod(first.SocketPath().c_str(), 0777);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", first.SocketPath().c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
        const char request[] = "QTav_38 raise\n";
        (void)!::write(fd, request, sizeof request - 1);
        ::close(fd);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(first.AcceptHandOvers());
}

// Two sessions of one user, each with a runtime folder of its own, on one installation: the later start
// finds the installation held, by whom, and hands over to it; once the first has ended it is free again.
TEST(SingleInstance, AnInstallationIsHeldByOneProgramWhateverItsRuntimeFolder) {
    qor::test::TempDir dir;
    const auto installation = dir / "installation";
    std::filesystem::create_directories(installation);
    {
        SingleInstance first(dir / "run1");
        ASSERT_TRUE(first.IsFirst());
        ASSERT_TRUE(first.ClaimInstallation(installation));
        EXPECT_EQ(first.InstallationLockPath(), installation / "QTav_38.lock");

        SingleInstance second(dir / "run2");
        ASSERT_TRUE(second.IsFirst());  // first in its own session
        EXPECT_FALSE(second.ClaimInstallation(installation));
        EXPECT_EQ(second.InstallationHolder().pid, static_cast<long>(::getpid()));
        EXPECT_EQ(second.InstallationHolder().socket, first.SocketPath());
        EXPECT_EQ(HandOverTaken(first, [&] { return second.HandOverToHolder(); }),
                  std::make_pair(true, true));

        // A holder recorded as another user is never asked.
        const std::string record = std::to_string(::getpid()) + " " + std::to_string(::getuid() + 1) + " " +
                                   first.SocketPath().string() + "\n";
        FILE* f = std::fopen(first.InstallationLockPath().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(record.c_str(), f);
        std::fclose(f);
        SingleInstance third(dir / "run3");
        EXPECT_FALSE(third.ClaimInstallation(installation));
        EXPECT_FALSE(third.HandOverToHolder());
        EXPECT_FALSE(first.AcceptHandOvers());
    }
    SingleInstance later(dir / "run2");
    EXPECT_TRUE(later.ClaimInstallation(installation));
}

TEST(SingleInstance, PeerCheckOnAPairOfOurOwn) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(PeerIsSameUser(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace qor::workspace
