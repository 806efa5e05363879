// The directory copier of the compare version: masks, counting, copying and the bounded deletion.
#include <gtest/gtest.h>

#include <fstream>

#include "compare/run/DirectoryMove.h"
#include "platform/db/TableOwners.h"
#include "support/TempDir.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first because an output stream does not create them. Binary mode keeps
// the byte count equal to the text's length, which the size checks below rely on.
void Touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TEST(DirectoryMoveTest, MasksMatchWholeNamesOrExtensionsWithoutRegardToCase) {
    TDirectoryMove mover;
    EXPECT_FALSE(mover.IsExcluded("CAB1.BIN"));
    // The trailing semicolon adds no fourth, empty mask, so three is the answer.
    EXPECT_EQ(mover.SetExcludeMasks("*.bin;*.trn;*.rcv;"), 3);
    // An empty list is valid and counts zero masks.
    EXPECT_EQ(mover.SetExcludeMasks(""), 0);
    mover.SetExcludeMasks("*.bin;*.trn;*.rcv;ROUTE.TXT");
    // The negative cases mark the edges: "bin" has no dot, so "*.bin" misses it; "a.bin.db" has
    // .bin only in the middle; "ROUTE.TXT.OLD" merely begins with the whole-name mask ROUTE.TXT.
    const struct {
        const char* name;
        bool excluded;
    } cases[] = {{"CAB1.BIN", true},  {"x.Trn", true},          {"loop.rcv", true},
                 {"route.txt", true}, {"OBJECT.DB", false},     {"bin", false},
                 {"a.bin.db", false}, {"ROUTE.TXT.OLD", false}, {"noext", false}};
    for (const auto& c : cases) EXPECT_EQ(mover.IsExcluded(c.name), c.excluded) << c.name;
}

TEST(DirectoryMoveTest, CopySkipsMaskedFilesAndKeepsTheNamesAsTheyAre) {
    qor::test::TempDir temp;
    const fs::path source = temp / "Saved";
    Touch(source / "OBJECT.DB");
    Touch(source / "CAB1.BIN");
    Touch(source / "Sub" / "x.Trn");
    Touch(source / "Sub" / "Deeper" / "Notes.txt");
    Touch(source / "OnlyPanelFiles" / "LOOP.RCV");
    // The link points at the parent of the source, so a walk that followed it would come back to
    // Saved through Loop again and again.
    fs::create_directory_symlink(temp.Path(), source / "Loop");
    TDirectoryMove mover;
    mover.SetExcludeMasks("*.bin;*.trn;*.rcv");
    // OBJECT.DB and Sub/Deeper/Notes.txt count; CAB1.BIN, x.Trn and LOOP.RCV are masked. Without
    // recursion only OBJECT.DB is left.
    EXPECT_EQ(mover.CountFiles(source, true), 2);
    EXPECT_EQ(mover.CountFiles(source, false), 1);
    EXPECT_EQ(mover.CountFiles(temp / "missing", true), 0);
    std::vector<std::string> copied;
    // Answering false lets the copy go on. Paths are recorded relative to the source.
    mover.OnCopyFile = [&](const fs::path& f) {
        copied.push_back(f.lexically_relative(source).string());
        return false;
    };
    const fs::path dest = temp / "CONVERT";
    EXPECT_TRUE(mover.CopyDirectory(source, dest, true));
    // Only the number of events is compared, because directory iteration has no specified order.
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_TRUE(fs::exists(dest / "OBJECT.DB"));
    EXPECT_TRUE(fs::exists(dest / "Sub" / "Deeper" / "Notes.txt"));
    EXPECT_FALSE(fs::exists(dest / "CAB1.BIN"));
    EXPECT_FALSE(fs::exists(dest / "Sub" / "x.Trn"));
    // A directory whose files are all masked is not made; a link is not followed.
    EXPECT_FALSE(fs::exists(dest / "OnlyPanelFiles"));
    EXPECT_FALSE(fs::exists(dest / "Loop"));
    // The event's true answer stops the copy.
    mover.OnCopyFile = [](const fs::path&) { return true; };
    EXPECT_FALSE(mover.CopyDirectory(source, temp / "Again", true));
    // A missing source is a success with nothing to copy, unlike the stopped copy above, which
    // answers false.
    EXPECT_TRUE(mover.CopyDirectory(temp / "missing", temp / "Nothing", true));
}

