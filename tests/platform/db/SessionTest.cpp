#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "platform/db/DbFixture.h"
#include "platform/db/JoinedTransaction.h"
#include "platform/db/SessionInternal.h"
#include "platform/db/TableDefs.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own count of the bytes handed out and not yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qor::db::test {
namespace {

using SessionTest = DbTest;

// One byte between the two processes of a test.
struct Channel {
    int fds[2] = {-1, -1};
    Channel() { EXPECT_EQ(pipe(fds), 0); }
    ~Channel() {
        close(fds[0]);
        close(fds[1]);
    }
    void Send(char c) const { ASSERT_EQ(write(fds[1], &c, 1), 1); }
    char Receive() const {
        char c = '?';
        return read(fds[0], &c, 1) == 1 ? c : '?';
    }
};

// Runs one statement on a plain connection of another program that waits at most `waitMs` for a lock.
int RawExec(const std::filesystem::path& file, const std::string& sql, int waitMs,
            std::int64_t* count = nullptr) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) return rc;
    sqlite3_busy_timeout(db, waitMs);
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW && count) *count = sqlite3_column_int64(st, 0);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rc & 0xff;
}

// A run that reads one table beside each of many others (the object table beside every table checked
// against it) keeps that table attached while the others come and go: a file is let go for a new one
// only when it is the one unused longest.
TEST_F(SessionTest, TheFileUsedWithEveryOtherStaysAttached) {
    const auto work = dir.Path() / "WORK";
    Create(DeviceDef("OBJECT.DB"));
    for (int i = 0; i < 3 * detail::kMaxAttachedPerConnection; ++i)
        Create(DeviceDef("T" + std::to_string(i) + ".DB"));
    auto schemaOf = [&](const std::string& name) {
        detail::FileSlot* slot = session.AcquireFile(work / name);
        const std::string schema = slot->schema;
        session.ReleaseFileRef(slot);
        return schema;
    };
    const std::string objects = schemaOf("OBJECT.DB");
    for (int i = 0; i < 3 * detail::kMaxAttachedPerConnection; ++i) {
        Query q("TAV_WORK",
                "SELECT COUNT(*) FROM \"T" + std::to_string(i) +
                    ".DB\" t JOIN \"OBJECT.DB\" o USING "
                    "(\"Cabinet Number\")",
                session);
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);
        q.Close();
    }
    // Attached again, it would have a schema name of its own.
    EXPECT_EQ(schemaOf("OBJECT.DB"), objects);
}

// A run that reads the project's tables and the library's in turn (a loop controller's devices, then the
// market's row, for every controller) finds each file still attached at its next statement, whichever
// folder the statement between was in: attached again, a file would have a schema name of its own.
TEST_F(SessionTest, FilesOfTwoFoldersReadInTurnStayAttached) {
    const auto work = dir.Path() / "WORK", global = dir.Path() / "GLOBAL";
    for (const char* name : {"SENSOR.DB", "MODULE.DB"}) Create(DeviceDef(name));
    for (const char* name : {"MARKET.DB", "MVERSION.DB"}) Create(DeviceDef(name), "TAV_GLOBAL");
    auto read = [&](const char* alias, const char* table) {
        Query q(alias, std::string("SELECT COUNT(*) FROM \"") + table + "\"", session);
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);
    };
    auto schemas = [&] {
        std::vector<std::string> names;
        for (const auto& file :
             {work / "SENSOR.DB", work / "MODULE.DB", global / "MARKET.DB", global / "MVERSION.DB"}) {
            detail::FileSlot* slot = session.AcquireFile(file);
            names.push_back(slot->schema);
            session.ReleaseFileRef(slot);
        }
        return names;
    };
    auto round = [&] {
        read("TAV_WORK", "SENSOR.DB");
        read("TAV_GLOBAL", "MARKET.DB");
        read("TAV_WORK", "MODULE.DB");
        read("TAV_GLOBAL", "MVERSION.DB");
    };
    round();
    round();
    const auto settled = schemas();
    for (int i = 0; i < 5; ++i) round();
    EXPECT_EQ(schemas(), settled);
}

