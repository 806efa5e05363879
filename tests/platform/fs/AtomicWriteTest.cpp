#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FsError.h"
#include "platform/fs/FsTestUtil.h"
#include "support/TempDir.h"

namespace qor::fs {
namespace {

using test::Get;
using test::Names;
using test::Put;

TEST(AtomicWriteTest, WritesAndReplacesWithTheRequestedMode) {
    qor::test::TempDir tmp;
    std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x0D, 0x0A, 0x41};
    WriteFileAtomic(tmp / "CAB1.bin", bytes);
    EXPECT_EQ(Get(tmp / "CAB1.bin"), std::string("\x00\xFF\r\nA", 5));
    EXPECT_EQ(test::Mode(tmp / "CAB1.bin"), 0600u);

    WriteTextFileAtomic(tmp / "CAB1.bin", "second", 0640);
    EXPECT_EQ(Get(tmp / "CAB1.bin"), "second");
    EXPECT_EQ(test::Mode(tmp / "CAB1.bin"), 0640u);

    WriteTextFileAtomic(tmp / "empty.txt", "");
    EXPECT_EQ(Get(tmp / "empty.txt"), "");
    EXPECT_EQ(Names(tmp.Path()), (std::set<std::string>{"CAB1.bin", "empty.txt"}));
}

TEST(AtomicWriteTest, BytesWrittenAtAnOffsetLeaveTheAppendPositionAlone) {
    qor::test::TempDir tmp;
    AtomicFile file(tmp / "Cab1.bin");
    file.Write("0123456789");
    file.StartFlush();  // an image on its way to the disk still takes its stamp and padding
    const std::vector<std::uint8_t> stamp = {'A', 'B'};
    file.WriteAt(4, stamp);
    file.Write("xy");         // appends after the 10 bytes, not after the stamp
    file.WriteAt(14, stamp);  // past the end: the file grows with a zero gap
    file.Commit();
    file.StartFlush();  // nothing left to flush: the committed file stays as it is
    EXPECT_EQ(Get(tmp / "Cab1.bin"), std::string("0123AB6789xy\0\0AB", 16));
}

TEST(AtomicWriteTest, AnAbandonedWriteLeavesTheOldFile) {
    qor::test::TempDir tmp;
    Put(tmp / "TAV.INI", "old");
    try {
        AtomicFile file(tmp / "TAV.INI");
        file.Write("half of the new con");
        file.StartFlush();
        EXPECT_EQ(Get(tmp / "TAV.INI"), "old");  // nothing visible before the commit, flushed or not
        throw std::runtime_error("injected failure while producing the content");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Get(tmp / "TAV.INI"), "old");
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"TAV.INI"});

    AtomicFile discarded(tmp / "TAV.INI");
    discarded.Write("new");
    discarded.Discard();
    EXPECT_THROW(discarded.Write("more"), FsError);
    EXPECT_THROW(discarded.Commit(), FsError);
    EXPECT_EQ(Get(tmp / "TAV.INI"), "old");
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"TAV.INI"});
}

TEST(AtomicWriteTest, AFailedRenameRemovesTheTemporary) {
    qor::test::TempDir tmp;
    Put(tmp / "Reports/keep.txt", "kept");
    // The target is a directory holding files: the rename at the end must fail after all was written.
    EXPECT_THROW(WriteTextFileAtomic(tmp / "Reports", "content"), FsError);
    EXPECT_EQ(Get(tmp / "Reports/keep.txt"), "kept");
    EXPECT_EQ(Names(tmp.Path()), std::set<std::string>{"Reports"});

    EXPECT_THROW(WriteTextFileAtomic(tmp / "missing/dir/file", "x"), FsError);
    EXPECT_FALSE(test::Exists(tmp / "missing"));
}

TEST(AtomicWriteTest, AnUnwritableDirectoryLeavesTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    qor::test::TempDir tmp;
    Put(tmp / "ro/TAV.INI", "old");
    std::filesystem::permissions(tmp / "ro",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(WriteTextFileAtomic(tmp / "ro/TAV.INI", "new"), FsError);
    std::filesystem::permissions(tmp / "ro", std::filesystem::perms::owner_all);
    EXPECT_EQ(Get(tmp / "ro/TAV.INI"), "old");
    EXPECT_EQ(Names(tmp / "ro"), std::set<std::string>{"TAV.INI"});
}

TEST(AtomicWriteTest, ReplacesALinkRatherThanWritingThroughIt) {
    qor::test::TempDir tmp;
    Put(tmp / "elsewhere.txt", "untouched");
    std::filesystem::create_symlink(tmp / "elsewhere.txt", tmp / "out.txt");
    WriteTextFileAtomic(tmp / "out.txt", "new");
    EXPECT_FALSE(std::filesystem::is_symlink(tmp / "out.txt"));
    EXPECT_EQ(Get(tmp / "out.txt"), "new");
    EXPECT_EQ(Get(tmp / "elsewhere.txt"), "untouched");
}

// A set flushed side by side commits whole, bytes written after the flush included; a failure of one
// flush is thrown only once the others are done, and leaves them to be committed or discarded.
TEST(AtomicWriteTest, FilesFlushedTogetherCommitWhatWasWrittenAndAFailureSparesTheOthers) {
    qor::test::TempDir tmp;
    std::vector<std::unique_ptr<AtomicFile>> set;
    std::vector<AtomicFile*> files;
    for (int n = 1; n <= 12; ++n) {
        set.push_back(std::make_unique<AtomicFile>(tmp / ("Cab" + std::to_string(n) + ".bin")));
        set.back()->Write("image " + std::to_string(n));
        files.push_back(set.back().get());
    }
    FlushTogether(files);
    FlushTogether(files);                                // nothing new: nothing to flush again
    set[0]->WriteAt(0, std::vector<std::uint8_t>{'I'});  // a stamp after the flush still lands
    for (auto& file : set) file->Commit(false);
    EXPECT_EQ(Get(tmp / "Cab1.bin"), "Image 1");
    EXPECT_EQ(Get(tmp / "Cab12.bin"), "image 12");
    EXPECT_NO_THROW(FlushTogether({}));

    AtomicFile first(tmp / "Cab1.bin"), failed(tmp / "Cab2.bin"), last(tmp / "Cab3.bin");
    first.Write("new 1");
    failed.Write("new 2");
    last.Write("new 3");
    failed.Discard();
    const std::vector<AtomicFile*> three = {&first, &failed, &last};
    EXPECT_THROW(FlushTogether(three), FsError);
    first.Commit();
    last.Discard();
    EXPECT_EQ(Get(tmp / "Cab1.bin"), "new 1");
    EXPECT_EQ(Get(tmp / "Cab2.bin"), "image 2");
    EXPECT_EQ(Get(tmp / "Cab3.bin"), "image 3");
    EXPECT_EQ(Names(tmp.Path()).size(), 12u);  // no temporary left behind
}

}  // namespace
}  // namespace qor::fs
