// Project archives: names and comments, the member rules, the round trip between two installations,
// hostile archives and importing over a stored version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "core/InstallationFiles.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/ProjectArchive.h"
#include "workspace/ProjectPasswords.h"
#include "workspace/ProjectStore.h"
#include "workspace/StoreFixture.h"
#include "workspace/WorkspaceFixture.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using ui::ModalResult;

// ------------------------------------------------------------------ names and comments

TEST(ArchiveCommentTest, NameAndCommentHaveTheExportLayout) {
    EXPECT_EQ(ArchiveFileName("ALPHA", "01.02.00", 3), "ALPHA_01_02_00_3.TAV");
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
    EXPECT_TRUE(ProjectPasswordMatches(parsed->secret, "secret"));

    // Archives of older installations carry the scrambled password; they still import.
    auto old =
        ParseArchiveComment("\r\nTAV 01.30.00\r\nbeta 02.00.00\r\nRqd P" + core::ScrambleText("PASS12"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name, "BETA");
    EXPECT_EQ(old->password, ParsedArchiveComment::Password::kScrambled);
    EXPECT_EQ(old->secret, "PASS12");
    auto none = ParseArchiveComment("\r\nTAV 01.30.00\r\nALPHA 01.02.00");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->password, ParsedArchiveComment::Password::kNone);
}

TEST(ArchiveCommentTest, CommentsThatCannotNameAProjectAreRefused) {
    for (std::string bad :
         {std::string(), std::string("\r\nTAV 01.30.00\r\n"), std::string("TAV 01.30.00 ALPHA 01.00.00"),
          std::string("\r\nTAV 01.30.00XXALPHA 01.00.00"), std::string("\r\nTAV 01.30.00\r\n.. 01.00.00"),
          std::string("\r\nTAV 01.30.00\r\n../X 01.00.00"),
          std::string("\r\nTAV 01.30.00\r\nTOOLONGNAME 01.00.00"),
          std::string("\r\nTAV 01.30.00\r\nALPHA 1.0.0"), std::string("\r\nTAV 01.30.00\r\nALPHA ../../x"),
          std::string("\r\nTAV 01.30.00\r\nALPHA 01.00.00\r\nRqd Hnot-a-hash")})
        EXPECT_FALSE(ParseArchiveComment(bad)) << bad;
}

TEST(ArchiveMemberTest, OnlyRelativeNamesOneDirectoryDeepPass) {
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
            ASSERT_TRUE(got) << c.raw;
            EXPECT_EQ(*got, c.expected);
        } else {
            EXPECT_FALSE(got) << c.raw << " -> " << got.value_or("");
        }
    }
}

// ------------------------------------------------------------------ an installation with the store

struct Installation {
    db::TableRegistry registry = [] {
        auto r = test::WorkspaceRegistry();
        RegisterProjectStoreTables(r);
        return r;
    }();
    qor::test::TempDir emptyData;
    qor::test::TestInstallation inst{registry, emptyData.Path()};
    qor::test::TempDir config;
    fsys::path tavIni = config / "TAV.INI";
    test::FakeView view;
    ProjectSession project;
    core::SubsystemRegistry subsystems;
    std::unique_ptr<MainFormLogic> main;
    std::unique_ptr<ProjectStore> store;

    Installation() {
        ini::IniFile ini(tavIni);
        ini.WriteString(kDirectoriesSection, kAppDirectoryKey, inst.Root().string());
        ini.UpdateFile();
        main = std::make_unique<MainFormLogic>(
            MainFormLogic::Options{.tavIniPath = tavIni, .registry = &subsystems}, view);
        EXPECT_TRUE(main->Create());
        main->SetProjectSettings(&project);
        store = std::make_unique<ProjectStore>(*main, view, project);
        main->SetProjectStore(store.get());
        db::Table u("TAV_GLOBAL", "ULCER.DB");
        u.Open();
        u.Append();
        u.FieldByName("DB Version Number").SetAsString("01.30.00");
        u.Post();
        u.Close();
    }
    ~Installation() { main->Destroy(); }

