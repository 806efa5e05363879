// A transaction over thirty table files (three connections' worth) killed at every step of its commit:
// the next open finds every file as before or every file as after, and nothing of the commit left over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "DbFixture.h"
#include "platform/db/GroupCommit.h"
#include "platform/fs/StepHook.h"

namespace qor::db::test {
namespace {

namespace fsys = std::filesystem;

constexpr int kFiles = 30;
constexpr int kRows = 8;
// Every step; under the sanitizers, whose forks are slow, every third (they look for memory faults, which
// the steps between would not add).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 3;
#else
constexpr int kStride = 1;
#endif

// A directory in memory when the machine has one: a killed process leaves its writes in the page
// cache all the same, and the hundreds of runs below need no disk flushes.
class ScratchDir {
  public:
    ScratchDir() {
        std::error_code ec;
        const fsys::path base = fsys::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                    ? fsys::path("/dev/shm")
                                    : fsys::temp_directory_path();
        std::string tmpl = (base / "qor-group-commit-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fsys::remove_all(path_, ec);
    }
    const fsys::path& Path() const { return path_; }

  private:
    fsys::path path_;
};

TableDef NumberedDef(const std::string& name) {
    TableDef d;
    d.name = name;
    d.fields = {MakeField("Number", FieldType::Long, 0, true), MakeField("Value", FieldType::Long),
                Alpha("Padding", 200)};
    d.primaryKey = {"Number"};
    return d;
}

class GroupCommitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "T" + std::to_string(i) + ".DB";
            files.push_back(dir.Path() / name);
            CreateTableFile(files.back(), NumberedDef(name));
        }
        Session session;
        Transaction tx(session, files);
        for (const auto& f : files) {
            Query q(dir.Path().string(),
                    "INSERT INTO \"" + f.stem().string() +
                        "\" (\"Number\", \"Value\", \"Padding\") VALUES (?1, 0, printf('%200d', ?1))",
                    session);
            for (int n = 0; n < kRows; ++n) {
                q.SetParam(1, n);
                q.ExecSQL();
            }
        }
        tx.Commit();
    }

    // Every row of every file gets `value`, in one transaction.
    void SetAll(Session& session, int value) {
        Transaction tx(session, files);
        for (const auto& f : files) {
            Query q(dir.Path().string(), "UPDATE \"" + f.stem().string() + "\" SET \"Value\" = ?1", session);
            q.SetParam(1, value);
            q.ExecSQL();
        }
        tx.Commit();
    }

    // The value each file holds, read as the next program would: a fresh session. A file whose rows
    // disagree gives -1.
    std::set<int> Values() {
        Session session;
        std::set<int> values;
        for (const auto& f : files) {
            Query q(dir.Path().string(),
                    "SELECT MIN(\"Value\"), MAX(\"Value\"), COUNT(*) FROM \"" + f.stem().string() + "\"",
                    session);
            q.Open();
            const auto low = q.Fields(0).AsInteger(), high = q.Fields(1).AsInteger();
            values.insert(low == high && q.Fields(2).AsInteger() == kRows ? static_cast<int>(low) : -1);
        }
        return values;
    }

    // What lies beside the tables: journals and commit records.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(dir.Path()))
            if (!e.path().filename().string().ends_with(".DB")) names.push_back(e.path().filename().string());
        return names;
    }
    // Journals that a reader would play back. A journal whose header was never completed (its file was
    // not written yet) says nothing and is overwritten by the file's next transaction.
    std::vector<std::string> HotJournals() {
        std::vector<std::string> names;
        for (const auto& e : fsys::directory_iterator(dir.Path())) {
            if (!e.path().filename().string().ends_with("-journal")) continue;
            std::ifstream in(e.path(), std::ios::binary);
            if (in.get() > 0) names.push_back(e.path().filename().string());
        }
        return names;
    }
    std::size_t Records() {
        std::size_t n = 0;
        for (const auto& e : fsys::directory_iterator(dir.Path()))
            n += e.path().filename().string().find("-mj") != std::string::npos;
        return n;
    }

    ScratchDir dir;
    std::vector<fsys::path> files;
};