// A comparison keeps its project's tables open as cursors while it looks codes up in the library and in
// its text folder in turn: each look-up moves the project's files off its connection, and where they land
// the next look-up must not find them again, or they move at every look-up and lose what they prepared.
TEST_F(SessionTest, HeldFilesStayAttachedWhileTwoOtherFoldersAreReadInTurn) {
    const auto work = dir.Path() / "WORK", text = dir.Path() / "GLOBAL" / "TEXT";
    std::filesystem::create_directories(text);
    const std::vector<std::string> held = {"SENSOR.DB", "MODULE.DB", "ZONE.DB"};
    for (const auto& name : held) Create(DeviceDef(name));
    Create(DeviceDef("BAUD.DB"), "TAV_GLOBAL");
    CreateTableFile(text / "LANGINFO.DB", DeviceDef("LANGINFO.DB"));
    // The library's tables are open too, as the comparison's catalogues and code lists are.
    std::vector<std::unique_ptr<Table>> cursors;
    auto open = [&](const std::string& folder, const std::string& name) {
        cursors.push_back(std::make_unique<Table>(folder, name, session));
        cursors.back()->Open();
    };
    for (const auto& name : held) open("TAV_WORK", name);
    open("TAV_GLOBAL", "BAUD.DB");
    open(text.string(), "LANGINFO.DB");
    auto read = [&](const std::string& folder, const char* table) {
        Query q(folder, std::string("SELECT COUNT(*) FROM \"") + table + "\"", session);
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);
    };
    auto schemas = [&] {
        std::vector<std::string> names;
        for (const auto& name : held) {
            detail::FileSlot* slot = session.AcquireFile(work / name);
            names.push_back(slot->schema);
            session.ReleaseFileRef(slot);
        }
        return names;
    };
    auto round = [&] {
        read("TAV_GLOBAL", "BAUD.DB");
        read(text.string(), "LANGINFO.DB");
    };
    round();
    const auto settled = schemas();
    for (int i = 0; i < 5; ++i) round();
    EXPECT_EQ(schemas(), settled);
}

