#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/fs/FsError.h"
#include "platform/fs/FsTestUtil.h"
#include "platform/fs/SafeRemove.h"
#include "support/TempDir.h"

namespace qor::fs {
namespace {

using std::filesystem::path;
using test::Exists;
using test::Put;

// T/area                 the allowed root
// T/area/inst            the installation (protected)
// T/area/inst/WORK/a.db
// T/area/junk/f, T/area/junk/sub/g, T/area/junk/toSecret -> T/outside/secret.txt
// T/area/toOutside -> T/outside
// T/outside/secret.txt   must survive everything
class SafeRemoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Put(area / "inst/WORK/a.db", "work");
        Put(area / "inst/GLOBAL/PROJECT.DB", "global");
        Put(area / "junk/f", "f");
        Put(area / "junk/sub/g", "g");
        Put(outside / "secret.txt", "secret");
        std::filesystem::create_symlink(outside / "secret.txt", area / "junk/toSecret");
        std::filesystem::create_symlink(outside, area / "toOutside");
        std::filesystem::create_symlink(outside, area / "junk/sub/toOutsideDir");
        roots = SafeRoots::Inside(area).Protect(area / "inst");
    }

    void ExpectFixtureIntact() {
        EXPECT_EQ(test::Get(outside / "secret.txt"), "secret");
        EXPECT_TRUE(Exists(area / "inst/WORK/a.db"));
        EXPECT_TRUE(Exists(area / "inst/GLOBAL/PROJECT.DB"));
        EXPECT_TRUE(Exists(area / "junk/sub/g"));
        EXPECT_TRUE(Exists(area / "toOutside"));
    }

    qor::test::TempDir tmp;
    path area = tmp / "area";
    path outside = tmp / "outside";
    SafeRoots roots;
};

TEST_F(SafeRemoveTest, RefusesPathsOutsideOrAboveWhatIsAllowed) {
    const std::vector<path> refused = {
        "",
        "/",
        "/.",
        area,                    // the allowed root itself
        area / ".",              // ... spelled with a dot
        area / "junk/..",        // ... reached through ".."
        area / "inst",           // protected
        area / "inst/WORK/../",  // protected, through ".." and a trailing separator
        area / "../outside",     // root/../x
        area / "junk/../../outside/secret.txt",
        area / "toOutside/secret.txt",  // parent is a link that leads out
        outside,                        // plainly outside
        outside / "secret.txt",
        tmp.Path(),  // above the root
    };
    for (const path& p : refused) {
        EXPECT_THROW(RemoveTree(p, roots), FsError) << p;
        EXPECT_THROW(RemoveFile(p, roots), FsError) << p;
        EXPECT_THROW(CheckRemovable(p, roots), FsError) << p;
    }
    ExpectFixtureIntact();
}

TEST_F(SafeRemoveTest, RefusesAParentOfAProtectedPath) {
    SafeRoots wide = SafeRoots::Inside(tmp.Path()).Protect(area / "inst/GLOBAL");
    EXPECT_THROW(RemoveTree(area, wide), FsError);
    EXPECT_THROW(RemoveTree(area / "inst", wide), FsError);
    EXPECT_THROW(EmptyDirectory(area / "inst", wide), FsError);
    EXPECT_TRUE(RemoveTree(area / "inst/WORK", wide));
    EXPECT_TRUE(Exists(area / "inst/GLOBAL/PROJECT.DB"));
}

TEST_F(SafeRemoveTest, RefusesWithoutUsableRoots) {
    EXPECT_THROW(RemoveTree(area / "junk", SafeRoots{}), FsError);
    EXPECT_THROW(RemoveTree(area / "junk", SafeRoots::Inside("/")), FsError);
    EXPECT_THROW(RemoveTree(area / "junk", SafeRoots::Inside("")), FsError);
    ExpectFixtureIntact();
}

TEST_F(SafeRemoveTest, RemovesATreeWithoutFollowingLinks) {
    EXPECT_TRUE(RemoveTree(area / "junk", roots));
    EXPECT_FALSE(Exists(area / "junk"));
    EXPECT_EQ(test::Get(outside / "secret.txt"), "secret");

    // A link to a directory goes as a link; the directory it named stays whole.
    EXPECT_TRUE(RemoveTree(area / "toOutside", roots));
    EXPECT_FALSE(Exists(area / "toOutside"));
    EXPECT_EQ(test::Get(outside / "secret.txt"), "secret");

    // Inside a protected installation is fine; nothing else in it moves.
    EXPECT_TRUE(RemoveTree(area / "inst/WORK", roots));
    EXPECT_FALSE(Exists(area / "inst/WORK"));
    EXPECT_TRUE(Exists(area / "inst/GLOBAL/PROJECT.DB"));

    EXPECT_FALSE(RemoveTree(area / "never-was", roots));
    EXPECT_FALSE(RemoveTree(area / "never/was", roots));
}