    fsys::path Projects() const { return inst.Root() / "PROJECT"; }
    fsys::path VersionDir(const std::string& name, const std::string& version) const {
        return VersionDirectory(Projects(), name, version);
    }
    // A saved version `name` 01.00.00 with `password`, holding a file MARK.TXT with `mark`.
    void CreateSaved(ui::ScriptedPrompt& prompt, const std::string& name, const std::string& password,
                     const std::string& mark) {
        test::ExpectNewProject(prompt, name, password);
        prompt.AnswerInput(password);
        main->NewCommand();
        std::ofstream(inst.Work() / "MARK.TXT") << mark;
        fsys::create_directories(inst.Work() / "REPORTS");
        std::ofstream(inst.Work() / "REPORTS" / "R1.TXT") << "report";
        std::ofstream(inst.Work() / "VOICE.WAV") << "audio";
        prompt.ExpectModal("TfmSaveProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<SaveModel&>(f);
            m.SetDescription({"first"});
            return m.OkClick() ? ModalResult::OK : ModalResult::Cancel;
        });
        main->SaveCommand();
        main->CloseCommand();
        prompt.VerifyDone();
    }
    static std::int64_t Count(const char* table) {
        db::Query q("TAV_GLOBAL", std::string("SELECT COUNT(*) FROM \"") + table + "\"");
        q.Open();
        std::int64_t n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    }
};

std::string ReadFile(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every path below `root` with its size: what "nothing written" is compared with.
std::set<std::string> Snapshot(const fsys::path& root) {
    std::set<std::string> all;
    for (const auto& e : fsys::recursive_directory_iterator(root))
        all.insert(fsys::relative(e.path(), root).string() + ":" +
                   (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")));
    return all;
}

std::string ArchiveCommentOf(const fsys::path& file) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    if (!z) return "<not a zip>";
    int len = 0;
    const char* c = zip_get_archive_comment(z, &len, ZIP_FL_ENC_RAW);
    std::string comment = c ? std::string(c, static_cast<std::size_t>(len)) : "";
    zip_discard(z);
    return comment;
}

std::set<std::string> ArchiveMembers(const fsys::path& file) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
    std::set<std::string> names;
    if (!z) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.insert(zip_get_name(z, i, 0));
    zip_discard(z);
    return names;
}

struct Member {
    std::string name;
    std::string data;
    std::uint32_t mode = S_IFREG | 0644;
};

// An archive as a hostile sender would make it.
void MakeArchive(const fsys::path& file, const std::string& comment, const std::vector<Member>& members) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    for (const auto& m : members) {
        // libzip reads the buffers on close; the members outlive it.
        zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
        zip_int64_t i = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(i, 0) << m.name;
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX, m.mode << 16);
    }
    zip_set_archive_comment(z, comment.data(), static_cast<zip_uint16_t>(comment.size()));
    ASSERT_EQ(zip_close(z), 0);
}

struct ArchiveTest : ::testing::Test {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    qor::test::TempDir outside;  // where archives are carried
};