// The limit of one statement is on the files it reads, not on the times it names them: a report joins one
// library table under several aliases, one lookup per column, beside ten files at most.
TEST_F(SessionTest, AStatementNamingFewFilesUnderManyAliasesRunsAndTooManyFilesAreRefused) {
    const int limit = detail::kMaxAttachedPerConnection;
    Create(DeviceDef("OBJECT.DB"));
    for (int i = 0; i < limit; ++i) Create(DeviceDef("T" + std::to_string(i) + ".DB"));
    // The statement's files start out on two connections, as in a long session: the first of them is held
    // open beside others that fill its connection, and the rest are placed on another.
    std::vector<std::unique_ptr<Table>> held;
    for (int i = 0; i < limit; ++i) {
        const std::string name = i == 0 ? "T0.DB" : "F" + std::to_string(i) + ".DB";
        if (i > 0) Create(DeviceDef(name));
        held.push_back(std::make_unique<Table>("TAV_WORK", name, session));
        held.back()->Open();
    }
    auto joined = [](int files, int aliasesEach) {
        std::string sql = "SELECT COUNT(*) FROM \"OBJECT.DB\" o";
        for (int f = 0; f < files; ++f)
            for (int a = 0; a < aliasesEach; ++a) {
                const std::string alias = "t" + std::to_string(f) + "_" + std::to_string(a);
                sql += " LEFT JOIN \"T" + std::to_string(f) + ".DB\" " + alias + " ON " + alias +
                       ".\"Cabinet Number\" = o.\"Cabinet Number\"";
            }
        return sql;
    };
    const struct {
        int files, aliasesEach;
        bool runs;
    } cases[] = {{3, 6, true}, {limit - 1, 2, true}, {limit, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files + 1) + " files named " +
                     std::to_string(c.files * c.aliasesEach + 1) + " times");
        Query q("TAV_WORK", joined(c.files, c.aliasesEach), session);
        if (c.runs) {
            q.Open();
            EXPECT_EQ(q.Fields(0).AsInteger(), 0);
            q.Close();
        } else {
            try {
                q.Open();
                ADD_FAILURE() << "a statement over more files than a connection holds ran";
            } catch (const EDatabaseError& e) {
                EXPECT_NE(std::string(e.what()).find("a statement may use at most 10 tables"),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

// The layout the session has of a file is the file's own: as read alone, after a field added through the
// session, and after the file was replaced on the disk while no one had it open.
TEST_F(SessionTest, TheAttachedLayoutFollowsTheFile) {
    const auto work = dir.Path() / "WORK";
    Create(DeviceDef("OBJECT.DB"));
    EXPECT_EQ(AttachedLayout(session, work / "OBJECT.DB"), ReadLayout(work / "OBJECT.DB"));

    Query("TAV_WORK", "ALTER TABLE \"OBJECT.DB\" ADD COLUMN \"Extra\" SHORT INTEGER", session).ExecSQL();
    const TableDef altered = AttachedLayout(session, work / "OBJECT.DB");
    EXPECT_NE(altered.FindField("Extra"), nullptr);
    EXPECT_EQ(altered, ReadLayout(work / "OBJECT.DB"));

    TableDef other = DeviceDef("OTHER.DB");
    other.fields.pop_back();
    Create(other);
    std::filesystem::rename(work / "OTHER.DB", work / "OBJECT.DB");
    const TableDef replaced = AttachedLayout(session, work / "OBJECT.DB");
    EXPECT_EQ(replaced.FindField("Extra"), nullptr);
    EXPECT_EQ(replaced.FindField("Stamp"), nullptr);
    EXPECT_EQ(replaced, ReadLayout(work / "OBJECT.DB"));

    EXPECT_THROW(AttachedLayout(session, work / "MISSING.DB"), EDatabaseError);
}

// A file no statement holds is let go when a file of the same name needs its connection; moved instead, it
// would be opened again, though its directory may be gone since (a project closed and its folder removed).
TEST_F(SessionTest, AnIdleFileOfARemovedDirectoryMakesRoomInsteadOfBeingOpenedAgain) {
    const auto work = dir.Path() / "WORK";
    const auto closed = dir.Path() / "CLOSED";
    std::filesystem::create_directories(closed);
    CreateTable(closed, DeviceDef("OBJECT.DB"));
    for (const char* name : {"OBJECT.DB", "A.DB", "B.DB"}) Create(DeviceDef(name));
    auto touch = [&](const std::filesystem::path& file) {
        detail::FileSlot* slot = session.AcquireFile(file);
        const auto conn = slot->conn;
        session.ReleaseFileRef(slot);
        return conn;
    };
    const auto shared = touch(closed / "OBJECT.DB");
    ASSERT_EQ(touch(work / "A.DB"), shared);
    ASSERT_EQ(touch(work / "B.DB"), shared);
    std::filesystem::remove_all(closed);
    {
        Transaction tx(session, {work / "OBJECT.DB", work / "A.DB", work / "B.DB"});
        Query("TAV_WORK", "DELETE FROM \"OBJECT.DB\"", session).ExecSQL();
        tx.Commit();
    }
    Query q("TAV_WORK", "SELECT COUNT(*) FROM \"OBJECT.DB\" JOIN \"A.DB\" USING (\"Cabinet Number\")",
            session);
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
}

// Letting go of one directory's files is not stopped by a table held open in another directory.
TEST_F(SessionTest, IdleFilesOfOneDirectoryAreLetGoWhateverIsHeldElsewhere) {
    Create(DeviceDef());
    Create(DeviceDef(), "TAV_GLOBAL");
    Table held("TAV_GLOBAL", "DEVICE.DB", session);
    held.Open();
    {
        Table work("TAV_WORK", "DEVICE.DB", session);
        work.Open();
        AddDevice(work, 1, 1, 1);
    }
    EXPECT_NO_THROW(session.ReleaseIdleFiles(dir.Path() / "WORK"));
    // Let go, the work file can be replaced from outside and is read afresh.
    std::filesystem::copy_file(dir.Path() / "GLOBAL" / "DEVICE.DB", dir.Path() / "WORK" / "DEVICE.DB",
                               std::filesystem::copy_options::overwrite_existing);
    Table reread("TAV_WORK", "DEVICE.DB", session);
    reread.Open();
    EXPECT_EQ(reread.RecordCount(), 0);
    // The directory of the held table still refuses, and so does the whole session.
    EXPECT_THROW(session.ReleaseIdleFiles(dir.Path() / "GLOBAL"), ETableInUse);
    EXPECT_THROW(session.ReleaseIdleFiles(), ETableInUse);
}

// Closing any descriptor of a file drops the process's POSIX locks on it, SQLite's included. Inside a
// long transaction, a query, an "in use" test and a second Table opened and closed on the file must
// leave SQLite's locks in place: the other process can neither change the file nor read it half-written,
// and nothing is lost on either side.
TEST_F(SessionTest, InUseChecksInsideATransactionKeepSqliteLocks) {
    Create(DeviceDef());
    const auto path = session.ResolveTablePath("TAV_WORK", "DEVICE.DB");
    const int rowsA = 100000, rowsB = 100;
    Channel toB, toA;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // B: another program on the same file.
        if (toB.Receive() != 'g') _exit(10);
        std::int64_t seen = -1;
        int read = RawExec(path, "SELECT count(*) FROM DEVICE", 200, &seen);
        // Either it waits in vain for A's write lock, or it reads the state before A's transaction.
        char verdict = read == SQLITE_BUSY || (read == SQLITE_OK && seen == 0) ? 'r' : 'R';
        if (verdict == 'r') {
            int write = RawExec(path,
                                "INSERT INTO DEVICE (\"Cabinet Number\", \"Slot Position\", "
                                "\"Device Address\") VALUES (99, 1, 1)",
                                200);
            verdict = write == SQLITE_BUSY ? 'w' : 'W';
        }
        toA.Send(verdict);
        if (toB.Receive() != 'c') _exit(11);
        try {
            Session s;
            s.SetAlias("TAV_WORK", path.parent_path());
            Table t("TAV_WORK", "DEVICE.DB", s);
            t.Open();
            Transaction tx(s, {path});
            for (int i = 0; i < rowsB; ++i) {
                t.Append();
                t.FieldByName("Cabinet Number").SetAsInteger(100);
                t.FieldByName("Slot Position").SetAsInteger(1);
                t.FieldByName("Device Address").SetAsInteger(i);
                t.Post();
            }
            tx.Commit();
        } catch (const std::exception&) {
            _exit(12);
        }
        _exit(0);
    }

    // A: a long transaction, and inside it the engine's own look at the file.
    {
        Table t("TAV_WORK", "DEVICE.DB", session);
        t.Open();
        Transaction tx(session, {path});
        for (int i = 0; i < rowsA; ++i) {
            t.Append();
            t.FieldByName("Cabinet Number").SetAsInteger(i % 64 + 1);
            t.FieldByName("Slot Position").SetAsInteger((i / 64) % 16 + 1);
            t.FieldByName("Device Address").SetAsInteger(i / 1024);
            t.Post();
        }
        Query q("TAV_WORK", "SELECT count(*) AS n FROM DEVICE", session);
        q.Open();
        EXPECT_EQ(q.FieldByName("n").AsInteger(), rowsA);
        EXPECT_TRUE(session.IsTableInUse(path));
        {
            Table second("TAV_WORK", "DEVICE.DB", session);
            second.Open();
            second.Close();
        }
        toB.Send('g');
        char verdict = toA.Receive();
        EXPECT_EQ(verdict, 'w') << "R: the other program read a half-written file; W: it wrote during our "
                                   "transaction";
        EXPECT_NO_THROW(tx.Commit());
    }
    toB.Send('c');
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    session.ReleaseIdleFiles();
    std::int64_t total = -1;
    EXPECT_EQ(RawExec(path, "SELECT count(*) FROM DEVICE", 1000, &total), SQLITE_OK);
    EXPECT_EQ(total, rowsA + rowsB);
    VerifyResult v = VerifyTable(path, nullptr, session);
    EXPECT_TRUE(v.ok) << (v.problems.empty() ? "" : v.problems.front());
}

// A change that joins its caller's transaction commits nothing by itself: the caller's rollback takes
// its rows too; on its own it commits, and a failure in its body rolls it back.
TEST_F(SessionTest, AJoinedTransactionLeavesCommitAndRollbackToItsOwner) {
    Create(DeviceDef());
    const auto file = session.ResolveTablePath("TAV_WORK", "DEVICE.DB");
    auto count = [&] {
        Table t("TAV_WORK", "DEVICE.DB", session);
        t.Open();
        return t.RecordCount();
    };
    auto add = [&](int address) {
        Table t("TAV_WORK", "DEVICE.DB", session);
        t.Open();
        AddDevice(t, 1, 1, address);
    };
    {
        Transaction outer(session, {file});
        InJoinedTransaction(session, {file}, [&] { add(1); });
        EXPECT_TRUE(session.InTransaction());  // the joined change did not end its caller's
    }
    EXPECT_EQ(count(), 0);
    EXPECT_THROW(InJoinedTransaction(session, {file},
                                     [&] {
                                         add(2);
                                         throw std::runtime_error("half-way");
                                     }),
                 std::runtime_error);
    EXPECT_FALSE(session.InTransaction());
    EXPECT_EQ(count(), 0);
    InJoinedTransaction(session, {file}, [&] { add(3); });
    EXPECT_EQ(count(), 1);
}

// Connections on several threads (the table checks of the verify, side by side) allocate without SQLite's
// count of the process's memory, which it keeps under one mutex all of them wait on: once the engine has
// opened a table, nothing has been counted.
TEST_F(SessionTest, SqliteKeepsNoProcessWideCountOfItsMemory) {
    Create(DeviceDef());
    Table t("TAV_WORK", "DEVICE.DB", session);
    t.Open();
    AddDevice(t, 1, 1, 1);
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(sqlite3_memory_used(), 0);
    EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

// The heap in use. The address sanitizer's allocator keeps its own count; malloc's says nothing there.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A run that reads many files once through (a comparison) attaches them with almost no cache: each file's
// first cache would hold a block of some twenty pages for as long as it stays attached. They read and
// write as any other, and have their usual cache back once the run ends; a file attached before keeps it.
TEST_F(SessionTest, FilesAttachedForAReadThroughKeepFewPagesUntilItEnds) {
    const auto work = dir.Path() / "WORK";
    // Two sets that fit on one connection beside each other: none is let go to make room.
    constexpr int kFiles = detail::kMaxAttachedPerConnection / 2;
    for (int i = 0; i < 2 * kFiles; ++i) Create(DeviceDef("T" + std::to_string(i) + ".DB"));
    auto cacheSize = [&](const std::string& name) {
        detail::FileSlot* slot = session.AcquireFile(work / name);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(slot->conn->db, ("PRAGMA \"" + slot->schema + "\".cache_size").c_str(),
                                     -1, &st, nullptr),
                  SQLITE_OK);
        std::int64_t size = 0;
        if (sqlite3_step(st) == SQLITE_ROW) size = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        session.ReleaseFileRef(slot);
        return size;
    };
    // The heap in use after each file of a set is attached and read.
    auto heapGrowth = [&](int from) {
        const std::size_t before = HeapInUse();
        for (int i = from; i < from + kFiles; ++i) {
            Table t("TAV_WORK", "T" + std::to_string(i) + ".DB", session);
            t.Open();
            EXPECT_EQ(t.RecordCount(), 0);
        }
        return HeapInUse() - before;
    };
    const std::size_t usual = heapGrowth(0);
    std::size_t few = 0;
    {
        FewPagesScope scope(session);
        few = heapGrowth(kFiles);
        EXPECT_EQ(cacheSize("T" + std::to_string(kFiles) + ".DB"), 2);
        EXPECT_EQ(cacheSize("T0.DB"), -262144);
        Table t("TAV_WORK", "T" + std::to_string(kFiles + 1) + ".DB", session);
        t.Open();
        AddDevice(t, 1, 1, 1);
        AddDevice(t, 1, 1, 2);
        EXPECT_EQ(t.RecordCount(), 2);
    }
    EXPECT_LT(few, usual / 2) << "each file's first cache block is given back";
    EXPECT_EQ(cacheSize("T" + std::to_string(kFiles) + ".DB"), -262144);
    Table t("TAV_WORK", "T" + std::to_string(kFiles + 1) + ".DB", session);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2);
}

}  // namespace
}  // namespace qor::db::test
