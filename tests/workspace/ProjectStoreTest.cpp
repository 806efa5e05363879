/*
 * Tests how projects are named, protected by password, copied and carried through new, open, save,
 * save as, close and delete. Pure functions are checked first, then the copy engine on plain
 * folders, then the whole lifecycle through the main form's logic over a temporary installation.
 * Dialogs are answered from a script, so a test queues its expected prompts in order before it
 * runs a command, and VerifyDone afterwards shows that each was used. Files are compared as whole
 * trees of names and contents, and stored rows are read back from PROJECT.DB.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/PanelBuildOutput.h"
#include "core/ProjectData.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableOwners.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/ReplaceDirectory.h"
#include "platform/fs/SafeRemove.h"
#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/FileHolder.h"
#include "workspace/CopyEngine.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectIdentifiers.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectStore.h"
#include "workspace/RecentProjects.h"
#include "workspace/StoreFixture.h"
#include "workspace/WorkspaceFixture.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

// ------------------------------------------------------------------ identifiers and keys

TEST(ProjectIdentifiersTest, CrcVectors) {
    // The second argument is the starting value and the third is XORed into the result: 0xCADBBE3D
    // is 0x352441C2 with its bits inverted. Empty text runs no round, so with a final value of 0
    // the start value itself comes back.
    EXPECT_EQ(CrcOfText("abc", 0xFFFFFFFF, 0xFFFFFFFF), 0x352441C2u);
    EXPECT_EQ(CrcOfText("abc", 0xFFFFFFFF, 0), 0xCADBBE3Du);
    EXPECT_EQ(CrcOfText("", 0xFFFFFFFF, 0), 0xFFFFFFFFu);
    EXPECT_EQ(CrcOfText("123456789", 0xFFFFFFFF, 0xFFFFFFFF), 0xCBF43926u);
}

// A key is eight random hex digits followed by eight digits of CRC. The clock is passed in as a
// function returning a fixed 45000.25, which keeps the second half constant so that it can be
// compared across all 2000 keys.
TEST(ProjectIdentifiersTest, DeviceKeysKeepTheirFormatAndDiffer) {
    auto fixed = [] { return 45000.25; };
    std::set<std::string> keys;
    std::string check;
    for (int i = 0; i < 2000; ++i) {
        std::string key = GenerateDeviceKey(kMasterKeyText, "ALPHA", "0123456789ABCDEF", 1, 2, 3, fixed);
        ASSERT_EQ(key.size(), 16u);
        ASSERT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos) << key;
        // The random half may come out as any hex text except these two beginnings, so a generator
        // that stopped filtering them would fail here within a few hundred keys on average.
        ASSERT_FALSE(key.starts_with("81") || key.starts_with("82")) << key;
        // The check half is the CRC of the inputs and the time stamp: the same for the same inputs.
        if (check.empty()) check = key.substr(8);
        EXPECT_EQ(key.substr(8), check);
        keys.insert(key);
    }
    // Eight hex digits and the closing zero. The text under the CRC is the master key text, the
    // name, the identifier, the three numbers padded to three digits (1, 2, 3 become 001002003)
    // and the time stamp 45000.25, joined without separators. A change of order or padding changes
    // the check half.
    char expected[9];
    std::snprintf(
        expected, sizeof expected, "%08X",
        CrcOfText(std::string(kMasterKeyText) + "ALPHA0123456789ABCDEF00100200345000.25", 0xFFFFFFFF, 0));
    EXPECT_EQ(check, expected);
    // A few repeats among 2000 random halves are tolerated, so that chance alone does not fail the
    // test; a generator stuck on a few values does.
    EXPECT_GT(keys.size(), 1990u);  // the random half differs
}

// Fixture for tests that need PROJECT.DB but no main form. The installation is built from the
// registry and the empty data folder, so both are declared before it: members are initialised in
// the order of their declaration.
struct IdentifierTest : ::testing::Test {
    db::TableRegistry registry = [] {
        auto r = test::WorkspaceRegistry();
        RegisterProjectStoreTables(r);
        return r;
    }();
    qor::test::TempDir emptyData;
    qor::test::TestInstallation inst{registry, emptyData.Path()};

    // Writes a row straight into the table, past the store's own checks, which lets a test set up
    // states such as a version with no identifier. Fields not named here, among them the password,
    // are left unset.
    void AddRow(const std::string& name, const std::string& version, const std::string& upid) {
        db::Table t("TAV_GLOBAL", "PROJECT.DB");
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString(name);
        t.FieldByName("Version Number").SetAsString(version);
        t.FieldByName("UPID_SEQ_NUM_STR").SetAsString(upid);
        t.Post();
        t.Close();
    }
    // Reads the identifiers back keyed by name and version with a blank between, as in "MALL
    // 01.00.00". Looking up a missing key with [] gives an empty string, not an error, so a
    // misspelt key shows up as a failed comparison.
    std::map<std::string, std::string> Upids() {
        std::map<std::string, std::string> m;
        db::Table t("TAV_GLOBAL", "PROJECT.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            m[t.FieldByName("Project Name").AsString() + " " + t.FieldByName("Version Number").AsString()] =
                t.FieldByName("UPID_SEQ_NUM_STR").AsString();
        t.Close();
        return m;
    }
};

// Each call uses a fresh ProjectIdentifiers, so the running number must be kept outside the
// object. An identifier is 16 hex digits: the first eight are the installation's number and stay
// the same, the last eight count up by one.
TEST_F(IdentifierTest, UpidsAreSequentialAndSurviveANewObject) {
    std::string a = ProjectIdentifiers().GenerateUpid();
    std::string b = ProjectIdentifiers().GenerateUpid();
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));
    EXPECT_EQ(std::stoul(b.substr(8), nullptr, 16), std::stoul(a.substr(8), nullptr, 16) + 1);
    // The same number identifies the installation to the modules it downloads to.
    EXPECT_EQ(ProjectIdentifiers().InstallationNumber(), std::stoul(a.substr(0, 8), nullptr, 16));
}

// The highest version decides for the whole project. MALL 01.00.00 is empty and takes
// 00000000000000AA from 02.00.00. TOWER's highest version has none, so a new one is drawn for both
// versions, and the 1111111111111111 of the older one is replaced, not spread upwards.
TEST_F(IdentifierTest, AssignGivesEveryVersionItsHighestVersionsIdentifier) {
    AddRow("MALL", "01.00.00", "");
    AddRow("MALL", "02.00.00", "00000000000000AA");
    AddRow("TOWER", "01.00.00", "1111111111111111");
    AddRow("TOWER", "01.01.00", "");
    // The next identifier drawn is already in use: it is drawn again.
    std::string next = ProjectIdentifiers().GenerateUpid();
    std::string taken = next.substr(0, 8);
    char buf[9];
    // Works out the number that the next draw will give: if the draw above ended in 00000005, this
    // yields 00000006. Giving it to OTHER forces a collision, and TOWER must then end up with a
    // different identifier.
    std::snprintf(buf, sizeof buf, "%08lX", std::stoul(next.substr(8), nullptr, 16) + 1);
    AddRow("OTHER", "01.00.00", taken + buf);

    ProjectIdentifiers().AssignProjectIdentifiers();
    auto u = Upids();
    EXPECT_EQ(u["MALL 01.00.00"], "00000000000000AA");
    EXPECT_EQ(u["MALL 02.00.00"], "00000000000000AA");
    EXPECT_EQ(u["TOWER 01.00.00"], u["TOWER 01.01.00"]);
    EXPECT_NE(u["TOWER 01.01.00"], "1111111111111111");
    EXPECT_NE(u["TOWER 01.01.00"], u["OTHER 01.00.00"]);
}

// ------------------------------------------------------------------ passwords

TEST_F(IdentifierTest, PasswordsAreHashedAndComparedWithoutCase) {
    // The hash fits the 128 characters checked below and does not contain the typed text. Because
    // of the salt two hashes of one password differ, so stored values can't be compared as
    // strings; ProjectPasswordMatches has to be used.
    std::string h = HashProjectPassword("Secret");
    EXPECT_TRUE(IsHashedProjectPassword(h));
    EXPECT_EQ(h.find("Secret"), std::string::npos);
    EXPECT_LE(h.size(), 128u);
    EXPECT_NE(h, HashProjectPassword("Secret"));  // salted
    for (const char* typed : {"Secret", "SECRET", "secret"}) EXPECT_TRUE(ProjectPasswordMatches(h, typed));
    for (const char* typed : {"Secre", "Secret1", ""}) EXPECT_FALSE(ProjectPasswordMatches(h, typed));
    // A stored value that is not a hash is compared as plain text, also without regard to case.
    // Rows that have not yet been converted therefore still accept their password.
    EXPECT_TRUE(ProjectPasswordMatches("MiXed", "MIXED"));  // a clear-text row
}

TEST_F(IdentifierTest, AClearTextRowIsHashedAtFirstUse) {
    AddRow("MALL", "01.00.00", "");
    // There is no WHERE clause, so the statement sets the password in each row of the table; here
    // that is the one row just added.
    db::Query q("TAV_GLOBAL", "UPDATE \"PROJECT.DB\" SET \"Password\" = 'OldPw'");
    q.ExecSQL();
    ProjectPasswordStore store;
    // Even a failed attempt converts the row: the table read below already holds a hash although
    // the typed password was wrong. The old password must survive that conversion, which the later
    // Prove with "OLDPW" shows.
    EXPECT_FALSE(store.Prove("MALL", "01.00.00", "wrong"));
    db::Table t("TAV_GLOBAL", "PROJECT.DB");
    t.Open();
    std::string stored = t.FieldByName("Password").AsString();
    EXPECT_TRUE(IsHashedProjectPassword(stored));
    // The first four characters of the clear text are kept in a field of their own, "OldP" from
    // "OldPw". They have to be taken before the password is hashed, since they can't be recovered
    // from the hash.
    EXPECT_EQ(t.FieldByName(kPanelPasswordField).AsString(), "OldP");
    t.Close();
    EXPECT_TRUE(store.Prove("MALL", "01.00.00", "OLDPW"));
    EXPECT_FALSE(store.Prove("MALL", "02.00.00", "OLDPW"));  // no such row
}

// ------------------------------------------------------------------ names

TEST(ProjectNamesTest, TypedNamesAndPasswordsAreChecked) {
    // Each case pairs a typed name and password with the message it must give; an empty message
    // means accepted. A backslash has its own message and is refused in the password as well,
    // while the other forbidden characters are tested in the name. The name is cut before it is
    // checked, so the ninth character "-" of "ABCDEFGH-" does no harm.
    struct Case {
        const char* name;
        const char* password;
        const char* message;
    } cases[] = {
        {"..", "pw", kInvalidProjectNameMessage},
        {"A/B", "pw", kInvalidProjectNameMessage},
        {"A-1", "pw", kInvalidProjectNameMessage},
        {"A\\B", "pw", kBackslashInNameOrPasswordMessage},
        {"A", "p\\w", kBackslashInNameOrPasswordMessage},
        {"", "pw", "A Project name and password are required."},
        {"A_1", "", "A Project name and password are required."},
        {"A_1", "pw", ""},
        {"ABCDEFGH-", "pw", ""},  // cut to eight characters first
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectNameAndPasswordError(c.name, c.password), c.message) << c.name;
    // Path parts are checked again when the directory is built, independently of the dialog's
    // check. A name or version that would climb out of the project folder throws instead of giving
    // a path.
    EXPECT_THROW(VersionDirectory("/p", "..", "01.00.00"), std::invalid_argument);
    EXPECT_THROW(VersionDirectory("/p", "A", "../../x"), std::invalid_argument);
    // The dots of a version number become underscores in its folder name, so 01.02.03 is stored in
    // 01_02_03. Tables keep the dotted form, and tests that look at the disk must use the other
    // one.
    EXPECT_EQ(VersionDirectory("/p", "A", "01.02.03"), fsys::path("/p/A/01_02_03"));
    EXPECT_EQ(FilterTypedName("my proj"), "my_proj");
}

// ------------------------------------------------------------------ copy engine

// The gauge follows what is copied: each file weighs as its bytes and one more, so a folder of one large
// table and many small files moves with the table, and empty files move it too.
TEST(CopyProgressTest, GaugeFollowsTheWeightOfEachFileAndReachesHundredAtTheLast) {
    // The figures in shown are what Advance must return after each weight in turn, so weights and
    // shown have the same length.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> weights;
        std::vector<int> shown;
    };
    // Percentages are of the running sum and are cut, not rounded. With 9001, 333, 333, 333 the
    // total is 10000, and the sums 9001, 9334, 9667 and 10000 give 90, 93, 96 and 100. With 11,
    // 11, 11, 9967 the first three sums stay under one percent and show 0.
    const Case cases[] = {
        {"four alike", {1, 1, 1, 1}, {25, 50, 75, 100}},
        {"three alike", {1, 1, 1}, {33, 66, 100}},
        {"one", {1}, {100}},
        {"a large file first", {9001, 333, 333, 333}, {90, 93, 96, 100}},
        {"a large file last", {11, 11, 11, 9967}, {0, 0, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t total = 0;
        for (auto w : c.weights) total += w;
        // The total must be known before the first file is copied, because each step is shown as a
        // share of it.
        CopyProgress progress(total);
        std::vector<int> shown;
        for (auto w : c.weights) shown.push_back(progress.Advance(w));
        EXPECT_EQ(shown, c.shown);
    }
    // Nothing to copy: the gauge is full at once.
    EXPECT_EQ(CopyProgress(0).Advance(0), 100);
}

// Fixture for the copy engine alone, without an installation. The scoped prompt puts the scripted
// one in place for the length of a test; it is declared after the prompt it refers to and so is
// destroyed before it.
struct CopyEngineTest : ::testing::Test {
    qor::test::TempDir dir;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    db::Session session;

    // Creates the parent folders first, so that a test can write a file deep in a tree in one
    // call.
    static void Write(const fsys::path& p, const std::string& text) {
        fs::EnsureDirectory(p.parent_path());
        fs::WriteTextFileAtomic(p, text);
    }
    // Maps each regular file's path below the root to its contents, so comparing two maps compares
    // names, places and bytes at once. Folders do not appear by themselves: an empty one left
    // behind goes unnoticed here and needs a separate check.
    static std::map<std::string, std::string> Tree(const fsys::path& root) {
        std::map<std::string, std::string> m;
        for (auto& e : fsys::recursive_directory_iterator(root))
            if (e.is_regular_file()) m[fsys::relative(e.path(), root).string()] = fs::ReadTextFile(e.path());
        return m;
    }
};

// Of the four files two arrive. The hidden file is skipped, and so is reports/sub/deep.txt, which
// lies two levels down. The folder name becomes REPORTS while the file name r1.txt keeps its
// letters.
TEST_F(CopyEngineTest, OpenCopiesOneLevelOfSubdirectoriesInUpperCase) {
    fsys::path version = dir / "PROJECT" / "A" / "01_00_00", work = dir / "WORK";
    Write(version / "CABINET.DB", "c");
    Write(version / ".hidden", "h");
    Write(version / "reports" / "r1.txt", "r");
    Write(version / "reports" / "sub" / "deep.txt", "d");
    fs::EnsureDirectory(work);
    ProjectCopyEngine engine(session);
    EXPECT_EQ(engine.Run({CopyOperation::Open, version, work, "Opening Project - A v. 01.00.00"}),
              CopyResult::Ok);
    EXPECT_EQ(Tree(work), (std::map<std::string, std::string>{{"CABINET.DB", "c"}, {"REPORTS/r1.txt", "r"}}));
    auto progress = prompt.Progresses();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].caption, "Opening Project - A v. 01.00.00");
    EXPECT_EQ(progress[0].position, 100);
    EXPECT_TRUE(progress[0].closed);
}

// A built project holds thousands of small files: the window is brought up to date a few times a second
// (the file under way and the gauge), not after every file, and its gauge only moves forward to 100.
TEST_F(CopyEngineTest, AFolderOfManyFilesIsShownAFewTimesASecondNotAfterEveryFile) {
    fsys::path work = dir / "WORK", version = dir / "PROJECT" / "A" / "01_00_00";
    // The files are spread over 20 folders of 100 each, since i % 20 picks the folder. They hold
    // one byte each, so the test measures the cost of many files and not of much data.
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i)
        Write(work / ("L" + std::to_string(i % 20)) / ("F" + std::to_string(i)), "x");
    std::vector<int> positions;
    ProjectCopyEngine engine(session);
    // The replaced copier notes the gauge as it stands before each file and then does the real
    // copy. These samples show the movement during the run, while the prompt's record at the end
    // gives the last position only.
    engine.SetFileCopier([&](const fsys::path& from, const fsys::path& to) {
        positions.push_back(prompt.Progresses().back().position);
        ProjectCopyEngine::CopyOneFile(from, to);
    });
    EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
              CopyResult::Ok);
    EXPECT_EQ(Tree(version), Tree(work));
    const auto progress = prompt.Progresses();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].position, 100);
    // The bound is 200 updates for 2000 files. An update after every file would give about 2000,
    // so the limit leaves a slow machine plenty of room and still catches a lost throttle.
    EXPECT_LT(progress[0].updates, kFiles / 10);
    EXPECT_LT(progress[0].texts.size(), static_cast<std::size_t>(kFiles / 10));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text. The last text shown must name a file, whose names here all begin with F.
    EXPECT_EQ(progress[0].texts.back().rfind("Copying: F", 0), 0u) << progress[0].texts.back();
}

// A built project keeps its panel files in hundreds of small folders, which are listed on several threads:
// every file of every folder arrives, in its own folder.
TEST_F(CopyEngineTest, AProjectOfManyFoldersIsCopiedWhole) {
    fsys::path work = dir / "WORK", version = dir / "PROJECT" / "A" / "01_00_00";
    Write(work / "A.DB", "top");
    // Folders hold one to four files by turns, 373 in all, besides A.DB. The length of a file is
    // its folder number plus its file number, so L1/F1.TRN has 2 bytes and L2/F1.TRN has 3, and a
    // file put in the wrong folder changes the tree. L0/F0.TRN is empty, which covers files of no
    // length.
    for (int folder = 0; folder < 150; ++folder)
        for (int file = 0; file < 1 + folder % 4; ++file)
            Write(work / ("L" + std::to_string(folder)) / ("F" + std::to_string(file) + ".TRN"),
                  std::string(static_cast<std::size_t>(folder + file), 'x'));
    ProjectCopyEngine engine(session);
    EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
              CopyResult::Ok);
    EXPECT_EQ(Tree(version), Tree(work));
}

// A file that cannot be written stops the copy on every thread with that file named, and an Open leaves
// no half-copied work folder behind.
TEST_F(CopyEngineTest, AFileThatCannotBeWrittenStopsTheCopyWithItsName) {
    fsys::path version = dir / "PROJECT" / "A" / "01_00_00", work = dir / "WORK";
    for (const char* name : {"A.DB", "B.DB", "C.DB"}) Write(version / name, name);
    for (int folder = 0; folder < 100; ++folder)
        Write(version / ("L" + std::to_string(folder)) / "F.TRN", "x");
    fsys::create_directories(work / "B.DB");  // where the file would go
    ProjectCopyEngine engine(session);
    prompt.ExpectMessageContaining("B.DB").Kind(ui::MsgKind::Error);
    EXPECT_EQ(engine.Run({CopyOperation::Open, version, work, "Opening Project - A v. 01.00.00"}),
              CopyResult::Abort);
    prompt.VerifyDone();
    // The folder B.DB that stood in the way is gone too: a failed Open empties the work folder
    // whole, including what was there before it began.
    EXPECT_TRUE(fsys::is_empty(work));
}

// The version a save replaced is not removed while the user waits: it is handed over whole, out of the
// way of the next save, for removal behind the window.
TEST_F(CopyEngineTest, TheVersionASaveReplacedIsHandedOverWhole) {
    fsys::path work = dir / "WORK", version = dir / "PROJECT" / "A" / "01_00_00";
    Write(work / "A.DB", "new A");
    Write(work / "REPORTS" / "R.TXT", "new report");
    Write(version / "A.DB", "old A");
    Write(version / "GONE.DB", "old gone");
    const auto before = Tree(version);
    // Collects the folders the engine hands over. The callback here deletes nothing, so the
    // replaced version can still be read after the save.
    std::vector<fsys::path> handed;
    ProjectCopyEngine engine(session);
    engine.SetReplacedFolderDisposal([&](const fsys::path& aside) { handed.push_back(aside); });
    EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
              CopyResult::Ok);
    EXPECT_EQ(Tree(version), Tree(work));
    ASSERT_EQ(handed.size(), 1u);
    // The handed folder lies beside the version, in the project's own folder, and is the one that
    // FoldersMovedAsideIn finds there. That lets a removal cut short be taken up again from the
    // disk alone.
    EXPECT_EQ(fs::FoldersMovedAsideIn(version.parent_path()), handed);
    // The old version sits one level down, under its folder name with .old added. It still has
    // GONE.DB, which the new version lacks, so it was moved as a whole and not merged.
    EXPECT_EQ(Tree(handed[0] / "01_00_00.old"), before);
    // Once handed over, the old folder must no longer count as the trace of an unfinished
    // replacement. Otherwise a later recovery could take it for a version to be restored.
    EXPECT_FALSE(fs::HasReplacementTraces(version));
    // Save As makes a version: nothing is replaced, nothing handed over.
    EXPECT_EQ(engine.Run({CopyOperation::SaveAs, work, dir / "PROJECT" / "B" / "01_00_00",
                          "Saving As - B v. 01.00.00"}),
              CopyResult::Ok);
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(CopyEngineTest, CancelConfirmedLeavesTheWorkDirectoryEmpty) {
    fsys::path version = dir / "V", work = dir / "WORK";
    for (const char* f : {"A.DB", "B.DB", "C.DB"}) Write(version / f, f);
    Write(version / "SUB" / "D.DB", "d");
    fs::EnsureDirectory(work);
    // With 0 the window reports a cancel from the start. That does not end the copy by itself: the
    // engine first asks, and the answer decides. Yes gives Abort and an empty work folder.
    prompt.CancelProgressAfter(0);
    prompt.ExpectMessage("Do you want to cancel the operation?", ModalResult::Yes)
        .Kind(ui::MsgKind::Confirmation);
    ProjectCopyEngine engine(session);
    EXPECT_EQ(engine.Run({CopyOperation::Open, version, work, "Opening Project - V v. 01.00.00"}),
              CopyResult::Abort);
    prompt.VerifyDone();
    EXPECT_TRUE(fsys::is_empty(work));

    // Answered No, the copy goes on.
    prompt.CancelProgressAfter(0);
    prompt.ExpectMessage("Do you want to cancel the operation?", ModalResult::No);
    EXPECT_EQ(engine.Run({CopyOperation::Open, version, work, "Opening Project - V v. 01.00.00"}),
              CopyResult::Ok);
    // Three files at the top and SUB/D.DB make four, so the question cost no file.
    EXPECT_EQ(Tree(work).size(), 4u);
}

TEST_F(CopyEngineTest, AFileInUseStopsTheSaveBeforeAnythingIsWritten) {
    fsys::path work = dir / "WORK", version = dir / "PROJECT" / "A" / "01_00_00";
    Write(work / "OBJECT.DB", "new");
    Write(version / "OBJECT.DB", "old");
    // The lock is held through a descriptor of its own, separate from those the engine opens. Even
    // a shared lock, as a mere reader would take, is enough to stop the save.
    fs::UniqueFd other = fs::OpenFd(work / "OBJECT.DB", O_RDONLY);
    ASSERT_TRUE(fs::TryLock(other.Get(), fs::LockMode::Shared));  // another program has it open
    prompt.ExpectMessageContaining("you are trying to save is already in use by another process.");
    ProjectCopyEngine engine(session);
    EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
              CopyResult::Abort);
    other.Reset();
    prompt.VerifyDone();
    EXPECT_EQ(fs::ReadTextFile(version / "OBJECT.DB"), "old");
}

// Another program that holds a work file with a record lock (as SQLite and most programs lock), or has it
// open for writing, stops Save and Save As with the file named, before the stored version is touched; no
// copy of the file as it changed is stored.
TEST_F(CopyEngineTest, AFileAnotherProcessLocksOrWritesStopsTheSaveNamingIt) {
    // The folders are written in mixed case on purpose. The message must show the path in
    // capitals, and the stored copy must land in REPORTS, while the source is still found under
    // its real name.
    fsys::path work = dir / "Work", version = dir / "PROJECT" / "A" / "01_00_00";
    const fsys::path rules = work / "Reports" / "ProjRule.txt";
    Write(work / "OBJECT.DB", "new");
    Write(rules, std::string(200000, 'r'));
    Write(version / "OBJECT.DB", "old");
    const auto before = Tree(version);
    // Each entry is the argument list for a helper process that holds the file in one way. The
    // SQLite case locks 510 bytes from offset 1073741826, far beyond the end of this 200000-byte
    // file, so a check limited to the bytes that exist would miss it.
    const std::vector<std::vector<std::string>> holders = {
        {"lock", "posix", "write", rules.string()},
        {"lock", "posix", "read", rules.string(), "1073741826", "510"},  // SQLite reading the file
        {"lock", "ofd", "write", rules.string()},
        {"open-for-writing", rules.string()},
        {"rewrite", rules.string()}};
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder[0] + " " + holder[1]);
        qor::test::FileHolder other(holder);
        // The helper must have its lock or its open file before the save starts. Without this wait
        // the save could win the race and the test would prove nothing.
        ASSERT_TRUE(other.Ready()) << other.Errors();
        for (const CopyOperation operation : {CopyOperation::Save, CopyOperation::SaveAs}) {
            // Save aims at the version that exists, Save As at a folder 01_01_00 that does not.
            // Both must stop in the same way, since both read the same work files.
            const fsys::path target =
                operation == CopyOperation::Save ? version : version.parent_path() / "01_01_00";
            prompt
                .ExpectMessage("The file: " + helper::UpperAscii(rules.string()) +
                               " you are trying to save is already in use by another process. Quit the other "
                               "process, and then try again.")
                .Kind(ui::MsgKind::Information);
            ProjectCopyEngine engine(session);
            EXPECT_EQ(engine.Run({operation, work, target, "Saving Project - A v. 01.00.00"}),
                      CopyResult::Abort);
            prompt.VerifyDone();
            EXPECT_EQ(Tree(version), before);
            // The project folder must hold one entry, the old version. A second one would be
            // either a 01_01_00 made by the refused Save As or a half-filled folder of the refused
            // Save.
            EXPECT_EQ(
                std::distance(fsys::directory_iterator(version.parent_path()), fsys::directory_iterator()),
                1);
        }
    }
    // The other program gone, the save stores the file whole.
    ProjectCopyEngine engine(session);
    EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
              CopyResult::Ok);
    const std::string stored = fs::ReadTextFile(version / "REPORTS" / "ProjRule.txt");
    EXPECT_EQ(stored.size(), 200000u);
    // Compared with its own first character and not with 'r', because a helper may have rewritten
    // the file meanwhile. Whatever the letter, a mixture would mean that the copy was taken while
    // the file was changing.
    EXPECT_EQ(stored.find_first_not_of(stored[0]), std::string::npos);
}

// A save that fails after any one file, or is killed there, leaves the stored version as it was.
TEST_F(CopyEngineTest, SaveFailingOrKilledAfterEachFileLeavesTheVersionIntact) {
    fsys::path work = dir / "WORK", version = dir / "PROJECT" / "A" / "01_00_00";
    for (const char* f : {"A.DB", "B.DB", "C.DB"}) Write(work / f, std::string("new ") + f);
    Write(work / "REPORTS" / "R.TXT", "new report");
    Write(version / "A.DB", "old A");
    Write(version / "GONE.DB", "old gone");
    Write(version / "REPORTS" / "OLD.TXT", "old report");
    const auto before = Tree(version);
    // The count includes the file in the subfolder: A.DB, B.DB, C.DB and REPORTS/R.TXT make four.
    // The loop below fails once at each of them, so the count must match the number of calls the
    // copier gets.
    const int files = ProjectCopyEngine::CountFiles(work);
    ASSERT_EQ(files, 4);
    for (int failAt = 1; failAt <= files; ++failAt) {
        SCOPED_TRACE(failAt);
        int copied = 0;
        ProjectCopyEngine engine(session);
        engine.SetFileCopier([&](const fsys::path& from, const fsys::path& to) {
            // The error comes before the copy, so at failAt 3 two files have been written and the
            // third has not. ENOSPC is what leads to the advice about free space in the message
            // expected below.
            if (++copied == failAt) throw fs::FsError("cannot write (No space left on device)", to, ENOSPC);
            ProjectCopyEngine::CopyOneFile(from, to);
        });
        // The user's words: the file by its name, why, and what to do; the log keeps the path.
        prompt
            .ExpectMessageContaining(
                "could not be written: No space left on device.\r\nFree space on the disk, "
                "then try again.")
            .Kind(ui::MsgKind::Error);
        EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
                  CopyResult::Abort);
        prompt.VerifyDone();
        EXPECT_EQ(Tree(version), before);
        EXPECT_EQ(std::distance(fsys::directory_iterator(version.parent_path()), fsys::directory_iterator()),
                  1);

        // Killed after the same file: the next save (or the recovery) finds the old version.
        pid_t child = ::fork();
        // The child works on the same folders as the parent. It must leave through _exit on every
        // path: a normal return would run the fixture's destructors and delete the temporary
        // folder under the parent, and would carry on with the tests a second time.
        if (child == 0) {
            int n = 0;
            ProjectCopyEngine killed(session);
            // Here the copy comes first and the process ends after it. At failAt 4 all the files
            // are written but the new folder has not yet taken the version's place, which is the
            // last moment at which the old version must still stand.
            killed.SetFileCopier([&](const fsys::path& from, const fsys::path& to) {
                ProjectCopyEngine::CopyOneFile(from, to);
                if (++n == failAt) ::_exit(0);
            });
            killed.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"});
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Checked before and after the recovery: the old version must be in place without it, and
        // the recovery must not bring in the unfinished copy. The next turn of the loop also
        // expects a single entry in the project folder, so what the killed save left must not pile
        // up.
        EXPECT_EQ(Tree(version), before);
        fs::RecoverReplacedDirectory(version);
        EXPECT_EQ(Tree(version), before);
    }
    // And a save that completes replaces the version whole: the file the work directory lacks is gone.
    ProjectCopyEngine engine(session);
    EXPECT_EQ(engine.Run({CopyOperation::Save, work, version, "Saving Project - A v. 01.00.00"}),
              CopyResult::Ok);
    EXPECT_EQ(Tree(version), Tree(work));
}

TEST_F(CopyEngineTest, CopyBdeTableAndTheAccessControlTableTest) {
    EXPECT_FALSE(HasUloKelDeviceTable(dir.Path()));
    // Folder and file are in mixed case, so the lookup has to disregard case on a file system that
    // tells the letters apart.
    Write(dir / "ulo" / "Ulo_Kel_Device.db", "x");
    EXPECT_TRUE(HasUloKelDeviceTable(dir.Path()));
    // X.DB does not exist here, so the comparison of the two names comes before any look at the
    // source. Different names with a missing source throw instead, as the next line shows.
    EXPECT_TRUE(CopyBdeTable(dir / "X.DB", dir / "X.DB", session));  // same name: nothing to do
    EXPECT_ANY_THROW(CopyBdeTable(dir / "MISSING.DB", dir / "Y.DB", session));
    std::string path;
    session.SetAlias("TAV_X", dir.Path());
    GetAliasOrDatabasePath("tav_x", path, session);
    EXPECT_EQ(path, dir.Path().string());
    // An unknown alias clears the caller's string instead of leaving the path found before, so an
    // empty result is the sign that nothing matched.
    GetAliasOrDatabasePath("NONE", path, session);
    EXPECT_EQ(path, "");
}

// Every entry of the copy engine but its version copies copies for its caller (CopyBdeTable a whole table,
// CopyOneFile a file): onto a shared table's file in the work folder that is the owner's act, and the
// engine's leave to carry a project's files as they are lends itself to nobody who calls them. Under the
// rules the build compiles in.
TEST_F(CopyEngineTest, EveryEntryButTheVersionCopiesReplacesASharedTableOnlyForItsCallersOwner) {
    db::HoldTableOwners(db::BuiltInTableOwners());
    const fsys::path work = dir / "WORK";
    fs::EnsureDirectory(work);
    fs::EnsureDirectory(dir / "GLOBAL");  // an installation's work folder
    session.SetAlias("TAV_WORK", work);
    // OBJECT.DB gets one row below and SPARE.DB stays empty, both with the same fields. The row
    // count thus tells which file stands at OBJECT.DB: 1 for the original, 0 after a copy of
    // SPARE.DB.
    for (const char* name : {"OBJECT.DB", "SPARE.DB"})
        db::CreateTable(work / name,
                        db::MakeTable(name, {db::MakeField("Device Address", db::FieldType::Long, 0, true)}));
    db::Query("TAV_WORK", "INSERT INTO \"OBJECT.DB\" VALUES (7)", session).ExecSQL();
    // Closes the query and releases the session's idle files after counting. An open handle would
    // otherwise stay on the old file when a copy replaces it, and could also get in the way of the
    // copy.
    const auto objects = [&] {
        db::Query q("TAV_WORK", "SELECT count(*) FROM \"OBJECT.DB\"", session);
        q.Open();
        const auto n = q.Fields(0).AsInteger();
        q.Close();
        session.ReleaseIdleFiles();
        return n;
    };
    ASSERT_EQ(objects(), 1);
    // A writer is known by its source path. The two differ in the folder, reports against core,
    // and by the built-in rules the second may replace OBJECT.DB while the first may not.
    const db::WriterSite stranger("src/reports/PlantedCopy.cpp"), owner("src/core/PlantedCopy.cpp");
    // Each recorded refusal must name both the table and the file that asked, which is what
    // someone needs to find the offending call.
    const auto expectRefused = [] {
        const std::vector<std::string> refusals = db::TakeRecordedRefusals();
        ASSERT_FALSE(refusals.empty());
        for (const std::string& why : refusals) {
            EXPECT_NE(why.find("OBJECT.DB"), std::string::npos) << why;
            EXPECT_NE(why.find("reports/PlantedCopy.cpp"), std::string::npos) << why;
        }
    };
    // The two entries refuse in different ways: CopyBdeTable returns false and CopyOneFile throws
    // FsError. Callers have to handle the one they use. In both cases the row count stays at 1.
    EXPECT_FALSE(CopyBdeTable(work / "SPARE.DB", work / "OBJECT.DB", session, stranger));
    expectRefused();
    EXPECT_EQ(objects(), 1);
    EXPECT_THROW(ProjectCopyEngine::CopyOneFile(work / "SPARE.DB", work / "OBJECT.DB", stranger.File()),
                 fs::FsError);
    expectRefused();
    EXPECT_EQ(objects(), 1);
    // The rule is about the file written, not the one read: a stranger may copy OBJECT.DB to a
    // name without an owner. KEPT.DB then holds the one row, and the owner's copy back below
    // brings the count from 0 to 1 again.
    EXPECT_NO_THROW(ProjectCopyEngine::CopyOneFile(work / "OBJECT.DB", work / "KEPT.DB", stranger.File()));
    EXPECT_TRUE(CopyBdeTable(work / "SPARE.DB", work / "OBJECT.DB", session, owner));
    EXPECT_EQ(objects(), 0);
    EXPECT_NO_THROW(ProjectCopyEngine::CopyOneFile(work / "KEPT.DB", work / "OBJECT.DB", owner.File()));
    EXPECT_EQ(objects(), 1);
    // A table nobody owns takes anybody's copy.
    EXPECT_TRUE(CopyBdeTable(work / "OBJECT.DB", work / "COPY.DB", session, stranger));
}

// ------------------------------------------------------------------ the lifecycle through the logic

struct StoreTest : ::testing::Test {
    // Registers the store's own tables on top of the workspace's. The installation further down is
    // built from this registry, so it must stay declared first.
    db::TableRegistry registry = [] {
        auto r = test::WorkspaceRegistry();
        RegisterProjectStoreTables(r);
        return r;
    }();
    qor::test::TempDir emptyData;
    qor::test::TestInstallation inst{registry, emptyData.Path()};
    qor::test::TempDir config;
    fsys::path tavIni = config / "TAV.INI";
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    test::FakeView view;
    ProjectSession project;
    core::SubsystemRegistry subsystems;
    // The store keeps company with the form, the view and the project it is built from, so it is
    // declared after them all and destroyed before them.
    std::unique_ptr<MainFormLogic> main;
    std::unique_ptr<ProjectStore> store;

    // The order matters. The ini file must name the installation before the main form is created,
    // since the form is given only the ini's path. The store needs the form, so it is made next
    // and then handed back to it as a plain pointer, with the fixture as owner.
    StoreTest() {
        ini::IniFile ini(tavIni);
        ini.WriteString(kDirectoriesSection, kAppDirectoryKey, inst.Root().string());
        ini.UpdateFile();
        main = std::make_unique<MainFormLogic>(
            MainFormLogic::Options{.tavIniPath = tavIni, .registry = &subsystems}, view);
        EXPECT_TRUE(main->Create());
        main->SetProjectSettings(&project);
        store = std::make_unique<ProjectStore>(*main, view, project);
        main->SetProjectStore(store.get());
    }
    // Runs before the members are destroyed, so the form shuts down while the store, the project,
    // the view and the scripted prompt it may still use are alive.
    ~StoreTest() override { main->Destroy(); }

    // Answers the New dialog only. The creation then asks for the password once more, so a test
    // must also queue AnswerInput before it calls NewCommand.
    void ExpectNew(const std::string& name, const std::string& password) {
        test::ExpectNewProject(prompt, name, password);
    }
    static std::vector<std::string> History() { return test::HistoryRows(); }
    static std::string ProjectField(const std::string& name, const std::string& version, const char* field) {
        return test::ProjectRowField(name, version, field);
    }
    // ALPHA 01.00.00 (password "Secret") with one access-control device, saved once ("first") and
    // closed.
    void CreateSavedAlpha() {
        // The name is typed in small letters and stored as ALPHA, the form that the other tests
        // look for. AddDevice has to come between New and Save, for it writes to the work folder
        // and the save carries the rows into the version.
        ExpectNew("alpha", "Secret");
        prompt.AnswerInput("Secret");
        main->NewCommand();
        AddDevice();
        ExpectSave({"first"});
        main->SaveCommand();
        main->CloseCommand();
        prompt.VerifyDone();
    }
    // The description is captured by value because the dialog runs later, inside SaveCommand, when
    // this function has long returned.
    void ExpectSave(std::vector<std::string> description) {
        prompt.ExpectModal("TfmSaveProject", [description](ui::IModalForm& f) {
            auto& m = dynamic_cast<SaveModel&>(f);
            m.SetDescription(description);
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
    }
    // No name is selected, so this relies on the dialog opening with ALPHA already chosen. The
    // final ASSERT leaves this helper only; the calling test goes on after a failure.
    void OpenAlpha(const std::string& password = "Secret") {
        prompt.ExpectModal("TfmOpenDeleteProject", [password](ui::IModalForm& f) {
            auto& m = dynamic_cast<OpenDeleteModel&>(f);
            m.SetPassword(password);
            return m.OkClick();
        });
        main->OpenCommand();
        prompt.VerifyDone();
        ASSERT_TRUE(main->ProjectOpen());
    }
    // Takes the version in its folder form, 01_00_00, whereas ProjectField takes the dotted form
    // 01.00.00.
    fsys::path VersionDir(const char* name, const char* version) {
        return inst.Root() / "PROJECT" / name / version;
    }
    // Adds a row and an empty folder for ALPHA 02.00.00 without going through the store. Its
    // password is "other", so proving "Secret" for the first version does not prove this one.
    void ws_AddSecondVersion() {
        db::Table t("TAV_GLOBAL", "PROJECT.DB");
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString("ALPHA");
        t.FieldByName("Version Number").SetAsString("02.00.00");
        t.FieldByName("Password").SetAsString(HashProjectPassword("other"));
        t.FieldByName("Revision").SetAsInteger(0);
        t.Post();
        t.Close();
        fs::EnsureDirectory(inst.Root() / "PROJECT" / "ALPHA" / "02_00_00");
    }
    // The two rows belong together through DOV_SEQ_NO 7: the module in cabinet 1, slot 4 and its
    // one device. That place is what the Save As test later expects as the part {1, 4} to be built
    // again. The keys are plain repeated digits, easy to tell from generated ones.
    void AddDevice() {
        db::Table m("TAV_WORK", "KEL_3.DB");
        m.Open();
        m.Append();
        m.FieldByName("CABINET_NO").SetAsInteger(1);
        m.FieldByName("SLOT_NO").SetAsInteger(4);
        m.FieldByName("DOV_SEQ_NO").SetAsInteger(7);
        m.Post();
        m.Close();
        db::Table d("TAV_WORK", "KEL_DEVICE.DB");
        d.Open();
        d.Append();
        d.FieldByName("DOV_SEQ_NO").SetAsInteger(7);
        d.FieldByName("DEV_INDEX_NO").SetAsInteger(1);
        d.FieldByName("DEV_MASTER_KEY").SetAsString("1111111111111111");
        d.FieldByName("DEV_WORKING_KEY").SetAsString("2222222222222222");
        d.Post();
        d.Close();
    }
    // Opens the folder itself as the database, so the same call reads the work folder or any
    // stored version. It takes the row the table stands on after Open, which is enough with the
    // single device of AddDevice.
    std::string DeviceKey(const fsys::path& dir, const char* field) {
        db::Table d(dir.string(), "KEL_DEVICE.DB");
        d.Open();
        std::string k = d.FieldByName(field).AsString();
        d.Close();
        return k;
    }
};

TEST_F(StoreTest, NewRefusesBadNamesAndConfirmsThePassword) {
    prompt.ExpectModal("TfmNewProject", [&](ui::IModalForm& f) {
        auto& m = dynamic_cast<NewProjectModel&>(f);
        // Both names are refused inside the dialog, which stays open for another try. Each refusal
        // uses up one of the two identical messages queued below.
        for (const char* bad : {"..", "A/B"}) {
            m.SetName(bad);
            m.SetPassword("pw");
            EXPECT_FALSE(m.OkClick());
        }
        m.SetName("mall");
        m.SetPassword("my pw");
        EXPECT_EQ(m.Password(), "my_pw");
        return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
    });
    prompt.ExpectMessage(kInvalidProjectNameMessage).Kind(ui::MsgKind::Information);
    prompt.ExpectMessage(kInvalidProjectNameMessage).Kind(ui::MsgKind::Information);
    // A confirmation that does not match leads to a message and a second question, not to the end
    // of the creation. The queue therefore holds wrong answer, message, right answer, in that
    // order.
    prompt.AnswerInput("wrong");
    prompt.ExpectMessage("This is not your orginal password.  Please try again.");
    prompt.AnswerInput("my pw");  // typed the same way: the blank becomes "_" again
    main->NewCommand();
    prompt.VerifyDone();
    EXPECT_TRUE(main->ProjectOpen());
    EXPECT_EQ(project.ProjectName(), "MALL");
    EXPECT_TRUE(project.Modified());
    EXPECT_EQ(view.caption, main->AppTitle() + " - MALL v. 01.00.00");
    EXPECT_TRUE(ProjectPasswordMatches(ProjectField("MALL", "01.00.00", "Password"), "MY_PW"));
    // The first four characters of the password as filtered, "my_p" from "my_pw", with the case as
    // typed. The full password is found only as a hash in its own field.
    EXPECT_EQ(ProjectField("MALL", "01.00.00", "Panel Password"), "my_p");
    EXPECT_EQ(ProjectField("MALL", "01.00.00", "UPID_SEQ_NUM_STR").size(), 16u);
    // The routes: 0 every cabinet, 1 none.
    db::Table r("TAV_WORK", "ROUTING.DB");
    r.Open();
    std::map<std::int64_t, std::pair<std::string, db::Bytes>> routes;
    for (r.First(); !r.Eof(); r.Next())
        routes[r.FieldByName("Routing ID").AsInteger()] = {r.FieldByName("Routing Label").AsString(),
                                                           r.FieldByName("Routing Matrix").AsBytes()};
    r.Close();
    // Eight bytes of 0xFF set all 64 bits of the matrix, and eight zero bytes clear them. The
    // partition matrix below works the same way with 32 bytes, or 256 bits.
    EXPECT_EQ(routes[0], std::make_pair(std::string("All_Cabinets"), db::Bytes(8, 0xFF)));
    EXPECT_EQ(routes[1], std::make_pair(std::string("No_Cabinets"), db::Bytes(8, 0)));
    // The partition routes: 0 every partition, 1 none.
    db::Table pr("TAV_WORK", "PART_ROUTING.DB");
    ASSERT_TRUE(pr.Exists());
    pr.Open();
    std::map<std::int64_t, std::pair<std::string, db::Bytes>> partitionRoutes;
    for (pr.First(); !pr.Eof(); pr.Next())
        partitionRoutes[pr.FieldByName("PRouting ID").AsInteger()] = {
            pr.FieldByName("PRouting Label").AsString(), pr.FieldByName("PRouting Matrix").AsBytes()};
    pr.Close();
    EXPECT_EQ(partitionRoutes.size(), 2u);
    EXPECT_EQ(partitionRoutes[0], std::make_pair(std::string("All_Partitions"), db::Bytes(32, 0xFF)));
    EXPECT_EQ(partitionRoutes[1], std::make_pair(std::string("No_Partitions"), db::Bytes(32, 0)));
    EXPECT_EQ(History(), std::vector<std::string>{"CREATE MALL 01.00.00"});

    // Closed without saving, the new version is gone; a name in use in another letter case is refused.
    prompt.ExpectMessage("Do you wish to save the project MALL version 01.00.00?", ModalResult::No);
    main->CloseCommand();
    EXPECT_EQ(ProjectField("MALL", "01.00.00", "Revision"), "<none>");
    // Only version 02.00.00 exists, so MALL 01.00.00 itself would be free. The name is refused all
    // the same, because the check is on the project's name in any version and any letter case.
    ProjectRows().Insert({.projectName = "MALL", .versionNumber = "02.00.00"});
    prompt.ExpectModal("TfmNewProject", [&](ui::IModalForm& f) {
        auto& m = dynamic_cast<NewProjectModel&>(f);
        m.SetName("Mall");
        m.SetPassword("x");
        return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
    });
    prompt.ExpectMessage("The project Mall is already in use.  Please choose a different name.");
    main->NewCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(main->ProjectOpen());
}

TEST_F(StoreTest, CancelledCreationLeavesNoProject) {
    ExpectNew("ALPHA", "pw");
    prompt.AnswerInput("pw");
    // The cancel arrives while the new project's files are being put in the work folder.
    // Confirmed, it must undo both halves of the creation, the files and the row in PROJECT.DB.
    prompt.CancelProgressAfter(0);
    prompt.ExpectMessage("Do you want to cancel the operation?", ModalResult::Yes);
    main->NewCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(main->ProjectOpen());
    EXPECT_TRUE(fsys::is_empty(inst.Work()));
    EXPECT_EQ(ProjectField("ALPHA", "01.00.00", "Revision"), "<none>");
}

TEST_F(StoreTest, SaveNeedsADescriptionAndWritesTheVersionDirectory) {
    ExpectNew("alpha", "Secret");
    prompt.AnswerInput("Secret");
    main->NewCommand();
    AddDevice();
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<SaveModel&>(f);
        // OkClick returns false and shows the message queued below, so the dialog stays open. The
        // same call succeeds once a description is set.
        EXPECT_FALSE(m.OkClick());  // no description yet
        m.SetDescription({"first"});
        return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
    });
    prompt.ExpectMessage("Please enter a description.");
    main->SaveCommand();
    prompt.VerifyDone();
    ASSERT_TRUE(fsys::exists(VersionDir("ALPHA", "01_00_00") / "KEL_DEVICE.DB"));
    EXPECT_FALSE(project.Modified());
    // Creation leaves the version unsaved, and the first save makes the revision 1. Later saves
    // count on from there.
    EXPECT_EQ(ProjectField("ALPHA", "01.00.00", "Revision"), "1");
    main->CloseCommand();
    EXPECT_FALSE(main->ProjectOpen());
    EXPECT_EQ(History(), (std::vector<std::string>{"CREATE ALPHA 01.00.00", "SAVE ALPHA 01.00.00",
                                                   "CLOSE ALPHA 01.00.00"}));
}

TEST_F(StoreTest, OpenRefusesAWrongPasswordAndTakesTheRightOneInAnyCase) {
    CreateSavedAlpha();
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<OpenDeleteModel&>(f);
        EXPECT_EQ(m.Caption(), "Open Project");
        EXPECT_EQ(m.Names(), std::vector<std::string>{"ALPHA"});
        EXPECT_EQ(m.Description(), std::vector<std::string>{"first"});
        m.SetPassword("nope");
        // None keeps the dialog open after a wrong password, and the password box is emptied so
        // that the next try starts afresh.
        EXPECT_EQ(m.OkClick(), ModalResult::None);
        EXPECT_EQ(m.Password(), "");
        m.SetPassword("sEcReT");
        return m.OkClick();
    });
    prompt.ExpectMessage("Project password is invalid.").Kind(ui::MsgKind::Information);
    main->OpenCommand();
    prompt.VerifyDone();
    ASSERT_TRUE(main->ProjectOpen());
    EXPECT_EQ(project.ProjectName(), "ALPHA");
    EXPECT_FALSE(project.Modified());
    EXPECT_TRUE(fsys::exists(inst.Work() / "KEL_DEVICE.DB"));
    // The recent list is numbered from 1, and an entry joins name and version with a single
    // backslash; the second one in the text is the C++ escape.
    EXPECT_EQ(RecentProjectList(main->TavIni()).Entry(1), "ALPHA\\01.00.00");
    EXPECT_EQ(History().back(), "OPEN ALPHA 01.00.00");
}

TEST_F(StoreTest, OpeningADamagedVersionNamesItsTablesAndOffersTheRepair) {
    CreateSavedAlpha();
    std::vector<int> passes;
    ProjectStoreHooks hooks;
    hooks.verifyProject = [&](int pass) { passes.push_back(pass); };
    store->SetHooks(std::move(hooks));
    // The session may still hold the version's tables open after the close. They are released
    // first, so that the cut below is made to a file nobody has in hand and the next open reads it
    // anew.
    db::Session::Default().ReleaseIdleFiles();
    const fsys::path lpc = VersionDir("ALPHA", "01_00_00") / "LPC.DB";
    ASSERT_TRUE(fsys::exists(lpc));
    // Cutting off the last 100 bytes leaves the start of the table readable but its length wrong,
    // which is what the message calls cut short.
    fsys::resize_file(lpc, fsys::file_size(lpc) - 100);

    // Opens the damaged version and gives the answer to the offered repair. The project must end
    // up open with either answer; the two differ in whether the verify hook is called, which
    // passes records.
    auto open = [&](ModalResult answer) {
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            dynamic_cast<OpenDeleteModel&>(f).SetPassword("Secret");
            return dynamic_cast<OpenDeleteModel&>(f).OkClick();
        });
        prompt
            .ExpectMessage(
                "These tables of project ALPHA version 01.00.00 are damaged:\r\nLPC.DB: is cut short\r\n\r\n"
                "Verify and repair the project now?",
                answer)
            .Kind(ui::MsgKind::Warning);
        main->OpenCommand();
        prompt.VerifyDone();
        ASSERT_TRUE(main->ProjectOpen());
    };
    // Declined: the project opens as it is.
    open(ModalResult::No);
    EXPECT_EQ(passes, std::vector<int>{});
    main->CloseCommand();
    // Accepted: both passes of the verify and repair run.
    open(ModalResult::Yes);
    EXPECT_EQ(passes, (std::vector<int>{0, 1}));
}

TEST_F(StoreTest, AChangeMarksTheProjectModifiedAndTheSaveCountsTheRevision) {
    CreateSavedAlpha();
    OpenAlpha();
    {
        db::Table t("TAV_WORK", "KEL_DEVICE.DB");
        t.Open();
        t.Edit();
        t.FieldByName("DEV_LABEL_STR").SetAsString("door");
        t.Post();
        t.Close();
    }
    // Nothing told the session about the edit: posting a row to a table of the work folder is
    // enough to mark the project.
    EXPECT_TRUE(project.Modified());
    prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<SaveModel&>(f);
        // The fixture's save made revision 1, so the dialog announces 2. The row below must show
        // the same number after the save.
        EXPECT_EQ(m.NextRevision(), 2);
        m.SetDescription({"door label"});
        return ModalResult::OK;
    });
    main->SaveCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(project.Modified());
    EXPECT_EQ(ProjectField("ALPHA", "01.00.00", "Revision"), "2");
}

TEST_F(StoreTest, SaveAsUnderANewNameGivesANewIdentifierAndNewDeviceKeys) {
    CreateSavedAlpha();
    OpenAlpha();
    const fsys::path v1 = VersionDir("ALPHA", "01_00_00");
    const std::string upid = ProjectField("ALPHA", "01.00.00", "UPID_SEQ_NUM_STR");
    const std::string master = DeviceKey(v1, "DEV_MASTER_KEY");
    // The access module's built databases, which hold the keys it had; a loop controller's, which do not.
    for (const char* folder : {"S0104", "L01051"}) {
        // S0104 is the folder for cabinet 1, slot 4, where AddDevice put the access module. L01051
        // belongs to another kind of module and must stay out of the list of unfinished parts.
        fs::EnsureDirectory(inst.Work() / folder);
        fs::WriteTextFileAtomic(inst.Work() / folder / "BUILT.BIN", "built");
    }

    prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<SaveAsModel&>(f);
        // The dialog starts with the open project's name and version 01.00.00. Saving under both
        // unchanged would overwrite the version, so OK is refused until the name differs.
        EXPECT_EQ(m.NewVersion(), "01.00.00");
        EXPECT_FALSE(m.OkClick());
        m.SetName("beta x");
        EXPECT_EQ(m.Name(), "BETA_X");
        m.SetDescription({"renamed"});
        return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
    });
    prompt.ExpectMessage("Save the project ALPHA with a new version number.");
    main->SaveAsCommand();
    prompt.VerifyDone();
    fsys::path b1 = VersionDir("BETA_X", "01_00_00");
    ASSERT_TRUE(fsys::exists(b1));
    EXPECT_EQ(project.ProjectName(), "BETA_X");
    // Save As gives its new version revision 0, unlike the first ordinary save of a new project,
    // which gives 1.
    EXPECT_EQ(ProjectField("BETA_X", "01.00.00", "Revision"), "0");
    std::string newUpid = ProjectField("BETA_X", "01.00.00", "UPID_SEQ_NUM_STR");
    EXPECT_EQ(newUpid.size(), 16u);
    EXPECT_NE(newUpid, upid);
    // The project settings every window reads follow at once.
    EXPECT_EQ(project.Data().ProjectName, "BETA_X");
    EXPECT_EQ(project.Data().VersionNumber, "01.00.00");
    EXPECT_EQ(project.Data().ProjectIdentifier, newUpid);
    EXPECT_EQ(project.Data().Revision, 0);
    EXPECT_EQ(project.Data().ProjectDir, b1.string());
    EXPECT_NE(DeviceKey(b1, "DEV_MASTER_KEY"), master);
    // The new version and the work folder must carry the same keys. If only one of them were given
    // new keys, the project now open would no longer match what is stored for it.
    EXPECT_EQ(DeviceKey(b1, "DEV_MASTER_KEY"), DeviceKey(inst.Work(), "DEV_MASTER_KEY"));
    EXPECT_EQ(DeviceKey(v1, "DEV_MASTER_KEY"), master);  // the old version is untouched
    // The access module's databases hold the old keys: they are left to a build, in the new version and in
    // the work folder, and nothing of them goes out until then.
    const std::set<core::BuildPart> rekeyed{{1, 4}};
    EXPECT_EQ(core::UnfinishedBuildParts(b1), rekeyed);
    EXPECT_EQ(core::UnfinishedBuildParts(inst.Work()), rekeyed);
    EXPECT_TRUE(core::PanelBuildWhole(v1));
    EXPECT_TRUE(ProjectPasswordMatches(ProjectField("BETA_X", "01.00.00", "Password"), "secret"));
    // Save As is recorded as three steps: the old project is closed, the new one created, then
    // saved under its name. ALPHA gets no second SAVE entry, for its stored version was not
    // written.
    EXPECT_EQ(History(),
              (std::vector<std::string>{"CREATE ALPHA 01.00.00", "SAVE ALPHA 01.00.00",
                                        "CLOSE ALPHA 01.00.00", "OPEN ALPHA 01.00.00", "CLOSE ALPHA 01.00.00",
                                        "CREATE BETA_X 01.00.00", "SAVEAS BETA_X 01.00.00"}));
}

TEST(ProjectSessionTest, TheProgramsProjectSettingsAreTheSessionsOwn) {
    core::TProjectData& data = core::CreateProjectData();
    {
        // Session and program data are one set of values seen from two sides: writes through the
        // session show in data at once, and the reverse. The inner block ends the session before
        // FreeProjectData releases what it refers to.
        ProjectSession session;
        session.projectName = "ALPHA";
        session.revision = 4;
        EXPECT_EQ(data.ProjectName, "ALPHA");
        EXPECT_EQ(data.Revision, 4);
        data.Modified = true;  // a configuration form marks the project
        EXPECT_TRUE(session.Modified());
        data.ProjectIdentifier = "00000001000000AA";
        // Clear resets the values to those of no project. CompileRequired goes to true and not to
        // false, so a project starts out as needing a compile.
        session.Clear();
        EXPECT_EQ(data.ProjectName, "");
        EXPECT_FALSE(data.Modified);
        EXPECT_EQ(data.ProjectIdentifier, "");
        EXPECT_TRUE(data.CompileRequired);
    }
    core::FreeProjectData();
}

TEST_F(StoreTest, DeleteAllVersionsKeepsAVersionWhosePasswordIsNotProved) {
    CreateSavedAlpha();
    ws_AddSecondVersion();
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<OpenDeleteModel&>(f);
        m.SelectName("ALPHA");
        m.SelectVersion("01.00.00");
        m.SetPassword("SECRET");
        return m.DeleteAllClick();
    });
    prompt.ExpectMessage("Do you want delete all versions of project - \"ALPHA\" ?", ModalResult::Yes);
    // The password typed in the dialog proves version 01.00.00 only. For each version with another
    // one the user is asked again, and a cancelled question leaves that version in place while the
    // rest are deleted.
    prompt.ExpectMessageContaining("Version 02.00.00 has a different password");
    prompt.CancelInput();
    main->DeleteCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(fsys::exists(VersionDir("ALPHA", "01_00_00")));
    EXPECT_EQ(ProjectField("ALPHA", "01.00.00", "Revision"), "<none>");
    EXPECT_EQ(ProjectField("ALPHA", "02.00.00", "Revision"), "0");  // not proved: kept
}

TEST_F(StoreTest, AWrongPasswordBeforeDeleteAllVersionsKeepsTheDialogOpen) {
    CreateSavedAlpha();
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<OpenDeleteModel&>(f);
        m.SelectName("ALPHA");
        m.SetPassword("WRONG");
        // The password is checked before the question about deleting is asked, so a wrong one
        // gives None and an emptied box, with no confirmation shown. The right one in small
        // letters then reaches the question, and No keeps the version.
        EXPECT_EQ(m.DeleteAllClick(), ModalResult::None);
        EXPECT_TRUE(m.Password().empty());
        m.SetPassword("secret");
        return m.DeleteAllClick();
    });
    prompt.ExpectMessage("Project password is invalid.");
    prompt.ExpectMessage("Do you want delete all versions of project - \"ALPHA\" ?", ModalResult::No);
    main->DeleteCommand();
    prompt.VerifyDone();
    EXPECT_TRUE(fsys::exists(VersionDir("ALPHA", "01_00_00")));
}

TEST_F(StoreTest, DeletingTheOpenVersionClosesIt) {
    CreateSavedAlpha();
    OpenAlpha();
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<OpenDeleteModel&>(f);
        EXPECT_EQ(m.SelectedName(), "ALPHA");
        m.SetPassword("secret");
        return m.OkClick();
    });
    prompt.ExpectMessage("Do you want delete project - \"ALPHA\", version - \"01.00.00\" ?",
                         ModalResult::Yes);
    // The user is told why the project's windows went.
    prompt
        .ExpectMessage("Project ALPHA version 01.00.00 was the open project: it has been deleted and closed.")
        .Kind(ui::MsgKind::Information);
    main->DeleteCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(main->ProjectOpen());
    // The project's own folder is checked, not just the version's: with its last version gone,
    // ALPHA disappears from the disk as well.
    EXPECT_FALSE(fsys::exists(VersionDir("ALPHA", "01_00_00").parent_path()));
    EXPECT_EQ(ProjectField("ALPHA", "01.00.00", "Revision"), "<none>");
}

// The removals of files while it is installed: those on the test's own thread (the window's) are counted
// and let through; those behind it wait until Release, as on a disk that takes seconds for a build's
// files. It can also refuse the move aside and fail removals, as a file system may.
class HeldRemovals {
  public:
    // Must be constructed on the thread that counts as the window's, since its id is taken at that
    // moment. The observer holds a pointer to this object, so the object has to outlive any
    // removal still running.
    HeldRemovals() {
        previous_ = fs::SetStepObserver([this](std::string_view step) { Observe(step); });
    }
    // Waiting threads are let go first, then the earlier observer is put back.
    ~HeldRemovals() {
        Release();
        fs::SetStepObserver(previous_);
    }
    // The flag is set under the mutex, so a thread about to wait can't miss the change; the
    // threads are woken after the lock is given up, so that they don't run straight into it. Once
    // released, later removals pass without waiting.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    int OnCaller() {
        std::lock_guard lock(mutex_);
        return onCaller_;
    }

    bool refuseAside = false;
    bool failRemovals = false;

  private:
    // Called at the file functions' step points; a throw from here acts as the failure of that
    // step. Failing removals are tested before the thread is looked at, so they hit both kinds of
    // thread and are not counted.
    void Observe(std::string_view step) {
        if (step == fs::kAsideFolderMade && refuseAside) throw fs::FsError("refused", "aside", EXDEV);
        if (step != fs::kEntryRemoved) return;
        if (failRemovals) throw fs::FsError("held by another program", "entry", EBUSY);
        std::unique_lock lock(mutex_);
        // The test's own thread must never wait here: it is the one that calls Release, and would
        // hold itself up.
        if (std::this_thread::get_id() == caller_) {
            ++onCaller_;
            return;
        }
        // The limit of 30 seconds keeps a test that never gets to Release from hanging for good.
        // The condition also guards against a wake-up without a release.
        changed_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                            [this] { return released_; });
    }
    const std::thread::id caller_ = std::this_thread::get_id();
    fs::StepObserver previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int onCaller_ = 0;
};

// What a database build leaves in the work folder: files at its top and in a module's folder.
void PutBuildOutput(const fsys::path& work) {
    // Makes 40 files, 20 at the top and 20 in S0104, enough for a removal on the wrong thread to
    // show in the count.
    fs::EnsureDirectory(work / "S0104");
    for (int i = 0; i < 20; ++i) {
        fs::WriteTextFileAtomic(work / ("CAB" + std::to_string(i) + ".bin"), "image");
        fs::WriteTextFileAtomic(work / "S0104" / ("T" + std::to_string(i) + ".TRN"), "table");
    }
}

TEST_F(StoreTest, CloseEmptiesTheWorkFolderAtOnceAndItsFilesGoBehindTheWindow) {
    CreateSavedAlpha();
    OpenAlpha();
    PutBuildOutput(inst.Work());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    {
        HeldRemovals held;
        main->CloseCommand();
        // Moving the folder aside is a rename and removes no entry, so the count stays 0 although
        // the work folder is empty at once.
        EXPECT_EQ(held.OnCaller(), 0) << "the window's thread removed the work folder's files itself";
        EXPECT_FALSE(main->ProjectOpen());
        EXPECT_TRUE(fsys::is_directory(inst.Work()));
        EXPECT_TRUE(fsys::is_empty(inst.Work()));
        EXPECT_EQ(fs::FoldersMovedAside(inst.Work()).size(), 1u);
        // The next open fills the work folder while the last one's files are still going.
        OpenAlpha();
        // The reopened project's files are there and the earlier build's folder is not, while that
        // build's files still wait to be removed. The removal must therefore work on the moved
        // folder and never on the path of the work folder.
        EXPECT_TRUE(fsys::exists(inst.Work() / "KEL_DEVICE.DB"));
        EXPECT_FALSE(fsys::exists(inst.Work() / "S0104"));
        held.Release();
        // Waited for inside the block, while the observer is still installed; the removal threads
        // call into it and must be done before it is destroyed.
        EXPECT_TRUE(main->WaitForWorkRemoval(deadline));
    }
    EXPECT_TRUE(fs::FoldersMovedAside(inst.Work()).empty());
    EXPECT_TRUE(fsys::exists(inst.Work() / "KEL_DEVICE.DB"));
    EXPECT_TRUE(fsys::exists(VersionDir("ALPHA", "01_00_00") / "KEL_3.DB"));
}

// A work folder that cannot be moved aside is emptied in place; one whose files cannot all be removed
// either is never opened into, and the stored version is as it was.
TEST_F(StoreTest, AWorkFolderThatCannotBeMovedAsideIsEmptiedInPlaceOrRefusesTheOpen) {
    CreateSavedAlpha();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Closing in CreateSavedAlpha may still be removing files behind the window. Those removals
    // must end before the observer is installed, or they would be held or made to fail as part of
    // this test.
    ASSERT_TRUE(main->WaitForWorkRemoval(deadline));
    for (const bool removalsFail : {false, true}) {
        SCOPED_TRACE(removalsFail ? "removals fail" : "removals succeed");
        PutBuildOutput(inst.Work());
        HeldRemovals held;
        held.refuseAside = true;
        held.failRemovals = removalsFail;
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<OpenDeleteModel&>(f);
            m.SetPassword("Secret");
            return m.OkClick();
        });
        // The message is expected only when emptying in place fails too. If only the move is
        // refused, the user sees nothing unusual and the project opens.
        if (removalsFail) prompt.ExpectMessage(std::string(kWorkNotEmptied));
        main->OpenCommand();
        prompt.VerifyDone();
        EXPECT_TRUE(fs::FoldersMovedAside(inst.Work()).empty());
        // The three checks move together: either the project is open with its own files and the
        // old build output gone, or it is refused and the old output still lies there. A mixture
        // of both projects must not occur.
        EXPECT_EQ(main->ProjectOpen(), !removalsFail);
        EXPECT_EQ(fsys::exists(inst.Work() / "KEL_DEVICE.DB"), !removalsFail);
        EXPECT_EQ(fsys::exists(inst.Work() / "S0104"), removalsFail);
        EXPECT_TRUE(fsys::exists(VersionDir("ALPHA", "01_00_00") / "KEL_3.DB"));
        // Both refusals are lifted before the close, so that the clean-up of this turn can go the
        // normal way and the next turn starts from a usable work folder.
        held.failRemovals = false;
        held.refuseAside = false;
        if (main->ProjectOpen()) main->CloseCommand();
        held.Release();
        EXPECT_TRUE(main->WaitForWorkRemoval(deadline));
    }
}

TEST_F(StoreTest, AnOpenWhoseConversionFailsLeavesNoHalfOpenProject) {
    CreateSavedAlpha();
    std::vector<int> verifyPasses;
    store->SetHooks({.verifyProject = [&](int pass) { verifyPasses.push_back(pass); }});
    // The conversion tells the user and refuses the project, as for a project of a newer release.
    subsystems.AddProjectHooks("conversion", {.afterOpen = [] {
                                   ui::Prompt().MessageDlg("newer", ui::MsgKind::Error, ui::MsgButton::OK);
                                   throw ProjectConversionError("newer");
                               }});
    prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
        auto& m = dynamic_cast<OpenDeleteModel&>(f);
        m.SetPassword("Secret");
        // The repair is asked for so that a verify pass is under way when the conversion fails.
        // Pass 0 runs before it; in place of pass 1 the hook gets kVerifyAbandoned, which lets
        // whoever began the verify put its work away.
        m.SetRepair(true);
        return m.OkClick();
    });
    prompt.ExpectMessage("newer");  // told once, by the conversion
    main->OpenCommand();
    prompt.VerifyDone();
    EXPECT_FALSE(main->ProjectOpen());
    // The busy count must be back at 0 although the open ended in an exception, or the window
    // would stay busy.
    EXPECT_EQ(view.busy, 0);
    EXPECT_EQ(verifyPasses, (std::vector<int>{0, kVerifyAbandoned}));
    EXPECT_EQ(view.caption, main->AppTitle());
    EXPECT_FALSE(main->State("Configure1").enabled);
    EXPECT_EQ(project.ProjectName(), "");
    EXPECT_TRUE(fsys::is_empty(inst.Work()));
    // The stored version is untouched and opens again once the conversion can take it.
    EXPECT_TRUE(fsys::exists(VersionDir("ALPHA", "01_00_00") / "KEL_3.DB"));
}

TEST_F(StoreTest, TheSubsystemsHooksRunAroundSaveOpenAndClose) {
    std::vector<std::string> calls;
    subsystems.AddCloseTables("cabinet", [&] { calls.push_back("close tables"); });
    subsystems.AddProjectHooks("cabinet", {.afterOpen = [&] { calls.push_back("after open"); },
                                           .beforeSave = [&] { calls.push_back("before save"); },
                                           .afterClose = [&] { calls.push_back("after close"); }});
    ExpectNew("alpha", "Secret");
    prompt.AnswerInput("Secret");
    main->NewCommand();
    // Creating the project has already called some of the hooks. They are dropped here so that
    // only the save's own calls are looked at.
    calls.clear();
    ExpectSave({"first"});
    main->SaveCommand();
    // The subsystems write what they keep before the copy and have closed their tables when it runs.
    ASSERT_GE(calls.size(), 2u);
    // Only the last two calls are fixed; others may come before them. The size is asserted first
    // because end() - 2 is valid only with at least two elements.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"before save", "close tables"}));
    calls.clear();
    main->CloseCommand();
    EXPECT_EQ(calls, (std::vector<std::string>{"close tables", "after close"}));
    calls.clear();
    OpenAlpha();
    // An open closes the tables twice before the new project is in place, and the after open hook
    // comes last, when the subsystems can read it. The afterClose hook must not run, as no project
    // was open.
    EXPECT_EQ(calls, (std::vector<std::string>{"close tables", "close tables", "after open"}));

    calls.clear();
    main->CloseCommand();
    EXPECT_EQ(calls, (std::vector<std::string>{"close tables", "after close"}));
}

}  // namespace
}  // namespace qor::workspace
