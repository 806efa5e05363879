#include "platform/db/Session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <tuple>

#include "platform/db/Errors.h"
#include "platform/db/FileLocks.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/SessionInternal.h"
#include "platform/db/Sqlite.h"
#include "platform/db/TableFile.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"
#include "platform/helper/AsciiText.h"

namespace qor::db {

namespace fs = std::filesystem;
using detail::Connection;
using detail::FileSlot;

// --- FileSlot ---

sqlite3_stmt* FileSlot::Statement(const std::string& sqlText) {
    auto it = statements.find(sqlText);
    if (it != statements.end()) return it->second;
    sqlite3_stmt* s = sql::Prepare(conn->db, sqlText, label);
    statements.emplace(sqlText, s);
    return s;
}

void FileSlot::FinalizeStatements() {
    for (auto& [text, s] : statements) sqlite3_finalize(s);
    statements.clear();
    pollStatement = nullptr;
}

void FileSlot::PollDataVersion() {
    if (pollEpoch != epoch || !pollStatement) {
        pollStatement = Statement("PRAGMA " + QuoteIdent(schema) + ".data_version");
        pollEpoch = epoch;
    }
    sqlite3_stmt* s = pollStatement;
    sql::ResetGuard guard(s);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) sql::Fail(conn->db, rc, label, "cannot read the data version");
    std::int64_t v = sqlite3_column_int64(s, 0);
    if (dataVersion != -1 && v != dataVersion) ++generation;
    dataVersion = v;
}

// --- Session ---

struct Session::Impl {
    std::vector<std::pair<std::string, fs::path>> aliases;
    std::vector<std::string> passwords;
    std::vector<std::unique_ptr<Connection>> connections;
    std::unordered_map<std::string, std::unique_ptr<FileSlot>> slots;
    std::vector<FileSlot*> transactionSlots;
    std::vector<std::pair<int, ChangeListener>> listeners;
    int nextListener = 1;
    std::uint64_t nextSchema = 1;
    std::uint64_t useClock = 0;  // counts acquisitions, for FileSlot::lastUse
    int fewPages = 0;            // FewPagesScopes begun and not ended
    Session* owner = nullptr;

    ~Impl() {
        for (auto& [k, slot] : slots) slot->FinalizeStatements();
        for (auto& c : connections) {
            c->ForgetStatements();
            sqlite3_finalize(c->begin);
            sqlite3_finalize(c->commit);
            sqlite3_close(c->db);
            for (auto* s : c->attached) detail::NoteSqliteClose({s->device, s->inode});
        }
    }

    Connection* NewConnection() {
        const char* vfs = detail::EnsureEngineVfs();
        auto c = std::make_unique<Connection>();
        int rc = sqlite3_open_v2(":memory:", &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, vfs);
        if (rc != SQLITE_OK) {
            sqlite3_close(c->db);
            throw EDatabaseError("", "cannot open a database connection");
        }
        sql::Configure(c->db);
        // The sorter of an ordered read works in memory up to the main database's cache size.
        sql::Exec(c->db, "PRAGMA main.cache_size = -65536", "");
        c->begin = sql::Prepare(c->db, "BEGIN", "");
        c->commit = sql::Prepare(c->db, "COMMIT", "");
        connections.push_back(std::move(c));
        return connections.back().get();
    }

    static bool HasStem(const Connection* c, const std::string& stem, const FileSlot* except) {
        for (auto* s : c->attached)
            if (s != except && s->stem == stem) return true;
        return false;
    }

    void Detach(FileSlot* slot) {
        if (!slot->conn) return;
        if (slot->conn->inTransaction)
            throw EDatabaseError(slot->label, "the table cannot be released during a transaction");
        owner->EndRead(slot->conn);
        slot->FinalizeStatements();
        slot->conn->ForgetStatements();
        sql::Exec(slot->conn->db, "DETACH DATABASE " + QuoteIdent(slot->schema), slot->label);
        detail::NoteSqliteClose({slot->device, slot->inode});
        auto& v = slot->conn->attached;
        v.erase(std::remove(v.begin(), v.end(), slot), v.end());
        slot->conn = nullptr;
        ++slot->epoch;
    }

