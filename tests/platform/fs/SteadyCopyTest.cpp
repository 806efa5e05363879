// Copies of files other processes use: refused while another has the file open for writing (or mapped
// shared and writable), one whole state of the file otherwise, and a writer that comes during the copy held
// until it has ended, or seen in the file's times where no lease can be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "platform/fs/SteadyCopy.h"
#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"
#include "support/FileHolder.h"
#include "support/NoLease.h"
#include "support/TempDir.h"

namespace qor::fs {
namespace {

using test::Get;
using test::Put;

struct SteadyCopyTest : ::testing::Test {
    qor::test::TempDir dir;
    std::filesystem::path file = dir / "PROJRULE.TXT";
    std::filesystem::path copy = dir / "COPY.TXT";
    const std::string old = std::string(100000, 'o');

    SteadyCopyTest() { Put(file, old); }
    ~SteadyCopyTest() override { SetStepObserver({}); }

    // A copy with the writers of the machine as they are now.
    SteadyCopyResult CopyIt() {
        UniqueFd in = OpenFd(file, O_RDONLY);
        UniqueFd out = OpenFd(copy, O_WRONLY | O_CREAT | O_TRUNC);
        FileWriters writers;
        return CopySteadily(in.Get(), out.Get(), writers);
    }
};

TEST_F(SteadyCopyTest, AFileAnotherProcessHasOpenForWritingIsNotCopied) {
    for (const char* how : {"open-for-writing", "rewrite"}) {
        SCOPED_TRACE(how);
        qor::test::FileHolder writer({how, file.string()});
        ASSERT_TRUE(writer.Ready()) << writer.Errors();
        EXPECT_EQ(CopyIt(), SteadyCopyResult::kOpenForWriting);
    }
    // Once it has closed the file, the copy is made.
    EXPECT_EQ(CopyIt(), SteadyCopyResult::kCopied);
    EXPECT_EQ(Get(copy).size(), old.size());
}

// A writer that opens the file while the copy reads it waits until the copy is done: the copy holds the
// file as it was, and the writer's change comes after it.
TEST_F(SteadyCopyTest, AWriterThatComesDuringTheCopyWaitsForItsEnd) {
    static int signalled[2];
    ASSERT_EQ(::pipe2(signalled, O_CLOEXEC | O_NONBLOCK), 0);
    struct sigaction told {
    }, previous{};
    told.sa_handler = [](int) { (void)!::write(signalled[1], "s", 1); };
    sigemptyset(&told.sa_mask);
    ASSERT_EQ(::sigaction(SIGIO, &told, &previous), 0);

    qor::test::FileHolder writer({"write-when-asked", file.string()});
    ASSERT_TRUE(writer.Ready()) << writer.Errors();
    bool writerHeld = false;
    SetStepObserver([&](std::string_view step) {
        if (step != kFileCopied) return;
        // The kernel tells the copy that a writer waits for it.
        writer.Ask();
        pollfd p{signalled[0], POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, 30000);
        } while (ready < 0 && errno == EINTR);
        writerHeld = ready == 1;
    });
    EXPECT_EQ(CopyIt(), SteadyCopyResult::kCopied);
    SetStepObserver({});
    EXPECT_TRUE(writerHeld);
    EXPECT_EQ(Get(copy), old);
    EXPECT_TRUE(writer.WaitFor("written"));
    EXPECT_EQ(Get(file), "changed");