TEST_F(ArchiveTest, ExportThenImportOnAnotherInstallation) {
    fsys::path archive;
    std::string exportedHash;
    {
        Installation a;
        a.CreateSaved(prompt, "alpha", "Secret", "first state");
        exportedHash = test::ProjectRowField("ALPHA", "01.00.00", "Password");
        auto before = Snapshot(a.VersionDir("ALPHA", "01.00.00"));
        // Through the menu: the version from the open dialog, then the directory.
        prompt.ExpectModal("TfmOpenDeleteProject", [](ui::IModalForm& f) {
            auto& m = dynamic_cast<OpenDeleteModel&>(f);
            m.SelectName("ALPHA");
            m.SelectVersion("01.00.00");
            m.SetPassword("Secret");
            return m.OkClick();
        });
        prompt.AnswerDirectory(outside.Path());
        prompt.ExpectMessage("Project ALPHA 01.00.00 has been exported successfully.");
        a.main->ExportCommand();
        prompt.VerifyDone();
        archive = outside / "ALPHA_01_00_00_1.TAV";
        ASSERT_TRUE(fsys::exists(archive)) << ::testing::PrintToString(Snapshot(outside.Path()));
        // The version directory is as it was: the global copies were made elsewhere.
        EXPECT_EQ(Snapshot(a.VersionDir("ALPHA", "01.00.00")), before);
    }
    EXPECT_EQ(ArchiveCommentOf(archive), "\r\nTAV 01.30.00\r\nALPHA 01.00.00\r\nRqd H" + exportedHash);
    auto members = ArchiveMembers(archive);
    EXPECT_TRUE(members.count("PROJECT.DB") && members.count("PREVENT.DB") && members.count("MARK.TXT") &&
                members.count("REPORTS/R1.TXT"))
        << ::testing::PrintToString(members);
    EXPECT_FALSE(members.count("VOICE.WAV"));  // audio only on request

    Installation b;
    prompt.AnswerOpenFile(archive);
    prompt.AnswerInput("wrong");
    prompt.ExpectMessage("The entered password is invalid.\r\rEnter a valid password.");
    prompt.AnswerInput("secret");
    prompt.ExpectMessageContaining("Open the project now?", ModalResult::Yes);
    b.main->ImportCommand();
    prompt.VerifyDone();
    EXPECT_TRUE(b.main->ProjectOpen());
    EXPECT_EQ(b.project.projectName, "ALPHA");
    EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.00.00") / "MARK.TXT"), "first state");
    EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.00.00") / "REPORTS" / "R1.TXT"), "report");
    EXPECT_FALSE(fsys::exists(b.VersionDir("ALPHA", "01.00.00") / "PROJECT.DB"));
    EXPECT_FALSE(fsys::exists(b.VersionDir("ALPHA", "01.00.00") / "PREVENT.DB"));
    EXPECT_EQ(test::ProjectRowField("ALPHA", "01.00.00", "Password"), exportedHash);
    EXPECT_EQ(test::ProjectRowField("ALPHA", "01.00.00", "Revision"), "1");
    // The history came along (create and save of the other installation) besides this one's open.
    auto history = test::HistoryRows();
    EXPECT_GE(
        std::count_if(history.begin(), history.end(),
                      [](const std::string& r) { return r.find("ALPHA 01.00.00") != std::string::npos; }),
        3);
}