    // Frees a place on the connection by detaching the idle file unused longest; false when none is
    // idle. A file that every statement of a run reads with another (the object table beside each
    // table checked against it) stays, instead of being let go and attached again every few statements.
    bool EvictIdle(Connection* c, const std::vector<FileSlot*>& keep) {
        if (c->inTransaction) return false;
        FileSlot* oldest = nullptr;
        for (auto* s : c->attached)
            if (s->refs == 0 && std::find(keep.begin(), keep.end(), s) == keep.end() &&
                (!oldest || s->lastUse < oldest->lastUse))
                oldest = s;
        if (!oldest) return false;
        Detach(oldest);
        slots.erase(oldest->key);
        return true;
    }

    void Attach(FileSlot* slot, Connection* c) {
        owner->EndRead(c);      // a file is attached outside any transaction
        c->ForgetStatements();  // an unqualified name may find the new file
        slot->schema = "f" + std::to_string(nextSchema++);
        sqlite3_stmt* st =
            sql::Prepare(c->db, "ATTACH DATABASE ? AS " + QuoteIdent(slot->schema), slot->label);
        sql::Statement guard(st);
        sqlite3_bind_text(st, 1, slot->path.c_str(), -1, SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
            // SQLite's own words name the file by its whole path, which says where the installation is:
            // the table's name is enough.
            std::string msg = sqlite3_errmsg(c->db);
            for (std::size_t at; (at = msg.find(slot->path.string())) != std::string::npos;)
                msg.replace(at, slot->path.string().size(), slot->label);
            if ((sqlite3_extended_errcode(c->db) & 0xff) == (rc & 0xff)) rc = sqlite3_extended_errcode(c->db);
            sql::Raise(rc, slot->label, "cannot open the table: " + msg);
        }
        // What SQLite has open now: the file the slot reads, whose descriptor the lock registry keeps.
        struct stat info {};
        if (::stat(slot->path.c_str(), &info) == 0) {
            slot->device = static_cast<std::uint64_t>(info.st_dev);
            slot->inode = static_cast<std::uint64_t>(info.st_ino);
        } else {
            slot->device = slot->inode = 0;
        }
        detail::NoteSqliteOpen({slot->device, slot->inode});
        slot->conn = c;
        c->attached.push_back(slot);
        ++slot->epoch;
        std::string storedName;
        try {
            std::tie(storedName, slot->def) = ReadNamedTableDef(c->db, slot->schema, slot->label);
        } catch (...) {
            slot->conn = nullptr;
            c->attached.pop_back();
            sqlite3_exec(c->db, ("DETACH DATABASE " + QuoteIdent(slot->schema)).c_str(), nullptr, nullptr,
                         nullptr);
            detail::NoteSqliteClose({slot->device, slot->inode});
            throw;
        }
        // The name inside the file is what SQL must use; the file name may differ in case.
        slot->tableName = std::move(storedName);
        slot->qualified = QuoteIdent(slot->schema) + "." + QuoteIdent(slot->tableName);
        SizeCaches(slot, c, fewPages > 0);
        slot->durability = Durability::Full;
        ApplyDurability(slot);
    }

    // False when the connection is inside a transaction, which SQLite lets no one change it in: the
    // file then follows the choice from the connection's next transaction.
    static bool ApplyDurability(FileSlot* slot) {
        const Durability mode = DurabilityOf(slot->path);
        if (mode == slot->durability) return true;
        if (!sqlite3_get_autocommit(slot->conn->db)) return false;
        sql::ApplyDurability(slot->conn->db, slot->schema, mode, slot->label);
        slot->durability = mode;
        return true;
    }

