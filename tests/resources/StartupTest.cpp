// The data module's start-up: the allocation folder, the refresh of the project copies by file age, the
// export database, and the table housekeeping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "AllocationFixture.h"

namespace qor::resources::test {

namespace {

using Clock = fsys::file_time_type::clock;

struct StartupTest : AllocationFixture {
    fsys::path Ulo(const std::string& name) { return inst->Work() / "ULO" / name; }
    static mode_t Mode(const fsys::path& p) {
        // The struct starts zeroed, so a failed stat yields mode 0 and fails the 0700 or 0600
        // comparison instead of reading stray memory. The mask drops the file type bits, so
        // folders and files both compare as plain octal permissions.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(StartupTest, FirstStartMakesThePrivateFolderAndEveryTable) {
    dm = std::make_unique<TdmULOTables>(ctx, load);
    ASSERT_TRUE(dm->dmULOTablesCreate());
    EXPECT_TRUE(dm->FirstRun);
    EXPECT_TRUE(dm->ImportNeeded);
    EXPECT_EQ(load.max, 90);
    EXPECT_EQ(Mode(inst->Work() / "ULO"), 0700u);
    for (const std::string& name : AllocationTableNames()) {
        ASSERT_TRUE(fsys::exists(Ulo(name))) << name;
        EXPECT_EQ(Mode(Ulo(name)), 0600u) << name;
    }
    // The export database is the skeleton, made from the layouts.
    ASSERT_TRUE(fsys::exists(Ulo(kExportDatabaseFile)));
    EXPECT_EQ(Mode(Ulo(kExportDatabaseFile)), 0600u);
    EXPECT_EQ(fs::ReadFileBytes(Ulo(kExportDatabaseFile)),
              fs::ReadFileBytes(inst->Skeleton() / "ULO" / kExportDatabaseFile));
    // Every copy of a project table was refreshed: the copy of DOV.DB has the source's layout and rows.
    Work(
        "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", "
        "\"DOV "
        "Type\") VALUES (1, 1, 'L', 1, 'Q-CPU')");
    // The row entered DOV.DB after the first start had made its copies, so finding it in
    // ULO_DOV.db shows that the second start, begun with one allocation table missing, copied
    // again.
    dm.reset();
    fsys::remove(Ulo("ULO_KEL_PARTITION.DB"));
    Start(false);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_DOV.db\""), 1);
}

// Source ages against the copy's: older and equal are not newer.
struct AgeCase {
    const char* name;
    // Added to the copy's time, so -60 puts the source one minute before the copy.
    std::chrono::seconds sourceAge;  // relative to the copy
    // Expected both for the import flag and for the arrival of the source's row in the copy.
    bool refreshed;
};

TEST_F(StartupTest, ProjectCopiesAreRefreshedOnlyWhenTheSourceIsNewer) {
    Start(false);
    dm.reset();
    const AgeCase cases[] = {{"older", std::chrono::seconds(-60), false},
                             {"equal", std::chrono::seconds(0), false},
                             {"newer", std::chrono::seconds(60), true}};
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 7 is written to the project table alone, so counting it in ULO_CMDLIST.DB tells a
        // real copy from a mere change of flag.
        Work("DELETE FROM \"CL_CMDLIST.DB\"");
        Work("INSERT INTO \"CL_CMDLIST.DB\" VALUES (7, 'list', 'desc')");
        db::Session::Default().ReleaseIdleFiles();
        // The times are forced after the writes, because a later write would stamp the file with
        // the present. An hour back keeps even the newest of them, base plus 60 seconds, in the
        // past.
        const auto base = Clock::now() - std::chrono::hours(1);
        fsys::last_write_time(Ulo("ULO_CMDLIST.DB"), base);
        fsys::last_write_time(inst->Work() / "CL_CMDLIST.DB", base + c.sourceAge);
        // A newer OBJECT.DB asks for an import by itself, so it is kept an hour behind the copy
        // and cannot disturb the expected flag.
        fsys::last_write_time(inst->Work() / "OBJECT.DB", base - std::chrono::hours(1));
        dm = std::make_unique<TdmULOTables>(ctx, load);
        ASSERT_TRUE(dm->dmULOTablesCreate());
        EXPECT_FALSE(dm->FirstRun);
        EXPECT_EQ(dm->ImportNeeded, c.refreshed);
        EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_CMDLIST.DB\" WHERE CL_INDEX_NO = 7"),
                  c.refreshed ? 1 : 0);
        dm.reset();
        // Emptying the copy keeps a row refreshed in one round from being counted in the next,
        // whatever the order of the cases.
        Exec(kUloFolder, "DELETE FROM \"ULO_CMDLIST.DB\"");
    }
}

