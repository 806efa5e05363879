// Project archives: names and comments, the member rules, the round trip between two installations,
// hostile archives and importing over a stored version.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/InstallationFiles.h"
#include "core/market/MarketTables.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableFile.h"
#include "platform/db/TableOwners.h"
#include "platform/fs/FsError.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/PeakMemory.h"
#include "workspace/ArchiveFixture.h"
#include "workspace/ArchiveMemberFile.h"
#include "workspace/ProjectArchive.h"
#include "workspace/ProjectExportScreen.h"
#include "workspace/ProjectImportScreen.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectStore.h"
#include "workspace/StoreFixture.h"
#include "workspace/WorkspaceFixture.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using test::ArchiveCommentOf;
using test::ArchiveMembers;
using test::Installation;
using test::ReadFile;
using test::Snapshot;
using ui::ModalResult;

// ------------------------------------------------------------------ names and comments

TEST(ArchiveCommentTest, NameAndCommentHaveTheExportLayout) {
    // The dots of the version become underscores, and the last number is the revision: 01.02.00
    // with revision 3 ends in 01_02_00_3. Other tests rely on this layout when they look for
    // ALPHA_01_00_00_1.TAV.
    EXPECT_EQ(ArchiveFileName("ALPHA", "01.02.00", 3), "ALPHA_01_02_00_3.TAV");
    // An empty password leaves the third line out altogether, so a reader tells "no password" by
    // the missing line and not by an empty one.
    EXPECT_EQ(ArchiveComment("01.30.00", "ALPHA", "01.02.00", ""), "\r\nTAV 01.30.00\r\nALPHA 01.02.00");
    std::string hash = HashProjectPassword("Secret");
    std::string c = ArchiveComment("01.30.00", "ALPHA", "01.02.00", hash);
    EXPECT_EQ(c, "\r\nTAV 01.30.00\r\nALPHA 01.02.00\r\nRqd H" + hash);
    EXPECT_LE(c.size(), 255u);

    auto parsed = ParseArchiveComment(c);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "ALPHA");
    EXPECT_EQ(parsed->version, "01.02.00");
    EXPECT_EQ(parsed->password, ParsedArchiveComment::Password::kHashed);
    // The secret of a hashed comment is the hash itself. It cannot be compared with a typed text
    // directly and has to go through ProjectPasswordMatches, which here accepts "secret" for a
    // hash made from "Secret".
    EXPECT_TRUE(ProjectPasswordMatches(parsed->secret, "secret"));

    // Archives of older installations carry the scrambled password; they still import.
    auto old =
        ParseArchiveComment("\r\nTAV 01.30.00\r\nbeta 02.00.00\r\nRqd P" + core::ScrambleText("PASS12"));
    ASSERT_TRUE(old);
    // The name is turned to upper case while parsing, so a comment written with "beta" leads to
    // the project BETA. Unlike the hashed kind, the scrambled kind gives its secret back as clear
    // text, "PASS12".
    EXPECT_EQ(old->name, "BETA");
    EXPECT_EQ(old->password, ParsedArchiveComment::Password::kScrambled);
    EXPECT_EQ(old->secret, "PASS12");
    auto none = ParseArchiveComment("\r\nTAV 01.30.00\r\nALPHA 01.02.00");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->password, ParsedArchiveComment::Password::kNone);
}

TEST(ArchiveCommentTest, CommentsThatCannotNameAProjectAreRefused) {
    // Each text breaks one rule of the layout: nothing at all, no project line, no line breaks,
    // other characters where the break belongs, a name made of dots or holding a path, a name of
    // eleven letters, a version that is not three pairs of digits, a version that is a path, and a
    // hash that is none. Name and version later become folder names, so a comment that passes must
    // not be able to lead anywhere else.
    for (std::string bad :
         {std::string(), std::string("\r\nTAV 01.30.00\r\n"), std::string("TAV 01.30.00 ALPHA 01.00.00"),
          std::string("\r\nTAV 01.30.00XXALPHA 01.00.00"), std::string("\r\nTAV 01.30.00\r\n.. 01.00.00"),
          std::string("\r\nTAV 01.30.00\r\n../X 01.00.00"),
          std::string("\r\nTAV 01.30.00\r\nTOOLONGNAME 01.00.00"),
          std::string("\r\nTAV 01.30.00\r\nALPHA 1.0.0"), std::string("\r\nTAV 01.30.00\r\nALPHA ../../x"),
          std::string("\r\nTAV 01.30.00\r\nALPHA 01.00.00\r\nRqd Hnot-a-hash")})
        EXPECT_FALSE(ParseArchiveComment(bad)) << bad;
}

// The import unpacks an archive's tables, as they came, into the staging folder of the version they become:
// a write of a shared table's file there that the unpacking's own allowance alone lets through. Under the
// list without it the member is refused, naming the unpacking's file, and what was there stays.
TEST(ArchiveMemberFileTest, UnpackingASharedTableIntoAVersionIsOnTheUnpackingsOwnAllowance) {
    qor::test::TempDir dir;
    fsys::create_directories(dir / "GLOBAL");
    const fsys::path staging = dir / "PROJECT" / "ALPHA" / "01_00_00.new-Xy12Ab";
    fsys::create_directories(staging);
    // The destructor runs even when an ASSERT leaves the test early, so the list of owners held
    // below does not carry over into tests that follow in the same process.
    struct Restored {
        ~Restored() { TableOwnersHold(nullptr); }
    } restored;
    std::string rules(db::BuiltInTableOwners());
    db::HoldTableOwners(rules);
    {
        // The block ends the member's life before the file is read, so the content checked below
        // is what was left on disk after Close.
        ArchiveMemberFile member(staging / "OBJECT.DB");
        member.Write("rows", 4);
        member.Close();
    }
    EXPECT_EQ(ReadFile(staging / "OBJECT.DB"), "rows");
    const std::size_t at = rules.find("allow workspace/ArchiveMemberFile.cpp");
    ASSERT_NE(at, std::string::npos);
    // Cuts the one rule out and leaves its line empty, so the rest of the list stays as it was.
    // Should the rule be the last line without a line break, find gives npos and the count becomes
    // huge, which erase limits to the end of the text. The assertion above is needed because an
    // erase starting at npos would throw.
    rules.erase(at, rules.find('\n', at) - at);
    db::HoldTableOwners(rules);
    // The refusal comes from the constructor, before Write could be called. That is why the file
    // still holds "rows" at the end of the test.
    EXPECT_THROW(ArchiveMemberFile{staging / "OBJECT.DB"}, fs::FsError);
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    // Asserted first, since the loop over an empty list would pass without having checked a single
    // refusal.
    ASSERT_FALSE(refusals.empty());
    for (const std::string& why : refusals)
        EXPECT_NE(why.find("workspace/ArchiveMemberFile.cpp"), std::string::npos) << why;
    EXPECT_EQ(ReadFile(staging / "OBJECT.DB"), "rows");
}

TEST(ArchiveMemberTest, OnlyRelativeNamesOneDirectoryDeepPass) {
    // A backslash counts as a separator and comes out as a slash, so ..\EVIL.DB is judged as
    // ../EVIL.DB would be. A trailing slash marks a folder and is kept: "Reports/" passes, while
    // "A/B/" is already one level too deep. Empty parts, "." and ".." are refused wherever they
    // stand, not resolved, so A/../../B fails at its parts and no path has to be worked out.
    struct Case {
        const char* raw;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"KEL_3.DB", "KEL_3.DB"},
        {"Reports/R1.TXT", "Reports/R1.TXT"},
        {"Reports\\R1.TXT", "Reports/R1.TXT"},
        {"Reports/", "Reports/"},
        {"../EVIL.DB", nullptr},
        {"..\\EVIL.DB", nullptr},
        {"/etc/passwd", nullptr},
        {"\\EVIL.DB", nullptr},
        {"C:EVIL.DB", nullptr},
        {"A/../../B", nullptr},
        {"A/./B", nullptr},
        {"A//B", nullptr},
        {"A/B/C.DB", nullptr},
        {"A/B/", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"A\nB", nullptr},
    };
    for (const auto& c : cases) {
        auto got = CheckedMemberName(c.raw);
        if (c.expected) {
            // ASSERT and not EXPECT, because the next line dereferences the result.
            ASSERT_TRUE(got) << c.raw;
            EXPECT_EQ(*got, c.expected);
        } else {
            EXPECT_FALSE(got) << c.raw << " -> " << got.value_or("");
        }
    }
}

// One entry for MakeArchive. The mode holds the Unix file type together with the permissions and
// defaults to an ordinary file; a test sets S_IFLNK or S_IFCHR to get a link or a device. For a
// link the data is the path it points to.
struct Member {
    std::string name;
    std::string data;
    std::uint32_t mode = S_IFREG | 0644;
};

// An archive as a hostile sender would make it.
void MakeArchive(const fsys::path& file, const std::string& comment, const std::vector<Member>& members) {
    // An ASSERT in a helper returns from the helper alone and the calling test runs on, so a
    // failure here is followed by failures in the caller. It also requires the helper to return
    // void.
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (const auto& m : members) {
        // libzip reads the buffers on close; the members outlive it.
        zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
        zip_int64_t i = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << m.name;
        // The zip format keeps a Unix mode in the upper 16 bits of the external attributes, hence
        // the shift: a link with 0777 is 0xA1FF and is stored as 0xA1FF0000. The attributes are
        // marked as Unix ones, since a reader interprets these bits by the system named beside
        // them.
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, m.mode << 16);
    }
    zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    // libzip writes the file during the close. Errors in packing show up here and not where the
    // members were added.
    ASSERT_EQ(zip_close(z), 0);
}

// The archives' folder belongs to the fixture and not to an installation, so an archive outlives
// the installation that wrote it and can be carried to the next one. As the guard refers to the
// prompt, prompt must stay declared before scoped.
struct ArchiveTest : ::testing::Test {
    test::ScopedConfigDir config;  // FORMS.INI
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    qor::test::TempDir outside;  // where archives are carried