    // A page cache that holds what a large transaction writes, so it is not spilled to the file and read
    // back. The file is never mapped into memory: a mapped file that another program cuts short under the
    // program ends the process with a signal at the next read of a page past its new end, where a read
    // finds the file damaged and says so.
    //
    // A file attached to be read once through (`few`) keeps two pages: the first page read (the schema,
    // when attached) set aside a block of some twenty pages, given back only once the cache holds no page,
    // and SQLite sets none aside for a cache below three.
    static void SizeCaches(FileSlot* slot, Connection* c, bool few) {
        const std::string schema = QuoteIdent(slot->schema);
        if (few) sql::Exec(c->db, "PRAGMA " + schema + ".cache_size = 0", slot->label);
        sql::Exec(c->db, "PRAGMA " + schema + (few ? ".cache_size = 2" : ".cache_size = -262144"),
                  slot->label);
        slot->fewPages = few;
    }
    // The usual cache back for the files attached with few pages.
    void EndFewPages() {
        for (auto& [key, slot] : slots) {
            if (!slot->fewPages || !slot->conn) continue;
            slot->fewPages = false;
            try {
                sql::Exec(slot->conn->db, "PRAGMA " + QuoteIdent(slot->schema) + ".cache_size = -262144",
                          slot->label);
            } catch (const EDatabaseError&) {
                // A file left with a small cache still reads and writes, only a large write spills sooner.
            }
        }
    }

    // A connection with room that holds files of the slot's folder only (and none of its stem); never
    // `avoid`. Nullptr when there is none.
    Connection* OfFolder(const FileSlot* slot, const Connection* avoid) {
        const fs::path& folder = slot->folder;
        for (auto& c : connections) {
            if (c.get() == avoid || c->inTransaction || HasStem(c.get(), slot->stem, slot) ||
                static_cast<int>(c->attached.size()) >= detail::kMaxAttachedPerConnection)
                continue;
            if (std::all_of(c->attached.begin(), c->attached.end(),
                            [&](const FileSlot* s) { return s->folder == folder; }))
                return c.get();
        }
        return nullptr;
    }

    // A connection that can take one more file with this stem; never `avoid`, the connection a file is
    // being moved off (placing it back there would undo the move).
    Connection* PlaceFor(FileSlot* slot, const std::vector<FileSlot*>& keep,
                         const Connection* avoid = nullptr) {
        auto usable = [&](const Connection* c) {
            return c != avoid && !c->inTransaction && !HasStem(c, slot->stem, slot);
        };
        if (Connection* c = OfFolder(slot, avoid)) return c;
        for (auto& c : connections) {
            if (!usable(c.get())) continue;
            if (static_cast<int>(c->attached.size()) < detail::kMaxAttachedPerConnection) return c.get();
        }
        for (auto& c : connections) {
            if (!usable(c.get())) continue;
            if (EvictIdle(c.get(), keep)) return c.get();
        }
        return NewConnection();
    }
};

Session::Session() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }
Session::~Session() = default;

Session& Session::Default() {
    static Session session;
    return session;
}

void Session::SetAlias(std::string_view alias, const fs::path& directory) {
    for (auto& [name, dir] : impl_->aliases) {
        if (helper::EqualsNoCase(name, alias)) {
            dir = directory;
            return;
        }
    }
    impl_->aliases.emplace_back(std::string(alias), directory);
}

void Session::RemoveAlias(std::string_view alias) {
    auto& a = impl_->aliases;
    a.erase(std::remove_if(a.begin(), a.end(), [&](auto& p) { return helper::EqualsNoCase(p.first, alias); }),
            a.end());
}

std::optional<fs::path> Session::AliasPath(std::string_view alias) const {
    for (auto& [name, dir] : impl_->aliases)
        if (helper::EqualsNoCase(name, alias)) return dir;
    return std::nullopt;
}

std::vector<std::string> Session::AliasNames() const {
    std::vector<std::string> r;
    for (auto& [name, dir] : impl_->aliases) r.push_back(name);
    return r;
}

fs::path Session::ResolveDirectory(std::string_view aliasOrDirectory) const {
    std::string_view a = aliasOrDirectory;
    // The old engine's ":ALIAS:" form.
    if (a.size() > 2 && a.front() == ':' && a.back() == ':') a = a.substr(1, a.size() - 2);
    if (auto p = AliasPath(a)) return *p;
    if (a.empty()) throw EDatabaseError("", "no database name given");
    if (aliasOrDirectory.find('/') == std::string_view::npos)
        throw EDatabaseError("", "unknown alias \"" + std::string(aliasOrDirectory) + "\"");
    return fs::path(aliasOrDirectory);
}

