// Durability choices: which commits are flushed, and that a flush really puts a file's pages on the disk
// without taking SQLite's locks away.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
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

// The pages of a file that the system holds but has not written to the disk yet; nullopt where the
// system does not tell (no access to its page flags). It opens and closes the file: this process's
// record locks on it are gone afterwards.
std::optional<int> UnwrittenPages(const fsys::path& file) {
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const int flags = ::open("/proc/kpageflags", O_RDONLY | O_CLOEXEC);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<int> result;
    struct stat st {};
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pagemap >= 0 && flags >= 0 && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            int unwritten = 0;
            bool known = true;
            for (std::size_t at = 0; at < size && known; at += static_cast<std::size_t>(page)) {
                volatile char touch = static_cast<const char*>(map)[at];
                (void)touch;
                std::uint64_t entry = 0, pageFlags = 0;
                const auto index =
                    (reinterpret_cast<std::uintptr_t>(map) + at) / static_cast<std::size_t>(page);
                known = ::pread(pagemap, &entry, 8, static_cast<off_t>(index * 8)) == 8 && (entry >> 63) != 0;
                const std::uint64_t frame = entry & ((std::uint64_t{1} << 55) - 1);
                known =
                    known && frame != 0 && ::pread(flags, &pageFlags, 8, static_cast<off_t>(frame * 8)) == 8;
                constexpr std::uint64_t kDirty = 1u << 4, kWriteback = 1u << 8;
                if (known && (pageFlags & (kDirty | kWriteback))) ++unwritten;
            }
            if (known) result = unwritten;
            ::munmap(map, size);
        }
    }
    for (int d : {pagemap, flags, fd})
        if (d >= 0) ::close(d);
    return result;
}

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

TEST_F(DurabilityTest, ADeferredFileIsOnTheDiskAfterTheFlush) {
    Create(DeviceDef());
    const fsys::path file = Work() / "DEVICE.DB";
    SetDurability(Work(), Durability::Deferred);
    Write(2000);
    const auto before = UnwrittenPages(file);
    if (!before) GTEST_SKIP() << "the system does not show its page flags here";
    EXPECT_GT(*before, 0);

    // A read holds SQLite's lock on the file through the flush: flushing beside SQLite must not drop it.
    ReadScope scope(session);
    Query q("TAV_WORK", "SELECT count(*) FROM \"DEVICE.DB\"", session);
    q.Open();
    ASSERT_EQ(q.Fields(0).AsInteger(), 2000);
    ASSERT_TRUE(ReadLockSeenByAnotherProcess(file));
    FlushFiles(Work());
    EXPECT_TRUE(ReadLockSeenByAnotherProcess(file)) << "the flush dropped the read lock";
    EXPECT_EQ(UnwrittenPages(file), 0);  // (its own descriptor's closing drops the lock: asked last)
}

TEST_F(DurabilityTest, AFlushOfWhatCannotBeFlushedFails) {
    EXPECT_THROW(FlushFiles(Work() / "MISSING.DB"), EDatabaseError);
}

}  // namespace
}  // namespace qor::db::test
