/*
 * Checks creating directories, reading files and copying files or trees against a real file
 * system. Each test builds its own tree under a TempDir, calls the function, then inspects the
 * result with Get for contents and Mode for permission bits. Failures are expected as FsError,
 * whose Errno() must still hold the cause. The exact modes asserted, 0700 for directories and 0600
 * for files, are part of the contract being tested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/FsTestUtil.h"
#include "support/TempDir.h"

namespace qor::fs {
namespace {

using test::Get;
using test::Mode;
using test::Put;

// Holds the umask for one scope. The mask belongs to the whole process, so without the restore
// later tests would create files under it.
class UmaskGuard {
  public:
    // umask() returns the previous mask as it sets the new one, so this single call both saves and
    // replaces.
    explicit UmaskGuard(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(old_); }

  private:
    mode_t old_;
};

TEST(FileOpsTest, EnsureDirectoryCreatesEveryMissingLevelPrivately) {
    qor::test::TempDir tmp;
    UmaskGuard mask(0);  // what we create must not depend on the caller's umask
    EnsureDirectory(tmp / "a/b/c");
    // With a mask of 0 nothing is stripped from the requested mode, so a directory made with 0777
    // would show up here as 0777.
    EXPECT_EQ(Mode(tmp / "a"), 0700u);
    EXPECT_EQ(Mode(tmp / "a/b/c"), 0700u);

    // 0700 plus group read 0040 gives 0740, a mode distinct from the 0700 of new directories, so
    // resetting it would be noticed.
    std::filesystem::permissions(tmp / "a",
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
    EnsureDirectory(tmp / "a/b");  // existing directories keep what they have
    EXPECT_EQ(Mode(tmp / "a"), 0740u);

    Put(tmp / "file", "");
    EXPECT_THROW(EnsureDirectory(tmp / "file"), FsError);
    EXPECT_THROW(EnsureDirectory(tmp / "file/sub"), FsError);
}

TEST(FileOpsTest, EnsurePrivateDirectoryTightensOrRefuses) {
    qor::test::TempDir tmp;
    EnsurePrivateDirectory(tmp / "run");
    EXPECT_EQ(Mode(tmp / "run"), 0700u);

    // Opened up to 0777: here, unlike with EnsureDirectory, an existing directory must be brought
    // back to 0700.
    std::filesystem::permissions(tmp / "run", std::filesystem::perms::all);
    EnsurePrivateDirectory(tmp / "run");
    EXPECT_EQ(Mode(tmp / "run"), 0700u);

    std::filesystem::create_directory(tmp / "real");
    // The link leads to a genuine directory, so a check that followed links would accept it.
    std::filesystem::create_symlink(tmp / "real", tmp / "planted");
    EXPECT_THROW(EnsurePrivateDirectory(tmp / "planted"), FsError);
    Put(tmp / "plain", "");
    EXPECT_THROW(EnsurePrivateDirectory(tmp / "plain"), FsError);

    // Giving a directory to another user normally takes root; other runs skip this case silently.
    if (::geteuid() == 0) {
        // A directory of another user under the same name is never taken over.
        std::filesystem::create_directory(tmp / "foreign");
        ASSERT_EQ(::chown((tmp / "foreign").c_str(), 4321, 4321), 0);
        EXPECT_THROW(EnsurePrivateDirectory(tmp / "foreign"), FsError);
    }
}

TEST(FileOpsTest, ReadFileBytesReadsEverythingOrThrows) {
    qor::test::TempDir tmp;
    std::string big(200000, 'x');
    // A NUL inside the data: reading it as a C string would stop after 123456 of the 200000 bytes.
    big[123456] = '\0';
    Put(tmp / "big", big);
    EXPECT_EQ(ReadTextFile(tmp / "big"), big);
    EXPECT_EQ(ReadFileBytes(tmp / "big").size(), big.size());
    EXPECT_THROW(ReadFileBytes(tmp / "missing"), FsError);
}

// The cause travels with the error, so a caller can tell a missing file from a full disk or a refusal.
TEST(FileOpsTest, ErrorsKeepTheErrnoOfTheirCause) {
    qor::test::TempDir tmp;
    Put(tmp / "file", "");
    const struct {
        const char* what;
        std::function<void()> call;
        int expected;
    } cases[] = {
        {"missing file", [&] { ReadFileBytes(tmp / "missing"); }, ENOENT},
        {"a file in the way", [&] { EnsureDirectory(tmp / "file/sub"); }, ENOTDIR},
        {"missing source", [&] { CopyFile(tmp / "missing", tmp / "copy"); }, ENOENT},
        {"unlistable source", [&] { CopyDirectory(tmp / "file", tmp / "copy"); }, ENOTDIR},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // Reached only if the call returned normally; the failure is non-fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FsError& e) {
            EXPECT_EQ(e.Errno(), c.expected) << c.what << ": " << e.what();
        }
    }
}

TEST(FileOpsTest, CopyFileOverwritesReadOnlyTargetsAndKeepsTheNameInADirectory) {
    qor::test::TempDir tmp;
    Put(tmp / "src/CAB1.bin", "image");
    Put(tmp / "dst/CAB1.bin", "stale");
    // Mode 0400 stops an ordinary user from simply opening the target for writing.
    std::filesystem::permissions(tmp / "dst/CAB1.bin", std::filesystem::perms::owner_read);

    // The destination is an existing directory, so the source's file name is appended and the full
    // path returned.
    EXPECT_EQ(CopyFile(tmp / "src/CAB1.bin", tmp / "dst"), tmp / "dst/CAB1.bin");
    EXPECT_EQ(Get(tmp / "dst/CAB1.bin"), "image");
    EXPECT_EQ(Mode(tmp / "dst/CAB1.bin"), 0600u);

    EXPECT_EQ(CopyFile(tmp / "src/CAB1.bin", tmp / "dst/Other.bin"), tmp / "dst/Other.bin");
    EXPECT_EQ(Get(tmp / "dst/Other.bin"), "image");

    EXPECT_THROW(CopyFile(tmp / "src/missing", tmp / "dst/x"), FsError);
    // A failed copy must not leave an empty or partial target behind.
    EXPECT_FALSE(test::Exists(tmp / "dst/x"));
}

TEST(FileOpsTest, CopyDirectoryCopiesTheTreeAndRecreatesLinks) {
    qor::test::TempDir tmp;
    Put(tmp / "outside.txt", "outside");
    Put(tmp / "src/PROJECT.DB", "p");
    Put(tmp / "src/Reports/r1.txt", "r");
    std::filesystem::create_symlink(tmp / "outside.txt", tmp / "src/link");
    Put(tmp / "dst/PROJECT.DB", "stale");
    Put(tmp / "dst/extra", "kept");

    CopyDirectory(tmp / "src", tmp / "dst");
    EXPECT_EQ(Get(tmp / "dst/PROJECT.DB"), "p");
    EXPECT_EQ(Get(tmp / "dst/Reports/r1.txt"), "r");
    // The copy merges into an existing target: same-named files are replaced, others stay.
    EXPECT_EQ(Get(tmp / "dst/extra"), "kept");
    EXPECT_EQ(Mode(tmp / "dst/Reports"), 0700u);
    EXPECT_EQ(Mode(tmp / "dst/Reports/r1.txt"), 0600u);
    // Fatal on failure, because read_symlink throws on anything that is not a link.
    ASSERT_TRUE(std::filesystem::is_symlink(tmp / "dst/link"));
    EXPECT_EQ(std::filesystem::read_symlink(tmp / "dst/link"), tmp / "outside.txt");

    EXPECT_THROW(CopyDirectory(tmp / "src/PROJECT.DB", tmp / "other"), FsError);
}

}  // namespace
}  // namespace qor::fs
