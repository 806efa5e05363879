// The engine refuses a write of a shared table's rows by a source file outside its owner, however the
// statement was spelled, through the table API as well; the owner and the allowed writers go through.
#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/db/DatabaseFile.h"
#include "platform/db/DbFixture.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableOwners.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/FsError.h"
#include "platform/fs/UniqueFd.h"
#include "platform/log/Log.h"

namespace qor::db::test {
namespace {

namespace fsys = std::filesystem;

const WriterSite kOwner("src/core/PlantedOwner.cpp");
const WriterSite kStranger("src/objects/PlantedWriter.cpp");
const WriterSite kScratch("src/rules/PlantedScratch.cpp");

class TableOwnersTest : public DbTest {
  protected:
    // A way of writing a shared table, run for the writer site given.
    struct Road {
        const char* what;
        std::function<void(const WriterSite&)> run;
    };

    void SetUp() override {
        DbTest::SetUp();
        HoldTableOwners(
            "# planted rules\n"
            "OBJECT.DB  core\n"
            "SOUNDMSG.DB audio\n"
            "allow rules/PlantedScratch.cpp OBJECT.DB DELETE\n");
        Create(DeviceDef("OBJECT.DB"));
        Create(DeviceDef("SOUNDMSG.DB"));
        Create(DeviceDef("FREE.DB"));
        for (const char* file : {"OBJECT.DB", "SOUNDMSG.DB", "FREE.DB"}) {
            Table t("TAV_WORK", file, session);
            t.Open();
            for (int a = 1; a <= 3; ++a) AddDevice(t, 1, 1, a, "row");
        }
    }
    void TearDown() override {
        if (BuiltInTableOwners().empty())
            ReleaseTableOwners();
        else
            HoldTableOwners(BuiltInTableOwners());
    }
    // OBJECT.DB as SetUp made it, made again by its owner after a road that replaced or dropped it.
    void RemakeObjects() {
        session.ReleaseIdleFiles();
        CreateTableFile(dir.Path() / "WORK" / "OBJECT.DB", DeviceDef("OBJECT.DB"), true, kOwner);
        Table t("TAV_WORK", "OBJECT.DB", session);
        t.Open();
        for (int a = 1; a <= 3; ++a) AddDevice(t, 1, 1, a, "row");
    }
    // Each road is refused to a stranger with its cause (raising `Refusal`) and leaves the rows as they
    // were; the owner walks it, and OBJECT.DB is made again for the next road.
    template <typename Refusal>
    void ExpectEachRoadIsTheOwnersAct(const std::vector<Road>& roads) {
        for (const Road& r : roads) {
            SCOPED_TRACE(r.what);
            session.ReleaseIdleFiles();
            const auto before = RowsOf("OBJECT.DB");
            ASSERT_FALSE(before.empty());
            session.ReleaseIdleFiles();
            try {
                r.run(kStranger);
                ADD_FAILURE() << "not refused";
            } catch (const Refusal& e) {
                EXPECT_NE(std::string(e.what()).find("objects/PlantedWriter.cpp"), std::string::npos)
                    << e.what();
                if constexpr (std::is_same_v<Refusal, fs::FsError>) {
                    EXPECT_EQ(e.Errno(), EACCES);
                }
            }
            ExpectRecorded("objects/PlantedWriter.cpp");
            EXPECT_EQ(RowsOf("OBJECT.DB"), before);
            session.ReleaseIdleFiles();
            EXPECT_NO_THROW(r.run(kOwner));
            RemakeObjects();
        }
    }
    std::int64_t Rows(const std::string& file) {
        Query q("TAV_WORK", "SELECT count(*) FROM \"" + file + "\"", session);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    std::int64_t Exec(const std::string& sql, const WriterSite& site) {
        Query q("TAV_WORK", sql, session, site);
        return q.ExecSQL();
    }
    // The refusals the engine recorded since the last look, each naming `site`'s file: a test that means
    // to be refused takes them, or the test run fails it.
    void ExpectRecorded(const char* file) {
        const std::vector<std::string> refusals = TakeRecordedRefusals();
        EXPECT_FALSE(refusals.empty());
        for (const std::string& why : refusals) EXPECT_NE(why.find(file), std::string::npos) << why;
    }
};

struct Spelling {
    const char* what;
    std::string sql;
};

// Every way a statement may name an owned table: the engine sees the table it compiles, not the text.
std::vector<Spelling> Spellings() {
    const std::string object = std::string("OBJ") + "ECT";  // a name put together at run time
    return {
        {"a plain insert",
         "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\") "
         "VALUES (9, 9, 9)"},
        {"a name built at run time", "DELETE FROM \"" + object + ".DB\" WHERE \"Device Address\" = 1"},
        {"a bare name", "DELETE FROM " + object + " WHERE \"Device Address\" = 1"},
        {"a raw string", R"(UPDATE "OBJECT.DB" SET "Label" = 'raw' WHERE "Device Address" = 1)"},
        {"the verb and the table in two literals",
         "INSERT OR REPLACE INTO "
         "\"SOUNDMSG.DB\" (\"Cabinet Number\", \"Slot Position\", "
         "\"Device Address\") VALUES (9, 9, 9)"},
        {"an alias in front", "DELETE FROM \":TAV_WORK:SOUNDMSG.DB\" WHERE \"Device Address\" = 2"},
        {"a table alias", "UPDATE \"OBJECT.DB\" AS o SET \"Label\" = 'x' WHERE o.\"Device Address\" = 2"},
        {"a replace",
         "REPLACE INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\") "
         "VALUES (1, 1, 1)"},
        {"an insert from a select", "INSERT INTO \"OBJECT.DB\" SELECT * FROM \"FREE.DB\" WHERE 0"},
        {"the second of two statements", "SELECT 1; DELETE FROM \"OBJECT.DB\" WHERE \"Device Address\" = 3"},
    };
}

TEST_F(TableOwnersTest, EverySpellingOfAWriteOutsideTheOwnerIsRefusedAndTheOwnersGoesThrough) {
    for (const auto& s : Spellings()) {
        SCOPED_TRACE(s.what);
        const auto objects = Rows("OBJECT.DB");
        const auto messages = Rows("SOUNDMSG.DB");
        try {
            Exec(s.sql, kStranger);
            ADD_FAILURE() << "not refused: " << s.sql;
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("objects/PlantedWriter.cpp"), std::string::npos) << e.what();
        }
        ExpectRecorded("objects/PlantedWriter.cpp");
        EXPECT_EQ(Rows("OBJECT.DB"), objects);
        EXPECT_EQ(Rows("SOUNDMSG.DB"), messages);
    }
    // The owner of the objects writes them; the voice messages' owner is another folder.
    EXPECT_NO_THROW(Exec(Spellings()[0].sql, kOwner));
    EXPECT_EQ(Rows("OBJECT.DB"), 4);
    EXPECT_THROW(Exec(Spellings()[5].sql, kOwner), EDatabaseError);
    ExpectRecorded("core/PlantedOwner.cpp");
}

TEST_F(TableOwnersTest, AStatementKeptForTheOwnerIsRefusedToAnotherWriter) {
    const std::string sql = "UPDATE \"OBJECT.DB\" SET \"Label\" = ?1 WHERE \"Device Address\" = 1";
    for (int round = 0; round < 2; ++round) {
        Query owner("TAV_WORK", sql, session, kOwner);
        owner.SetParam(1, "mine");
        EXPECT_EQ(owner.ExecSQL(), 1);
        Query stranger("TAV_WORK", sql, session, kStranger);
        stranger.SetParam(1, "theirs");
        EXPECT_THROW(stranger.ExecSQL(), EDatabaseError);
        ExpectRecorded("objects/PlantedWriter.cpp");
    }
    Query q("TAV_WORK", "SELECT \"Label\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 1", session);
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "mine");
}

TEST_F(TableOwnersTest, TheTableApiWritesOnlyForTheOwner) {
    struct Change {
        const char* what;
        std::function<void(Table&, const WriterSite&)> run;
    };
    const std::vector<Change> changes = {
        {"Append and Post",
         [](Table& t, const WriterSite& site) {
             t.Append(site);
             t.FieldByName("Cabinet Number").SetAsInteger(7);
             t.FieldByName("Slot Position").SetAsInteger(7);
             t.FieldByName("Device Address").SetAsInteger(7);
             t.Post();
         }},
        {"Edit and Post",
         [](Table& t, const WriterSite& site) {
             t.First();
             t.Edit(site);
             t.FieldByName("Label").SetAsString("edited");
             t.Post();
         }},
        {"Delete",
         [](Table& t, const WriterSite& site) {
             t.First();
             t.Delete(site);
         }},
        {"EmptyTable", [](Table& t, const WriterSite& site) { t.EmptyTable(site); }},
        {"AppendRows",
         [](Table& t, const WriterSite& site) {
             t.AppendRows(
                 1,
                 [](std::size_t, std::vector<Value>& v) {
                     v[0] = 8;
                     v[1] = 8;
                     v[2] = 8;
                 },
                 site);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const auto before = RowsOf("OBJECT.DB");
        {
            Table t("TAV_WORK", "OBJECT.DB", session);
            t.Open();
            EXPECT_THROW(c.run(t, kStranger), EDatabaseError);
            ExpectRecorded("objects/PlantedWriter.cpp");
            t.Cancel();
        }
        EXPECT_EQ(RowsOf("OBJECT.DB"), before);
        Table t("TAV_WORK", "OBJECT.DB", session);
        t.Open();
        EXPECT_NO_THROW(c.run(t, kOwner));
        // A table the list does not hold takes anybody's rows.
        Table free("TAV_WORK", "FREE.DB", session);
        free.Open();
        EXPECT_NO_THROW(c.run(free, kStranger));
    }
}

TEST_F(TableOwnersTest, AFileOpenedAloneOrWrittenWholeIsHeldAsTheSessionsWritesAre) {
    const fsys::path work = dir.Path() / "WORK";
    const fsys::path objects = work / "OBJECT.DB";
    const TableDef layout = DeviceDef("OBJECT.DB");
    const std::vector<Road> roads = {
        {"a connection of the file's own",
         [&](const WriterSite& site) {
             FileConnection c(objects, false, site);
             c.Exec("DELETE FROM \"OBJECT\" WHERE \"Device Address\" = 1");
         }},
        {"a database file",
         [&](const WriterSite& site) {
             DatabaseFile f(objects, false, site);
             f.Exec("UPDATE \"OBJECT\" SET \"Label\" = 'file'");
         }},
        {"a copy onto it",
         [&](const WriterSite& site) { CopyTable(work / "FREE.DB", objects, session, site); }},
        {"a restructure", [&](const WriterSite& site) { RestructureTable(objects, layout, session, site); }},
        {"a rebuild", [&](const WriterSite& site) { RebuildTable(objects, &layout, session, site); }},
        {"a conform to its layout",
         [&](const WriterSite& site) { ConformTable(objects, layout, session, site); }},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        session.ReleaseIdleFiles();
        const auto before = RowsOf("OBJECT.DB");
        session.ReleaseIdleFiles();
        EXPECT_THROW(r.run(kStranger), EDatabaseError);
        ExpectRecorded("objects/PlantedWriter.cpp");
        EXPECT_EQ(RowsOf("OBJECT.DB"), before);
        session.ReleaseIdleFiles();
        EXPECT_NO_THROW(r.run(kOwner));
        session.ReleaseIdleFiles();
        // The unowned table takes anybody's whole-table writes.
        if (std::string_view(r.what).starts_with("a re")) {
            EXPECT_NO_THROW(RestructureTable(work / "FREE.DB", layout, session, kStranger));
        }
    }
    // Giving the space of deleted rows back writes no row of the table.
    EXPECT_NO_THROW(PackTable(objects, session));
}

// A shared table's file made anew, replaced or dropped takes every row with it: the owner's act, on every
// road that makes or drops one, as a write of its rows is.
TEST_F(TableOwnersTest, MakingReplacingOrDroppingASharedTablesFileIsTheOwnersAct) {
    const fsys::path work = dir.Path() / "WORK";
    const fsys::path objects = work / "OBJECT.DB";
    const TableDef layout = DeviceDef("OBJECT.DB");
    const std::vector<Road> roads = {
        {"replaced through the engine",
         [&](const WriterSite& site) { CreateTable(objects, layout, true, session, site); }},
        {"replaced in a folder by its layout's name",
         [&](const WriterSite& site) { CreateTable(work, layout, true, session, site); }},
        {"its file made by hand",
         [&](const WriterSite& site) { CreateTableFile(objects, layout, true, site); }},
        {"a database file holding it made",
         [&](const WriterSite& site) { DatabaseFile::Create(work / "SEVERAL.DB", {layout}, site); }},
        {"its file made to hold a table of another name",
         [&](const WriterSite& site) { DatabaseFile::Create(objects, {DeviceDef("RESULTS")}, site); }},
        {"its file made in another letter case",
         [&](const WriterSite& site) {
             CreateTableFile(work / "object.db", DeviceDef("RESULTS"), true, site);
         }},
        {"dropped by a query",
         [&](const WriterSite& site) {
             Query("TAV_WORK", "DROP TABLE \"OBJECT.DB\"", session, site).ExecSQL();
         }},
        {"altered by a query",
         [&](const WriterSite& site) {
             Query("TAV_WORK", "ALTER TABLE \"OBJECT.DB\" DROP COLUMN \"Notes\"", session, site).ExecSQL();
         }},
        {"dropped on a connection of the file's own",
         [&](const WriterSite& site) { FileConnection(objects, false, site).Exec("DROP TABLE \"OBJECT\""); }},
    };
    ExpectEachRoadIsTheOwnersAct<EDatabaseError>(roads);
    // A table nobody owns is made and replaced by anybody.
    EXPECT_NO_THROW(CreateTable(work / "FREE.DB", DeviceDef("FREE.DB"), true, session, kStranger));
}

// The file layer's copies and renames put a whole file in place of another: over a shared table's file,
// they replace every row of it, and are held as the engine's own whole-table writes are. Each road is
// refused to a stranger with its cause, leaves the rows as they were, and goes through for the owner.
TEST_F(TableOwnersTest, TheFileLayerCopiesOrRenamesOverASharedTablesFileOnlyForItsOwner) {
    const fsys::path work = dir.Path() / "WORK";
    const fsys::path objects = work / "OBJECT.DB";
    const fsys::path other = dir.Path() / "OTHER";
    fsys::create_directories(other);
    fsys::copy_file(work / "FREE.DB", other / "OBJECT.DB");
    const std::vector<Road> roads = {
        {"a file copied over it",
         [&](const WriterSite& site) {
             fs::CopyFile(work / "FREE.DB", objects, fs::kFileMode, site.File());
         }},
        {"a file copied into its folder under its name",
         [&](const WriterSite& site) {
             fs::CopyFile(other / "OBJECT.DB", work, fs::kFileMode, site.File());
         }},
        {"a folder copied over its folder",
         [&](const WriterSite& site) { fs::CopyDirectory(other, work, site.File()); }},
        {"a whole file written aside and renamed over it",
         [&](const WriterSite& site) {
             fs::WriteFileAtomic(objects, fs::ReadFileBytes(work / "FREE.DB"), fs::kFileMode, site.File());
         }},
        {"a file written aside under another name and renamed over it",
         [&](const WriterSite& site) {
             fs::AtomicFile file(work / "NOTES.TXT", fs::kFileMode, site.File());
             file.Write(fs::ReadFileBytes(work / "FREE.DB"));
             file.CommitAs(objects);
         }},
        {"its file opened for writing",
         [&](const WriterSite& site) {
             const fs::UniqueFd fd = fs::OpenFd(objects, O_WRONLY | O_TRUNC, 0600, site.File());
             if (!fd) fs::ThrowErrno("cannot open", objects);
         }},
    };
    ExpectEachRoadIsTheOwnersAct<fs::FsError>(roads);
    // Any other file is anybody's, a table nobody owns among them.
    EXPECT_NO_THROW(fs::CopyFile(work / "FREE.DB", work / "SPARE.DB", fs::kFileMode, kStranger.File()));
    EXPECT_NO_THROW(fs::WriteTextFileAtomic(work / "OBJECT.TXT", "notes", fs::kFileMode, kStranger.File()));
    EXPECT_TRUE(fs::OpenFd(objects, O_RDONLY, 0600, kStranger.File()).Valid());
}

// The file layer holds the file a write reaches, not the name it was given: a link to the table, beside it or
// in a folder of its own, a folder reached through a link or "..", a name taken within a folder's
// descriptor. Each is refused to a stranger and leaves the rows as they were.
TEST_F(TableOwnersTest, TheFileLayerHoldsTheTableFileAWriteReachesWhateverNameItWasGiven) {
    const fsys::path work = dir.Path() / "WORK";
    const fsys::path objects = work / "OBJECT.DB";
    const fsys::path other = dir.Path() / "OTHER";
    fsys::create_directories(other);
    fsys::create_symlink("OBJECT.DB", work / "LINK.DB");
    fsys::create_symlink(objects, other / "FAR.DB");
    fsys::create_symlink(other / "FAR.DB", other / "CHAIN.DAT");
    fsys::create_symlink(work, other / "LINKED");
    const auto openForWriting = [](const fsys::path& file, const WriterSite& site) {
        const fs::UniqueFd fd = fs::OpenFd(file, O_WRONLY | O_TRUNC, 0600, site.File());
        if (!fd) fs::ThrowErrno("cannot open", file);
    };
    const std::vector<Road> roads = {
        {"a link beside it opened for writing",
         [&](const WriterSite& site) { openForWriting(work / "LINK.DB", site); }},
        {"a link in another folder opened for writing",
         [&](const WriterSite& site) { openForWriting(other / "FAR.DB", site); }},
        {"a chain of links of another name opened for writing",
         [&](const WriterSite& site) { openForWriting(other / "CHAIN.DAT", site); }},
        {"a file copied over it through a linked folder",
         [&](const WriterSite& site) {
             fs::CopyFile(work / "FREE.DB", other / "LINKED" / "OBJECT.DB", fs::kFileMode, site.File());
         }},
        {"a file copied over it by a path that leaves and comes back",
         [&](const WriterSite& site) {
             fs::CopyFile(work / "FREE.DB", other / ".." / "WORK" / "OBJECT.DB", fs::kFileMode, site.File());
         }},
        {"its name opened for writing within its folder's descriptor",
         [&](const WriterSite& site) {
             const fs::UniqueFd folder = fs::OpenFd(other / "LINKED", O_RDONLY | O_DIRECTORY);
             ASSERT_TRUE(folder.Valid());
             const fs::UniqueFd fd =
                 fs::OpenFdAt(folder.Get(), "OBJECT.DB", O_WRONLY | O_TRUNC, 0600, site.File());
             if (!fd) fs::ThrowErrno("cannot open", objects);
         }},
    };
    ExpectEachRoadIsTheOwnersAct<fs::FsError>(roads);
    // A link replaced by a rename is the link's own name: the table it led to stays as it was.
    const auto before = RowsOf("OBJECT.DB");
    session.ReleaseIdleFiles();
    EXPECT_NO_THROW(fs::CopyFile(work / "FREE.DB", other / "FAR.DB", fs::kFileMode, kStranger.File()));
    EXPECT_FALSE(fsys::is_symlink(other / "FAR.DB"));
    EXPECT_EQ(RowsOf("OBJECT.DB"), before);
}

// Only where a project keeps its tables is a file of a shared table's name that table: an installation's
// WORK and a stored version's folder, with the staging folder a save fills for it. A copy anywhere else (an
// export's staging, a scratch folder, a WORK of no installation, a conversion's undo copy) is its writer's
// own, refused to nobody and said in no log.
TEST_F(TableOwnersTest, OnlyAProjectsOwnFoldersHoldItsTables) {
    const fsys::path installation = dir.Path();
    const auto made = [](const fsys::path& folder) {
        fsys::create_directories(folder);
        return folder;
    };
    const fsys::path version = made(installation / "PROJECT" / "DEMO" / "01_00_00");
    const fsys::path held[] = {version, made(installation / "PROJECT" / "DEMO" / "01_00_00.new-Ab12Cd")};
    const fsys::path free[] = {
        made(installation / "EXPORT-STAGING"),   made(installation / "TEMP" / "scratch"),
        made(installation / "SCRATCH" / "WORK"), made(installation / "WORK.convert-undo"),
        made(installation / "CONVERT"),          made(installation / "PROJECT" / "DEMO"),
    };
    const fsys::path table = installation / "WORK" / "FREE.DB";
    for (const fsys::path& folder : held) {
        SCOPED_TRACE(folder.string());
        EXPECT_THROW(fs::CopyFile(table, folder / "OBJECT.DB", fs::kFileMode, kStranger.File()), fs::FsError);
        ExpectRecorded("objects/PlantedWriter.cpp");
        EXPECT_THROW(fs::CopyDirectory(installation / "WORK", folder, kStranger.File()), fs::FsError);
        ExpectRecorded("objects/PlantedWriter.cpp");
        EXPECT_NO_THROW(fs::CopyFile(table, folder / "OBJECT.DB", fs::kFileMode, kOwner.File()));
    }
    TellTableOwners("OBJECT.DB  core\nSOUNDMSG.DB audio\n");
    log::CaptureSink log;
    for (const fsys::path& folder : free) {
        SCOPED_TRACE(folder.string());
        EXPECT_NO_THROW(fs::CopyFile(table, folder / "OBJECT.DB", fs::kFileMode, kStranger.File()));
        EXPECT_NO_THROW(fs::CopyDirectory(installation / "WORK", folder, kStranger.File()));
        const fs::UniqueFd fd =
            fs::OpenFd(folder / "SOUNDMSG.DB", O_WRONLY | O_TRUNC, 0600, kStranger.File());
        EXPECT_TRUE(fd.Valid());
    }
    EXPECT_TRUE(TakeRecordedRefusals().empty());
    for (const auto& e : log.Entries()) EXPECT_EQ(e.text.find("table owners"), std::string::npos) << e.text;
    // Without its GLOBAL beside it, WORK is no installation's either.
    HoldTableOwners("OBJECT.DB  core\n");
    fsys::rename(installation / "GLOBAL", installation / "GLOBAL.gone");
    EXPECT_NO_THROW(
        fs::CopyFile(table, installation / "WORK" / "OBJECT.DB", fs::kFileMode, kStranger.File()));
    EXPECT_NO_THROW(fs::CopyFile(table, version / "OBJECT.DB", fs::kFileMode, kStranger.File()));
    fsys::rename(installation / "GLOBAL.gone", installation / "GLOBAL");
    EXPECT_THROW(fs::CopyFile(table, version / "OBJECT.DB", fs::kFileMode, kStranger.File()), fs::FsError);
    ExpectRecorded("objects/PlantedWriter.cpp");
}

// The program as a user runs it refuses nothing, since a refusal would stop the user's work for a fault of
// the code: a write outside the owner goes through, and the log says so once for each table and writer,
// naming the table, the writer and the owner, however many rows the road writes.
TEST_F(TableOwnersTest, RulesToldLetAWriteThroughAndSayItOnceForEachTableAndWriter) {
    TellTableOwners("OBJECT.DB  core\nSOUNDMSG.DB audio\n");
    log::CaptureSink log;
    for (int a = 10; a < 13; ++a)
        EXPECT_NO_THROW(
            Exec("INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", "
                 "\"Device Address\") VALUES (9, 9, " +
                     std::to_string(a) + ")",
                 kStranger));
    {
        Table t("TAV_WORK", "OBJECT.DB", session);
        t.Open();
        t.First();
        t.Edit(kStranger);
        t.FieldByName("Label").SetAsString("told");
        t.Post();
    }
    EXPECT_NO_THROW(Exec("DELETE FROM \"SOUNDMSG.DB\" WHERE \"Device Address\" = 1", kStranger));
    EXPECT_NO_THROW(Exec("DELETE FROM \"OBJECT.DB\" WHERE \"Device Address\" = 10", kOwner));
    EXPECT_EQ(Rows("OBJECT.DB"), 5);
    EXPECT_EQ(Rows("SOUNDMSG.DB"), 2);
    EXPECT_TRUE(TakeRecordedRefusals().empty());
    std::vector<std::string> lines;
    for (const auto& e : log.Entries())
        if (e.text.find("table owners") != std::string::npos) {
            EXPECT_EQ(e.level, log::Level::kWarning) << e.text;
            lines.push_back(e.text);
        }
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    for (const auto& [line, table, owner] :
         {std::tuple{lines[0], "OBJECT.DB", "core/"}, std::tuple{lines[1], "SOUNDMSG.DB", "audio/"}}) {
        EXPECT_NE(line.find(table), std::string::npos) << line;
        EXPECT_NE(line.find("objects/PlantedWriter.cpp"), std::string::npos) << line;
        EXPECT_NE(line.find(owner), std::string::npos) << line;
    }
}

TEST_F(TableOwnersTest, AnAllowanceLetsItsFileWriteItsKindOnly) {
    EXPECT_EQ(Exec("DELETE FROM \"OBJECT.DB\" WHERE \"Device Address\" = 1", kScratch), 1);
    EXPECT_THROW(Exec(Spellings()[0].sql, kScratch), EDatabaseError);
    ExpectRecorded("rules/PlantedScratch.cpp");
    EXPECT_THROW(Exec("UPDATE \"OBJECT.DB\" SET \"Label\" = 'x'", kScratch), EDatabaseError);
    ExpectRecorded("rules/PlantedScratch.cpp");
}

TEST_F(TableOwnersTest, OnlyTheProgramsOwnSourcesAreHeld) {
    struct Case {
        const char* file;
        bool refused;
    };
    for (const auto& c : std::vector<Case>{
             {"src/objects/Planted.cpp", true},
             {"/home/someone/src/clone/src/objects/Planted.cpp", true},
             {"/home/someone/src/clone/src/core/Planted.cpp", false},
             {"/home/someone/src/clone/tests/objects/PlantedTest.cpp", false},
             {"tests/support/Planted.cpp", false},
             {"bench/Planted.cpp", false},
         }) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(RefusedRowWrite("OBJECT.DB", RowWrite::Update, WriterSite(c.file)).has_value(), c.refused);
    }
    // A test fixture writes what it needs by hand, through the default site of this file.
    EXPECT_NO_THROW(Query("TAV_WORK", "DELETE FROM \"OBJECT.DB\"", session).ExecSQL());
}

TEST_F(TableOwnersTest, TheBuildHoldsTheListOfOwnedTables) {
    // The builds that carry the tests compile scripts/owned-tables.txt in, so every test run holds it.
    const std::string_view rules = BuiltInTableOwners();
    ASSERT_FALSE(rules.empty());
    HoldTableOwners(rules);
    // A folder the list allows no insert of any of them.
    const WriterSite stranger("src/comms/PlantedWriter.cpp");
    for (const char* table : {"OBJECT.DB", "ACTVERS.DB", "LOGICDEV.DB", "SOUNDMSG.DB", "DOV.DB", "CABINET.DB",
                              "ASM.DB", "SENSOR.DB", "MODULE.DB"})
        EXPECT_TRUE(RefusedRowWrite(table, RowWrite::Insert, stranger).has_value()) << table;
}

}  // namespace
}  // namespace qor::db::test