// The copy goes through the file layer for its caller: the comparison's copy in CONVERT is its own, while a
// copy over an installation's work folder replaces a shared table only for the table's owner.
TEST(DirectoryMoveTest, TheCopyIsTheCallersAndReplacesAProjectsSharedTableOnlyForItsOwner) {
    qor::test::TempDir temp;
    // The destructor drops the planted rule on every way out, including the early return of a
    // failed ASSERT, so later tests do not inherit it.
    struct Restored {
        ~Restored() { TableOwnersHold(nullptr); }
    } restored;
    db::HoldTableOwners("OBJECT.DB core\n");
    const fs::path source = temp / "PROJECT" / "DEMO" / "01_00_00";
    // The contents differ in length so that size tells them apart: "saved" is 5 bytes, "open" in
    // WORK is 4.
    Touch(source / "OBJECT.DB", "saved");
    Touch(temp / "GLOBAL" / "DEV_TYPE.DB");
    Touch(temp / "WORK" / "OBJECT.DB", "open");
    TDirectoryMove mover;
    const char* stranger = "src/compare/run/forms/PlantedCompareForm.cpp";
    EXPECT_TRUE(mover.CopyDirectory(source, temp / "CONVERT", true, stranger));
    EXPECT_EQ(fs::file_size(temp / "CONVERT" / "OBJECT.DB"), 5u);
    // No refusal is on record at this point, so the single one found below comes from the copy
    // into WORK.
    EXPECT_TRUE(db::TakeRecordedRefusals().empty());
    EXPECT_FALSE(TDirectoryMove::CopyOneFile(source / "OBJECT.DB", temp / "WORK" / "OBJECT.DB", stranger));
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    // An ASSERT, since refusals[0] is read next and must exist.
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("compare/run/forms/PlantedCompareForm.cpp"), std::string::npos) << refusals[0];
    // Still 4 bytes: the refused copy neither replaced nor truncated the open table.
    EXPECT_EQ(fs::file_size(temp / "WORK" / "OBJECT.DB"), 4u);
    EXPECT_TRUE(TDirectoryMove::CopyOneFile(source / "OBJECT.DB", temp / "WORK" / "OBJECT.DB",
                                            "src/core/PlantedOwner.cpp"));
    EXPECT_EQ(fs::file_size(temp / "WORK" / "OBJECT.DB"), 5u);
}

TEST(DirectoryMoveTest, DeletionEmptiesItsBoundaryAndRemovesLinksAsLinks) {
    qor::test::TempDir temp;
    const fs::path convert = temp / "CONVERT";
    const fs::path outside = temp / "Elsewhere";
    Touch(outside / "Keep.DB");
    Touch(convert / "OBJECT.DB");
    Touch(convert / "Sub" / "Deeper" / "Notes.txt");
    // A file without write permission must be deleted like the others.
    fs::permissions(convert / "OBJECT.DB", fs::perms::owner_read);
    fs::create_directory_symlink(outside, convert / "LinkToDir");
    fs::create_symlink(outside / "Keep.DB", convert / "LinkToFile.DB");
    TDirectoryMove mover;
    mover.DeleteBoundary = convert;
    int events = 0;
    mover.OnDeleteFile = [&](const fs::path&) {
        ++events;
        return false;
    };
    EXPECT_TRUE(mover.DeleteDirectory(convert, true));
    // Two files and two links make four; the plain directories Sub and Deeper raise no event.
    EXPECT_EQ(events, 4);
    // The boundary directory itself stays, only emptied, whereas a directory below it is removed
    // as well.
    EXPECT_TRUE(fs::is_directory(convert));
    EXPECT_TRUE(fs::is_empty(convert));
    EXPECT_TRUE(fs::exists(outside / "Keep.DB"));
    // Nothing outside the boundary, nor the boundary through a link.
    EXPECT_FALSE(mover.DeleteDirectory(outside, true));
    EXPECT_TRUE(fs::exists(outside / "Keep.DB"));
    // fs::remove takes away a directory only when it is empty, which the deletion above ensured.
    // The same path then becomes a link, so the boundary and the argument still match by name
    // while leading elsewhere.
    fs::remove(convert);
    fs::create_directory_symlink(outside, convert);
    EXPECT_FALSE(mover.DeleteDirectory(convert, true));
    EXPECT_TRUE(fs::exists(outside / "Keep.DB"));
    // Without a boundary nothing is deleted.
    TDirectoryMove unbounded;
    EXPECT_FALSE(unbounded.DeleteDirectory(outside, true));
}

TEST(DirectoryMoveTest, AnExcludedFileLeftBehindFailsTheDeletionQuietly) {
    qor::test::TempDir temp;
    const fs::path convert = temp / "CONVERT";
    Touch(convert / "Sub" / "CAB1.BIN");
    Touch(convert / "Sub" / "OBJECT.DB");
    TDirectoryMove mover;
    mover.DeleteBoundary = convert;
    mover.SetExcludeMasks("*.bin");
    // The masked CAB1.BIN keeps Sub from being removed, hence false, yet OBJECT.DB beside it is
    // still deleted: a false answer does not mean nothing changed.
    EXPECT_FALSE(mover.DeleteDirectory(convert / "Sub", true));
    EXPECT_TRUE(fs::exists(convert / "Sub" / "CAB1.BIN"));
    EXPECT_FALSE(fs::exists(convert / "Sub" / "OBJECT.DB"));
    // With the masks gone the same call finishes the job and removes Sub too.
    mover.ClearExcludeMasks();
    EXPECT_TRUE(mover.DeleteDirectory(convert / "Sub", true));
    EXPECT_FALSE(fs::exists(convert / "Sub"));
}

}  // namespace
}  // namespace qor::compare