TEST_F(ArchiveTest, HostileArchivesAreRefusedWithNothingWritten) {
    Installation inst;
    const std::string good = "\r\nTAV 01.30.00\r\nEVIL 01.00.00";
    struct Case {
        const char* what;
        std::string comment;
        std::vector<Member> members;
    };
    std::vector<Case> cases = {
        {"parent", good, {{"PROJECT.DB", "x"}, {"../EVIL.TXT", "x"}}},
        {"parent with backslash", good, {{"PROJECT.DB", "x"}, {"..\\EVIL.TXT", "x"}}},
        {"absolute", good, {{"PROJECT.DB", "x"}, {"/tmp/EVIL.TXT", "x"}}},
        {"symlink", good, {{"PROJECT.DB", "x"}, {"LINK", "/etc/passwd", S_IFLNK | 0777}}},
        {"device", good, {{"PROJECT.DB", "x"}, {"DEV", "", S_IFCHR | 0666}}},
        {"deep", good, {{"PROJECT.DB", "x"}, {"A/B/EVIL.TXT", "x"}}},
        {"oversized", good, {{"PROJECT.DB", "x"}, {"BIG.DAT", std::string(5000, 'z')}}},
        {"too many", good, {{"PROJECT.DB", "x"}, {"1", "x"}, {"2", "x"}, {"3", "x"}, {"4", "x"}, {"5", "x"}}},
        {"bad comment", "\r\nTAV 01.30.00 EVIL 01.00.00", {{"PROJECT.DB", "x"}}},
        {"no comment", "", {{"PROJECT.DB", "x"}}},
        {"name ..", "\r\nTAV 01.30.00\r\n.. 01.00.00", {{"PROJECT.DB", "x"}}},
        {"version leading out", "\r\nTAV 01.30.00\r\nEVIL ../../..", {{"PROJECT.DB", "x"}}},
        {"twice", good, {{"PROJECT.DB", "x"}, {"A.TXT", "x"}, {"a.txt", "y"}}},
        {"no project table", good, {{"A.TXT", "x"}}},
    };
    const auto root = Snapshot(inst.inst.Root());
    const auto carried = Snapshot(outside.Path());
    const auto projects = Installation::Count("PROJECT.DB");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fsys::path file = outside / "HOSTILE.TAV";
        MakeArchive(file, c.comment, c.members);
        ProjectArchive archive(inst.Projects());
        archive.SetLimits({.maxMembers = 5, .maxMemberBytes = 4096, .maxTotalBytes = 8192});
        prompt.ExpectMessage("\"" + file.string() +
                             "\" is not a valid TAV project import file.\r\rImport aborted.");
        EXPECT_FALSE(archive.Import(file));
        prompt.VerifyDone();
        EXPECT_EQ(archive.Status(), "Last import attempt failed");
        fsys::remove(file);
        EXPECT_EQ(Snapshot(inst.inst.Root()), root);
        EXPECT_EQ(Snapshot(outside.Path()), carried);
        EXPECT_EQ(Installation::Count("PROJECT.DB"), projects);
    }
    // A total over the cap is refused as well, each member being small enough.
    fsys::path file = outside / "TOTAL.TAV";
    MakeArchive(file, good,
                {{"PROJECT.DB", "x"}, {"A", std::string(3000, 'a')}, {"B", std::string(3000, 'b')}});
    ProjectArchive archive(inst.Projects());
    archive.SetLimits({.maxMembers = 5, .maxMemberBytes = 4096, .maxTotalBytes = 4096});
    prompt.ExpectMessageContaining("is not a valid TAV project import file");
    EXPECT_FALSE(archive.Import(file));
    prompt.VerifyDone();
    fsys::remove(file);
    EXPECT_EQ(Snapshot(inst.inst.Root()), root);
}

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
        EXPECT_EQ(test::ProjectRowField("ALPHA", "01.00.00", "Password"), localHash);
        EXPECT_EQ(ReadFile(dir / "MARK.TXT"), "local state");
    }
    // With the stored version's own password the archive replaces it whole.
    {
        ProjectArchive importer(b.Projects());
        prompt.AnswerInput("Secret");
        prompt.ExpectMessage(exists, ModalResult::Yes);
        prompt.AnswerInput("01.00.00");
        prompt.AnswerInput("other");
        EXPECT_TRUE(importer.Import(archive));
        prompt.VerifyDone();
        EXPECT_EQ(ReadFile(dir / "MARK.TXT"), "carried state");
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
        prompt.AnswerInput("01.01.00");
        EXPECT_TRUE(importer.Import(archive));
        prompt.VerifyDone();
        EXPECT_EQ(importer.ImportedVersion(), "01.01.00");
        EXPECT_EQ(ReadFile(b.VersionDir("ALPHA", "01.01.00") / "MARK.TXT"), "carried state");
        EXPECT_EQ(test::ProjectRowField("ALPHA", "01.01.00", "Version Number"), "01.01.00");
        EXPECT_TRUE(fsys::exists(dir / "MARK.TXT"));
    }
}

TEST_F(ArchiveTest, ExportToAMissingDirectoryIsRefused) {
    Installation a;
    a.CreateSaved(prompt, "alpha", "Secret", "x");
    ProjectArchive exporter(a.Projects());
    fsys::path missing = outside / "ITEMS";
    prompt.ExpectMessage("Directory " + missing.string() + " does not exist.\rProject Export Aborted!");
    EXPECT_FALSE(exporter.Export({.name = "ALPHA", .version = "01.00.00", .destinationDir = missing}));
    prompt.VerifyDone();
    EXPECT_FALSE(fsys::exists(missing));
}

}  // namespace
}  // namespace qor::workspace