fs::path Session::ResolveTablePath(std::string_view aliasOrDirectory, std::string_view fileName) const {
    fs::path dir = ResolveDirectory(aliasOrDirectory);
    std::string name(fileName);
    if (fs::path(name).has_parent_path() || name.empty() || name == "." || name == "..")
        throw EDatabaseError(name, "a table name may not hold a directory");
    if (!fs::path(name).has_extension()) name += ".DB";
    return qor::fs::ResolveNoCase(dir, name);
}

void Session::AddPassword(std::string_view password) { impl_->passwords.emplace_back(password); }
void Session::RemoveAllPasswords() { impl_->passwords.clear(); }

bool Session::IsTableInUse(const fs::path& file) const { return detail::FileInUse(file); }

std::size_t Session::FirstTableInUse(std::size_t count, const std::function<fs::path(std::size_t)>& fileAt,
                                     const std::vector<std::uint64_t>& inodes) const {
    return detail::FirstFileInUse(count, fileAt, inodes);
}

FileSlot* Session::AcquireFile(const fs::path& file, bool create) {
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec).lexically_normal();
    std::string key = abs.string();
    struct stat st {};
    bool exists = ::stat(abs.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    auto it = impl_->slots.find(key);
    if (it != impl_->slots.end()) {
        FileSlot* slot = it->second.get();
        bool same = exists && slot->device == static_cast<std::uint64_t>(st.st_dev) &&
                    slot->inode == static_cast<std::uint64_t>(st.st_ino);
        if (same || slot->refs > 0 || (slot->conn && slot->conn->inTransaction)) {
            ++slot->refs;
            slot->lastUse = ++impl_->useClock;
            return slot;
        }
        // The file was replaced or removed while no one had it open: forget the old handle.
        impl_->Detach(slot);
        impl_->slots.erase(it);
    }
    if (!create && !exists)
        throw EDatabaseError(abs.filename().string(), "Table does not exist in " + TablePlace(abs));
    auto slot = std::make_unique<FileSlot>();
    slot->session = this;
    slot->path = abs;
    slot->folder = abs.parent_path();
    slot->key = key;
    slot->label = abs.filename().string();
    slot->stem = helper::UpperAscii(abs.stem().string());
    slot->lastUse = ++impl_->useClock;
    Connection* c = impl_->PlaceFor(slot.get(), {});
    impl_->Attach(slot.get(), c);
    slot->refs = 1;
    FileSlot* raw = slot.get();
    impl_->slots.emplace(key, std::move(slot));
    return raw;
}

void Session::ReleaseFileRef(FileSlot* slot) {
    if (slot && slot->refs > 0) --slot->refs;
}

