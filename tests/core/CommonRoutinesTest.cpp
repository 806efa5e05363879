/*
 * Exercises the shared helper routines against real files, directories and tables, and the text
 * and number helpers against literal values. Deletion and table tests build a temporary
 * installation through a fixture, seed it with small files or rows, call one routine and then look
 * at what is left on disk or in the table. Files that must survive are checked by content where a
 * link or a refused delete could have harmed them. Two tests change process-wide state, the table
 * owners and an environment variable, and put it back before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BuildInfo.h"
#include "core/CommonRoutines.h"
#include "core/FoundationInstallation.h"
#include "core/FoundationTables.h"
#include "platform/db/Filter.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableOwners.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::core {
namespace {

namespace fsys = std::filesystem;

// The unnamed stream is closed at the end of its statement, so the bytes are on disk when this
// returns. Binary mode keeps them unchanged, and an existing file is replaced.
void Put(const fsys::path& file, const std::string& text) {
    fsys::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A missing file reads as an empty string, so comparing with a non-empty text also proves that the
// file is there.
std::string Get(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks at the entry itself without following a link, so a link whose target is gone still counts
// as existing. An error reads as not existing.
bool Exists(const fsys::path& p) {
    std::error_code ec;
    return fsys::exists(fsys::symlink_status(p, ec));
}

// ---------------------------------------------------------------------------------------------------
// Directories and aliases

TEST(FmxUtilsDirectoriesTest, InstallSubdirByKindWithOrWithoutTrailingSeparator) {
    // Unknown kinds such as 6 and -1 fall back to the installation root, as 0 does. An empty root
    // stays empty, so no path starting at "/" is ever built from it.
    const std::vector<std::pair<int, std::string>> kinds = {
        {0, "/opt/q/"},        {1, "/opt/q/WORK/"},
        {2, "/opt/q/GLOBAL/"}, {3, "/opt/q/GLOBAL/TEXT/MLS/"},
        {4, "/opt/q/TEMP/"},   {5, "/opt/q/GLOBAL/MARKET/"},
        {6, "/opt/q/"},        {-1, "/opt/q/"}};
    for (const auto& [kind, expected] : kinds) {
        EXPECT_EQ(GetInstallSubdir("/opt/q", kind), expected) << kind;
        EXPECT_EQ(GetInstallSubdir("/opt/q/", kind), expected) << kind;
        EXPECT_EQ(GetInstallSubdir("", kind), "") << kind;
    }
}

TEST(FmxUtilsDirectoriesTest, AliasPathOfUnknownAliasIsEmpty) {
    db::Session session;
    session.SetAlias("TAV_WORK", "/opt/q/WORK/");
    // Alias names match in any letter case, and the trailing separator of the stored path is cut
    // off.
    EXPECT_EQ(GetAliasPath("tav_work", session), "/opt/q/WORK");
    EXPECT_EQ(GetAliasPath("TAV_NOPE", session), "");
}

TEST(FmxUtilsDirectoriesTest, GlobalAliasTokenReplacedOncePerLineWithinItsFirst255Characters) {
    std::vector<std::string> lines = {
        "select * from :TAV_GLOBAL:Dev_Type a, :TAV_GLOBAL:Market b",
        "where a.x = 1",
        std::string(255, ' ') + ":TAV_GLOBAL:Late",
        std::string(254, ' ') + ":TAV_GLOBAL:Early",
    };
    // The "PATH=" prefix is dropped and a separator is put after the path. A token must begin
    // within the first 255 characters: after 254 blanks it starts at character 255 and is
    // replaced, after 255 blanks it starts at 256 and stays.
    ResolveGlobalAliasRefs(lines, "PATH=/opt/q/GLOBAL");
    EXPECT_EQ(lines[0], "select * from /opt/q/GLOBAL/Dev_Type a, :TAV_GLOBAL:Market b");
    EXPECT_EQ(lines[1], "where a.x = 1");
    EXPECT_EQ(lines[2], std::string(255, ' ') + ":TAV_GLOBAL:Late");
    EXPECT_EQ(lines[3], std::string(254, ' ') + "/opt/q/GLOBAL/Early");
}

// ---------------------------------------------------------------------------------------------------
// Version texts

TEST(FmxUtilsVersionTest, PartsAndNormalisedTexts) {
    // Parts count from 1 and are capped at 99, so 345 becomes 99; a part that is not there counts
    // as 0.
    EXPECT_EQ(GetVersionPart("12.345.6", 2, '.'), 99);
    EXPECT_EQ(GetVersionPart("12.345.6", 3, '.'), 6);
    EXPECT_EQ(GetVersionPart("12.345.6", 4, '.'), 0);
    EXPECT_EQ(GetVersionPart("01_30_00", 2, '_'), 30);
    // The result has three parts of two digits each: a fourth part is cut off, a missing or empty
    // one becomes 00, and one above 99 becomes 99.
    const std::vector<std::pair<std::string, std::string>> normalised = {
        {"5.0.12.345", "05.00.12"}, {"7.1", "07.01.00"},  {"", "00.00.00"},
        {"3.83.0.0", "03.83.00"},   {"3..9", "03.00.09"}, {"100.200.300", "99.99.99"}};
    for (const auto& [text, expected] : normalised) EXPECT_EQ(NormalizeVersionText(text), expected) << text;
    EXPECT_THROW(NormalizeVersionText("3.x.0"), std::invalid_argument);
}

TEST(FmxUtilsVersionTest, FileVersionOfTheProgramAndOfFilesCarryingOne) {
    // On Linux this path leads to the running test program, which carries kFileVersion itself.
    EXPECT_EQ(GetFileVersionText("/proc/self/exe"), NormalizeVersionText(kFileVersion));

    qor::test::TempDir dir;
    // The marker straddles the reader's 64 KiB blocks; a bare marker before it (as the search text
    // itself appears in every binary of ours) is passed over.
    std::string bytes(65530, 'x');
    // The zero byte ends the version text. It is built as std::string(1, '\0') because a "\0"
    // literal would append nothing.
    bytes += std::string(kFileVersionMarker) + std::string(1, '\0') + "junk";
    // Offset 65528 leaves eight bytes of the first block, so the marker with its version runs over
    // the boundary and can be found only if the reader joins the blocks.
    bytes.insert(65536 - 8, std::string(kFileVersionMarker) + "4.2.17.9" + std::string(1, '\0'));
    Put(dir / "libthing.so", bytes);
    EXPECT_EQ(GetFileVersionText(dir / "libthing.so"), "04.02.17");

    Put(dir / "plain.so", "no version here");
    // A file without a marker and a file that does not exist give the same answer.
    EXPECT_EQ(GetFileVersionText(dir / "plain.so"), "Unknown");
    EXPECT_EQ(GetFileVersionText(dir / "missing.so"), "Unknown");
}

// ---------------------------------------------------------------------------------------------------
// Files

TEST(FmxUtilsFilesTest, CopyOverReadOnlyFileAndIntoDirectory) {
    qor::test::TempDir dir;
    Put(dir / "src.txt", "new");
    Put(dir / "dest.txt", "old");
    fsys::permissions(dir / "dest.txt", fsys::perms::owner_read);
    // Makes sure the obstacle is real before the copy has to overcome it.
    ASSERT_TRUE(HasAttr(dir / "dest.txt", faReadOnly));

    EXPECT_TRUE(CopyFileTo(dir / "src.txt", dir / "dest.txt"));
    EXPECT_EQ(Get(dir / "dest.txt"), "new");

    fsys::create_directory(dir / "into");
    // A directory as destination keeps the source's file name.
    EXPECT_TRUE(CopyFileTo(dir / "src.txt", dir / "into"));
    EXPECT_EQ(Get(dir / "into/src.txt"), "new");

    EXPECT_FALSE(CopyFileTo(dir / "absent.txt", dir / "other.txt"));
    // A failed copy must not leave an empty destination behind.
    EXPECT_FALSE(Exists(dir / "other.txt"));
}

TEST(FmxUtilsFilesTest, AttributesOfFilesAndDirectories) {
    qor::test::TempDir dir;
    Put(dir / "f", "x");
    Put(dir / ".hidden", "x");
    EXPECT_FALSE(HasAttr(dir / "f", faReadOnly));
    EXPECT_TRUE(HasAttr(dir.Path(), faDirectory));
    EXPECT_FALSE(HasAttr(dir / "f", faDirectory));
    EXPECT_TRUE(HasAttr(dir / ".hidden", faHidden));
    // With no attribute bits asked for, the answer is simply whether the file exists.
    EXPECT_FALSE(HasAttr(dir / "missing", 0));
    EXPECT_TRUE(HasAttr(dir / "f", 0));

    fsys::permissions(dir / "f", fsys::perms::owner_read);
    EXPECT_TRUE(HasAttr(dir / "f", faReadOnly));
    // All the bits asked for must be present: read-only alone does not satisfy read-only plus
    // directory.
    EXPECT_FALSE(HasAttr(dir / "f", faReadOnly | faDirectory));
    ClearFileAttr(dir / "f", faReadOnly);
    EXPECT_FALSE(HasAttr(dir / "f", faReadOnly));
}

class FmxUtilsDeletionTest : public ::testing::Test {
  protected:
    foundation_test::FoundationInstallation foundation;
    // A reference into foundation, which therefore has to be declared first.
    qor::test::TestInstallation& inst = foundation.inst;
    // A second temporary directory that plays the part of everything the deletions must not touch.
    qor::test::TempDir outsideDir;
    fsys::path outside = outsideDir.Path();
};

// The base name must match as a whole, in any letter case, so OBJECT2 stays. The extension decides
// too: a .BAK next to the table is not one of its files.
TEST_F(FmxUtilsDeletionTest, TableFilesAreDeletedInEverySpellingAndOthersStay) {
    const auto work = inst.Work();
    Put(work / "OBJECT.DB", "db");
    Put(work / "OBJECT.PX", "px");
    Put(work / "object.mb", "mb");
    Put(work / "Object.Xg1", "xg1");
    Put(work / "OBJECT2.DB", "other");
    Put(work / "OBJECT.BAK", "other");

    EXPECT_TRUE(DeleteTableFiles(work, "OBJECT"));
    for (auto name : {"OBJECT.DB", "OBJECT.PX", "object.mb", "Object.Xg1"})
        EXPECT_FALSE(Exists(work / name)) << name;
    EXPECT_TRUE(Exists(work / "OBJECT2.DB"));
    EXPECT_TRUE(Exists(work / "OBJECT.BAK"));

    EXPECT_TRUE(DeleteTableFiles(work, "NOTHERE"));  // no files at all is no failure
}

// Dropping a shared table's files takes its every row: only its owner (and a writer allowed a whole-table
// write) may, whoever calls the routine that deletes them.
TEST_F(FmxUtilsDeletionTest, ASharedTableIsDroppedOnlyForItsOwner) {
    // Each line of the owner list names a table and the source directory that owns it; here only
    // writers under core may drop OBJECT.
    db::HoldTableOwners("OBJECT.DB core\n");
    const auto work = inst.Work();
    Put(work / "OBJECT.DB", "db");
    Put(work / "OBJECT.PX", "px");
    EXPECT_FALSE(
        DeleteTableFiles(work, "OBJECT", db::Session::Default(), db::WriterSite("src/comms/Planted.cpp")));
    // Besides returning false, a refused drop leaves one recorded reason, which names the calling
    // source file.
    const auto refusals = db::TakeRecordedRefusals();
    EXPECT_EQ(refusals.size(), 1u);
    for (const auto& why : refusals) EXPECT_NE(why.find("comms/Planted.cpp"), std::string::npos) << why;
    EXPECT_EQ(Get(work / "OBJECT.DB"), "db");
    EXPECT_EQ(Get(work / "OBJECT.PX"), "px");
    EXPECT_TRUE(
        DeleteTableFiles(work, "OBJECT", db::Session::Default(), db::WriterSite("src/core/Planted.cpp")));
    EXPECT_FALSE(Exists(work / "OBJECT.DB"));
    EXPECT_FALSE(Exists(work / "OBJECT.PX"));
    // The owner list outlives this test, so the built-in one is put back, or the hold is released
    // when there is none.
    if (db::BuiltInTableOwners().empty())
        db::ReleaseTableOwners();
    else
        db::HoldTableOwners(db::BuiltInTableOwners());
}

TEST_F(FmxUtilsDeletionTest, DeletionsRefuseWhatLiesOutsideTheInstallation) {
    Put(outside / "T.DB", "keep");
    Put(outside / "CAB1.bin", "keep");
    Put(outside / "Reports/r.txt", "keep");
    Put(inst.Root() / "T.DB", "keep");
    Put(inst.Root() / "CAB1.bin", "keep");
    // Without resolving links, a path through here looks as if it lay inside the WORK directory.
    fsys::create_symlink(outside, inst.Work() / "link");
    Put(inst.Work() / "sub/T.DB", "keep");
    fsys::create_symlink(outside / "Reports", inst.Temp() / "Reports");

    struct Case {
        fsys::path dir;
        std::string table;
    };
    // An empty directory would make "T" relative to the current directory. The cases with a path
    // in the table name start from a valid directory, so the name has to be checked as well as the
    // place.
    const std::vector<Case> refused = {
        {"", "T"},
        {"/", "T"},
        {outside, "T"},
        {inst.Root(), "T"},            // the installation root itself holds no tables
        {inst.Work() / "link", "T"},   // a link out of the installation
        {inst.Work() / "../..", "T"},  // climbing out with ".."
        {inst.Work(), "../T"},         // a table name that is a path
        {inst.Work(), "sub/T"},
        {inst.Work(), ""},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(DeleteTableFiles(c.dir, c.table)) << c.dir << " " << c.table;
        // This routine returns nothing, so its refusal shows only in the files that are checked
        // after the loop.
        DeleteCabinetBinaries(c.dir);
    }
    DeleteCabinetBinaries(inst.Temp());  // its Reports is a link: the link may go, never its target

    EXPECT_EQ(Get(outside / "T.DB"), "keep");
    EXPECT_EQ(Get(outside / "CAB1.bin"), "keep");
    EXPECT_EQ(Get(outside / "Reports/r.txt"), "keep");
    EXPECT_TRUE(Exists(inst.Root() / "T.DB"));
    EXPECT_TRUE(Exists(inst.Root() / "CAB1.bin"));
    EXPECT_TRUE(Exists(inst.Work() / "sub/T.DB"));
    EXPECT_TRUE(Exists(inst.Global() / "DEV_TYPE.DB"));

    // A session without an installation may delete nothing at all.
    db::Session bare;
    // The directory is a valid table place and was accepted for the default session's kind of
    // call; only the session differs here.
    Put(inst.Work() / "X.DB", "keep");
    EXPECT_FALSE(DeleteTableFiles(inst.Work(), "X", bare));
    EXPECT_TRUE(Exists(inst.Work() / "X.DB"));
}

TEST_F(FmxUtilsDeletionTest, CabinetImagesAndReportsGo) {
    // The names cover both ends of the numbering: CAB64 is the last image to go and CAB65 stays.
    // Letter case does not matter, and Reports goes with all its subdirectories.
    const auto dir = inst.Root() / "PROJECT/DEMO/01_00_00";
    Put(dir / "CAB1.bin", "1");
    Put(dir / "cab2.BIN", "2");
    Put(dir / "CAB64.bin", "64");
    Put(dir / "CAB65.bin", "65");
    Put(dir / "CAB1.bak", "x");
    Put(dir / "Reports/a/b.txt", "r");

    DeleteCabinetBinaries(dir);
    EXPECT_FALSE(Exists(dir / "CAB1.bin"));
    EXPECT_FALSE(Exists(dir / "cab2.BIN"));
    EXPECT_FALSE(Exists(dir / "CAB64.bin"));
    EXPECT_FALSE(Exists(dir / "Reports"));
    EXPECT_TRUE(Exists(dir / "CAB65.bin"));
    EXPECT_TRUE(Exists(dir / "CAB1.bak"));
}

// ---------------------------------------------------------------------------------------------------
// Window placement store, pictures

TEST(FmxUtilsFormSettingsTest, SettingsReadBackAndMissingOnesAreEmpty) {
    qor::test::TempDir dir;
    const auto ini = dir / "FORMS.INI";
    // The file does not exist yet; reading from it gives an empty text rather than an error.
    EXPECT_EQ(ReadFormSetting("TfmA", "Split", ini), "");
    WriteFormSetting("TfmA", "Split", "120", ini);
    WriteFormSetting("TfmB", "Split", "7", ini);
    // Form and setting names are found in any letter case, and the same setting name is kept apart
    // for each form.
    EXPECT_EQ(ReadFormSetting("tfma", "split", ini), "120");
    EXPECT_EQ(ReadFormSetting("TfmB", "Split", ini), "7");
    EXPECT_EQ(ReadFormSetting("TfmB", "Other", ini), "");

    const char* saved = std::getenv("TAV_CONFIG_DIR");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    const std::string previous = saved ? saved : "";
    setenv("TAV_CONFIG_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(FormsIniPath(), ini);
    // An unset variable is removed again instead of being left as an empty one. The check above is
    // an EXPECT, so this cleanup runs even when it fails.
    if (saved) {
        setenv("TAV_CONFIG_DIR", previous.c_str(), 1);
    } else {
        unsetenv("TAV_CONFIG_DIR");
    }
}

TEST(FmxUtilsFormSettingsTest, CaptionBrightness) {
    EXPECT_EQ(CaptionBrightness(0, 0, 0), 0);
    EXPECT_EQ(CaptionBrightness(255, 255, 255), 100);
    // The brightness is the mean of the three rounded percentages: (4 + 14 + 42) / 3 = 20. Just
    // below, 50 still counts as dark and 51 no longer does.
    EXPECT_EQ(CaptionBrightness(10, 36, 106), 20);  // 4 %, 14 %, 42 %
    EXPECT_TRUE(IsDarkCaption(128, 128, 128));      // 50 %
    EXPECT_FALSE(IsDarkCaption(130, 130, 130));     // 51 %
}

TEST(FmxUtilsPictureTest, GlyphOfAPictureRow) {
    foundation_test::FoundationInstallation foundation;
    auto glyph = ReadPictureGlyph(1);
    // Stops the test here when there is no picture, since the lines below read through the
    // optional.
    ASSERT_TRUE(glyph.has_value());
    ASSERT_GE(glyph->size(), 8u);
    // The letters PNG start at the second byte of the signature.
    EXPECT_EQ((*glyph)[1], 'P');  // a PNG
    EXPECT_FALSE(ReadPictureGlyph(999).has_value());
}

// ---------------------------------------------------------------------------------------------------
// Text routines

TEST(FmxUtilsTextTest, Replacements) {
    EXPECT_EQ(ReplaceChar("a_b_c", '_', '#'), "a#b#c");
    EXPECT_EQ(ReplaceChars("abc", "ab", "bx"), "xxc");  // the second pair acts on what the first wrote
    // Both lists must have the same length; otherwise the text comes back unchanged.
    EXPECT_EQ(ReplaceChars("abc", "ab", "x"), "abc");
    // The arguments are the text to find, its replacement and the text to search. A replacement
    // that contains the text to find would go on for ever, so nothing is replaced.
    EXPECT_EQ(ReplaceAllOccurrences("ab", "abc", "xaby"), "xaby");
    // "aabb" becomes "aab", where the kept "a" and the next "b" form a new match, and then "aa".
    EXPECT_EQ(ReplaceAllOccurrences("ab", "a", "aabb"), "aa");  // searched again from the start
    EXPECT_EQ(ReplaceAllOccurrences("", "a", "aabb"), "aabb");
    EXPECT_EQ(ReplaceAllOccurrences("ab", "", "aabb"), "aabb");
    // "aab" becomes "abbaa" and then "bbaabaa", which holds "aab" again, so the number of rounds
    // has to be limited. Only the first four characters are compared, which leaves that limit
    // free.
    EXPECT_EQ(ReplaceAllOccurrences("ab", "bbaa", "aab").substr(0, 4),
              "bbbb");  // ends although it never would
    EXPECT_EQ(ReplaceCharWithText("Loop_#_#", '#', "12"), "Loop_12_12");
    // Inserted text is not searched again, unlike in ReplaceAllOccurrences.
    EXPECT_EQ(ReplaceCharWithText("a#", '#', "##"), "a##");
    // Several characters share one substitute, so different names can become equal: "a#b" and
    // "a%b" both give "a@b".
    EXPECT_EQ(MakeSafeName("a b#c%d*e<f{g>h}i'"), "a_b@c@d@e(f(g)h)i'");
    // Doubled ampersands are doubled again, so a text must go through this only once.
    EXPECT_EQ(EscapeAmpersands("R&D && more"), "R&&D &&&& more");
}

TEST(FmxUtilsTextTest, JoinedTexts) {
    const std::vector<std::string> five = {"1", "2", "3", "4", "5"};
    // Two tabs part the columns, and each row ends with a line break, the incomplete last one
    // included.
    EXPECT_EQ(JoinInColumns(five, 2), "1\t\t2\r\n3\t\t4\r\n5\r\n");
    EXPECT_EQ(JoinInColumns(nullptr, 2), "");
    EXPECT_EQ(JoinInColumns(std::vector<std::string>{}, 3), "");

    // The first line is filled up to 21 characters, here 5 letters and 16 blanks. A longer one
    // gets no gap at all, and blanks are added only if a second line follows.
    EXPECT_EQ(JoinTwoLineText("Lobby\r\nNorth wing\r\n\r\n", false), "Lobby                North wing");
    EXPECT_EQ(JoinTwoLineText("Lobby\r\nNorth wing", true), "LobbyNorth wing");
    EXPECT_EQ(JoinTwoLineText("Lobby\r\n", false), "Lobby");
    EXPECT_EQ(JoinTwoLineText("A line longer than 21 chars\r\nB", false), "A line longer than 21 charsB");
    EXPECT_EQ(JoinTwoLineText("One line", false), "One line");
}

TEST(FmxUtilsTextTest, MarksAndCoderCodes) {
    EXPECT_EQ(BoolToTrueFalse(true), "TRUE");
    EXPECT_EQ(BoolToTrueFalse(false), "FALSE");
    EXPECT_EQ(BoolToCheckMark(true), "X");
    EXPECT_EQ(BoolToCheckMark(false), "");
    EXPECT_TRUE(IsCheckMark("x"));
    EXPECT_FALSE(IsCheckMark(" "));
    EXPECT_FALSE(IsCheckMark("XX"));
    EXPECT_EQ(CoderCharToNumber('!'), -1);
    EXPECT_EQ(CoderCharToNumber('7'), 7);
    EXPECT_EQ(CoderCharToNumber('Z'), 35);
    // Lower-case letters are not codes and give 0, the same as the digit 0; only '!' gives -1.
    EXPECT_EQ(CoderCharToNumber('a'), 0);
    // A dash goes before each number that is not at the start, and '!' is copied without one: 1,
    // then A as 10, then '!'.
    EXPECT_EQ(FormatCoderText("1A!"), "1-10!");
    EXPECT_EQ(FormatCoderText("!1"), "!-1");
    EXPECT_EQ(FormatCoderText(""), "");
}

// ---------------------------------------------------------------------------------------------------
// Numbers and dates

TEST(FmxUtilsNumberTest, FormattedNumbers) {
    EXPECT_EQ(FormatThousands(0), "0");
    EXPECT_EQ(FormatThousands(999), "999");
    EXPECT_EQ(FormatThousands(1000), "1,000");
    EXPECT_EQ(FormatThousands(1234567), "1,234,567");
    EXPECT_EQ(FormatThousands(-1234), "-1,234");
    // Minutes are padded with blanks to three places so that the times line up; 125 = 2 x 60 + 5.
    EXPECT_EQ(FormatMinutesSeconds(125), "  2:05");
    EXPECT_EQ(FormatMinutesSeconds(6000), "100:00");
}

TEST(FmxUtilsNumberTest, SerialCheckDigit) {
    // The odd places 1, 3, 5, 7, 9 add up to 25 and count three times; the even places 2, 4, 6, 8
    // add 20.
    EXPECT_EQ(SerialCheckDigit("123456789"), 5);  // 3 x 25 + 20 = 95
    // Only the first nine digits count. Fewer than nine give 0, which cannot be told from a real
    // check digit of 0.
    EXPECT_EQ(SerialCheckDigit("1234567890"), 5);
    EXPECT_EQ(SerialCheckDigit("000000000"), 0);
    EXPECT_EQ(SerialCheckDigit("12345678"), 0);
    EXPECT_THROW(SerialCheckDigit("1234X6789"), std::invalid_argument);
}

TEST(FmxUtilsNumberTest, UnixTimes) {
    EXPECT_EQ(DateTimeToUnixTime(db::TimeStamp{{1970, 1, 1}, {0, 0, 0, 0}}), 0);
    // Milliseconds are cut off, not rounded up to the next second.
    EXPECT_EQ(DateTimeToUnixTime(db::TimeStamp{{2000, 1, 1}, {0, 0, 0, 999}}), 946684800);
    EXPECT_EQ(DateTimeToUnixTime(db::TimeStamp{{2024, 2, 29}, {13, 14, 15, 0}}), 1709212455);
    EXPECT_EQ(UnixTimeToDateTime(1709212455), (db::TimeStamp{{2024, 2, 29}, {13, 14, 15, 0}}));
    // The largest unsigned 32-bit value; read as a signed number it would be -1 and land in 1969.
    EXPECT_EQ(UnixTimeToDateTime(4294967295u), (db::TimeStamp{{2106, 2, 7}, {6, 28, 15, 0}}));
}

// ---------------------------------------------------------------------------------------------------
// Filter texts and table routines

std::bitset<256> SetOf(std::initializer_list<int> values) {
    std::bitset<256> set;
    for (int v : values) set.set(static_cast<std::size_t>(v));
    return set;
}

TEST(FmxUtilsFilterTest, SetToFilterTextCharacterForCharacter) {
    // Only three or more neighbouring numbers form a range: 5 and 6 stay single, 9 to 11 are
    // joined.
    EXPECT_EQ(
        SetToFilterText(SetOf({3, 5, 6, 9, 10, 11}), "[Tav Index]", true),
        "[Tav Index] = 3 OR [Tav Index] = 5 OR [Tav Index] = 6 OR ([Tav Index] >= 9 AND [Tav Index] <= 11)");
    // The negated form joins its parts with AND, and a range turns into "below the first or above
    // the last".
    EXPECT_EQ(SetToFilterText(SetOf({3, 5, 6, 9, 10, 11}), "[Tav Index]", false),
              "[Tav Index] <> 3 AND [Tav Index] <> 5 AND [Tav Index] <> 6 AND ([Tav Index] < 9 OR [Tav "
              "Index] > 11)");
    // A run that reaches 255, the last place of the set, must still be written out.
    EXPECT_EQ(SetToFilterText(SetOf({254, 255}), "SI", true), "SI = 254 OR SI = 255");
    EXPECT_EQ(SetToFilterText(SetOf({0, 250, 251, 252, 253, 254, 255}), "SI", true),
              "SI = 0 OR (SI >= 250 AND SI <= 255)");
    EXPECT_EQ(SetToFilterText({}, "SI", true), "");
}

class FmxUtilsTableTest : public ::testing::Test {
  protected:
    // Runs before every test of the fixture, each with its own installation, so rows never pass
    // from one test to another.
    FmxUtilsTableTest() {
        db::TableDef def;
        def.name = "SCRATCH.DB";
        def.fields = {db::MakeField("N", db::FieldType::Short, 0, true), db::Alpha("Label", 20),
                      db::MakeField("Notes", db::FieldType::Blob)};
        def.primaryKey = {"N"};
        db::CreateTable(inst.Temp(), def);
    }

    // Emptying the table first lets one test go through many cases without seeing the rows of the
    // case before.
    void Fill(std::initializer_list<int> numbers) {
        db::Table t("TAV_TEMP", "SCRATCH.DB");
        t.Open();
        t.EmptyTable();
        for (int n : numbers) {
            t.Append();
            t.FieldByName("N").SetAsInteger(n);
            t.Post();
        }
    }

    // Opens a table object of its own, so the search does not depend on where Fill left its
    // cursor.
    int FreeNumber(int start, int max) {
        db::Table t("TAV_TEMP", "SCRATCH.DB");
        t.Open();
        return FindFreeNumber(t, "N", start, max);
    }

    foundation_test::FoundationInstallation foundation;
    qor::test::TestInstallation& inst = foundation.inst;
};

TEST_F(FmxUtilsTableTest, FindFreeNumber) {
    struct Case {
        std::initializer_list<int> taken;
        int start, max, expected;
    };
    // The upper limit is included: with 1 to 3 taken, a maximum of 4 gives 4 and a maximum of 3
    // gives -1. A start of 0 never yields 0, as the empty table shows with 1.
    const Case cases[] = {
        {{1, 2, 4}, 0, 99, 3}, {{2, 3}, 0, 99, 1},
        {{2, 3}, 1, 99, 4},    {{}, 0, 99, 1},
        {{}, 5, 99, 5},        {{1, 2, 3}, 0, 3, -1},
        {{1, 2, 3}, 0, 4, 4},  {{1, 2, 3, 4, 5, 6, 7, 8}, 5, 99, 9},  // numbers below the start are not gaps
    };
    for (const auto& c : cases) {
        Fill(c.taken);
        EXPECT_EQ(FreeNumber(c.start, c.max), c.expected) << c.start << " " << c.max;
    }
}

TEST_F(FmxUtilsTableTest, SetTextFiltersSelectTheirRows) {
    Fill({1, 2, 3, 5, 8, 9, 10, 11, 12});
    db::Table t("TAV_TEMP", "SCRATCH.DB");
    t.Open();
    AddTableFilter(t, SetToFilterText(SetOf({2, 3, 4, 5, 10, 11}), "N", true));
    t.SetFiltered(true);
    // Rows 2, 3, 5, 10 and 11; the set also names 4, but the table has no such row.
    EXPECT_EQ(t.RecordCount(), 5);
    AddTableFilter(t, SetToFilterText(SetOf({3, 4}), "N", false));
    // The parentheses matter because AND binds tighter than OR: without them the second condition
    // would apply only to N = 11.
    EXPECT_EQ(t.Filter(), "((N >= 2 AND N <= 5) OR N = 10 OR N = 11) and (N <> 3 AND N <> 4)");
    EXPECT_EQ(t.RecordCount(), 4);  // 2, 5, 10 and 11
}

TEST_F(FmxUtilsTableTest, AddTableFilterParenthesisesEachCondition) {
    db::Table t("TAV_TEMP", "SCRATCH.DB");
    // The table is not open here; conditions can be collected before it is.
    AddTableFilter(t, "N > 1");
    EXPECT_EQ(t.Filter(), "(N > 1)");
    AddTableFilter(t, "Label = " + db::QuoteFilterText("it's"));
    EXPECT_EQ(t.Filter(), "(N > 1) and (Label = 'it''s')");
}

TEST_F(FmxUtilsTableTest, BlobTextsAndSafeNames) {
    db::Table t("TAV_TEMP", "SCRATCH.DB");
    t.Open();
    t.Append();
    t.FieldByName("N").SetAsInteger(1);
    t.FieldByName("Label").SetAsString("a b#c");
    SanitizeStringField(t.FieldByName("Label"));
    EXPECT_EQ(t.FieldByName("Label").AsString(), "a_b@c");
    EXPECT_TRUE(WriteBlobText(std::string(300, 'n'), t, "Notes"));
    // An unknown field gives false instead of an exception, and the record stays in editing so
    // that Post still works.
    EXPECT_FALSE(WriteBlobText("x", t, "NoSuchField"));
    t.Post();
    EXPECT_FALSE(WriteBlobText("x", t, "Notes"));  // not editing

    // Starts with other content to show that a read replaces it, and that a failed read empties
    // it.
    std::string text = "stale";
    // Of the 300 characters written, a read returns at most 255. They are all "n", so the refused
    // write of "x" changed nothing.
    EXPECT_EQ(ReadBlobText(text, t, "Notes"), 255);
    EXPECT_EQ(text, std::string(255, 'n'));
    EXPECT_EQ(ReadBlobText(text, t, "NoSuchField"), 0);
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace qor::core