    // ALPHA 01.00.00 (password "Secret", PROJRULE.TXT holding `mark`) saved in an installation of its own and
    // exported to `outside`; the archive.
    fsys::path ExportedAlpha(const std::string& mark) {
        // The installation is local to this function and gone when it returns, so the test can set
        // up the receiving one afterwards and the archive is all that connects the two.
        Installation a;
        a.CreateSaved(prompt, "alpha", "Secret", mark);
        // Export is called directly, without the window. The window's password question therefore
        // does not come up and no answer is queued, although the archive is to carry the password.
        // A failed export gives an empty path, which the caller can test for.
        ProjectArchive exporter(a.Projects());
        prompt.ExpectMessageContaining("has been exported successfully.");
        fsys::path archive =
            exporter.Export({.name = "ALPHA", .version = "01.00.00", .destinationDir = outside.Path()})
                .value_or(fsys::path());
        prompt.VerifyDone();
        return archive;
    }
};

// Takes one version through the whole way: saved in one installation, exported by the menu,
// imported by the menu in a second one and opened there. What goes in is noted on the first side
// (hash, folder contents) and compared on the second, so the test covers the agreement between
// export and import, not just each alone.
TEST_F(ArchiveTest, ExportThenImportOnAnotherInstallation) {
    fsys::path archive;
    std::string exportedHash;
    {
        // The block ends this installation before the second one is created. Helpers such as
        // ProjectRowField are not told which installation they read, so the two must not exist
        // side by side.
        Installation a;
        a.CreateSaved(prompt, "alpha", "Secret", "first state");
        exportedHash = test::ProjectRowField("ALPHA", "01.00.00", "Password");
        auto before = Snapshot(a.VersionDir("ALPHA", "01.00.00"));
        // Through the menu: the export window lists every version; the user picks the row and directory.
        prompt.ExpectModal("TTavExportScreen", [&](ui::IModalForm& f) {
            auto& m = dynamic_cast<TavExportScreenModel&>(f);
            EXPECT_TRUE(m.passwordRequired);
            EXPECT_FALSE(m.withAudio);
            EXPECT_EQ(m.Rows().size(), 1u);
            m.Select(0);
            // The caption already shows the name the archive will get, made from name, version and
            // revision 1. The folder is then given with a trailing slash, and the archive must
            // still land directly in it.
            EXPECT_EQ(m.DestinationCaption(), "&Export 'ALPHA_01_00_00_1.TAV' to...");
            m.SetDestDir(outside.Path().string() + "/");
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
        // The archive carries the password: the user proves it first.
        prompt.AnswerInput("secret").Text("Enter the password of project ALPHA version 01.00.00:");
        prompt.ExpectMessage("Project ALPHA 01.00.00 has been exported successfully.");
        // The form callback and the answers above are merely queued; they run inside this call.
        // The order matters: the password is proved after OK is pressed in the window and before
        // the success message.
        a.main->ExportCommand();
        prompt.VerifyDone();
        archive = outside / "ALPHA_01_00_00_1.TAV";
        ASSERT_TRUE(fsys::exists(archive)) << ::testing::PrintToString(Snapshot(outside.Path()));
        // The version directory is as it was: the global copies were made elsewhere.
        EXPECT_EQ(Snapshot(a.VersionDir("ALPHA", "01.00.00")), before);
    }
    // The comment carries the very hash stored in the first installation's row. The same value is
    // expected in the second installation's row below, so the password travels as its hash and is
    // not hashed anew on the way.
    EXPECT_EQ(ArchiveCommentOf(archive), "\r\nTAV 01.30.00\r\nALPHA 01.00.00\r\nRqd H" + exportedHash);
    auto members = ArchiveMembers(archive);
    EXPECT_TRUE(members.count("PROJECT.DB") && members.count("PREVENT.DB") && members.count("PROJRULE.TXT") &&
                members.count("REPORTS/R1.TXT"))
        << ::testing::PrintToString(members);
    EXPECT_FALSE(members.count("VOICE.WAV"));  // audio only on request

    Installation b;
    // Through the menu: the import window, its file dialog, the password, and the box that opens the
    // imported version.
    prompt.ExpectModal("TTavImportScreen", [&](ui::IModalForm& f) {
        auto& m = dynamic_cast<TavImportScreenModel&>(f);
        // A file that does not exist keeps OK disabled. SelectFileClick then replaces the name
        // with the answer queued further down; that works because this callback runs when
        // ImportCommand opens the window, after all answers are in place.
        m.SetImportFile((outside / "MISSING.TAV").string());
        EXPECT_FALSE(m.OkEnabled());
        m.SelectFileClick();
        EXPECT_EQ(m.ImportFile(), archive.string());
        m.autoOpenProject = true;
        const bool ok = m.OkClick();
        EXPECT_EQ(m.Status(), "Project imported successfully");
        EXPECT_EQ(m.Progress(), 100);
        return ok ? ModalResult::OK : ModalResult::Cancel;
    });
    prompt.AnswerOpenFile(archive).Caption("Select TAV Import File");
    prompt.AnswerInput("wrong");
    // One wrong entry costs a message and another question, not the import.
    prompt.ExpectMessage("The entered password is invalid.\r\rEnter a valid password.");
    prompt.AnswerInput("secret");
    b.main->ImportCommand();
    prompt.VerifyDone();
    // The window remembers the folder of the file chosen, under its own section of FORMS.INI,
    // which the fixture keeps in a folder of its own.
    EXPECT_EQ(core::ReadFormSetting("TTavImportScreen", "ImportDirectory", config.FormsIni()),
              outside.Path().string());
    EXPECT_TRUE(b.main->ProjectOpen());
    EXPECT_EQ(b.project.projectName, "ALPHA");
    EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.00.00") / "PROJRULE.TXT"), "first state");
    EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.00.00") / "REPORTS" / "R1.TXT"), "report");
    // These two travel as members of the archive, but their rows belong in the installation's
    // shared tables: the version's row and its history are checked there below. Copies left in the
    // version's folder would be a second, ageing set of the same rows.
    EXPECT_FALSE(fsys::exists(b.VersionDir("ALPHA", "01.00.00") / "PROJECT.DB"));
    EXPECT_FALSE(fsys::exists(b.VersionDir("ALPHA", "01.00.00") / "PREVENT.DB"));
    EXPECT_EQ(test::ProjectRowField("ALPHA", "01.00.00", "Password"), exportedHash);
    EXPECT_EQ(test::ProjectRowField("ALPHA", "01.00.00", "Revision"), "1");
    // The history came along (create and save of the other installation) besides this one's open.
    auto history = test::HistoryRows();
    // Two rows come from the other installation and one from opening the version here. The test
    // asks for at least three and so leaves room for further entries about the version.
    EXPECT_GE(
        std::count_if(history.begin(), history.end(),
                      [](const std::string& r) { return r.find("ALPHA 01.00.00") != std::string::npos; }),
        3);
}

TEST_F(ArchiveTest, ImportWhileTheProgramKeepsALibraryTableOpen) {
    const fsys::path archive = ExportedAlpha("carried state");
    ASSERT_FALSE(archive.empty());
    Installation b;
    // Once a project has been opened, the program keeps library tables open for its whole session (the
    // market's, the device types'): the import only needs its own scratch files let go.
    db::Table held("TAV_GLOBAL", "ULCER.DB");
    // Kept open across the whole import. The import must neither wait for this table nor close it
    // to get at its own files, which is what the check of Active at the end is for.
    held.Open();
    ProjectArchive importer(b.Projects());
    prompt.AnswerInput("Secret");
    EXPECT_TRUE(importer.Import(archive));
    prompt.VerifyDone();
    EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.00.00") / "PROJRULE.TXT"), "carried state");
    EXPECT_TRUE(held.Active());
}

// Runs a list of malformed archives through the import with one expectation: the exact cause is
// shown, and neither the installation, the folder of archives nor the project list has changed. To
// add a rule, add a case that breaks this rule alone, since an archive with two faults would show
// the cause of whichever is checked first.
TEST_F(ArchiveTest, HostileArchivesAreRefusedWithNothingWritten) {
    Installation inst;
    // A valid comment, used where the fault lies in the members, so that the import gets past the
    // comment and reaches the rule being tested.
    const std::string good = "\r\nTAV 01.30.00\r\nEVIL 01.00.00";
    struct Case {
        const char* what;
        std::string comment;
        std::vector<Member> members;
        std::string why;  // the cause shown
    };
    const std::string outsideFolder = " names a place outside the project's folder.";
    const std::string badComment =
        "The archive's comment does not name a project as this program's export does.";
    std::vector<Case> cases = {
        {"parent",
         good,
         {{"PROJECT.DB", "x"}, {"../EVIL.TXT", "x"}},
         "The member ../EVIL.TXT" + outsideFolder},
        {"parent with backslash",
         good,
         {{"PROJECT.DB", "x"}, {"..\\EVIL.TXT", "x"}},
         "The member ..\\\\EVIL.TXT" + outsideFolder},
        {"absolute",
         good,
         {{"PROJECT.DB", "x"}, {"/tmp/EVIL.TXT", "x"}},
         "The member /tmp/EVIL.TXT" + outsideFolder},
        {"symlink",
         good,
         {{"PROJECT.DB", "x"}, {"LINK", "/etc/passwd", S_IFLNK | 0777}},
         "The member LINK is a symbolic link, not a file of a project."},
        {"device",
         good,
         {{"PROJECT.DB", "x"}, {"DEV", "", S_IFCHR | 0666}},
         "The member DEV is a device, not a file of a project."},
        {"deep",
         good,
         {{"PROJECT.DB", "x"}, {"A/B/EVIL.TXT", "x"}},
         "The member A/B/EVIL.TXT lies in a folder within a folder; a project's files lie at most one folder "
         "deep."},
        {"a name longer than any file's",
         good,
         {{"PROJECT.DB", "x"}, {std::string(4000, 'N'), "x"}},
         "A member's name is 4000 bytes long: " + std::string(60, 'N') +
             "...; no file of a project has a name of more than 255 bytes."},
        {"oversized",
         good,
         {{"PROJECT.DB", "x"}, {"BIG.DAT", std::string(5000, 'z')}},
         "The member BIG.DAT unpacks to 5000 bytes; a project's file takes at most 4096."},
        {"too many",
         good,
         {{"PROJECT.DB", "x"}, {"1", "x"}, {"2", "x"}, {"3", "x"}, {"4", "x"}, {"5", "x"}},
         "The archive holds 6 members; a project has at most 5 files."},
        {"bad comment", "\r\nTAV 01.30.00 EVIL 01.00.00", {{"PROJECT.DB", "x"}}, badComment},
        {"no comment", "", {{"PROJECT.DB", "x"}}, badComment},
        {"name ..", "\r\nTAV 01.30.00\r\n.. 01.00.00", {{"PROJECT.DB", "x"}}, badComment},
        {"version leading out", "\r\nTAV 01.30.00\r\nEVIL ../../..", {{"PROJECT.DB", "x"}}, badComment},
        {"twice",
         good,
         {{"PROJECT.DB", "x"}, {"A.TXT", "x"}, {"a.txt", "y"}},
         "The archive holds both A.TXT and a.txt, which name one file here."},
        {"twin tables in letter case",
         good,
         {{"PROJECT.DB", "x"}, {"OBJECT.DB", "x"}, {"object.db", "y"}},
         "The archive holds both OBJECT.DB and object.db, which name one file here."},
        {"twins in a name that turns right to left",
         good,
         {{"PROJECT.DB", "x"}, {"BD.\xE2\x80\xAEX", "x"}, {"bd.\xE2\x80\xAEx", "y"}},
         "The archive holds both BD.\\u202EX and bd.\\u202Ex, which name one file here."},
        {"a file that is a folder too",
         good,
         {{"PROJECT.DB", "x"}, {"SOUND", "x"}, {"SOUND/A.WAV", "y"}},
         "The archive holds SOUND both as a file and as a folder."},
        {"no project table", good, {{"PROJRULE.TXT", "x"}}, "The archive holds no PROJECT.DB."},
    };
    const auto root = Snapshot(inst.inst.Root());
    // Taken before any archive is written; the loop deletes its own archive before comparing, so
    // the two pictures of this folder can be equal.
    const auto carried = Snapshot(outside.Path());
    const auto projects = Installation::Count("PROJECT.DB");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fsys::path file = outside / "HOSTILE.TAV";
        MakeArchive(file, c.comment, c.members);
        ProjectArchive archive(inst.Projects());
        // Small limits keep the test archives small. Six members exceed five, and 5000 bytes
        // exceed 4096 while staying under the total of 8192, so the message comes from the
        // member's limit and not from the total.
        archive.SetLimits({.maxMembers = 5, .maxMemberBytes = 4096, .maxTotalBytes = 8192});
        prompt.ExpectMessage("\"" + file.string() + "\" is not a valid TAV project import file.\r\r" + c.why +
                             "\r\rImport aborted.");
        EXPECT_FALSE(archive.Import(file));
        prompt.VerifyDone();
        EXPECT_EQ(archive.Status(), "Last import attempt failed");
        fsys::remove(file);
        // Compares the whole installation and not just the project's folder, so a staging folder
        // or a file written beside it would show as well.
        EXPECT_EQ(Snapshot(inst.inst.Root()), root);
        EXPECT_EQ(Snapshot(outside.Path()), carried);
        EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
    }
    // A total over the cap is refused as well, each member being small enough.
    fsys::path file = outside / "TOTAL.TAV";
    // One byte and twice 3000 make 6001, past the total of 4096 set below, while each member stays
    // under the same 4096 taken as its own limit.
    MakeArchive(file, good,
                {{"PROJECT.DB", "x"}, {"A", std::string(3000, 'a')}, {"B", std::string(3000, 'b')}});
    ProjectArchive archive(inst.Projects());
    archive.SetLimits({.maxMembers = 5, .maxMemberBytes = 4096, .maxTotalBytes = 4096});
    prompt.ExpectMessageContaining(
        "is not a valid TAV project import file.\r\rThe archive's members unpack to "
        "more than 4096 bytes");
    EXPECT_FALSE(archive.Import(file));
    prompt.VerifyDone();
    fsys::remove(file);
    EXPECT_EQ(Snapshot(inst.inst.Root()), root);
}

// Rewrites the size a member announces, in its local header and in the central directory alike.
void AnnounceSize(const fsys::path& file, const std::string& member, std::uint32_t size) {
    std::string bytes = ReadFile(file);
    // Writes the four bytes lowest first, as the zip format stores its numbers: 1024 becomes 00 04
    // 00 00.
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    int patched = 0;
    // Walks over every "PK" and tells the records apart by the two bytes that follow. The name
    // starts 30 bytes into a local header and 46 into a central entry; the unpacked size sits at
    // 22 and at 24. The name is compared as well, so other members keep their sizes.
    for (std::size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, member.size(), member) == 0) {
            put(at + 22);
            ++patched;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 &&
                   bytes.compare(at + 46, member.size(), member) == 0) {
            put(at + 24);
            ++patched;
        }
    }
    // One local header and one central entry. Patching just one of them would test how the two
    // disagree and not how the announced size disagrees with the data.
    ASSERT_EQ(patched, 2);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(ArchiveTest, MembersThatUnpackBeyondReasonOrTheirWordAreRefusedWithNothingLeft) {
    Installation inst;
    const std::string comment = "\r\nTAV 01.30.00\r\nBOMB 01.00.00";
    const auto root = Snapshot(inst.inst.Root());
    const auto projects = Installation::Count("PROJECT.DB");
    struct Case {
        const char* what;
        std::string data;
        std::uint32_t announced;  // 0: as packed
        std::string message;
    };
    std::string pattern;
    // A little over 3 MiB of text (3 * 1048576 bytes). With 1024 announced, the data goes on long
    // after the announced size has been read.
    for (int i = 0; pattern.size() < (3u << 20); ++i) pattern += "row " + std::to_string(i % 977) + ";";
    // Two stages are told apart by their messages. The ratio is judged from the sizes the archive
    // announces, so it is refused as an invalid file. A size that is not true cannot be noticed
    // that way and comes out while the member is being unpacked, which gives the message about
    // extracting; by then a staging folder may exist and has to be cleared away again.
    const std::vector<Case> cases = {
        // Eight megabytes of zeros pack to a few kilobytes: more than a hundred to one.
        {"ratio", std::string(8u << 20, '\0'), 0,
         "is not a valid TAV project import file.\r\rThe member OBJECT.DB unpacks to 8388608 bytes from "},
        // Announced as a kilobyte, three megabytes come out: refused at the first read past it.
        {"lying size", pattern, 1024, "occurred while extracting the project files from"},
        // Announced larger than it is.
        {"short", "a few bytes", 4096, "occurred while extracting the project files from"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = outside / "BOMB.TAV";
        MakeArchive(file, comment, {{"PROJECT.DB", "x"}, {"OBJECT.DB", c.data}});
        // Zero keeps the sizes libzip wrote; another value is patched into the finished file,
        // because libzip itself would record the true size.
        if (c.announced) AnnounceSize(file, "OBJECT.DB", c.announced);
        ProjectArchive archive(inst.Projects());
        prompt.ExpectMessageContaining(c.message);
        EXPECT_FALSE(archive.Import(file));
        prompt.VerifyDone();
        fsys::remove(file);
        // Nothing of it stays, not even in a staging directory beside the target.
        EXPECT_EQ(Snapshot(inst.inst.Root()), root);
        EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
    }
}

// Many members of zeros, each packed once and repeated, written by hand as a zip file: what a sender
// needs a few seconds for, and the import must see through before it writes anything.
void MakeZeroMembers(const fsys::path& file, const std::string& comment, int count, std::uint32_t bytes) {
    // libzip packs the zeros once; their packed form and CRC are taken from that archive's local header.
    const fsys::path once = file.parent_path() / "ONCE.ZIP";
    // Packing happens one time, however many members are asked for. Each member then repeats the
    // same packed bytes and checksum, which is right because the unpacked content is the same and
    // the checksum does not cover the name.
    MakeArchive(once, "", {{"Z", std::string(bytes, '\0')}});
    const std::string packed = ReadFile(once);
    fsys::remove(once);
    // The casts to unsigned char are needed where char is signed: a byte such as 0xF0 would
    // otherwise widen to a negative number and spill into the upper bits.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(packed[at]) |
                                          static_cast<unsigned char>(packed[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(packed.compare(0, 4, "PK\x03\x04"), 0);
    // In a local header the checksum stands at 14 and the packed size at 18. The data begins after
    // the 30 fixed bytes plus the name, whose length is at 26, and the extra field, whose length
    // is at 28; taking the lengths from the header keeps this right if libzip adds an extra field.
    const std::uint32_t crc = u32(14), packedSize = u32(18);
    const std::string data = packed.substr(30 + u16(26) + u16(28), packedSize);
    std::string out, directory;
    auto put = [](std::string& to, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) to += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (int i = 0; i < count; ++i) {
        // The first member gets the name of the project table, so that the archive is not refused
        // for lacking one. The others are Z1, Z2 and so on, all different, so that they do not
        // count as twins.
        const std::string name = i == 0 ? "PROJECT.DB" : "Z" + std::to_string(i);
        // Noted before the local header is appended, because the central entry has to point at the
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        out += "PK\x03\x04";
        // The fields follow the order of the format without gaps: version needed, flags, method 8
        // (deflate), and four zero bytes for time and date. Changing a width here shifts
        // everything behind it.
        put(out, 20, 2), put(out, 0, 2), put(out, 8, 2), put(out, 0, 4);
        put(out, crc, 4), put(out, packedSize, 4), put(out, bytes, 4);
        put(out, static_cast<std::uint32_t>(name.size()), 2), put(out, 0, 2);
        out += name + data;
        directory += "PK\x01\x02";
        // The upper byte 3 names Unix as the maker, giving 3 * 256 + 20 = 788. With it the mode
        // written into the external attributes below reads as an ordinary file.
        put(directory, 3 << 8 | 20, 2), put(directory, 20, 2), put(directory, 0, 2), put(directory, 8, 2);
        put(directory, 0, 4), put(directory, crc, 4), put(directory, packedSize, 4), put(directory, bytes, 4);
        put(directory, static_cast<std::uint32_t>(name.size()), 2), put(directory, 0, 2),
            put(directory, 0, 2);
        put(directory, 0, 2), put(directory, 0, 2), put(directory, (S_IFREG | 0644u) << 16, 4);
        put(directory, offset, 4);
        directory += name;
    }
    // The directory starts where the last member's data ends. The end record below repeats the
    // member count in two 16-bit fields, so this way of writing serves for at most 65535 members.
    const auto directoryAt = static_cast<std::uint32_t>(out.size());
    out += directory + "PK\x05\x06";
    put(out, 0, 4), put(out, static_cast<std::uint32_t>(count), 2),
        put(out, static_cast<std::uint32_t>(count), 2);
    put(out, static_cast<std::uint32_t>(directory.size()), 4), put(out, directoryAt, 4);
    put(out, static_cast<std::uint32_t>(comment.size()), 2);
    out += comment;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

// Each member alone is within its allowance, and it is the sum that must be refused. The import
// has to see this from the announced sizes: were it to unpack first, the comparison of the folder
// might still pass, but some four gigabytes would have gone through the disk.
TEST_F(ArchiveTest, ManySmallMembersThatTogetherUnpackPastTheArchivesMeasureAreRefused) {
    Installation inst;
    const auto root = Snapshot(inst.inst.Root());
    const auto projects = Installation::Count("PROJECT.DB");
    // 1,020 members of 4 MiB of zeros: each at the member floor, 4.3 MB packed, 4.28 GB unpacked.
    const fsys::path file = outside / "ZEROS.TAV";
    MakeZeroMembers(file, "\r\nTAV 01.30.00\r\nZEROS 01.00.00", 1020, 4u << 20);
    ASSERT_LT(fsys::file_size(file), 5u << 20);
    EXPECT_EQ(ArchiveMembers(file).size(), 1020u);
    // An archive may unpack to a hundred times its own size. Under 5 MiB on disk that allows at
    // most 524,288,000 bytes, while 1020 members of 4,194,304 bytes make 4,278,190,080.
    EXPECT_EQ(UnpackedBound({}, fsys::file_size(file)), fsys::file_size(file) * 100);
    ProjectArchive archive(inst.Projects());
    prompt.ExpectMessageContaining(
        "\"" + file.string() +
        "\" is not a valid TAV project import file.\r\rThe archive's members unpack "
        "to more than ");
    EXPECT_FALSE(archive.Import(file));
    prompt.VerifyDone();
    EXPECT_EQ(Snapshot(inst.inst.Root()), root);
    EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
    // Small archives may always unpack to the floor, large ones never past the cap.
    const ArchiveLimits limits;
    // A hundred times 1000 bytes would be 100,000, which lies under the floor, so the floor
    // applies. For the huge size on the next line the cap takes over. The bound is thus the
    // hundredfold, held between these two.
    EXPECT_EQ(UnpackedBound(limits, 1000), limits.totalFloorBytes);
    EXPECT_EQ(UnpackedBound(limits, 1ull << 40), limits.maxTotalBytes);
}

// A one-row table file as the sender's tool writes it, with `planted` run in it afterwards.
std::string TableFileBytes(const std::string& name, const std::string& planted) {
    qor::test::TempDir dir;
    const fsys::path file = dir / name;
    // The file is first made as the program makes its own tables, then opened with SQLite
    // directly, since the planted statements are things the program's table layer is not used to
    // write.
    db::CreateTableFile(file,
                        db::MakeTable(name, {db::Alpha("Project Name", 8), db::Alpha("Version Number", 8)},
                                      {"Project Name"}));
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The table inside is called by the file's name without its extension: PV_PROJ.DB holds
    // PV_PROJ. The planted SQL refers to the table by that name.
    const std::string table = name.substr(0, name.find('.'));
    const std::string sql = "INSERT INTO \"" + table + "\" VALUES ('EVIL', '01.00.00'); " + planted;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closed before the bytes are read, so that the file is complete. The bytes are copied into
    // the result before the temporary folder is removed.
    sqlite3_close(db);
    return ReadFile(file);
}

// A table file as the sender's tool writes it: `create` makes its table, `rows` fills it.
std::string TableFileFromSql(const std::string& create, const std::string& rows) {
    qor::test::TempDir dir;
    // The name is of no consequence here, as the bytes alone are returned; the member's name in
    // the archive is given by the caller.
    const fsys::path file = dir / "T.DB";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    // An order of the sender's own, which the receiver does not have.
    sqlite3_create_collation(db, "weird", SQLITE_UTF8, nullptr,
                             [](void*, int a, const void* x, int b, const void* y) {
                                 return std::memcmp(x, y, static_cast<std::size_t>(std::min(a, b)));
                             });
    const std::string sql = create + "; " + rows;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    return ReadFile(file);
}

// The tables of an archive are SQLite files, and a file's schema can hold expressions that run
// when its rows are read or written. The cases plant such expressions in several places, and the
// import must refuse each by looking at the definition, without running it. That is why the cost
// is measured beside the message: a refusal that came after the expression had run would show the
// same text but fail the bounds.
TEST_F(ArchiveTest, TableFilesThatCarryTheSendersSqlAreRefusedBeforeAnyTableIsTouched) {
    Installation inst;
    const std::string comment = "\r\nTAV 01.30.00\r\nEVIL 01.00.00";
    // Each edit of the project's parameters would write ten million rows.
    const std::string grow =
        "CREATE TRIGGER grow AFTER UPDATE ON PV_PROJ BEGIN INSERT INTO PV_PROJ SELECT 'R' || x, 'v' FROM "
        "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10000000) SELECT x FROM c); "
        "END";
    const std::string refused =
        "; a table file holds only its tables and indexes, as this program writes them";
    // The recursion has no LIMIT, so reading this view to its end would not finish. It can be
    // detected from the schema without selecting from it.
    const std::string endless =
        "CREATE VIEW MekDevices AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x "
        "AS "
        "ID FROM c";
    struct Case {
        const char* what;
        std::vector<Member> members;
        std::string why;
    };
    // PROJECT.DB is the single byte "x" in the first two cases, and still the message names the
    // other file, so that file is refused before PROJECT.DB is needed. The comparison lies in a
    // subfolder under another extension, which shows that the check is not limited to .DB files at
    // the top. In the last case ANALYZE adds sqlite_stat1, which SQLite creates by itself.
    std::vector<Case> cases = {
        {"a trigger in the parameters",
         {{"PROJECT.DB", "x"}, {"PV_PROJ.DB", TableFileBytes("PV_PROJ.DB", grow)}},
         "PV_PROJ.DB: the file holds a trigger \"grow\"" + refused},
        {"an endless view in a saved comparison",
         {{"PROJECT.DB", "x"},
          {"REPORTS/", ""},
          {"REPORTS/compareoutput.mdb", TableFileBytes("MekX.DB", endless)}},
         "REPORTS/compareoutput.mdb: the file holds a view \"MekDevices\"" + refused},
        {"planner statistics in the project list",
         {{"PROJECT.DB", TableFileBytes("PROJECT.DB", "ANALYZE")}},
         "PROJECT.DB: the file holds a table of SQLite's own \"sqlite_stat1\"" + refused},
    };
    // The code in a table's own definition: each would run when the import writes the parameters' row
    // (its version is 'x' in the file, the archive's version after) or when a row is read or added later,
    // and would write or hold 64 MB there.
    const std::string fields = "\"Project Name\" ALPHA TEXT(8), \"Version Number\" ALPHA TEXT(8)";
    const std::string key = ", PRIMARY KEY (\"Project Name\"))";
    // Costs nothing while the fixture builds the row, whose version is 'x', and 64,000,000 bytes
    // once the version has been rewritten to that of the archive.
    const std::string big = "zeroblob(CASE WHEN \"Version Number\" = 'x' THEN 0 ELSE 64000000 END)";
    const std::string row = "INSERT INTO PV_PROJ (\"Project Name\", \"Version Number\") VALUES ('EVIL', 'x')";
    // Adds fields that bear the names of SQL words and functions. A check that passed every word
    // known as a field name would let an expression spelt in these words through.
    std::string sqlWords;
    for (const char* word : {"CHECK", "LENGTH", "HEX", "ZEROBLOB", "MIN", "WHERE"})
        sqlWords += ", \"" + std::string(word) + "\" SHORT INTEGER";
    // SQLite orders numbers before text, so MIN gives 100,000,000 whatever the project's name is.
    // The blob takes that many bytes and its hexadecimal form twice as many, which makes the 300
    // MB.
    const std::string costly = "LENGTH(HEX(ZEROBLOB(MIN(100000000, \"Project Name\"))))";
    // The definition of the file's table or index replaced by `sql` once its row is in: the fixture does
    // not pay for what the definition would cost the receiver.
    const auto plant = [](const std::string& type, const std::string& sql) {
        return "; PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = '" + sql + "' WHERE type = '" +
               type + "'";
    };
    std::string wide;
    // With the two fields above this makes 2000, the number of columns SQLite allows by default,
    // so the file can still be created.
    for (int i = 0; i < 1998; ++i) wide += ", \"F" + std::to_string(i) + "\" SHORT INTEGER";
    auto parameters = [&](const std::string& create, const std::string& rows) {
        return std::vector<Member>{{"PROJECT.DB", "x"}, {"PV_PROJ.DB", TableFileFromSql(create, rows)}};
    };
    // Every case names the file, the table and the offending part. A CHECK is quoted up to its
    // 48th character and then cut with dots, so its length cannot swell the message. The two
    // damaged files are of another kind: one has an index whose definition names a different field
    // than the one its entries were built from, so row 1 is not found in it; the other has its
    // table pointing at the index's root page. Both open without complaint and need a fuller check
    // of the file.
    const std::vector<Case> definitions = {
        {"a stored computed field",
         parameters(
             "CREATE TABLE PV_PROJ (" + fields + ", \"Big\" BINARY BLOB(1) AS (" + big + ") STORED" + key,
             row),
         "PV_PROJ.DB: field \"Big\" of table \"PV_PROJ\" is computed by the file" + refused},
        {"a computed field read with the row",
         parameters(
             "CREATE TABLE PV_PROJ (" + fields + ", \"Label\" MEMO TEXT(1) AS (hex(" + big + "))" + key, row),
         "PV_PROJ.DB: field \"Label\" of table \"PV_PROJ\" is computed by the file" + refused},
        {"an index on an expression",
         parameters("CREATE TABLE PV_PROJ (" + fields + key + "; CREATE INDEX \"PV_PROJ.big\" ON PV_PROJ (" +
                        big + ")",
                    row),
         "PV_PROJ.DB: index \"PV_PROJ.big\" of table \"PV_PROJ\" is on an expression" + refused},
        {"an index of some rows",
         parameters("CREATE TABLE PV_PROJ (" + fields + key + "; CREATE INDEX \"PV_PROJ.some\" ON PV_PROJ " +
                        "(\"Project Name\") WHERE length(" + big + ") > 0",
                    row),
         "PV_PROJ.DB: index \"PV_PROJ.some\" of table \"PV_PROJ\" holds only some rows" + refused},
        {"a check",
         parameters("CREATE TABLE PV_PROJ (" + fields + ", CHECK (length(" + big + ") >= 0)" + key, row),
         "PV_PROJ.DB: the definition of table \"PV_PROJ\" holds CHECK (length(zeroblob(CASE WHEN \"Version "
         "Number..." +
             refused},
        // Fields named after SQL's words and functions, so that a definition may spell them bare: each
        // write of the row would make and read 300 MB.
        {"a check spelt in the names of the table's fields",
         parameters("CREATE TABLE PV_PROJ (" + fields + sqlWords + key,
                    row + plant("table", "CREATE TABLE PV_PROJ (" + fields + sqlWords + ", CHECK (" + costly +
                                             ")" + key)),
         "PV_PROJ.DB: the definition of table \"PV_PROJ\" holds CHECK (LENGTH(HEX(ZEROBLOB(MIN(100000000, "
         "\"Proje..." +
             refused},
        {"an index of some rows spelt in the names of the objects' fields",
         {{"PROJECT.DB", "x"},
          {"OBJECT.DB",
           TableFileFromSql("CREATE TABLE OBJECT (\"Label\" ALPHA TEXT(8)" + sqlWords +
                                "); CREATE INDEX \"OBJECT.w\" ON OBJECT (\"Label\")",
                            "INSERT INTO OBJECT (\"Label\") VALUES ('a')" +
                                plant("index", "CREATE INDEX \"OBJECT.w\" ON OBJECT (\"Label\") WHERE " +
                                                   costly + " > 0"))}},
         "OBJECT.DB: index \"OBJECT.w\" of table \"OBJECT\" holds only some rows" + refused},
        {"an index in an order of the sender's own",
         parameters("CREATE TABLE PV_PROJ (" + fields + key + "; CREATE INDEX \"PV_PROJ.q\" ON PV_PROJ " +
                        "(\"Project Name\" COLLATE \"weird\")",
                    row),
         "PV_PROJ.DB: index \"PV_PROJ.q\" of table \"PV_PROJ\" is in the order of \"weird\", a collation "
         "this program does not have" +
             refused},
        {"more fields than a table has", parameters("CREATE TABLE PV_PROJ (" + fields + wide + key, row),
         "PV_PROJ.DB: table \"PV_PROJ\" has 2000 fields; a table has at most 255" + refused},
        // Damage the quick check of an open does not see.
        {"an index that does not hold its table's rows",
         parameters("CREATE TABLE \"PV_PROJ\" (" + fields + key +
                        "; CREATE INDEX \"PV_PROJ.v\" ON \"PV_PROJ\" (\"Version Number\")",
                    row + "; PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX "
                          "\"PV_PROJ.v\" ON \"PV_PROJ\" (\"Project Name\")' WHERE name = 'PV_PROJ.v'"),
         "PV_PROJ.DB: the file is damaged (row 1 missing from index PV_PROJ.v)"},
        {"a table read from another's pages",
         parameters("CREATE TABLE \"PV_PROJ\" (" + fields + key,
                    row +
                        "; PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage "
                        "FROM sqlite_master WHERE type = 'index') WHERE type = 'table'"),
         "PV_PROJ.DB: the file is damaged (database disk image is malformed)"},
        {"a default calling a function on a field the program does not name",
         {{"PROJECT.DB", "x"},
          {"OBJECT.DB",
           TableFileFromSql("CREATE TABLE OBJECT (\"Label\" ALPHA TEXT(8), \"Extra\" BINARY BLOB(1) DEFAULT "
                            "(zeroblob(64000000)))",
                            "INSERT INTO OBJECT (\"Label\", \"Extra\") VALUES ('a', NULL)")}},
         "OBJECT.DB: field \"Extra\" of table \"OBJECT\" has a default of the file's" + refused},
    };
    cases.insert(cases.end(), definitions.begin(), definitions.end());
    const auto root = Snapshot(inst.inst.Root());
    const auto projects = Installation::Count("PROJECT.DB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fsys::path file = outside / "SQL.TAV";
        // The archive is packed anew for each case with the same valid comment, so the table's
        // content is the one thing that can be refused.
        MakeArchive(file, comment, c.members);
        ProjectArchive archive(inst.Projects());
        prompt.ExpectMessage("\"" + file.string() + "\" is not a valid TAV project import file.\r\r" + c.why +
                             "\r\rImport aborted.");
        // Measured in a child of its own first (which answers the message set up here), then imported here.
        const qor::test::WorkCost cost = qor::test::MeasureWork([&] { archive.Import(file); });
        // Both bounds lie below the 64,000,000 bytes a planted expression would write or hold: 4
        // MiB is 4,194,304 and 32 MiB is 33,554,432. Memory is scaled by a factor from the test
        // support for sanitized builds. The bounds leave room for the ordinary work of unpacking
        // and checking.
        EXPECT_LT(cost.bytesWritten, 4u << 20);
        EXPECT_LT(cost.peakMemoryGrowth, (32u << 20) * qor::test::kSanitizedMemoryScale);
        EXPECT_FALSE(archive.Import(file));
        prompt.VerifyDone();
        EXPECT_EQ(archive.Status(), "Last import attempt failed");
        fsys::remove(file);
        EXPECT_EQ(Snapshot(inst.inst.Root()), root);
        EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
    }
}

// An archive of this installation's version whose objects another program left without their key, one
// object repeated in many rows: its rows cannot be taken into the installation's layout. The import stops
// naming the table and why, and leaves nothing of the archive; the rows are not held, and the reading stops
// once enough of them are refused to say so, so what it costs does not grow with them (held, they would take
// some 30 times the file's size).
TEST_F(ArchiveTest, ATableWhoseRowsTheLayoutsKeyRefusesStopsTheImportWithNothingLeft) {
    // The archive is a real export and is changed afterwards in one member, so its comment,
    // password and other tables pass and the import gets as far as the rows of OBJECT.DB.
    const fsys::path archive = ExportedAlpha("sent");
    Installation inst;
    // The layout comes from the receiving installation's skeleton and not from a list written
    // here, so the table stays right for this test when the layout gains fields. The assertion
    // makes sure there is a key that rows can repeat.
    const db::TableDef objects = db::ReadLayout(inst.inst.Skeleton() / "OBJECT.DB");
    ASSERT_FALSE(objects.primaryKey.empty());
    constexpr int kRows = 80000;
    // The fields are declared as the program declares them, but no primary key is added. Without
    // it SQLite accepts 80,000 equal rows, and they first collide when the receiver puts them
    // under its own key.
    std::string create = "CREATE TABLE \"OBJECT\" (", values;
    for (std::size_t i = 0; i < objects.fields.size(); ++i) {
        const db::FieldDef& f = objects.fields[i];
        create += (i ? ", " : "") + db::QuoteIdent(f.name) + " " + db::DeclaredType(f);
        // The key's fields hold the one object, each within its field; the others nothing.
        const bool key = std::any_of(objects.primaryKey.begin(), objects.primaryKey.end(),
                                     [&](const std::string& k) { return helper::EqualsNoCase(k, f.name); });
        // The key's fields get 1 in every row, so all rows name the same object; NULL in the
        // others keeps the rows short.
        values += std::string(i ? ", " : "") + (key ? "1" : "NULL");
    }
    create += ")";
    const std::string table = TableFileFromSql(
        create, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT " +
                    std::to_string(kRows) + ") INSERT INTO \"OBJECT\" SELECT " + values + " FROM c");
    {
        int err = 0;
        zip_t* z = zip_open(archive.c_str(), 0, &err);
        ASSERT_TRUE(z);
        // Found without regard to letter case, and replaced in its place, so the archive does not
        // end up with two tables of one name. The buffer is read during zip_close, so the table
        // must live until then.
        const zip_int64_t index = zip_name_locate(z, "OBJECT.DB", ZIP_FL_NOCASE);
        ASSERT_GE(index, 0);
        zip_source_t* src = zip_source_buffer(z, table.data(), table.size(), 0);
        ASSERT_EQ(zip_file_replace(z, static_cast<zip_uint64_t>(index), src, 0), 0);
        ASSERT_EQ(zip_close(z), 0);
    }

    const auto root = Snapshot(inst.inst.Root());
    const auto projects = Installation::Count("PROJECT.DB");
    ProjectArchive importer(inst.Projects());
    // The password is asked for and accepted before the rows are tried, so unlike the refusals for
    // a bad schema this one needs an answer queued first.
    prompt.AnswerInput("secret");
    // Row 1 takes the key and row 2 is the first to repeat it, so row 2 is the example shown. The
    // count stops at 1000 of the 79,999 repeats, which is why the text says "or more".
    prompt.ExpectMessageContaining("\"" + archive.string() +
                                   "\" is not a valid TAV project import file.\r\rOBJECT.DB: 1000 or more "
                                   "rows repeat the key or a unique index of another row: row 2 (");
    // Measured in a child of its own first (which answers the prompts set up here), then imported here.
    const qor::test::WorkCost cost = qor::test::MeasureWork([&] { importer.Import(archive); });
    EXPECT_LT(cost.peakMemoryGrowth, (32u << 20) * qor::test::kSanitizedMemoryScale);
    // Written bytes may grow with the table, since its file is unpacked to disk before the rows
    // are read: twice its size and 4 MiB are allowed. Memory above has a fixed bound with no part
    // for the table's size.
    EXPECT_LT(cost.bytesWritten, 2 * table.size() + (4u << 20));
    EXPECT_FALSE(importer.Import(archive));
    prompt.VerifyDone();
    EXPECT_EQ(Snapshot(inst.inst.Root()), root);
    EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
}

// The version number is new, but the project is already stored, so the local password decides. An
// archive that brings its own password, or none, must not be a way to add a version to somebody
// else's project of the same name.
TEST_F(ArchiveTest, ANewVersionOfAStoredProjectTakesThatProjectsPassword) {
    fsys::path withPassword, without;
    {
        Installation a;
        a.CreateSaved(prompt, "alpha", "Secret", "carried state");
        ProjectArchive exporter(a.Projects());
        // ExportVersion writes the archive without a message of success, unlike Export, so nothing
        // is queued on the prompt.
        withPassword = *exporter.ExportVersion(
            {.name = "ALPHA", .version = "01.00.00", .destinationDir = outside.Path()});
        // Both archives get the same file name, ALPHA_01_00_00_1.TAV. A folder of its own keeps
        // the second from replacing the first.
        const fsys::path bare = outside / "BARE";
        fsys::create_directories(bare);
        without = *exporter.ExportVersion(
            {.name = "ALPHA", .version = "01.00.00", .destinationDir = bare, .passwordRequired = false});
    }
    Installation b;
    b.CreateSaved(prompt, "alpha", "Other", "local state");
    const auto before = Snapshot(b.inst.Root());
    // Queues the questions in the order the import asks them: the archive's password if it has
    // one, then whether to go on although the version exists, then the new version number.
    auto asNewVersion = [&](const std::optional<std::string>& archivePassword) {
        if (archivePassword) prompt.AnswerInput(*archivePassword);
        prompt.ExpectMessageContaining("Project ALPHA version 01.00.00 already exists.", ModalResult::Yes);
        prompt.AnswerInput("01.01.00");
    };
    // Neither the archive's own password nor none at all adds a version to the local ALPHA.
    for (const auto& [archive, password] : {std::pair{withPassword, std::optional<std::string>("Secret")},
                                            std::pair{without, std::optional<std::string>()}}) {
        ProjectArchive importer(b.Projects());
        asNewVersion(password);
        // Three wrong entries are each followed by another question; the fourth ends the import
        // with a message of its own and a closing one. "Secret" is right for the archive, but the
        // local ALPHA was saved with "Other".
        for (int i = 0; i < 3; ++i) {
            prompt.AnswerInput("Secret");
            prompt.ExpectMessage("The entered password is invalid.\r\rEnter a valid password.");
        }
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(
            "The entered password is invalid.\r\rNumber of attempts exceeded.  Import abandonded!");
        prompt.ExpectMessageContaining("A valid project password is required to import ");
        EXPECT_FALSE(importer.Import(archive));
        prompt.VerifyDone();
        EXPECT_EQ(Snapshot(b.inst.Root()), before);
        EXPECT_FALSE(ProjectRows().Exists("ALPHA", "01.01.00"));
    }
    // The local project's password does.
    ProjectArchive importer(b.Projects());
    // This archive was exported without a password, so the first question is left out and the
    // local password is the one that is asked for.
    asNewVersion(std::nullopt);
    prompt.AnswerInput("other");
    EXPECT_TRUE(importer.Import(without));
    prompt.VerifyDone();
    EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.01.00") / "PROJRULE.TXT"), "carried state");
}

// Follows one archive through the four outcomes of meeting a stored version: cancelled at the
// version number, refused for the wrong password, replaced, and added beside it. The blocks build
// on each other. The first two must leave the local version as it was, and the third changes its
// password, which the fourth depends on.
TEST_F(ArchiveTest, ImportOverAStoredVersionTakesThatVersionsPassword) {
    fsys::path archive;
    {
        Installation a;
        a.CreateSaved(prompt, "alpha", "Secret", "carried state");
        ProjectArchive exporter(a.Projects());
        prompt.ExpectMessageContaining("has been exported successfully.");
        auto written =
            exporter.Export({.name = "ALPHA", .version = "01.00.00", .destinationDir = outside.Path()});
        prompt.VerifyDone();
        ASSERT_TRUE(written);
        archive = *written;
    }
    Installation b;
    b.CreateSaved(prompt, "alpha", "Other", "local state");
    const std::string localHash = test::ProjectRowField("ALPHA", "01.00.00", "Password");
    const fsys::path dir = b.VersionDir("ALPHA", "01.00.00");
    const auto before = Snapshot(b.inst.Root());
    const std::string exists =
        "Project ALPHA version 01.00.00 already exists.  To continue with the import process, "
        "you must specify an equal or higher version number to be assigned to the project."
        "\r\rContinue with project import?";

    // A lower version is refused; cancelling the version keeps everything.
    {
        // 00.09.00 is below 01.00.00, so the number is asked for again instead of ending the
        // import. Cancelling that second question ends it with its own message.
        ProjectArchive importer(b.Projects());
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(exists, ModalResult::Yes);
        prompt.AnswerInput("00.09.00");
        prompt.ExpectMessage("A version equal to or higher than 01.00.00 is required.");
        prompt.CancelInput();
        prompt.ExpectMessage("Import cancelled:  Project already exists.");
        EXPECT_FALSE(importer.Import(archive));
        prompt.VerifyDone();
    }
    // The archive's password is not the stored version's: four wrong answers end the import.
    {
        ProjectArchive importer(b.Projects());
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(exists, ModalResult::Yes);
        prompt.AnswerInput("01.00.00");
        for (int i = 0; i < 3; ++i) {
            prompt.AnswerInput("Secret");
            prompt.ExpectMessage("The entered password is invalid.\r\rEnter a valid password.");
        }
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(
            "The entered password is invalid.\r\rNumber of attempts exceeded.  Import abandonded!");
        prompt.ExpectMessageContaining("A valid project password is required to import ");
        EXPECT_FALSE(importer.Import(archive));
        prompt.VerifyDone();
        EXPECT_EQ(Snapshot(b.inst.Root()), before);
        // The row's hash is compared too, since the project list could have been changed while the
        // files stayed the same.
        EXPECT_EQ(test::ProjectRowField("ALPHA", "01.00.00", "Password"), localHash);
        EXPECT_EQ(ReadFile(dir / "PROJRULE.TXT"), "local state");
    }
    // With the stored version's own password the archive replaces it whole.
    {
        ProjectArchive importer(b.Projects());
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(exists, ModalResult::Yes);
        prompt.AnswerInput("01.00.00");
        // Two passwords are asked for, one after the other: the archive's to open it, then the
        // stored version's to overwrite it.
        prompt.AnswerInput("other");
        EXPECT_TRUE(importer.Import(archive));
        prompt.VerifyDone();
        EXPECT_EQ(ReadFile(dir / "PROJRULE.TXT"), "carried state");
        // The replaced version takes over the archive's password along with its files, so from
        // here on "secret" opens it and "other" no longer does.
        EXPECT_TRUE(ProjectPasswordMatches(test::ProjectRowField("ALPHA", "01.00.00", "Password"), "secret"));
    }
    // A higher version keeps both; its built panel databases are gone.
    {
        ProjectArchive importer(b.Projects());
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(
            "Project ALPHA version 01.00.00 already exists.  To continue with the import process, "
            "you must specify an equal or higher version number to be assigned to the project."
            "\r\rContinue with project import?",
            ModalResult::Yes);
        // One password is queued in this block and not two: the stored project has the archive's
        // password since the block before, in contrast to the test above where the two differ.
        prompt.AnswerInput("01.01.00");
        EXPECT_TRUE(importer.Import(archive));
        prompt.VerifyDone();
        EXPECT_EQ(importer.ImportedVersion(), "01.01.00");
        EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.01.00") / "PROJRULE.TXT"), "carried state");
        // The row taken from the archive said 01.00.00; it must be stored under the number just
        // chosen.
        EXPECT_EQ(test::ProjectRowField("ALPHA", "01.01.00", "Version Number"), "01.01.00");
        EXPECT_TRUE(fsys::exists(dir / "PROJRULE.TXT"));
    }
}

TEST_F(ArchiveTest, ExportToAMissingDirectoryIsRefused) {
    Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    ProjectArchive exporter(a.Projects());
    fsys::path missing = outside / "ITEMS";
    // The export stops at the folder and asks nothing further. It must not create the folder
    // either, which the last check looks for.
    prompt.ExpectMessage("Directory " + missing.string() + " does not exist.\rProject Export Aborted!");
    EXPECT_FALSE(exporter.Export({.name = "ALPHA", .version = "01.00.00", .destinationDir = missing}));
    prompt.VerifyDone();
    EXPECT_FALSE(fsys::exists(missing));
}

// ------------------------------------------------------------------ the export window

// The export window's logic on the installation's versions, as the store creates it.
TavExportScreenModel ExportScreen(Installation& inst, TavExportScreenModel::OpenProject open = {},
                                  std::int32_t edition = 0) {
    TavExportScreenModel model(
        {.projectsDirectory = inst.Projects(), .open = open, .editionNumber = edition});
    // Switched on here so that tests meet the password question unless they turn it off. Show is
    // called after it and fills the list of versions, so projects must be saved before this
    // function is called; ones added later would need another Show.
    model.passwordRequired = true;
    model.Show();
    return model;
}

TEST_F(ArchiveTest, ExportAllListsWhatWasExportedCancelledAndRefused) {
    Installation a;
    for (const char* name : {"alpha", "beta", "charlie"}) a.CreateSaved(prompt, name, "Secret", name);
    // The list of versions is made from the rows, so BETA still appears and is tried. This gives
    // the walk one success, one failure and one cancel.
    fsys::remove_all(a.VersionDir("BETA", "01.00.00"));  // its row stays: that export fails

    TavExportScreenModel model = ExportScreen(a);
    ASSERT_EQ(model.Rows().size(), 3u);
    model.withAudio = true;
    model.SetDestDir(outside.Path().string());
    std::vector<std::string> statuses;
    bool asked = false;
    // The user presses Cancel while CHARLIE's archive is being written and answers Yes (this one only).
    model.onYield = [&] {
        statuses.push_back(model.Status());
        // The callback runs many times during an export, so the flag limits it to a single press.
        // Waiting for "Exporting: " puts the press in the middle of writing the archive, and not
        // in the preparation before it. CancelClick returns false because the window must not
        // close while the export is running.
        if (!asked && model.ExportingName() == "CHARLIE" && model.Status().starts_with("Exporting: ")) {
            asked = true;
            EXPECT_FALSE(model.CancelClick());
        }
    };
    // The answers follow the walk: ALPHA's password, then BETA's with its error, then CHARLIE's
    // with the question about cancelling. The error does not end the walk, and Yes cancels just
    // the one version.
    prompt.AnswerInput("Secret");
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage(
        "An error was encountered while attempting to export project files to BETA_01_00_00_1.TAV\r\rExport "
        "aborted.");
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage(
        "To cancel the export of Project: CHARLIE Version: 01.00.00 press Yes.\r\rTo cancel all exports, "
        "press "
        "All.",
        ModalResult::Yes);
    // The summary groups the versions by outcome, each name filled with blanks to ten characters
    // and followed by a tab.
    prompt.ExpectMessage(
        "The following Projects were exported:\r\n\r\n     ALPHA     \tV01.00.00\r\n"
        "\r\n"
        "The following Project exports where cancelled by the user:\r\n\r\n     CHARLIE   \tV01.00.00\r\n"
        "\r\n"
        "The following Projects were NOT exported:\r\n\r\n     BETA      \tV01.00.00\r\n");
    model.ExportAllClick();
    prompt.VerifyDone();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(model.CloseRequested());
    // Both states must be back at rest, or the next export from the same window would start as
    // running or as already cancelled.
    EXPECT_EQ(model.Running(), TavExportScreenModel::RunState::kIdle);
    EXPECT_EQ(model.Cancelling(), TavExportScreenModel::CancelState::kNone);
    EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), "Exporting: PROJRULE.TXT") != statuses.end())
        << ::testing::PrintToString(statuses);
    // Only ALPHA's archive: nothing of the cancelled one, not even libzip's temporary file.
    const fsys::path alpha = outside / "ALPHA_01_00_00_1.TAV";
    // The folder's full list is compared, so a partly written file under any name would be found.
    std::set<std::string> names;
    for (const auto& e : fsys::directory_iterator(outside.Path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"ALPHA_01_00_00_1.TAV"});
    EXPECT_TRUE(ArchiveMembers(alpha).count("VOICE.WAV"));  // audio was asked for
    EXPECT_EQ(core::ReadFormSetting("TTavExportScreen", "ExportDirectory", config.FormsIni()),
              outside.Path().string());

    // All stops the walk at once and closes the window; the archive written before stays as it was.
    const std::string before = ReadFile(alpha);
    asked = false;
    model.onYield = [&] {
        if (!asked && model.Status().starts_with("Exporting: ")) {
            asked = true;
            model.CancelClick();
        }
    };
    // One password for three projects: All ends the walk inside the first, so the others are not
    // reached. They do not appear in the summary, which has no heading for exported versions
    // either.
    prompt.AnswerInput("Secret");
    prompt.ExpectMessageContaining("To cancel the export of Project: ALPHA Version: 01.00.00",
                                   ModalResult::All);
    prompt.ExpectMessage(
        "\r\nThe following Project exports where cancelled by the user:\r\n\r\n     ALPHA     "
        "\tV01.00.00\r\n\r\n");
    model.ExportAllClick();
    prompt.VerifyDone();
    EXPECT_TRUE(model.CloseRequested());
    // The cancelled export had the same file name as the archive written before. The old one is
    // kept, so a new archive may take its place only once it is complete.
    EXPECT_EQ(ReadFile(alpha), before);
    EXPECT_EQ(model.Status(), "Export of project files canceled by user");
}

// A Cancel as the window repaints between two versions of Export All is for the version up next: the
// question names it, it is not started and is listed as cancelled, and the others go on. One after the
// last version has nothing left to stop: no question naming no project, and no cancel left behind for the
// next export.
TEST_F(ArchiveTest, ExportAllCancelledBetweenTwoVersionsCancelsTheNextOne) {
    Installation a;
    for (const char* name : {"alpha", "beta", "charlie"}) a.CreateSaved(prompt, name, "Secret", name);
    TavExportScreenModel model = ExportScreen(a);
    model.SetDestDir(outside.Path().string());
    std::string after;  // the version whose export just ended
    bool asked = false;
    model.onChanged = [&] {
        // Picks the repaint between two versions: the walk is still running, no export is shown,
        // and the name is still that of the version just finished. The flag is set before
        // CancelClick, because the click may cause further changes and call this again.
        if (!asked && model.Running() == TavExportScreenModel::RunState::kExportingAll &&
            !model.ExportingVisible() && model.ExportingName() == after) {
            asked = true;
            model.CancelClick();
        }
    };
    after = "ALPHA";
    // Passwords are queued for ALPHA and CHARLIE alone. BETA is cancelled before it starts, so it
    // must not ask for one; the question about BETA lies between the two.
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage(
        "To cancel the export of Project: BETA Version: 01.00.00 press Yes.\r\rTo cancel all exports, press "
        "All.",
        ModalResult::Yes);
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage(
        "The following Projects were exported:\r\n\r\n     ALPHA     \tV01.00.00\r\n     CHARLIE   "
        "\tV01.00.00\r\n\r\n"
        "The following Project exports where cancelled by the user:\r\n\r\n     BETA      \tV01.00.00\r\n"
        "\r\n");
    model.ExportAllClick();
    prompt.VerifyDone();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(fsys::exists(outside / "BETA_01_00_00_1.TAV"));

    // This time the press comes after the last version. All three passwords are used and no
    // question is queued, so a question would make the test fail.
    after = "CHARLIE";
    asked = false;
    for (int i = 0; i < 3; ++i) prompt.AnswerInput("Secret");
    prompt.ExpectMessageContaining("The following Projects were exported:");
    model.ExportAllClick();
    prompt.VerifyDone();
    EXPECT_TRUE(asked);
    EXPECT_EQ(model.Cancelling(), TavExportScreenModel::CancelState::kNone);
    // A single export in the same window shows that the late press was dropped: had it been kept,
    // this export would be cancelled at its start.
    model.Select(1);
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage("Project BETA 01.00.00 has been exported successfully.");
    EXPECT_TRUE(model.OkClick());
    prompt.VerifyDone();
}

TEST_F(ArchiveTest, SingleExportWarnsOfUnsavedChangesAndCancelsWithoutAnArchive) {
    Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    // The open project is marked as changed, which brings up the warning, and Show selects its
    // row, so the test need not call Select.
    TavExportScreenModel model = ExportScreen(a, {.name = "ALPHA", .version = "01.00.00", .modified = true});
    ASSERT_EQ(model.Selected(), 0);
    model.SetDestDir(outside.Path().string());
    const std::string warning =
        "You are exporting the currently opened project.  Changes will not be part of the export until the "
        "project is saved.\r\rPress OK to continue the export.";
    // Declining the warning leaves the window idle: Cancel then closes it at once.
    prompt.ExpectMessage(warning, ModalResult::Cancel);
    EXPECT_FALSE(model.OkClick());
    prompt.VerifyDone();
    EXPECT_EQ(model.Running(), TavExportScreenModel::RunState::kIdle);
    EXPECT_TRUE(model.OkEnabled());

    // Cancel while the archive is written: the question, then no archive and the window closes.
    bool asked = false;
    // As the callback stays in place for both exports below, resetting the flag is what arms it
    // again for the second.
    model.onYield = [&] {
        if (!asked && model.Status().starts_with("Exporting: ")) {
            asked = true;
            model.CancelClick();
        }
    };
    prompt.ExpectMessage(warning, ModalResult::OK);
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage("Do you want to cancel the export of Project: ALPHA Version: 01.00.00?",
                         ModalResult::Yes);
    // A cancelled single export returns false like a failed one. The difference shows in
    // CloseRequested and the status, and no error message is queued.
    EXPECT_FALSE(model.OkClick());
    prompt.VerifyDone();
    EXPECT_TRUE(model.CloseRequested());
    EXPECT_EQ(model.Status(), "Export of project files canceled by user");
    // The progress goes back to zero, so an abandoned export does not leave a half-filled bar.
    EXPECT_EQ(model.Progress(), 0);
    EXPECT_TRUE(fsys::is_empty(outside.Path()));

    // A fresh show: No keeps the export going, and it completes.
    model.Show();
    asked = false;
    prompt.ExpectMessage(warning, ModalResult::OK);
    prompt.AnswerInput("Secret");
    prompt.ExpectMessage("Do you want to cancel the export of Project: ALPHA Version: 01.00.00?",
                         ModalResult::No);
    prompt.ExpectMessage("Project ALPHA 01.00.00 has been exported successfully.");
    EXPECT_TRUE(model.OkClick());
    prompt.VerifyDone();
    EXPECT_EQ(model.Status(), "Project exported successfully");
    EXPECT_TRUE(fsys::exists(outside / "ALPHA_01_00_00_1.TAV"));
    EXPECT_FALSE(ArchiveMembers(outside / "ALPHA_01_00_00_1.TAV").count("VOICE.WAV"));

    // Idle, Cancel closes without a question.
    EXPECT_TRUE(model.CancelClick());
}

// With "Password Required" the archive carries the version's password: a wrong or withheld password
// exports nothing and leaves the window idle; without it no password is asked.
TEST_F(ArchiveTest, AnExportThatCarriesThePasswordAsksForItFirst) {
    Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    TavExportScreenModel model = ExportScreen(a);
    model.SetDestDir(outside.Path().string());
    // A single wrong entry ends the export with an error, whereas the import allows four. The next
    // press of OK asks anew, and withholding the password then ends the attempt without a message.
    prompt.AnswerInput("wrong");
    prompt
        .ExpectMessage("This is not the password of project ALPHA version 01.00.00.\rProject Export Aborted!")
        .Kind(ui::MsgKind::Error);
    EXPECT_FALSE(model.OkClick());
    prompt.CancelInput();
    EXPECT_FALSE(model.OkClick());
    prompt.VerifyDone();
    EXPECT_EQ(model.Running(), TavExportScreenModel::RunState::kIdle);
    EXPECT_TRUE(fsys::is_empty(outside.Path()));

    // No answer is queued from here on, so a password question would make the test fail. The
    // comment must then have no "Rqd" line, since the archive would otherwise demand a password of
    // the receiver.
    model.passwordRequired = false;
    prompt.ExpectMessageContaining("has been exported successfully.");
    EXPECT_TRUE(model.OkClick());
    prompt.VerifyDone();
    EXPECT_EQ(ArchiveCommentOf(outside / "ALPHA_01_00_00_1.TAV").find("Rqd"), std::string::npos);
}

// This edition adds copies of library tables to the version before it packs them. The test first
// runs without the market table, then sets up a library with one market that the project uses, and
// follows the copies into the archive and the version's folder.
TEST_F(ArchiveTest, TheLibraryEditionCarriesItsOwnLibraryTables) {
    Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    const fsys::path version = a.VersionDir("ALPHA", "01.00.00");
    const fsys::path global = a.inst.Global();

    // Without MARKET.DB in the library the export stops and writes nothing.
    {
        TavExportScreenModel model = ExportScreen(a, {}, kEditionWithLibraryCopies);
        model.SetDestDir(outside.Path().string());
        prompt.AnswerInput("Secret");
        // The password is asked for before the copying starts, so the answer is needed even though
        // the export fails. The failure must leave no archive behind.
        prompt.ExpectMessage(
            "An error was encountered while attempting to copy Market Place table for project ALPHA "
            "01.00.00.\r\rExport aborted.");
        EXPECT_FALSE(model.OkClick());
        prompt.VerifyDone();
        EXPECT_EQ(model.Status(), "Last export attempt failed");
        EXPECT_TRUE(fsys::is_empty(outside.Path()));
    }
    db::CreateTable(global, db::MakeTable("OCOMMAND.DB", {db::Alpha("Tav Command", 25)}), true);
    db::TableRegistry markets;
    core::RegisterMarketTables(markets);
    // The definition comes from the program's own registration of the market tables, so the table
    // made here has the layout that the export expects to copy.
    db::CreateTable(global, markets.Find(db::TableHome::Global, "MARKET.DB")->def, true);
    {
        db::Table m("TAV_GLOBAL", "MARKET.DB");
        m.Open();
        m.Append();
        m.FieldByName("Market Place Name").SetAsString("Harbour");
        m.FieldByName("Device Bit").SetAsInteger(1);
        m.FieldByName("Directory").SetAsString("HARBOUR");
        m.FieldByName("File Name").SetAsString("HARBOUR.MKT");
        m.Post();
        m.Close();
    }
    db::CreateTable(version,
                    db::MakeTable("PV_PROJ.DB", {db::Alpha("Project Name", 8), db::Alpha("Version Number", 8),
                                                 db::Alpha("Market Place Name", 25)}),
                    true);
    {
        db::Table pv(version.string(), "PV_PROJ.DB");
        pv.Open();
        pv.Append();
        // This name links the project to the row in MARKET.DB. Through it the export finds which
        // definition file to take along, namely HARBOUR.MKT in the folder HARBOUR.
        pv.FieldByName("Market Place Name").SetAsString("Harbour");
        pv.Post();
        pv.Close();
    }
    const std::string dataVersion = core::GetCpuDataVersion(1, version.string());
    // The path is put together from the market's row and the version's data version: MARKET, then
    // the directory, then the data version, then the file name. The data version is asked of the
    // program, so the test does not depend on its value.
    const fsys::path definition = global / "MARKET" / "HARBOUR" / dataVersion / "HARBOUR.MKT";
    fsys::create_directories(definition.parent_path());
    std::ofstream(definition) << "definition";

    TavExportScreenModel model = ExportScreen(a, {}, kEditionWithLibraryCopies);
    model.SetDestDir(outside.Path().string());
    std::vector<std::string> statuses;
    model.onChanged = [&] {
        // The event comes for other changes as well, so a status equal to the last one is not
        // added again and the list reads as the sequence of steps.
        if (statuses.empty() || statuses.back() != model.Status()) statuses.push_back(model.Status());
    };
    prompt.AnswerInput("Secret");
    prompt.ExpectMessageContaining("has been exported successfully.");
    EXPECT_TRUE(model.OkClick());
    prompt.VerifyDone();
    auto members = ArchiveMembers(outside / "ALPHA_01_00_00_1.TAV");
    for (const char* file : {"DEV_TYPE.DB", "MARKET.DB", "OCOMMAND.DB", "HARBOUR.MKT"}) {
        EXPECT_TRUE(members.count(file)) << file;
        EXPECT_TRUE(fsys::exists(version / file)) << file;  // the copies stay with the version
    }
    // The content is compared too, because the check for existence above would also accept an
    // empty copy.
    EXPECT_EQ(ReadFile(version / "HARBOUR.MKT"), "definition");
    for (const char* step :
         {"Copying Device Type table for Glendor Zub", "Copying Market Place table for Glendor Zub",
          "Copying Output Command table for Glendor Zub", "Copying Market Place data for Glendor Zub",
          "About to export project..."})
        EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), step) != statuses.end()) << step;
}

