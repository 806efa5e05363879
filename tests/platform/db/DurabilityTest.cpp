// Durability choices: which commits are flushed, and that a flush syncs a file through the connection
// that holds it, without taking SQLite's locks away.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "DbFixture.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Durability.h"
#include "platform/db/GroupCommit.h"
#include "platform/fs/StepHook.h"

namespace qor::db::test {
namespace {

namespace fsys = std::filesystem;

// Counts the flushes of table files and journals while it lives.
class SyncCounter {
  public:
    SyncCounter() {
        before_ = fs::SetStepObserver([this](std::string_view step) {
            if (step == detail::kTableFileSynced || step == detail::kJournalSynced) ++syncs;
        });
    }
    ~SyncCounter() { fs::SetStepObserver(before_); }
    int syncs = 0;

  private:
    fs::StepObserver before_;
};

// Whether another process finds SQLite's read lock on the file (a child holds no record lock of ours).
bool ReadLockSeenByAnotherProcess(const fsys::path& file) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000000 + 2;  // SQLite's shared lock bytes
        probe.l_len = 510;
        ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_RDLCK ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class DurabilityTest : public DbTest {
  protected:
    void TearDown() override {
        SetDurability(dir.Path() / "WORK", Durability::Full);
        SetDurability(dir.Path() / "WORK" / "DEVICE.DB", Durability::Full);
    }
    // One committed transaction of `rows` new rows.
    void Write(int rows, int from = 1) {
        Transaction tx(session);
        Table t("TAV_WORK", "DEVICE.DB", session);
        t.Open();
        for (int i = 0; i < rows; ++i) AddDevice(t, 1, 1, from + i, "L" + std::to_string(i));
        t.Close();
        tx.Commit();
    }
    fsys::path Work() const { return dir.Path() / "WORK"; }
};

TEST_F(DurabilityTest, OnlyTheChosenFilesSkipTheirFlushes) {
    const fsys::path sibling = dir.Path() / "WORK2";  // shares the chosen directory's name as a prefix
    fsys::create_directories(sibling);
    session.SetAlias("TAV_WORK2", sibling);
    Create(DeviceDef());
    Create(DeviceDef(), "TAV_WORK2");
    EXPECT_EQ(DurabilityOf(Work() / "DEVICE.DB"), Durability::Full);

    struct Case {
        Durability mode;
        bool flushed;
    };
    for (const Case& c : {Case{Durability::Full, true}, Case{Durability::Deferred, false},
                          Case{Durability::Scratch, false}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SetDurability(Work(), c.mode);
        EXPECT_EQ(DurabilityOf(Work() / "DEVICE.DB"), c.mode);
        EXPECT_EQ(DurabilityOf(sibling / "DEVICE.DB"), Durability::Full);
        static int next = 1;
        {
            // Through the session, the file attached before the choice was made.
            SyncCounter counter;
            Write(3, next);
            next += 3;
            EXPECT_EQ(counter.syncs > 0, c.flushed);
        }
        {
            // Through a connection of its own, and a file made whole.
            SyncCounter counter;
            CreateTableFile(Work() / "OTHER.DB", DeviceDef("OTHER.DB"), true);
            DatabaseFile file(Work() / "OTHER.DB");
            file.Exec(
                "INSERT INTO \"OTHER\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\") "
                "VALUES (1, 1, 1)");
            EXPECT_EQ(counter.syncs > 0, c.flushed);
        }
        {
            SyncCounter counter;
            Table t("TAV_WORK2", "DEVICE.DB", session);
            t.Open();
            AddDevice(t, 1, 1, next++);
            t.Close();
            EXPECT_GT(counter.syncs, 0);
        }
    }
}

TEST_F(DurabilityTest, AChoiceMadeDuringATransactionWaitsForItsEnd) {
    Create(DeviceDef());
    CreateTableFile(Work() / "OTHER.DB", DeviceDef("OTHER.DB"));
    DatabaseFile other(Work() / "OTHER.DB");
    Transaction tx(session);
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    AddDevice(t, 1, 1, 1);
    other.Exec("BEGIN");
    SetDurability(Work(), Durability::Deferred);
    // SQLite refuses to change it inside a transaction: the writes go on as they began.
    EXPECT_NO_THROW(AddDevice(t, 1, 1, 2));
    EXPECT_NO_THROW(
        other.Exec("INSERT INTO \"OTHER\" (\"Cabinet Number\", \"Slot Position\", "
                   "\"Device Address\") VALUES (1, 1, 1)"));
    other.Exec("COMMIT");
    t.Close();
    tx.Commit();
    SyncCounter counter;
    Write(1, 3);
    other.Exec(
        "INSERT INTO \"OTHER\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\") "
        "VALUES (1, 1, 2)");
    EXPECT_EQ(counter.syncs, 0);
}

TEST_F(DurabilityTest, AScopeGivesBackTheChoiceBeforeIt) {
    const fsys::path file = Work() / "DEVICE.DB";
    SetDurability(Work(), Durability::Scratch);
    {
        DurabilityScope deferred(file, Durability::Deferred);
        EXPECT_EQ(DurabilityOf(file), Durability::Deferred);
        {
            DurabilityScope full(Work(), Durability::Full);
            EXPECT_EQ(DurabilityOf(file), Durability::Deferred);  // the nearer choice wins
            EXPECT_EQ(DurabilityOf(Work() / "OTHER.DB"), Durability::Full);
        }
        EXPECT_EQ(DurabilityOf(Work() / "OTHER.DB"), Durability::Scratch);
    }
    EXPECT_EQ(DurabilityOf(file), Durability::Scratch);
    SetDurability(Work(), Durability::Full);
    EXPECT_EQ(DurabilityOf(file), Durability::Full);
}

TEST_F(DurabilityTest, ADeferredFileIsSyncedByTheFlushThroughItsOwnConnection) {
    Create(DeviceDef());
    const fsys::path file = Work() / "DEVICE.DB";
    SetDurability(Work(), Durability::Deferred);
    SyncCounter counter;
    Write(2000);
    ASSERT_EQ(counter.syncs, 0);

    // A read holds SQLite's lock on the file through the flush: flushing beside SQLite must not drop it.
    // The sync must go through the connection's own descriptor (the engine reports it there): a
    // descriptor of the flush's own would drop the lock when it closes.
    ReadScope scope(session);
    Query q("TAV_WORK", "SELECT count(*) FROM \"DEVICE.DB\"", session);
    q.Open();
    ASSERT_EQ(q.Fields(0).AsInteger(), 2000);
    ASSERT_TRUE(ReadLockSeenByAnotherProcess(file));
    FlushFiles(file);
    EXPECT_EQ(counter.syncs, 1) << "the table file was not synced through its connection";
    EXPECT_TRUE(ReadLockSeenByAnotherProcess(file)) << "the flush dropped the read lock";
}

TEST_F(DurabilityTest, AFlushOfWhatCannotBeFlushedFails) {
    EXPECT_THROW(FlushFiles(Work() / "MISSING.DB"), EDatabaseError);
}

}  // namespace
}  // namespace qor::db::test
