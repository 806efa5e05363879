// The session: aliases, the SQLite connections on which table files are attached, the in-use
// registry and transactions.
//
// Every table file is attached to exactly one connection of the session at a time. A connection holds
// at most ten attached files (the limit of the system's SQLite), and never two files whose tables have
// the same name, so an unqualified table name in a query is never ambiguous. A query that names several
// files brings them together on one connection; a transaction that spans several files keeps them on
// as few connections as it can (one, for up to ten files listed when it starts), and commits them as one
// group whatever their number and connections: a crash in the middle of the commit leaves every file as
// before or every file as after (GroupCommit.h). The engine holds no statement open between calls, so no read
// lock outlives the call that took it; a call that runs several statements runs them in one read transaction,
// and a ReadScope lets a batch of calls share one. Every attached file is memory-mapped.
//
// "In use": each open Table holds a lock on its file (shared, or exclusive for an exclusive open), which
// other processes see too; IsTableInUse() asks for an exclusive lock without waiting. The locks are taken
// on one descriptor per file that the process keeps while SQLite has the file open (FileLocks.h), never
// on a descriptor opened and closed beside SQLite's, whose closing would drop SQLite's own locks.
//
// A session is used from one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qor::db {

struct TableDef;

namespace detail {
struct Connection;
struct FileSlot;
}  // namespace detail

class Session {
  public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The program's one session.
    static Session& Default();

    // Aliases: names are matched without regard to case.
    void SetAlias(std::string_view alias, const std::filesystem::path& directory);
    void RemoveAlias(std::string_view alias);
    std::optional<std::filesystem::path> AliasPath(std::string_view alias) const;
    std::vector<std::string> AliasNames() const;

    // A directory from an alias name or a directory path (an existing alias wins).
    std::filesystem::path ResolveDirectory(std::string_view aliasOrDirectory) const;
    // The file of a table: its directory by alias or path, the file found without regard to case; when no
    // file matches, the path in the spelling given (".DB" added when the name has no extension).
    std::filesystem::path ResolveTablePath(std::string_view aliasOrDirectory,
                                           std::string_view fileName) const;

    // The old engine's password list. Tables have no passwords here; the list is kept and has no effect.
    void AddPassword(std::string_view password);
    void RemoveAllPasswords();

    // True when any Table of this or another process has the file open, or it is locked exclusively, or
    // another process holds a record lock on it.
    bool IsTableInUse(const std::filesystem::path& file) const;
    // The index of the first of `count` files (given one at a time by `fileAt`) IsTableInUse finds in use,
    // `count` when none is; quicker than asking file by file for a folder of thousands, as a path is made
    // only for a file the kernel's list of locks names. `inodes`, when given, are the files' inode numbers
    // in the same order, which spares a look at each file.
    std::size_t FirstTableInUse(std::size_t count,
                                const std::function<std::filesystem::path(std::size_t)>& fileAt,
                                const std::vector<std::uint64_t>& inodes) const;

    // Transactions over every table file the session touches until Commit or Rollback. Files named here
    // are brought onto as few connections as possible before the transaction starts; the commit of every
    // file the transaction wrote is atomic, listed or not.
    void StartTransaction(const std::vector<std::filesystem::path>& files = {});
    void Commit();
    void Rollback();
    bool InTransaction() const { return inTransaction_; }

    // A read scope: reads through the session share one read transaction per connection until the
    // outermost scope ends (see ReadScope). Nested scopes count.
    void BeginReadScope();
    void EndReadScope();
    bool InReadScope() const { return readScopes_ > 0; }

    // While more of these have begun than ended, each file the session attaches keeps few pages of its
    // own (see FewPagesScope). Nested ones count.
    void BeginFewPages();
    void EndFewPages();

    // Called after every post and delete through a Table of this session, and after every query that
    // changed rows; with the file concerned. The project's modified flag hangs on this.
    using ChangeListener = std::function<void(const std::filesystem::path& file)>;
    int AddChangeListener(ChangeListener listener);
    void RemoveChangeListener(int id);

    // Detaches every idle file; needed before files are copied, moved or deleted by others.
    // Fails with ETableInUse naming the first file still open through a Table.
    void ReleaseIdleFiles();
    // The same for the files in `directory` and below it only: a table held open elsewhere (a library
    // table the program keeps) does not stand in the way of copying a project's files.
    void ReleaseIdleFiles(const std::filesystem::path& directory);
    // Detaches one idle file (no Table open on it). Returns false when it is still in use.
    bool ReleaseFile(const std::filesystem::path& file);

    // --- used by Table and Query ---
    struct FileRef {
        detail::FileSlot* slot = nullptr;
    };
    // Attaches (or finds) the file; the slot stays while references are held.
    detail::FileSlot* AcquireFile(const std::filesystem::path& file, bool create = false);
    void ReleaseFileRef(detail::FileSlot* slot);
    // Makes sure the files are attached to one connection and returns it.
    detail::Connection* GatherOnOneConnection(const std::vector<detail::FileSlot*>& slots);
    // Moves every file that is neither in `keep` nor in `directory` off the connection, so an unqualified
    // table name in a statement can only find a file of the statement's own directory.
    void KeepOnlyDirectory(detail::Connection* connection, const std::vector<detail::FileSlot*>& keep,
                           const std::filesystem::path& directory);
    // Detaches the idle files of the connection that were replaced or removed on disk since attached.
    void ForgetReplacedIdleFiles(detail::Connection* connection);
    // Before a write: ends the connection's read hold, and begins its part of the current transaction
    // if one is running.
    void EnterTransaction(detail::Connection* connection);
    // Starts (hold Batch or Scope) or ends a read transaction on the connection.
    void BeginRead(detail::Connection* connection, int hold);
    void EndRead(detail::Connection* connection);
    void NotifyChanged(detail::FileSlot* slot);
    std::uint64_t CurrentGeneration(detail::FileSlot* slot) const;

  private:
    void ReleaseIdleFilesWhere(const std::function<bool(const std::string& key)>& concerned);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool inTransaction_ = false;
    int readScopes_ = 0;
    friend struct detail::FileSlot;
};

// A batch of reads that sees one state of the files and takes each file's lock once: a compile, a
// build, a report reading many rows by key. Other programs cannot commit to the files read while it is
// held, so hold it only around work that does not wait for the user. Writes through the session inside
// it are committed as usual (the snapshot of their connection ends there and begins again at the next
// read).
class ReadScope {
  public:
    explicit ReadScope(Session& session = Session::Default()) : session_(session) {
        session_.BeginReadScope();
    }
    ~ReadScope() { session_.EndReadScope(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

  private:
    Session& session_;
};

// A run that reads many files of the session once through (a comparison of two versions opens some
// hundred): the files attached while it lasts keep almost no page cache of their own, whose first block
// would otherwise cost more memory than the file's pages read (those are read through the memory map
// anyway). The files get their usual cache back when the scope ends, before anyone writes much to them.
class FewPagesScope {
  public:
    explicit FewPagesScope(Session& session = Session::Default()) : session_(session) {
        session_.BeginFewPages();
    }
    ~FewPagesScope() { session_.EndFewPages(); }
    FewPagesScope(const FewPagesScope&) = delete;
    FewPagesScope& operator=(const FewPagesScope&) = delete;

  private:
    Session& session_;
};

// Commits on Commit(), rolls back when it goes out of scope uncommitted.
class Transaction {
  public:
    explicit Transaction(Session& session, const std::vector<std::filesystem::path>& files = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

  private:
    Session& session_;
    bool done_ = false;
};

}  // namespace qor::db