TEST_F(GroupCommitTest, AKillAtAnyStepOfTheCommitLeavesEveryFileOldOrEveryFileNew) {
    int current = 0, killsBefore = 0, killsAfter = 0, steps = 0;
    for (int stop = 1;; stop += kStride) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int seen = 0;
            bool committing = false;
            fs::SetStepObserver([&](std::string_view step) {
                if (step == detail::kCommitStarted) committing = true;
                if (committing && ++seen == stop) ::raise(SIGKILL);
            });
            try {
                Session session;
                SetAll(session, current + 1);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(Values(), std::set<int>{current + 1});
            steps = stop - 1;
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::set<int> values = Values();
        ASSERT_EQ(values.size(), 1u) << "killed at step " << stop;
        const int now = *values.begin();
        ASSERT_TRUE(now == current || now == current + 1) << "killed at step " << stop;
        (now == current ? killsBefore : killsAfter)++;
        current = now;
        // The reads above have rolled back or discarded every journal. A record that no journal came to
        // name is left for the next commit to clear away.
        EXPECT_EQ(HotJournals(), std::vector<std::string>{}) << "killed at step " << stop;
        EXPECT_LE(Records(), 1u) << "killed at step " << stop;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    // Every file's writes and journal were among the steps; kills landed on both sides of the commit.
    EXPECT_GT(steps, 4 * kFiles);
    EXPECT_GT(killsBefore, kFiles);
    EXPECT_GT(killsAfter, 0);
}

TEST_F(GroupCommitTest, EveryWrittenFileKeepsItsJournalUntilTheRecordIsGone) {
    std::vector<std::string> steps;
    auto previous = fs::SetStepObserver([&](std::string_view step) {
        if (step == detail::kJournalKept || step == detail::kCommitRecordWritten ||
            step == detail::kCommitRecordRemoved || step == detail::kKeptJournalRemoved ||
            step == detail::kJournalDeleted)
            steps.emplace_back(step);
    });
    Session session;
    SetAll(session, 7);
    fs::SetStepObserver(previous);
    std::vector<std::string> expected{std::string(detail::kCommitRecordWritten)};
    expected.insert(expected.end(), kFiles, std::string(detail::kJournalKept));
    expected.emplace_back(detail::kCommitRecordRemoved);
    expected.insert(expected.end(), kFiles, std::string(detail::kKeptJournalRemoved));
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(Values(), std::set<int>{7});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(GroupCommitTest, AFailedCommitRollsBackTheFilesAlreadyCommitted) {
    // Two connections of two files each; the first commits, the second fails (as a busy or full disk
    // would make it), and the group is undone.
    detail::EnsureEngineVfs();
    sqlite3* connections[2] = {};
    std::vector<detail::GroupMember> members;
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(sqlite3_open(":memory:", &connections[c]), SQLITE_OK);
        sqlite3_exec(connections[c], "BEGIN", nullptr, nullptr, nullptr);
        for (int f = 0; f < 2; ++f) {
            const int i = c * 2 + f;
            const std::string schema = "s" + std::to_string(i);
            const std::string attach =
                "ATTACH '" + files[static_cast<std::size_t>(i)].string() + "' AS " + schema;
            ASSERT_EQ(sqlite3_exec(connections[c], attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            const std::string update = "UPDATE " + schema + ".T" + std::to_string(i) + " SET Value = 9";
            ASSERT_EQ(sqlite3_exec(connections[c], update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            members.push_back({connections[c], schema});
        }
    }
    {
        detail::GroupCommit group(members);
        group.Prepare();
        ASSERT_EQ(sqlite3_exec(connections[0], "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        group.Abandon();
        ASSERT_EQ(sqlite3_exec(connections[1], "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        group.RollBackCommitted();
    }
    for (sqlite3* c : connections) sqlite3_close(c);
    EXPECT_EQ(Values(), std::set<int>{0});
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qor::db::test
