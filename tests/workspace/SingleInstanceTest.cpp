#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/TempDir.h"
#include "workspace/SingleInstance.h"

namespace qor::workspace {
namespace {

TEST(SingleInstance, ASecondStartHandsOverToTheFirst) {
    qor::test::TempDir dir;
    SingleInstance first(dir / "run");
    ASSERT_TRUE(first.IsFirst());
    EXPECT_FALSE(first.AcceptHandOvers());  // nobody asked yet

    SingleInstance second(dir / "run");
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.HandOver());
    EXPECT_TRUE(first.AcceptHandOvers());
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
    EXPECT_TRUE(later.HandOver());
    EXPECT_TRUE(again.AcceptHandOvers());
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

TEST(SingleInstance, PeerCheckOnAPairOfOurOwn) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(PeerIsSameUser(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace qor::workspace
