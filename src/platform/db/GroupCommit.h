// One commit over several table files that a crash leaves all done or all undone.
//
// SQLite commits each attached file on its own: it writes the file's rollback journal, writes the file,
// and deletes the journal, and that deletion is the file's commit. A process that dies after some of
// those deletions leaves some files new and the others old. SQLite's own cure, a super-journal named in
// every journal, works only among the files of one connection whose main database is a real file; ours
// are attached to in-memory connections, at most ten to a connection, and a transaction may span
// several connections.
//
// So the engine runs every connection on its own VFS (a thin layer over SQLite's default one) and
// commits a transaction that wrote to more than one file in this way:
//
//   1. A commit record is written and flushed beside the first file: the names of the journals of every
//      written file, in the layout of SQLite's super-journal.
//   2. Each connection commits. Where SQLite would delete a file's journal, the VFS keeps it and appends
//      the record's name to it, exactly as SQLite does for a super-journal, and flushes it; and the lock
//      SQLite would release on the file is held back, so no other process reads the file or rolls it
//      back meanwhile.
//   3. The record is deleted (and the deletion flushed): this is the moment the whole change commits.
//   4. The kept journals are deleted and the held locks released.
//
// Whoever opens a file next (this process, another, even the sqlite3 shell) finds its journal and asks
// whether the record it names still exists: before step 3 it does, and every written file is rolled back
// from its journal (files whose commit had not begun have an ordinary journal or none); after step 3 it
// does not, and SQLite discards the journal as stale. SQLite removes the record itself once the last
// journal naming it has been rolled back. Nothing of ours needs to run before a table is read.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qor::db::detail {

// Registers the engine's VFS (the process's default, unless another copy of the engine registered first)
// and returns its name: every connection of the engine is opened on it by that name. Call before opening
// a connection (cheap after the first call).
const char* EnsureEngineVfs();

// Flushes a table file that a connection of this process has open through the VFS, on that connection's
// own descriptor. Returns SQLite's result, or -1 when no connection has the file open.
int SyncOpenTableFile(std::uint64_t device, std::uint64_t inode);

// The steps of a group commit after which the disk holds a different state, reported through
// fs::StepDone, in the order they happen; and the file operations of every connection, reported as they
// are done (a test stops the process at each to see that nothing is lost or half done).
inline constexpr std::string_view kCommitStarted = "commit started";
inline constexpr std::string_view kCommitFinished = "commit finished";
inline constexpr std::string_view kCommitRecordWritten = "commit record written";
inline constexpr std::string_view kJournalKept = "journal kept";
inline constexpr std::string_view kCommitRecordRemoved = "commit record removed";
inline constexpr std::string_view kKeptJournalRemoved = "kept journal removed";
inline constexpr std::string_view kTableFileWritten = "table file written";
inline constexpr std::string_view kTableFileSynced = "table file synced";
inline constexpr std::string_view kTableFileTruncated = "table file truncated";
inline constexpr std::string_view kJournalWritten = "journal written";
inline constexpr std::string_view kJournalSynced = "journal synced";
inline constexpr std::string_view kJournalTruncated = "journal truncated";
inline constexpr std::string_view kJournalDeleted = "journal deleted";

// One written file of the transaction: the connection and the schema it is attached as.
struct GroupMember {
    sqlite3* db = nullptr;
    std::string schema;
};

class GroupCommit {
  public:
    explicit GroupCommit(const std::vector<GroupMember>& members);
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Step 1, and arms the VFS for step 2. Throws EDatabaseError when the record cannot be written
    // (nothing is armed then).
    void Prepare();
    // Steps 3 and 4, after every connection has committed.
    void Complete();
    // After a connection failed to commit: nothing is held back any more. The files already committed
    // keep their journals, and the record stays, so they are rolled back at their next read; call
    // RollBackCommitted once the other connections have rolled back to do that now.
    void Abandon();
    void RollBackCommitted();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qor::db::detail