TEST_F(StartupTest, RebuiltTablesAreNeverOverwrittenButStillAskForAnImport) {
    Start(false);
    dm.reset();
    Work("INSERT INTO \"TAV_COMPANY.DB\" VALUES (5, 'New', '')");
    db::Session::Default().ReleaseIdleFiles();
    const auto base = Clock::now() - std::chrono::hours(1);
    for (const ProjectCopy& c : ProjectCopies()) fsys::last_write_time(Ulo(c.copy), base);
    fsys::last_write_time(inst->Work() / "OBJECT.DB", base - std::chrono::hours(1));
    // The source is one minute newer than its copy and holds a company the copy lacks. A plain
    // refresh would bring that row over, so the count of 0 proves the table was left alone.
    fsys::last_write_time(inst->Work() / "TAV_COMPANY.DB", base + std::chrono::minutes(1));
    dm = std::make_unique<TdmULOTables>(ctx, load);
    ASSERT_TRUE(dm->dmULOTablesCreate());
    EXPECT_TRUE(dm->ImportNeeded);
    EXPECT_EQ(Count(kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\""), 0);
}

TEST_F(StartupTest, AnObjectTableNewerThanTheDeviceCopyAsksForAnImport) {
    Start(false);
    dm.reset();
    db::Session::Default().ReleaseIdleFiles();
    const auto base = Clock::now() - std::chrono::hours(1);
    for (const ProjectCopy& c : ProjectCopies()) fsys::last_write_time(Ulo(c.copy), base);
    // Regular files directly in both folders go five minutes behind the copies. The iterator does
    // not descend, so the ULO folder under Work keeps the times just set.
    for (const fsys::path& dir : {inst->Work(), inst->Global()})
        for (const auto& e : fsys::directory_iterator(dir))
            if (e.is_regular_file()) fsys::last_write_time(e.path(), base - std::chrono::minutes(5));
    dm = std::make_unique<TdmULOTables>(ctx, load);
    ASSERT_TRUE(dm->dmULOTablesCreate());
    EXPECT_FALSE(dm->ImportNeeded);
    dm.reset();
    // This is the one file time the test changes between the two starts, so the flag turning true
    // is owed to OBJECT.DB.
    fsys::last_write_time(inst->Work() / "OBJECT.DB", base + std::chrono::minutes(5));
    dm = std::make_unique<TdmULOTables>(ctx, load);
    ASSERT_TRUE(dm->dmULOTablesCreate());
    EXPECT_TRUE(dm->ImportNeeded);
}

TEST_F(StartupTest, HousekeepingOperations) {
    Start(false);
    // The export database is the empty skeleton again after every start.
    Exec(kUloFolder, "INSERT INTO \"ULO_BUILDING.DB\" (BUILDING_INDEX_NO) VALUES (0), (-3), (4)");
    // The zero and the negative index both become 9 while the valid 4 stays, which gives 4, 9, 9.
    dm->FillBuildingIndex("ULO_BUILDING.DB", 9);
    EXPECT_EQ(UloRows("SELECT BUILDING_INDEX_NO FROM \"ULO_BUILDING.DB\" ORDER BY 1"),
              (std::vector<Row>{{std::int64_t{4}}, {std::int64_t{9}}, {std::int64_t{9}}}));
    // An open table emptied from its skeleton is empty and open.
    db::Table& building = dm->Tbl("ULO_BUILDING.DB");
    ASSERT_TRUE(building.Active());
    dm->CopySkeletonTable("ULO_BUILDING.DB");
    // The table is looked up again after the copy, so the checks do not depend on the reference
    // taken before it.
    EXPECT_TRUE(dm->Tbl("ULO_BUILDING.DB").Active());
    EXPECT_TRUE(dm->Tbl("ULO_BUILDING.DB").IsEmpty());
    Exec(kUloFolder, "INSERT INTO \"ULO_KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO) VALUES (10, 2)");
    // Both keys must match: sequence 10 exists, yet device 3 under it is not found.
    EXPECT_TRUE(dm->LocateKelDevice(10, 2));
    EXPECT_FALSE(dm->LocateKelDevice(10, 3));
    EXPECT_FALSE(dm->LocatePlxDetail(10, 2));
    dm->CloseAllTables();
    EXPECT_FALSE(dm->TablesOpen());
}

TEST_F(StartupTest, AMissingTableIsReportedWhenTheTablesOpen) {
    Start(false);
    dm->CloseAllTables();
    db::Session::Default().ReleaseIdleFiles();
    // The tables are closed and idle files released first, so the file is removed while the module
    // is not using it.
    fsys::remove(Ulo("ULO_ROUTES.DB"));
    try {
        dm->OpenAllTables();
        FAIL() << "opened";
    } catch (const AllocationError& e) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test that leaves the rest of the message free.
        EXPECT_EQ(std::string(e.what()).rfind("Database Error In Opening All Tables: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(dm->TablesOpen());
}

}  // namespace
}  // namespace qor::resources::test