Connection* Session::GatherOnOneConnection(const std::vector<FileSlot*>& references) {
    // A file named several times in one statement (a library table joined under several aliases) is
    // attached once: the limit is on files, not on the times a statement names them.
    std::vector<FileSlot*> slots;
    slots.reserve(references.size());
    for (auto* s : references)
        if (std::find(slots.begin(), slots.end(), s) == slots.end()) slots.push_back(s);
    if (slots.empty()) {
        for (auto& c : impl_->connections)
            if (!c->inTransaction || inTransaction_) return c.get();
        return impl_->NewConnection();
    }
    Connection* first = slots.front()->conn;
    if (std::all_of(slots.begin(), slots.end(), [&](FileSlot* s) { return s->conn == first; })) return first;
    if (static_cast<int>(slots.size()) > detail::kMaxAttachedPerConnection)
        throw EDatabaseError(slots.front()->label, "a statement may use at most 10 tables");
    // Prefer the connection that already holds most of them (and one in a transaction, which cannot
    // take new files but can keep its own).
    std::unordered_map<Connection*, int> count;
    for (auto* s : slots) ++count[s->conn];
    Connection* target = nullptr;
    int best = -1;
    for (auto& [c, n] : count) {
        if (c->inTransaction) {
            if (target && target->inTransaction)
                throw EDatabaseError(slots.front()->label,
                                     "the tables of this statement are split between parts of a transaction");
            target = c;
            best = 1 << 20;
        } else if (n > best) {
            target = c;
            best = n;
        }
    }
    std::vector<FileSlot*> moving;
    for (auto* s : slots)
        if (s->conn != target) moving.push_back(s);
    if (target->inTransaction)
        throw EDatabaseError(moving.front()->label,
                             "the table was not part of the transaction when it started; name it there");
    for (auto* s : moving) {
        // Make room: idle files go first; busy files of other statements move elsewhere.
        auto stemClash = [&](FileSlot* s2) {
            for (auto* a : target->attached)
                if (a != s2 && a->stem == s2->stem) return a;
            return static_cast<FileSlot*>(nullptr);
        };
        while (FileSlot* clash = stemClash(s)) {
            if (std::find(slots.begin(), slots.end(), clash) != slots.end())
                throw EDatabaseError(s->label,
                                     "two tables of the same name in one statement must be qualified");
            impl_->Detach(clash);
            // A file no statement holds is let go, as when room is made: moved, it would be opened again,
            // and its directory may be gone since.
            if (clash->refs == 0) {
                impl_->slots.erase(clash->key);
                continue;
            }
            impl_->Attach(clash, impl_->PlaceFor(clash, slots, target));
        }
        while (static_cast<int>(target->attached.size()) >= detail::kMaxAttachedPerConnection) {
            if (impl_->EvictIdle(target, slots)) continue;
            FileSlot* other = nullptr;
            for (auto* a : target->attached)
                if (std::find(slots.begin(), slots.end(), a) == slots.end()) other = a;
            if (!other) throw EDatabaseError(s->label, "a statement may use at most 10 tables");
            impl_->Detach(other);
            impl_->Attach(other, impl_->PlaceFor(other, slots, target));
        }
        impl_->Detach(s);
        impl_->Attach(s, target);
    }
    return target;
}

