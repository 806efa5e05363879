#include <gtest/gtest.h>

#include "platform/fs/FileNames.h"
#include "platform/fs/FsError.h"
#include "platform/fs/FsTestUtil.h"
#include "support/TempDir.h"

namespace qor::fs {
namespace {

using test::Put;

TEST(FileNamesTest, ResolveNoCaseFindsTheExistingSpelling) {
    qor::test::TempDir tmp;
    Put(tmp / "Dev_Type.DB", "");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "DEV_TYPE.DB"), tmp / "Dev_Type.DB");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "dev_type.db"), tmp / "Dev_Type.DB");
    // Nothing matches: the caller's spelling, so a new file is created the way its owner names it.
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "Project.DB"), tmp / "Project.DB");
    EXPECT_EQ(ResolveNoCase(tmp / "missing", "X.DB"), tmp / "missing" / "X.DB");
}

TEST(FileNamesTest, ResolveNoCasePrefersTheExactNameThenByteOrder) {
    qor::test::TempDir tmp;
    Put(tmp / "font.db", "");
    Put(tmp / "FONT.DB", "");
    Put(tmp / "Font.db", "");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "font.db"), tmp / "font.db");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "Font.db"), tmp / "Font.db");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "fONT.DB"), tmp / "FONT.DB");  // smallest in byte order
}

TEST(FileNamesTest, ResolveNoCaseSeesDanglingLinksAndDirectories) {
    qor::test::TempDir tmp;
    std::filesystem::create_symlink(tmp / "nowhere", tmp / "Link.DB");
    std::filesystem::create_directory(tmp / "Reports");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "LINK.DB"), tmp / "Link.DB");
    EXPECT_EQ(ResolveNoCase(tmp.Path(), "REPORTS"), tmp / "Reports");
}

TEST(FileNamesTest, ResolveNoCaseRefusesAnythingButAPlainName) {
    qor::test::TempDir tmp;
    for (const char* name : {"", ".", "..", "a/b", "/etc"}) {
        EXPECT_THROW(ResolveNoCase(tmp.Path(), name), FsError) << name;
    }
}

TEST(FileNamesTest, ResolvePathNoCaseResolvesEachComponent) {
    qor::test::TempDir tmp;
    Put(tmp / "Global" / "Text" / "Mls" / "Font.DB", "");
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "GLOBAL/TEXT/MLS/FONT.DB"), tmp / "Global/Text/Mls/Font.DB");
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "global\\text\\mls\\font.db"), tmp / "Global/Text/Mls/Font.DB");
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "./GLOBAL//TEXT/"), tmp / "Global/Text");
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), ""), tmp.Path());
    // From the first missing component on, the given spelling stays.
    EXPECT_EQ(ResolvePathNoCase(tmp.Path(), "GLOBAL/MARKET/M01/Market.DB"),
              tmp / "Global/MARKET/M01/Market.DB");
}

TEST(FileNamesTest, ResolvePathNoCaseNeverLeavesItsRoot) {
    qor::test::TempDir tmp;
    Put(tmp / "WORK" / "a.db", "");
    for (const char* relative :
         {"..", "../x", "WORK/../../x", "WORK/..", "a/../b", "/etc/passwd", "\\etc", "missing/../../x"}) {
        EXPECT_THROW(ResolvePathNoCase(tmp / "WORK", relative), FsError) << relative;
        EXPECT_THROW(JoinPlain(tmp / "WORK", relative), FsError) << relative;
    }
    // The name as given joins the same path the look-up gives where that name is on disk.
    EXPECT_EQ(JoinPlain(tmp.Path(), "WORK\\a.db"), tmp / "WORK" / "a.db");
    EXPECT_EQ(JoinPlain(tmp.Path(), "./WORK//a.db"), ResolvePathNoCase(tmp.Path(), "WORK/a.db"));
}

// The folders read once answer every name as the look-up name by name does: exact spelling first, then the
// first match in byte order, dangling links and folders seen, the given spelling from the first missing
// component on, and the same refusals.
TEST(FileNamesTest, NoCaseFoldersAnswerAsResolvePathNoCase) {
    qor::test::TempDir tmp;
    Put(tmp / "WORK" / "S0112" / "KEL_0100.bin", "");
    Put(tmp / "WORK" / "S0112" / "kel_0200.BIN", "");
    Put(tmp / "WORK" / "S0112" / "Kel_0200.bin", "");
    Put(tmp / "WORK" / "s0113" / "PLX_0100.bin", "");
    Put(tmp / "MICRO" / "VYRO" / "01_02.APP", "");
    std::filesystem::create_symlink(tmp / "nowhere", tmp / "WORK" / "S0112" / "Link.bin");
    NoCaseFolders folders;
    for (const char* relative :
         {"WORK/S0112/KEL_0100.bin", "work/s0112/kel_0100.BIN", "WORK/S0112/KEL_0200.BIN",
          "WORK/S0112/kel_0200.BIN", "WORK/S0113/plx_0100.bin", "WORK/S0113/missing.bin",
          "WORK/S0114/KEL_0100.bin", "micro\\vyro\\01_02.app", "WORK/S0112/LINK.BIN", "WORK/S0112", "",
          "./WORK//S0112/"}) {
        // Twice: the second answer comes from what the first read.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(folders.ResolvePath(tmp.Path(), relative), ResolvePathNoCase(tmp.Path(), relative))
                << relative;
    }
    for (const char* relative : {"..", "WORK/../../x", "/etc/passwd", "WORK/S0112/.."})
        EXPECT_THROW(folders.ResolvePath(tmp.Path(), relative), FsError) << relative;
}

}  // namespace
}  // namespace qor::fs