TEST_F(SafeRemoveTest, AcceptsARootReachedThroughALink) {
    // /tmp and home directories are often links; a root named through one still holds its own paths.
    std::filesystem::create_symlink(area, tmp / "areaLink");
    SafeRoots viaLink = SafeRoots::Inside(tmp / "areaLink");
    EXPECT_TRUE(RemoveTree(tmp / "areaLink/junk", viaLink));
    EXPECT_TRUE(RemoveTree(area / "inst/WORK", viaLink));
    EXPECT_THROW(RemoveTree(tmp / "areaLink", viaLink), FsError);
    EXPECT_TRUE(Exists(area / "inst/GLOBAL"));
}

TEST_F(SafeRemoveTest, EmptyDirectoryKeepsTheDirectory) {
    EXPECT_TRUE(EmptyDirectory(area / "junk", roots));
    EXPECT_TRUE(std::filesystem::is_directory(area / "junk"));
    EXPECT_TRUE(std::filesystem::is_empty(area / "junk"));
    EXPECT_EQ(test::Get(outside / "secret.txt"), "secret");

    // The allowed root itself may be emptied once nothing protected lies in it.
    EXPECT_THROW(EmptyDirectory(area, roots), FsError);
    SafeRoots workOnly = SafeRoots::Inside(area / "inst/WORK");
    EXPECT_TRUE(EmptyDirectory(area / "inst/WORK", workOnly));
    EXPECT_TRUE(std::filesystem::is_empty(area / "inst/WORK"));

    EXPECT_FALSE(EmptyDirectory(area / "never-was", roots));
}

TEST_F(SafeRemoveTest, EmptyDirectoryRefusesALinkToADirectory) {
    EXPECT_THROW(EmptyDirectory(area / "toOutside", roots), FsError);
    EXPECT_THROW(EmptyDirectory(area / "toOutside", SafeRoots::Inside(tmp.Path())), FsError);
    ExpectFixtureIntact();
}

TEST_F(SafeRemoveTest, RemoveFileRemovesFilesAndLinksButNoDirectories) {
    EXPECT_TRUE(RemoveFile(area / "junk/f", roots));
    EXPECT_FALSE(Exists(area / "junk/f"));
    EXPECT_TRUE(RemoveFile(area / "junk/toSecret", roots));
    EXPECT_EQ(test::Get(outside / "secret.txt"), "secret");
    EXPECT_THROW(RemoveFile(area / "junk/sub", roots), FsError);
    EXPECT_TRUE(Exists(area / "junk/sub/g"));
    EXPECT_FALSE(RemoveFile(area / "junk/f", roots));
}

// While a path component is swapped back and forth between its real directory and a link that leads out
// of the allowed root, a delete may remove (or empty) the real target or refuse, but never reach through
// the link.
TEST(SafeRemoveRaceTest, ALinkSwappedIntoThePathNeverLeadsTheDeleteOut) {
    qor::test::TempDir tmp;
    const path area = tmp / "area", outside = tmp / "outside";
    Put(outside / "b/victim/keep.txt", "outside");
    Put(area / "a/b/victim/f.txt", "inside");
    std::filesystem::create_symlink(outside, area / "alink");
    const SafeRoots roots = SafeRoots::Inside(area);

    // The real "a" is held open, so the victim can be put back whichever name "a" has at the moment.
    int realB = ::open((area / "a/b").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(realB, 0);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // "a" and "alink" trade places atomically: "a" is by turns the directory and the link out.
        while (!stop.load(std::memory_order_relaxed)) {
            ::renameat2(AT_FDCWD, (area / "a").c_str(), AT_FDCWD, (area / "alink").c_str(), RENAME_EXCHANGE);
        }
    });

    int removed = 0, refused = 0, tries = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (; tries < 20000 && std::chrono::steady_clock::now() < deadline; ++tries) {
        if (::mkdirat(realB, "victim", 0700) == 0) {
            int fd = ::openat(realB, "victim/f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        try {
            // Both walks are raced: the one that removes the directory and the one that empties it.
            bool done = tries % 2 ? EmptyDirectory(area / "a/b/victim", roots)
                                  : RemoveTree(area / "a/b/victim", roots);
            if (done) ++removed;
        } catch (const FsError&) {
            ++refused;
        }
        if (!Exists(outside / "b/victim/keep.txt")) break;
    }
    stop = true;
    swapper.join();
    ::close(realB);

    EXPECT_EQ(test::Get(outside / "b/victim/keep.txt"), "outside") << "after " << tries << " tries";
    EXPECT_GT(removed, 0);  // the race really ran against a delete that works
    RecordProperty("tries", tries);
    RecordProperty("refused", refused);
}

}  // namespace
}  // namespace qor::fs