void Session::KeepOnlyDirectory(Connection* connection, const std::vector<FileSlot*>& keep,
                                const fs::path& directory) {
    if (connection->inTransaction) return;
    std::vector<FileSlot*> foreign;
    for (auto* s : connection->attached) {
        if (std::find(keep.begin(), keep.end(), s) != keep.end()) continue;
        // Spelled alike is the same folder; only another spelling costs the two look-ups on disk, which
        // every statement would otherwise pay for every file its connection holds.
        std::error_code ec;
        if (!directory.empty() && (s->folder == directory || fs::equivalent(s->folder, directory, ec)))
            continue;
        foreign.push_back(s);
    }
    for (auto* s : foreign) {
        impl_->Detach(s);
        if (s->refs == 0) {
            // An idle file still in place goes beside its own folder's files, where the statements of
            // that folder find it attached: let go, a run that reads both folders in turn (a loop
            // controller's devices, then the market's row) would attach it and read its layout again at
            // every statement. One whose folder is gone is let go (a closed project's).
            struct stat st {};
            const bool inPlace = ::stat(s->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                                 s->device == static_cast<std::uint64_t>(st.st_dev) &&
                                 s->inode == static_cast<std::uint64_t>(st.st_ino);
            Connection* own = inPlace ? impl_->OfFolder(s, connection) : nullptr;
            if (inPlace && !own && impl_->connections.size() < detail::kConnectionsBeforeEviction)
                own = impl_->NewConnection();
            if (own) {
                try {
                    impl_->Attach(s, own);
                    continue;
                } catch (const EDatabaseError&) {
                    // Not to be opened again: let go, as a file whose folder is gone.
                }
            }
            impl_->slots.erase(s->key);
        } else {
            // A held file goes beside its own folder's files too: placed on the first connection with
            // room, it may land where the next statement of another folder runs and be moved back, and
            // two folders read in turn (the library's look-ups while a project's cursors stay open)
            // would move it there and back at every statement, its prepared statements lost each time.
            Connection* other = impl_->OfFolder(s, connection);
            if (!other && impl_->connections.size() < detail::kConnectionsBeforeEviction)
                other = impl_->NewConnection();
            for (auto& c : impl_->connections) {
                if (other) break;
                if (c.get() == connection || c->inTransaction || Impl::HasStem(c.get(), s->stem, s)) continue;
                if (static_cast<int>(c->attached.size()) < detail::kMaxAttachedPerConnection) {
                    other = c.get();
                    break;
                }
            }
            if (!other) other = impl_->NewConnection();
            impl_->Attach(s, other);
        }
    }
}

void Session::ForgetReplacedIdleFiles(Connection* connection) {
    if (connection->inTransaction) return;
    std::vector<FileSlot*> stale;
    for (auto* s : connection->attached) {
        if (s->refs > 0) continue;
        struct stat st {};
        bool same = ::stat(s->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    s->device == static_cast<std::uint64_t>(st.st_dev) &&
                    s->inode == static_cast<std::uint64_t>(st.st_ino);
        if (!same) stale.push_back(s);
    }
    for (auto* s : stale) {
        impl_->Detach(s);
        impl_->slots.erase(s->key);
    }
}

void Session::EnterTransaction(Connection* connection) {
    if (connection->inTransaction) return;
    EndRead(connection);
    // A write follows the durability chosen for its file now, not when the file was attached.
    if (const auto generation = sql::DurabilityGeneration(); connection->durabilityGeneration != generation) {
        bool all = true;
        for (auto* s : connection->attached) all = Impl::ApplyDurability(s) && all;
        if (all) connection->durabilityGeneration = generation;
    }
    if (!inTransaction_) return;
    sql::Exec(connection->db, "BEGIN", "");
    connection->inTransaction = true;
}

void Session::BeginRead(Connection* connection, int hold) {
    if (connection->inTransaction) return;
    auto wanted = static_cast<detail::ReadHold>(hold);
    if (connection->read != detail::ReadHold::None) {
        // A scope that starts inside a batch keeps the batch's transaction.
        if (wanted == detail::ReadHold::Scope) connection->read = wanted;
        return;
    }
    sql::ResetGuard guard(connection->begin);
    int rc = sqlite3_step(connection->begin);
    if (rc != SQLITE_DONE) sql::Fail(connection->db, rc, "", "cannot begin a read");
    connection->read = wanted;
}

void Session::EndRead(Connection* connection) {
    if (connection->read == detail::ReadHold::None || connection->inTransaction) return;
    connection->read = detail::ReadHold::None;
    if (sqlite3_get_autocommit(connection->db)) return;
    int rc;
    {
        sql::ResetGuard guard(connection->commit);
        rc = sqlite3_step(connection->commit);
    }
    // Only reads ran: there is nothing to lose, but the lock must go.
    if (rc != SQLITE_DONE) sqlite3_exec(connection->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Session::BeginReadScope() { ++readScopes_; }

void Session::BeginFewPages() { ++impl_->fewPages; }

void Session::EndFewPages() {
    if (impl_->fewPages == 0 || --impl_->fewPages > 0) return;
    impl_->EndFewPages();
}

void Session::EndReadScope() {
    if (readScopes_ == 0 || --readScopes_ > 0) return;
    for (auto& c : impl_->connections)
        if (c->read == detail::ReadHold::Scope) EndRead(c.get());
}

namespace detail {

ReadBatch::ReadBatch(Session& session, Connection* connection, bool join)
    : session_(session), connection_(connection) {
    if (connection->inTransaction || connection->read != ReadHold::None) return;
    if (session.InReadScope()) {
        session.BeginRead(connection, static_cast<int>(ReadHold::Scope));
    } else if (!join) {
        session.BeginRead(connection, static_cast<int>(ReadHold::Batch));
        mine_ = true;
    }
}

ReadBatch::~ReadBatch() {
    if (mine_ && connection_->read == ReadHold::Batch) session_.EndRead(connection_);
}

}  // namespace detail

void Session::StartTransaction(const std::vector<fs::path>& files) {
    if (inTransaction_) throw EDatabaseError("", "a transaction is already active");
    std::vector<FileSlot*> held;
    try {
        for (const auto& f : files) held.push_back(AcquireFile(f));
        inTransaction_ = true;
        // Up to ten files share one connection and so one atomic commit.
        for (std::size_t i = 0; i < held.size(); i += detail::kMaxAttachedPerConnection) {
            std::vector<FileSlot*> chunk(
                held.begin() + static_cast<std::ptrdiff_t>(i),
                held.begin() + static_cast<std::ptrdiff_t>(
                                   std::min(held.size(), i + detail::kMaxAttachedPerConnection)));
            EnterTransaction(GatherOnOneConnection(chunk));
        }
    } catch (...) {
        Rollback();
        inTransaction_ = false;
        for (auto* s : held) ReleaseFileRef(s);
        throw;
    }
    impl_->transactionSlots = std::move(held);
}

namespace {
void BumpAll(Connection* c) {
    for (auto* s : c->attached) ++s->generation;
}
}  // namespace

void Session::Commit() {
    if (!inTransaction_) throw EDatabaseError("", "no transaction is active");
    qor::fs::StepDone(detail::kCommitStarted);
    std::string failure;
    int failureCode = 0;
    // A change to more than one file commits as a group, so that a crash in the middle of it leaves
    // every file as before or every file as after (GroupCommit.h).
    std::vector<detail::GroupMember> written;
    for (auto& c : impl_->connections) {
        if (!c->inTransaction) continue;
        for (auto* s : c->attached)
            if (sqlite3_txn_state(c->db, s->schema.c_str()) == SQLITE_TXN_WRITE)
                written.push_back({c->db, s->schema});
    }
    std::optional<detail::GroupCommit> group;
    if (written.size() > 1) {
        try {
            group.emplace(written);
            group->Prepare();
        } catch (const EDatabaseError& e) {
            failure = e.what();
            failureCode = e.SqliteCode();
        }
    }
    bool committedSome = false;
    for (auto& c : impl_->connections) {
        if (!c->inTransaction) continue;
        if (failure.empty()) {
            int rc = sqlite3_exec(c->db, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                failure = sqlite3_errmsg(c->db);
                failureCode = sqlite3_extended_errcode(c->db);
                // Nothing is held back any more; the files already committed are rolled back below.
                if (group) group->Abandon();
            } else {
                committedSome = true;
            }
        }
        if (!failure.empty()) {
            sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
            BumpAll(c.get());
        }
        c->inTransaction = false;
        sqlite3_db_release_memory(c->db);
    }
    if (group && failure.empty()) {
        try {
            group->Complete();
        } catch (const EDatabaseError& e) {
            failure = e.what();
            failureCode = e.SqliteCode();
        }
    }
    if (group && !failure.empty() && committedSome) {
        group->RollBackCommitted();
        for (auto& c : impl_->connections) BumpAll(c.get());
    }
    qor::fs::StepDone(detail::kCommitFinished);
    inTransaction_ = false;
    for (auto* s : impl_->transactionSlots) ReleaseFileRef(s);
    impl_->transactionSlots.clear();
    if (!failure.empty())
        throw EDatabaseError("", "the transaction could not be committed: " + failure, failureCode);
}

void Session::Rollback() {
    if (!inTransaction_) return;
    for (auto& c : impl_->connections) {
        if (!c->inTransaction) continue;
        sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        c->inTransaction = false;
        sqlite3_db_release_memory(c->db);
        BumpAll(c.get());
    }
    inTransaction_ = false;
    for (auto* s : impl_->transactionSlots) ReleaseFileRef(s);
    impl_->transactionSlots.clear();
}

int Session::AddChangeListener(ChangeListener listener) {
    int id = impl_->nextListener++;
    impl_->listeners.emplace_back(id, std::move(listener));
    return id;
}

void Session::RemoveChangeListener(int id) {
    auto& l = impl_->listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [&](auto& p) { return p.first == id; }), l.end());
}

void Session::NotifyChanged(FileSlot* slot) {
    ++slot->generation;
    for (auto& [id, l] : impl_->listeners) l(slot->path);
}

std::uint64_t Session::CurrentGeneration(FileSlot* slot) const { return slot->generation; }

bool Session::ReleaseFile(const fs::path& file) {
    std::error_code ec;
    std::string key = fs::absolute(file, ec).lexically_normal().string();
    auto it = impl_->slots.find(key);
    if (it == impl_->slots.end()) return true;
    if (it->second->refs > 0) return false;
    impl_->Detach(it->second.get());
    impl_->slots.erase(it);
    return true;
}

void Session::ReleaseIdleFiles() {
    ReleaseIdleFilesWhere([](const std::string&) { return true; });
}

void Session::ReleaseIdleFiles(const fs::path& directory) {
    std::error_code ec;
    const std::string prefix = (fs::absolute(directory, ec).lexically_normal() / "").string();
    ReleaseIdleFilesWhere([&prefix](const std::string& key) { return key.starts_with(prefix); });
}

void Session::ReleaseIdleFilesWhere(const std::function<bool(const std::string&)>& concerned) {
    std::vector<std::string> idle;
    std::string busy;
    for (auto& [k, s] : impl_->slots) {
        if (!concerned(k)) continue;
        if (s->refs == 0)
            idle.push_back(k);
        else if (busy.empty())
            busy = s->label;
    }
    for (auto& k : idle) {
        impl_->Detach(impl_->slots[k].get());
        impl_->slots.erase(k);
    }
    if (!busy.empty()) throw ETableInUse(busy, "Table is in use.");
}

// --- flushing ---

namespace {

[[noreturn]] void FlushFailed(const fs::path& path, int error) {
    throw EDatabaseError(path.filename().string(),
                         "cannot flush " + path.string() + " to the disk: " + std::strerror(error));
}

void FlushOne(const fs::path& path, bool directory) {
    if (directory) {
        if (!qor::fs::SyncDirectory(path)) FlushFailed(path, errno);
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) FlushFailed(path, errno);
    const int rc = detail::SyncOpenTableFile(static_cast<std::uint64_t>(st.st_dev),
                                             static_cast<std::uint64_t>(st.st_ino));
    if (rc == SQLITE_OK) return;
    if (rc != -1) FlushFailed(path, EIO);
    // No connection of ours has it open, so a descriptor of its own drops no lock when it closes.
    qor::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) FlushFailed(path, errno);
}

}  // namespace

void FlushFiles(const fs::path& fileOrDirectory) {
    std::error_code ec;
    const fs::path where = fs::absolute(fileOrDirectory, ec).lexically_normal();
    if (!fs::is_directory(where, ec)) {
        FlushOne(where, false);
        FlushOne(where.parent_path(), true);
        return;
    }
    // Files first, then the directories whose entries name them, deepest first.
    std::vector<fs::path> directories{where};
    for (auto it = fs::recursive_directory_iterator(where, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec)) continue;
        if (it->is_directory(ec))
            directories.push_back(it->path());
        else if (it->is_regular_file(ec))
            FlushOne(it->path(), false);
    }
    if (ec)
        throw EDatabaseError(where.filename().string(),
                             "cannot list " + where.string() + ": " + ec.message());
    for (auto d = directories.rbegin(); d != directories.rend(); ++d) FlushOne(*d, true);
}

Transaction::Transaction(Session& session, const std::vector<fs::path>& files) : session_(session) {
    session_.StartTransaction(files);
}

Transaction::~Transaction() {
    if (!done_) session_.Rollback();
}

void Transaction::Commit() {
    done_ = true;
    session_.Commit();
}

TableDef AttachedLayout(Session& session, const fs::path& file) {
    FileSlot* slot = session.AcquireFile(file);
    TableDef def = slot->def;
    session.ReleaseFileRef(slot);
    return def;
}

}  // namespace qor::db