    ::sigaction(SIGIO, &previous, nullptr);
    ::close(signalled[0]);
    ::close(signalled[1]);
}

// The program's own tables, open for writing in its own process, keep a lease away too: their copy is not
// refused, and their size and times tell a change during the copy instead, which has the file copied again.
// The change keeps the file's size and comes in the same tick of the clock as the one before it, where
// only a copy that waited for the clock to pass that change sees it.
TEST_F(SteadyCopyTest, AFileThatChangesUnderItsCopyIsCopiedAgainOrGivenUp) {
    struct Case {
        int changes;  // during this many copies
        SteadyCopyResult result;
    };
    for (const Case c :
         {Case{0, SteadyCopyResult::kCopiedUnleased}, Case{1, SteadyCopyResult::kCopiedUnleased},
          Case{kSteadyCopyTries - 1, SteadyCopyResult::kCopiedUnleased},
          Case{kSteadyCopyTries, SteadyCopyResult::kKeptChanging}}) {
        SCOPED_TRACE(c.changes);
        UniqueFd own = OpenFd(file, O_RDWR);
        ASSERT_TRUE(own);
        std::string last = old;
        ASSERT_EQ(::pwrite(own.Get(), last.data(), last.size(), 0), static_cast<ssize_t>(last.size()));
        int copies = 0;
        SetStepObserver([&](std::string_view step) {
            if (step != kFileCopied || copies++ >= c.changes) return;
            last[static_cast<std::size_t>(copies)] = 'x';
            ASSERT_EQ(::pwrite(own.Get(), last.data(), last.size(), 0), static_cast<ssize_t>(last.size()));
        });
        EXPECT_EQ(CopyIt(), c.result);
        SetStepObserver({});
        // What a copy stores is the file as it was through one whole reading.
        if (c.result == SteadyCopyResult::kCopiedUnleased) {
            EXPECT_EQ(Get(copy), last);
        }
    }
}

// Where no lease can be had (a file of another owner read without CAP_LEASE, or one this process holds
// open for writing itself), a file another process holds open for writing, or writes through a shared map
// whose descriptor it closed, is refused as under a lease: written in two halves, it would otherwise be
// stored torn. Once the writer is gone, the copy is made.
TEST_F(SteadyCopyTest, WhereNoLeaseCanBeHadAFileAnotherProcessWritesOrMapsIsNotCopied) {
    for (const bool otherOwner : {true, false}) {
        SCOPED_TRACE(otherOwner ? "another owner's file" : "a file open for writing here too");
        if (otherOwner && !qor::test::NoLeaseRoad::Possible()) continue;  // no file can be given away
        Put(file, old);
        std::optional<qor::test::NoLeaseRoad> road;
        UniqueFd own;
        if (otherOwner) {
            road.emplace(file);
            ASSERT_TRUE(road->Taken());
            ASSERT_TRUE(qor::test::NoLeaseRoad::LeaseRefused(file));
        } else {
            own = OpenFd(file, O_RDWR);
        }
        for (const char* how : {"open-for-writing", "halves", "map"}) {
            SCOPED_TRACE(how);
            qor::test::FileHolder writer({how, file.string()});
            ASSERT_TRUE(writer.Ready()) << writer.Errors();
            EXPECT_EQ(CopyIt(), SteadyCopyResult::kOpenForWriting);
        }
        EXPECT_EQ(CopyIt(), SteadyCopyResult::kCopiedUnleased);
        const std::string stored = Get(copy);
        EXPECT_EQ(stored.size(), old.size());
        EXPECT_EQ(stored.find_first_not_of(stored[0]), std::string::npos);
    }
}

// The writers another process has are found by the device and inode of their file, a descriptor open for
// writing or a shared writable map, and this process's own are not taken for another's.
TEST_F(SteadyCopyTest, TheWritersOfOtherProcessesAreFoundByTheirFile) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    struct Case {
        std::vector<std::string> holder;
        bool found;
    };
    const Case cases[] = {{{"open-for-writing", file.string()}, true},
                          {{"map", file.string()}, true},
                          {{"lock", "ofd", "read", file.string()}, true},  // it opens the file O_RDWR
                          {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder.empty() ? "none" : c.holder[0]);
        std::optional<qor::test::FileHolder> holder;
        if (!c.holder.empty()) {
            holder.emplace(c.holder);
            ASSERT_TRUE(holder->Ready()) << holder->Errors();
        }
        EXPECT_EQ(FilesWrittenElsewhere().contains(KeyOf(st)), c.found);
        EXPECT_FALSE(FilesOpenForWritingHere().contains(KeyOf(st)));
    }
    UniqueFd own = OpenFd(file, O_WRONLY);
    EXPECT_TRUE(FilesOpenForWritingHere().contains(KeyOf(st)));
    EXPECT_FALSE(FilesWrittenElsewhere().contains(KeyOf(st)));
}

TEST_F(SteadyCopyTest, RecordLocksOfAnotherProcessAreFoundAndFlockOrOurOwnAreNot) {
    struct Case {
        std::vector<std::string> lock;
        bool found;
    };
    // SQLite's shared lock while it reads: a read lock on a range far past the data.
    const Case cases[] = {{{"posix", "write"}, true},
                          {{"posix", "read", "1073741826", "510"}, true},
                          {{"ofd", "write"}, true},
                          {{"ofd", "read"}, true},
                          {{"flock", "write"}, false}};
    UniqueFd probe = OpenFd(file, O_RDONLY);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"lock", c.lock[0], c.lock[1], file.string()};
        args.insert(args.end(), c.lock.begin() + 2, c.lock.end());
        SCOPED_TRACE(args[1] + " " + args[2]);
        qor::test::FileHolder holder(args);
        ASSERT_TRUE(holder.Ready()) << holder.Errors();
        EXPECT_EQ(LockedByAnotherProcess(probe.Get()), c.found);
    }
    // A record lock of this process (SQLite's own) is not another process's.
    UniqueFd own = OpenFd(file, O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(own.Get(), F_SETLK, &lock), 0);
    EXPECT_FALSE(LockedByAnotherProcess(probe.Get()));
}

}  // namespace
}  // namespace qor::fs