// Cancels an import while its first member is being unpacked. Unlike an export, the import asks no
// question about the cancel, so the password is the one thing queued on the prompt.
TEST_F(ArchiveTest, ACancelledImportStoresNothing) {
    const fsys::path archive = ExportedAlpha("x");
    Installation b;
    const auto before = Snapshot(b.inst.Root());
    const auto projects = Installation::Count("PROJECT.DB");
    TavImportScreenModel model({.projectsDirectory = b.Projects()});
    model.SetImportFile(archive.string());
    std::vector<std::string> statuses;
    model.onYield = [&] {
        statuses.push_back(model.Status());
        if (model.Status().starts_with("Importing project: ")) model.CancelClick();
    };
    prompt.AnswerInput("secret");
    EXPECT_FALSE(model.OkClick());
    prompt.VerifyDone();  // a cancel is no error
    ASSERT_FALSE(statuses.empty());
    // The list ends with the first member although the callback would go on recording: after the
    // cancel no further member is started.
    EXPECT_EQ(statuses.back(), "Importing project: PROJECT.DB");  // stopped at the first member
    EXPECT_EQ(model.Status(), "Last import attempt failed");
    EXPECT_EQ(model.Progress(), 0);
    // With no imported name left in the model, a caller cannot go on to open a version that was
    // not stored.
    EXPECT_TRUE(model.ImportedName().empty());
    EXPECT_EQ(Snapshot(b.inst.Root()), before);
    EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
}

