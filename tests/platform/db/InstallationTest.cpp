/*
 * Checks how an installation tree is generated from registered table layouts and a directory of
 * data files, and how the CSV text behind the rows is parsed. The Generator tests build a data
 * directory in a temporary directory, generate a tree beside it, then read back the tables, the
 * report or the error message. Tests that go through TestInstallation also reach the tables by
 * session alias, so their reads must happen while that object lives. The Csv tests call the parser
 * alone, because the line numbers and the NULL or empty distinction that the generator relies on
 * are decided there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/fs/FileOps.h"
#include "support/DemoTables.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::db {
namespace {

namespace fsys = std::filesystem;

// Overwrites a file that already exists. The stream is a temporary, closed at the end of the
// statement, so the bytes can be read by the time this returns.
void Write(const fsys::path& file, const std::string& text) {
    fsys::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Permission bits only, without the file type. A path that cannot be read gives 0 from the zeroed
// struct, which fails a comparison with 0700.
unsigned Mode(const fsys::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// The framework builds a new fixture for each test, so a table added to the registry in one test
// is not seen by the next.
class Generator : public ::testing::Test {
  protected:
    void SetUp() override { qor::test::RegisterDemoTables(registry); }
    // A data directory holding only the given files (relative path -> content).
    fsys::path Data(const std::vector<std::pair<std::string, std::string>>& files) {
        // Files from an earlier call stay where they are, so a test that loops over cases has to
        // remove the directory between them.
        fsys::path data = dir / "data";
        fsys::create_directories(data);
        for (const auto& [rel, text] : files) Write(data / rel, text);
        return data;
    }
    // The message of the error the generation raises; "" when it succeeds.
    std::string GenerateError(const fsys::path& data) {
        // Since success gives "", a search for the expected text finds nothing and the test fails
        // when bad data is accepted.
        try {
            GenerateInstallation(registry, data, dir / "inst");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // The target and its staging siblings are gone after a failure.
    void ExpectNoTree() {
        for (const auto& e : fsys::directory_iterator(dir.Path()))
            EXPECT_TRUE(e.path().filename() == "data") << "left behind: " << e.path();
    }

    TableRegistry registry;
    qor::test::TempDir dir;
};

TEST_F(Generator, BuildsTheTreeAndFillsTablesFromTheDemoData) {
    Session session;
    // The session is declared first because the installation puts the session's aliases back when
    // it is destroyed.
    qor::test::TestInstallation inst(registry, qor::test::DemoDataDir(), session);
    const fsys::path root = inst.Root();

    for (const auto& d : InstallationDirectories()) {
        EXPECT_TRUE(fsys::is_directory(root / d)) << d;
        EXPECT_EQ(Mode(root / d), 0700u) << d;
    }
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_TRUE(fsys::exists(inst.Skeleton() / "DEMO_ITEM.DB"));
    EXPECT_EQ(fsys::file_size(inst.Global() / "MARKET" / "DEMO" / "DEMO.DAT"), 7u);
    // The explicit length 7 is needed: the content has a NUL after "QOR", and a plain literal
    // would stop at three characters.
    EXPECT_EQ(qor::fs::ReadTextFile(inst.Global() / "MARKET" / "DEMO" / "DEMO.DAT"),
              std::string("QOR\0\1\2\xff", 7));
    EXPECT_FALSE(fsys::exists(root / "README.md"));
    EXPECT_EQ(inst.Report().tablesCreated, 2);
    EXPECT_EQ(inst.Report().tablesFilled, 1);
    EXPECT_EQ(inst.Report().rowsInserted, 3);
    EXPECT_EQ(inst.Report().filesCopied, 1);

    // The name is given in lower case and without its extension, yet has to open DEMO_ITEM.DB.
    Table skeleton(inst.Skeleton().string(), "demo_item", session);
    skeleton.Open();
    EXPECT_TRUE(skeleton.IsEmpty());
    skeleton.Close();

    Table t("TAV_GLOBAL", "demo_type.db", session);
    t.Open();
    ASSERT_EQ(t.RecordCount(), 3);
    t.First();
    EXPECT_EQ(t.FieldByName("Type Code").AsValue(), Value(1));
    EXPECT_EQ(t.FieldByName("Type Name").AsString(), "Smoke detector");
    EXPECT_TRUE(t.FieldByName("Enabled").AsBoolean());
    // 1.5 and, further down, -2.0 are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(t.FieldByName("Weight").AsValue(), Value(1.5));
    EXPECT_EQ(t.FieldByName("Since").AsDate(), (Date{2001, 2, 3}));
    EXPECT_EQ(t.FieldByName("Pattern").AsBytes(), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_FALSE(t.FieldByName("Note").IsNull());  // "" is empty text
    EXPECT_EQ(t.FieldByName("Note").AsString(), "");
    t.Next();
    EXPECT_EQ(t.FieldByName("Type Name").AsString(), "Heat, fixed");
    EXPECT_FALSE(t.FieldByName("Enabled").AsBoolean());
    EXPECT_TRUE(t.FieldByName("Weight").IsNull());  // an empty cell is NULL
    EXPECT_TRUE(t.FieldByName("Note").IsNull());
    EXPECT_FALSE(t.FieldByName("Pattern").IsNull());  // 0x: zero bytes
    EXPECT_TRUE(t.FieldByName("Pattern").AsBytes().empty());
    t.Next();
    EXPECT_EQ(t.FieldByName("Type Name").AsString(), "Call point \"MCP\"");
    EXPECT_EQ(t.FieldByName("Weight").AsValue(), Value(-2.0));
    EXPECT_TRUE(t.FieldByName("Since").IsNull());
    EXPECT_EQ(t.FieldByName("Note").AsString(), "two\nlines");
    t.Close();

    EXPECT_EQ(session.AliasPath("TAV_MLS"), root / "GLOBAL" / "TEXT" / "MLS");
    EXPECT_EQ(session.AliasPath("TAV_WORK"), root / "WORK");
    EXPECT_EQ(session.AliasPath("TAV"), root);
}

TEST_F(Generator, TheFixtureRestoresTheSessionsAliases) {
    Session session;
    session.SetAlias("TAV_WORK", dir.Path());
    { qor::test::TestInstallation inst(registry, qor::test::DemoDataDir(), session); }
    // TAV_WORK had a value before the installation and gets it back; TAV_GLOBAL had none and must
    // be gone again, not left pointing into a removed tree.
    EXPECT_EQ(session.AliasPath("TAV_WORK"), dir.Path());
    EXPECT_FALSE(session.AliasPath("TAV_GLOBAL"));
}

// The test run's cache of installations hands out a copy only for the same layouts and the same data
// bytes; anything else is generated anew.
TEST_F(Generator, TheTestRunsCacheCopiesOnlyTheSameInstallation) {
    // The run's own cache, if any, comes back however the test ends.
    struct CacheSetting {
        explicit CacheSetting(const fsys::path& dir) {
            // Copied into a string at once, because the setenv that follows may invalidate the
            // pointer getenv returned.
            if (const char* v = std::getenv("QOR_TEST_INSTALL_CACHE")) saved = v;
            ::setenv("QOR_TEST_INSTALL_CACHE", dir.c_str(), 1);
        }
        ~CacheSetting() {
            if (saved)
                ::setenv("QOR_TEST_INSTALL_CACHE", saved->c_str(), 1);
            else
                ::unsetenv("QOR_TEST_INSTALL_CACHE");
        }
        // Empty means the variable was not set at all, which the destructor restores with unsetenv
        // rather than with an empty value.
        std::optional<std::string> saved;
    };
    const fsys::path cache = dir / "cache";
    fsys::create_directories(cache);
    const CacheSetting setting(cache);
    auto entries = [&] {
        std::vector<fsys::path> found;
        for (const auto& e : fsys::directory_iterator(cache)) found.push_back(e.path());
        return found;
    };
    // Reads through the TAV_GLOBAL alias, so it sees whichever installation is alive at the time
    // of the call.
    auto firstCode = [](Session& session) {
        Table t("TAV_GLOBAL", "DEMO_TYPE.DB", session);
        t.Open();
        t.First();
        const Value v = t.FieldByName("Type Code").AsValue();
        t.Close();
        return v;
    };
    const fsys::path data = Data({{"GLOBAL/DEMO_TYPE.DB.csv", "Type Code\n1\n"}});
    Session session;
    { qor::test::TestInstallation first(registry, data, session); }
    const auto stored = entries();
    ASSERT_EQ(stored.size(), 1u);
    // What the second one gets is the stored tree, not a new generation.
    Write(stored[0] / "tree" / "GLOBAL" / "MARK", "from the cache");
    {
        // The mark was written into the stored tree after it was made, so finding it here proves a
        // copy. The report must still give the counts of the generation, although no rows were
        // inserted this time.
        qor::test::TestInstallation second(registry, data, session);
        EXPECT_TRUE(fsys::exists(second.Global() / "MARK"));
        EXPECT_EQ(second.Report().rowsInserted, 1);
        EXPECT_EQ(second.Report().tablesCreated, 2);
        EXPECT_EQ(firstCode(session), Value(1));
    }
    // The same size of data file with other bytes, then one more table: each a new installation.
    Write(data / "GLOBAL/DEMO_TYPE.DB.csv", "Type Code\n2\n");
    {
        // Both versions of the CSV are 12 bytes long, so a cache that compared sizes alone would
        // hand out the old tree with code 1.
        qor::test::TestInstallation third(registry, data, session);
        EXPECT_FALSE(fsys::exists(third.Global() / "MARK"));
        EXPECT_EQ(firstCode(session), Value(2));
    }
    // The data stays as it was for the third installation; only the set of layouts changes.
    registry.Add(TableHome::Global, [] {
        TableDef d;
        d.name = "EXTRA.DB";
        d.fields = {MakeField("N", FieldType::Long)};
        return d;
    }());
    {
        qor::test::TestInstallation fourth(registry, data, session);
        EXPECT_TRUE(fsys::exists(fourth.Global() / "EXTRA.DB"));
    }
    // The first, third and fourth installations each stored an entry; the second reused the first
    // one's.
    EXPECT_EQ(entries().size(), 3u);
}

TEST_F(Generator, ABadRowNamesFileLineAndField) {
    // Line 1 is a comment, line 2 the header, the rows start on line 3.
    const std::string head = "# a comment\nType Code,Type Name,Enabled,Pattern\n";
    struct Case {
        std::string rows;
        std::string where;
    };
    const Case cases[] = {
        {"1,ok,TRUE,0x01\n2,a name far longer than twenty,TRUE,0x01\n", ":4: field \"Type Name\""},
        {"70000,ok,TRUE,0x01\n", ":3: field \"Type Code\""},
        {"x1,ok,TRUE,\n", ":3: field \"Type Code\""},
        {"1,ok,yes,0x01\n", ":3: field \"Enabled\""},
        {"1,ok,TRUE,0x0G\n", ":3: field \"Pattern\""},
        {"1,ok,TRUE,0x0102030405\n", ":3: field \"Pattern\""},
        {"1,ok,TRUE\n", ":3: "},                      // a cell short
        {"1,ok,TRUE,0x01\n1,again,TRUE,\n", ":4: "},  // duplicate key
        {",no code,TRUE,\n", ":3: "},                 // required field left NULL
    };
    for (const auto& c : cases) {
        fsys::path data = Data({{"GLOBAL/DEMO_TYPE.DB.csv", head + c.rows}});
        std::string error = GenerateError(data);
        EXPECT_NE(error.find("GLOBAL/DEMO_TYPE.DB.csv" + c.where), std::string::npos)
            << c.rows << " -> " << error;
        ExpectNoTree();
        fsys::remove_all(data);
    }
}

TEST_F(Generator, RejectsDataFilesThatBelongToNoTable) {
    struct Case {
        std::string file;
        std::string content;
        std::string expected;
    };
    // In order: a table nobody registered, a registered table under the wrong directory, a
    // directory that holds no tables, an unknown column, a table file in place of its CSV, and a
    // misspelt top directory.
    const Case cases[] = {
        {"GLOBAL/DEMO_TYPO.DB.csv", "Type Code\n1\n", "no table DEMO_TYPO.DB"},
        {"TEMP/DEMO_TYPE.DB.csv", "Type Code\n1\n", "registered in GLOBAL"},
        {"GLOBAL/MARKET/DEMO_TYPE.DB.csv", "Type Code\n1\n", "no tables live in"},
        {"GLOBAL/DEMO_TYPE.DB.csv", "Type Code,Colour\n1,red\n", "\"Colour\" is not a field"},
        {"GLOBAL/DEMO_TYPE.DB", "binary", "tables are generated"},
        {"GOLBAL/notes.txt", "x", "not a"},
    };
    for (const auto& c : cases) {
        fsys::path data = Data({{c.file, c.content}});
        std::string error = GenerateError(data);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.file << " -> " << error;
        ExpectNoTree();
        // The cases use different file names, so a file left here would raise its own error in the
        // next round.
        fsys::remove_all(data);
    }
}

TEST_F(Generator, APartialInstallationSkipsOnlyTheRowsOfTablesItDoesNotHold) {
    fsys::path data =
        Data({{"GLOBAL/DEMO_TYPE.DB.csv", "Type Code\n1\n"}, {"GLOBAL/OTHER.DB.csv", "X\n1\n"}});
    EXPECT_NE(GenerateError(data).find("no table OTHER.DB"), std::string::npos);
    // This works without asking for replacement only because the failed call above left nothing in
    // the target.
    InstallReport report = GenerateInstallation(registry, data, dir / "inst", {.skipUnregisteredData = true});
    EXPECT_EQ(report.rowsInserted, 1);
    EXPECT_FALSE(fsys::exists(dir / "inst" / "GLOBAL" / "OTHER.DB"));
}

TEST_F(Generator, ReplacesAnExistingInstallationOnlyWhenAsked) {
    fsys::path data = Data({{"GLOBAL/DEMO_TYPE.DB.csv", "Type Code\n1\n"}});
    fsys::path target = dir / "inst";
    fsys::create_directories(target);  // an empty directory counts as none
    GenerateInstallation(registry, data, target);
    Write(target / "WORK" / "mine.txt", "user data");

    EXPECT_THROW(GenerateInstallation(registry, data, target), EDatabaseError);
    EXPECT_TRUE(fsys::exists(target / "WORK" / "mine.txt"));

    // The flag is set by position, as the first member of InstallOptions, so reordering that
    // struct would change what is asked for here. The old tree is replaced, not merged, which is
    // why mine.txt disappears.
    GenerateInstallation(registry, data, target, InstallOptions{true});
    EXPECT_FALSE(fsys::exists(target / "WORK" / "mine.txt"));
    EXPECT_TRUE(fsys::exists(target / "GLOBAL" / "DEMO_TYPE.DB"));
}

TEST(Csv, ParsesQuotingNullsAndLineBreaks) {
    // The byte order mark must be dropped before the # can be recognised, and the quotes inside
    // the comment must not open a cell. Blank lines are skipped, but ",," is a row of three NULL
    // cells.
    const std::string text =
        "\xEF\xBB\xBF# comment, with \"quotes\"\r\n"
        "\n"
        "A,\"B, b\",C\r\n"
        "1,,\"\"\r\n"
        "\"x\"\"y\",\"two\nlines\",\xC3\xA9\n"
        "\n"
        ",,\n";
    CsvFile f = ParseCsv(text, "T.csv");
    EXPECT_EQ(f.header.line, 3);
    ASSERT_EQ(f.header.cells.size(), 3u);
    EXPECT_EQ(f.header.cells[1].text, "B, b");
    ASSERT_EQ(f.rows.size(), 3u);
    EXPECT_EQ(f.rows[0].line, 4);
    EXPECT_FALSE(f.rows[0].cells[1].quoted);  // NULL
    EXPECT_TRUE(f.rows[0].cells[2].quoted);   // empty text
    EXPECT_EQ(f.rows[0].cells[2].text, "");
    EXPECT_EQ(f.rows[1].cells[0].text, "x\"y");
    EXPECT_EQ(f.rows[1].cells[1].text, "two\nlines");
    EXPECT_EQ(f.rows[1].cells[2].text, "\xC3\xA9");
    EXPECT_EQ(f.rows[2].line, 8);
}

TEST(Csv, RejectsMalformedTextWithItsLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"A,B\n1,\"open\n2,3\n", "T.csv:2:"},
        {"A,B\n1,a\"b\n", "T.csv:2:"},
        {"A,B\n1,\"a\"b\n", "T.csv:2:"},
        {"A,B\n1,2\n3\n", "T.csv:3:"},
        {"A,B\n1,2\n3,\xC3\x28\n", "T.csv:3:"},
        {"A,B\n1,\xED\xA0\x80\n", "T.csv:2:"},  // an encoded surrogate
        {"# only a comment\n", "T.csv:"},
    };
    for (const auto& [text, where] : cases) {
        try {
            ParseCsv(text, "T.csv");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const EDatabaseError& e) {
            // Position 0 means the message must start with the file name and line, not merely
            // contain them.
            EXPECT_EQ(std::string(e.what()).find(where), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace qor::db
