/*
 * Tests text scrambling and two kinds of deletion against real files in a temporary directory.
 * Scrambling twice must give the text back. Deleting a file succeeds when the file is already
 * gone, whereas deleting a directory tree reports failure when nothing is there. Tree deletion
 * also takes a set of roots and must refuse targets that are a root itself or lie outside it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/InstallationFiles.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

namespace fsys = std::filesystem;

void Touch(const fsys::path& file) { std::ofstream(file) << "x"; }

TEST(Instlib, ScrambleIsItsOwnInverseAndHidesTheText) {
    for (const std::string& text :
         std::vector<std::string>{"", "A", "SECRET", "PASSWORD1234", std::string(40, 'q')}) {
        const std::string once = ScrambleText(text);
        EXPECT_EQ(once.size(), text.size());
        EXPECT_EQ(ScrambleText(once), text);
    }
    const std::string word = "PASSWORD1234";
    const std::string scrambled = ScrambleText(word);
    int same = 0;
    for (std::size_t i = 0; i < word.size(); ++i) same += scrambled[i] == word[i];
    // The blanks of the key meet each other at three positions; everything else changes.
    EXPECT_EQ(same, 3);
}

TEST(Instlib, ForceDeleteFile) {
    qor::test::TempDir tmp;
    const fsys::path file = tmp / "PROJECT.DB";
    Touch(file);
    // With the write permission gone the file counts as read-only, which Windows refuses to delete
    // until that is lifted.
    fsys::permissions(file, fsys::perms::owner_read);
    EXPECT_TRUE(ForceDeleteFile(file));
    EXPECT_FALSE(fsys::exists(file));
    EXPECT_TRUE(ForceDeleteFile(file));  // never there counts as gone
    fsys::create_directory(tmp / "DIR");
    EXPECT_FALSE(ForceDeleteFile(tmp / "DIR"));
    EXPECT_TRUE(fsys::exists(tmp / "DIR"));
}

TEST(Instlib, DeleteDirectoryTreeStaysInsideItsRoot) {
    qor::test::TempDir tmp;
    const fsys::path work = tmp / "WORK";
    fsys::create_directories(work / "A" / "B");
    Touch(work / "A" / "one.db");
    Touch(work / "A" / "B" / "two.db");
    fsys::permissions(work / "A" / "B" / "two.db", fsys::perms::owner_read);
    const fsys::path outside = tmp / "OUTSIDE";
    fsys::create_directory(outside);
    Touch(outside / "keep.db");
    // A deletion that followed this link would empty OUTSIDE, so keep.db is the witness that the
    // link alone is removed.
    fsys::create_directory_symlink(outside, work / "A" / "link");

    const fs::SafeRoots roots = fs::SafeRoots::Inside(work);
    EXPECT_FALSE(DeleteDirectoryTree(work, roots));  // the root itself
    // The path starts with the root's own text, but its two parent steps lead out to OUTSIDE; a
    // plain prefix comparison would accept it.
    EXPECT_FALSE(DeleteDirectoryTree(work / "A" / ".." / ".." / "OUTSIDE", roots));
    EXPECT_FALSE(DeleteDirectoryTree("/", roots));
    EXPECT_TRUE(fsys::exists(outside / "keep.db"));

    EXPECT_TRUE(DeleteDirectoryTree((work / "A").string() + "/", roots));
    EXPECT_FALSE(fsys::exists(work / "A"));
    EXPECT_TRUE(fsys::exists(work));
    EXPECT_TRUE(fsys::exists(outside / "keep.db"));
    EXPECT_FALSE(DeleteDirectoryTree(work / "A", roots));  // nothing left to delete
}

}  // namespace
}  // namespace qor::core