TEST_F(ArchiveTest, AnEmptyPasswordEntryUsesUpNoAttempt) {
    const fsys::path archive = ExportedAlpha("x");
    Installation b;
    TavImportScreenModel model({.projectsDirectory = b.Projects()});
    model.SetImportFile(archive.string());
    // Three wrong entries leave the fourth: the empty ones in between are asked again, not counted.
    const std::vector<std::string> entries{"", "wrong", "", "wrong", "wrong", "", "secret"};
    std::size_t next = 0;
    // Replaces the prompt's input question, so that an empty entry can be handed over as entered
    // and not cancelled. at() throws if the model asks more often than the list provides.
    model.askPassword = [&](std::string& value) {
        value = entries.at(next++);
        return true;
    };
    // Three messages for three wrong entries. The empty ones must pass without any, or the prompt
    // would meet a message it does not expect.
    for (int i = 0; i < 3; ++i)
        prompt.ExpectMessage("The entered password is invalid.\r\rEnter a valid password.");
    EXPECT_TRUE(model.OkClick());
    prompt.VerifyDone();
    // All seven entries were asked for, so none of the empty ones was skipped over or taken as the
    // end.
    EXPECT_EQ(next, entries.size());
    EXPECT_EQ(model.ImportedName(), "ALPHA");
}

}  // namespace
}  // namespace qor::workspace
