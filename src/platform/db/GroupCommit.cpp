// The engine's VFS and the commit over several table files.
#include "platform/db/GroupCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/db/Errors.h"
#include "platform/fs/FileOps.h"
#include "platform/fs/StepHook.h"
#include "platform/fs/UniqueFd.h"
#include "platform/log/Log.h"

namespace qor::db::detail {

// GroupCommit::State holds engine files, so they need linkage: in a unity batch a member of a type from an
// anonymous namespace is refused.
enum class FileKind { Other, Table, Journal };

// A file opened through the engine's VFS: ours in front, SQLite's default file right behind it.
struct EngineFile {
    sqlite3_file base;
    sqlite3_file* real;
    FileKind kind;
    // While a group commit holds the file, SQLite's unlocks are noted and not passed on; `level` is
    // always the level SQLite believes it holds.
    bool held;
    int level;
    std::uint64_t device, inode;  // a table file's identity, while it is open
};

namespace {

namespace fsys = std::filesystem;

sqlite3_vfs* defaultVfs = nullptr;
sqlite3_vfs engineVfs{};
sqlite3_io_methods engineMethods{};

// The journals of the running group commits, by the name SQLite deletes them under.
struct Armed {
    std::string record;
    bool kept = false;
};
std::mutex armedMutex;
std::unordered_map<std::string, Armed> armedJournals;

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<EngineFile*>(f)->real; }
EngineFile* Engine(sqlite3_file* f) { return reinterpret_cast<EngineFile*>(f); }

// The table files open through the VFS, by identity: a file one of them has open is flushed through it,
// never through a descriptor opened and closed beside it (whose closing drops SQLite's locks).
std::mutex openMutex;
std::unordered_multimap<std::uint64_t, EngineFile*> openTables;  // by inode

void NoteOpened(EngineFile* e, const char* name) {
    e->device = e->inode = 0;
    struct stat st {};
    if (e->kind != FileKind::Table || !name || ::stat(name, &st) != 0) return;
    e->device = static_cast<std::uint64_t>(st.st_dev);
    e->inode = static_cast<std::uint64_t>(st.st_ino);
    std::lock_guard guard(openMutex);
    openTables.emplace(e->inode, e);
}

void NoteClosed(EngineFile* e) {
    if (e->device == 0 && e->inode == 0) return;
    std::lock_guard guard(openMutex);
    auto [from, to] = openTables.equal_range(e->inode);
    for (auto it = from; it != to; ++it)
        if (it->second == e) {
            openTables.erase(it);
            break;
        }
    e->device = e->inode = 0;
}

void Report(FileKind kind, std::string_view table, std::string_view journal) {
    if (kind == FileKind::Table)
        fs::StepDone(table);
    else if (kind == FileKind::Journal)
        fs::StepDone(journal);
}

// --- file methods: every call goes to SQLite's own file ---

int Close(sqlite3_file* f) {
    sqlite3_file* r = Real(f);
    NoteClosed(Engine(f));
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    Engine(f)->held = false;
    f->pMethods = nullptr;
    return rc;
}

int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}

int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    const int rc = Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
    if (rc == SQLITE_OK) Report(Engine(f)->kind, kTableFileWritten, kJournalWritten);
    return rc;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    const int rc = Real(f)->pMethods->xTruncate(Real(f), size);
    if (rc == SQLITE_OK) Report(Engine(f)->kind, kTableFileTruncated, kJournalTruncated);
    return rc;
}

int Sync(sqlite3_file* f, int flags) {
    const int rc = Real(f)->pMethods->xSync(Real(f), flags);
    if (rc == SQLITE_OK) Report(Engine(f)->kind, kTableFileSynced, kJournalSynced);
    return rc;
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }

int Lock(sqlite3_file* f, int level) {
    const int rc = Real(f)->pMethods->xLock(Real(f), level);
    if (rc == SQLITE_OK) Engine(f)->level = level;
    return rc;
}

int Unlock(sqlite3_file* f, int level) {
    EngineFile* e = Engine(f);
    if (e->held) {
        e->level = level;
        return SQLITE_OK;
    }
    const int rc = e->real->pMethods->xUnlock(e->real, level);
    if (rc == SQLITE_OK) e->level = level;
    return rc;
}

int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}

int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}

int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }

int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmMap(Real(f), region, size, extend, out) : SQLITE_IOERR_SHMMAP;
}

int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(Real(f), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}

void ShmBarrier(sqlite3_file* f) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    if (m->iVersion >= 2) m->xShmBarrier(Real(f));
}

int ShmUnmap(sqlite3_file* f, int deleteFlag) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(Real(f), deleteFlag) : SQLITE_OK;
}

int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    if (m->iVersion >= 3) return m->xFetch(Real(f), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}

int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    const sqlite3_io_methods* m = Real(f)->pMethods;
    return m->iVersion >= 3 ? m->xUnfetch(Real(f), offset, page) : SQLITE_OK;
}

// --- the journal a group commit keeps ---

std::uint32_t ReadBigEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// Appends the name of the commit record to the journal in the layout SQLite reads a super-journal's name
// from the end of a journal (page number of the lock page, name, its length, its byte sum, the magic),
// placed at the next header boundary as SQLite places it, and flushes it.
int KeepJournal(const char* journal, const std::string& record) {
    fs::UniqueFd fd(::open(journal, O_RDWR | O_CLOEXEC));
    if (!fd) return SQLITE_IOERR_DELETE;
    unsigned char header[28] = {};
    struct stat st {};
    if (::pread(fd.Get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0 || ::fstat(fd.Get(), &st) != 0)
        return SQLITE_IOERR_DELETE;
    std::uint32_t sector = ReadBigEndian(header + 20);
    std::uint32_t pageSize = ReadBigEndian(header + 24);
    if (sector < 32 || sector > 65536 || (sector & (sector - 1)) != 0) sector = 512;
    if (pageSize < 512 || pageSize > 65536) pageSize = 4096;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t offset = size == 0 ? 0 : ((size - 1) / sector + 1) * sector;
    std::uint32_t sum = 0;
    for (char c : record)
        sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    std::string tail;
    PutBigEndian(tail, 0x40000000u / pageSize + 1);
    tail += record;
    PutBigEndian(tail, static_cast<std::uint32_t>(record.size()));
    PutBigEndian(tail, sum);
    tail.append(reinterpret_cast<const char*>(kJournalMagic), sizeof kJournalMagic);
    if (::pwrite(fd.Get(), tail.data(), tail.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(tail.size()) ||
        ::fdatasync(fd.Get()) != 0)
        return SQLITE_IOERR_DELETE;
    return SQLITE_OK;
}

bool IsJournalName(std::string_view path) { return path.ends_with("-journal"); }

// The record a journal names at its end, as KeepJournal (or SQLite) wrote it; empty when none.
std::string NamedRecord(const std::string& journal) {
    fs::UniqueFd fd(::open(journal.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || st.st_size < 16) return {};
    unsigned char tail[16];
    if (::pread(fd.Get(), tail, sizeof tail, st.st_size - 16) != 16 ||
        std::memcmp(tail + 8, kJournalMagic, sizeof kJournalMagic) != 0)
        return {};
    const std::uint32_t length = ReadBigEndian(tail);
    if (length == 0 || length > 4096 || length > static_cast<std::uint64_t>(st.st_size) - 16) return {};
    std::string name(length, '\0');
    if (::pread(fd.Get(), name.data(), length, st.st_size - 16 - static_cast<off_t>(length)) !=
        static_cast<ssize_t>(length))
        return {};
    return name;
}

// A record name of ours: "<table file>-mj" and eight hexadecimal digits.
bool IsRecordName(std::string_view name) {
    if (name.size() < 12) return false;
    const std::string_view tail = name.substr(name.size() - 11);
    if (!tail.starts_with("-mj")) return false;
    for (char c : tail.substr(3))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Removes the records of `dir` left by a process that died before any journal named them (or after
// every journal naming them was rolled back). A record still locked belongs to a commit under way; one
// a journal still names is needed by the roll-back that the journal's next reader does.
void RemoveStaleRecords(const fsys::path& dir) {
    std::error_code ec;
    for (const auto& entry : fsys::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const bool unfinished = name.ends_with(".new") && IsRecordName(name.substr(0, name.size() - 4));
        if (!unfinished && !IsRecordName(name)) continue;
        fs::UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd || !fs::TryLock(fd.Get(), fs::LockMode::Exclusive)) continue;
        if (unfinished) {
            // Never named by a journal: it was still being written when its process died.
            ::unlink(entry.path().c_str());
            continue;
        }
        std::string content;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd.Get(), buffer, sizeof buffer)) > 0;)
            content.append(buffer, static_cast<std::size_t>(n));
        bool needed = false;
        for (std::size_t start = 0; start < content.size() && !needed;) {
            const std::size_t end = content.find('\0', start);
            const std::string journal = content.substr(start, end == std::string::npos ? end : end - start);
            needed = !journal.empty() && NamedRecord(journal) == entry.path().string();
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!needed) ::unlink(entry.path().c_str());
    }
}

// --- VFS methods ---

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    EngineFile* e = Engine(file);
    e->real = reinterpret_cast<sqlite3_file*>(e + 1);
    e->real->pMethods = nullptr;
    e->held = false;
    e->level = SQLITE_LOCK_NONE;
    e->kind = (flags & SQLITE_OPEN_MAIN_DB)        ? FileKind::Table
              : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? FileKind::Journal
                                                   : FileKind::Other;
    e->device = e->inode = 0;
    const int rc = defaultVfs->xOpen(defaultVfs, name, e->real, flags, outFlags);
    file->pMethods = e->real->pMethods ? &engineMethods : nullptr;
    if (rc == SQLITE_OK && file->pMethods) NoteOpened(e, name);
    return rc;
}

int Delete(sqlite3_vfs*, const char* path, int syncDir) {
    std::string record;
    {
        std::lock_guard guard(armedMutex);
        auto it = armedJournals.find(path);
        if (it != armedJournals.end() && !it->second.kept) record = it->second.record;
    }
    if (!record.empty()) {
        const int rc = KeepJournal(path, record);
        if (rc != SQLITE_OK) return rc;
        {
            std::lock_guard guard(armedMutex);
            auto it = armedJournals.find(path);
            if (it != armedJournals.end()) it->second.kept = true;
        }
        fs::StepDone(kJournalKept);
        return SQLITE_OK;
    }
    const int rc = defaultVfs->xDelete(defaultVfs, path, syncDir);
    if (rc == SQLITE_OK && IsJournalName(path)) fs::StepDone(kJournalDeleted);
    return rc;
}

int Access(sqlite3_vfs*, const char* path, int flags, int* out) {
    return defaultVfs->xAccess(defaultVfs, path, flags, out);
}

int FullPathname(sqlite3_vfs*, const char* path, int size, char* out) {
    return defaultVfs->xFullPathname(defaultVfs, path, size, out);
}

void* DlOpen(sqlite3_vfs*, const char* path) { return defaultVfs->xDlOpen(defaultVfs, path); }
void DlError(sqlite3_vfs*, int size, char* out) { defaultVfs->xDlError(defaultVfs, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return defaultVfs->xDlSym(defaultVfs, handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { defaultVfs->xDlClose(defaultVfs, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return defaultVfs->xRandomness(defaultVfs, size, out); }
int Sleep(sqlite3_vfs*, int micros) { return defaultVfs->xSleep(defaultVfs, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return defaultVfs->xCurrentTime(defaultVfs, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
    return defaultVfs->xGetLastError(defaultVfs, size, out);
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    if (defaultVfs->iVersion >= 2 && defaultVfs->xCurrentTimeInt64)
        return defaultVfs->xCurrentTimeInt64(defaultVfs, out);
    double now = 0;
    const int rc = defaultVfs->xCurrentTime(defaultVfs, &now);
    *out = static_cast<sqlite3_int64>(now * 86400000.0);
    return rc;
}

constexpr std::string_view kEngineVfsName = "qor-engine";
char engineVfsName[64];

bool IsEngineVfs(const sqlite3_vfs* vfs) {
    return vfs && vfs->zName && std::string_view(vfs->zName).starts_with(kEngineVfsName);
}

void Register() {
    // A library the program loads may link its own copy of the engine, with its own VFS and its own
    // journals under way. Each copy wraps SQLite's own layer (never another copy's), and only the first
    // takes the plain name and the default; the others register beside it under a name of their own, and
    // every copy opens its connections on its own VFS by name.
    sqlite3_vfs* current = sqlite3_vfs_find(nullptr);
    defaultVfs = IsEngineVfs(current) ? static_cast<sqlite3_vfs*>(current->pAppData) : current;
    if (!defaultVfs) throw EDatabaseError("", "SQLite has no file system layer");
    const bool first = sqlite3_vfs_find(kEngineVfsName.data()) == nullptr;
    if (first)
        std::snprintf(engineVfsName, sizeof engineVfsName, "%s", kEngineVfsName.data());
    else
        std::snprintf(engineVfsName, sizeof engineVfsName, "%s-%p", kEngineVfsName.data(),
                      static_cast<void*>(&engineVfs));
    engineMethods.iVersion = 3;
    engineMethods.xClose = Close;
    engineMethods.xRead = Read;
    engineMethods.xWrite = Write;
    engineMethods.xTruncate = Truncate;
    engineMethods.xSync = Sync;
    engineMethods.xFileSize = FileSize;
    engineMethods.xLock = Lock;
    engineMethods.xUnlock = Unlock;
    engineMethods.xCheckReservedLock = CheckReservedLock;
    engineMethods.xFileControl = FileControl;
    engineMethods.xSectorSize = SectorSize;
    engineMethods.xDeviceCharacteristics = DeviceCharacteristics;
    engineMethods.xShmMap = ShmMap;
    engineMethods.xShmLock = ShmLock;
    engineMethods.xShmBarrier = ShmBarrier;
    engineMethods.xShmUnmap = ShmUnmap;
    engineMethods.xFetch = Fetch;
    engineMethods.xUnfetch = Unfetch;

    engineVfs.iVersion = 2;
    engineVfs.szOsFile = static_cast<int>(sizeof(EngineFile)) + defaultVfs->szOsFile;
    engineVfs.mxPathname = defaultVfs->mxPathname;
    engineVfs.zName = engineVfsName;
    engineVfs.pAppData = defaultVfs;
    engineVfs.xOpen = Open;
    engineVfs.xDelete = Delete;
    engineVfs.xAccess = Access;
    engineVfs.xFullPathname = FullPathname;
    engineVfs.xDlOpen = DlOpen;
    engineVfs.xDlError = DlError;
    engineVfs.xDlSym = DlSym;
    engineVfs.xDlClose = DlClose;
    engineVfs.xRandomness = Randomness;
    engineVfs.xSleep = Sleep;
    engineVfs.xCurrentTime = CurrentTime;
    engineVfs.xGetLastError = GetLastError;
    engineVfs.xCurrentTimeInt64 = CurrentTimeInt64;
    const int rc = sqlite3_vfs_register(&engineVfs, first ? 1 : 0);
    if (rc != SQLITE_OK) throw EDatabaseError("", "cannot register the engine's file system layer", rc);
}

// SQLite counts every allocation of every connection under one mutex of the process, and the system's
// library keeps no per-connection pool in front of it: the threads that check tables side by side (the
// verify, the check at open) spent as long waiting on one another there as working. Nothing here reads
// those counts. The setting takes only before SQLite first starts, so it is made as the program loads,
// ahead of anything that might open a connection of its own first; a copy loaded later changes nothing.
// The same holds for the statement journals: a statement that writes many rows inside a transaction (an
// insert of several rows at once, an update of a whole table) keeps the pages it changes in a journal of
// its own, to undo itself alone; SQLite writes that journal to a temporary file once it passes 64 KiB,
// page by page, so a copy of a large table into a scratch file wrote every page several times over. It
// stays in memory, no larger than the pages the one statement changes, and goes when the statement ends (a
// size limit would make SQLite take the whole of it in one block for every statement). Made at the first
// open of a table instead, it was lost whenever something else had opened a connection first.
struct SqliteStartSettings {
    SqliteStartSettings() {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, -1);
    }
} sqliteStartSettings;

// A copy of the engine in a library that is unloaded takes its VFS out of SQLite's list with it, so no
// later open or attach walks into the unloaded memory. Constructed before any connection of this copy,
// it goes after them.
struct UnregisterAtUnload {
    ~UnregisterAtUnload() {
        if (engineVfs.zName) sqlite3_vfs_unregister(&engineVfs);
    }
} unregisterAtUnload;

// --- helpers of the commit ---

std::string RecordName(const fsys::path& firstFile) {
    static std::atomic<std::uint32_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::uint32_t mix = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
                              static_cast<std::uint32_t>(now) ^ (counter.fetch_add(1) << 20);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", mix);
    return firstFile.filename().string() + "-mj" + hex;
}

}  // namespace

int SyncOpenTableFile(std::uint64_t device, std::uint64_t inode) {
    std::lock_guard guard(openMutex);
    auto [from, to] = openTables.equal_range(inode);
    for (auto it = from; it != to; ++it) {
        EngineFile* e = it->second;
        if (e->device != device || !e->real->pMethods) continue;
        const int rc = e->real->pMethods->xSync(e->real, SQLITE_SYNC_FULL);
        if (rc == SQLITE_OK) fs::StepDone(kTableFileSynced);
        return rc;
    }
    return -1;
}

const char* EnsureEngineVfs() {
    static std::once_flag once;
    std::call_once(once, [] { Register(); });
    return engineVfsName;
}

struct GroupCommit::State {
    struct Member {
        sqlite3* db = nullptr;
        std::string schema;
        std::string journal;
        EngineFile* file = nullptr;
        bool hadJournal = false;
    };
    std::vector<Member> members;
    fsys::path record;
    fs::UniqueFd recordLock;  // held while the commit runs, so no one takes the record for a stale one
    bool armed = false;
    bool finished = false;

    void Disarm() {
        std::lock_guard guard(armedMutex);
        for (const auto& m : members) armedJournals.erase(m.journal);
    }
    std::vector<const Member*> Kept() const {
        std::vector<const Member*> kept;
        std::lock_guard guard(armedMutex);
        for (const auto& m : members)
            if (auto it = armedJournals.find(m.journal); it != armedJournals.end() && it->second.kept)
                kept.push_back(&m);
        return kept;
    }
    void ReleaseLocks() {
        for (auto& m : members) {
            if (!m.file || !m.file->held) continue;
            m.file->held = false;
            m.file->real->pMethods->xUnlock(m.file->real, m.file->level);
        }
    }
};

GroupCommit::GroupCommit(const std::vector<GroupMember>& members) : state_(std::make_unique<State>()) {
    for (const auto& g : members) {
        State::Member m;
        m.db = g.db;
        m.schema = g.schema;
        const char* name = sqlite3_db_filename(g.db, g.schema.c_str());
        if (!name || !*name) throw EDatabaseError("", "a table of the transaction has no file");
        m.journal = sqlite3_filename_journal(name);
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(g.db, g.schema.c_str(), SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            file && file->pMethods == &engineMethods)
            m.file = Engine(file);
        state_->members.push_back(std::move(m));
    }
}

GroupCommit::~GroupCommit() {
    if (state_->armed && !state_->finished) Abandon();
}

void GroupCommit::Prepare() {
    auto& s = *state_;
    if (s.members.empty()) return;
    const fsys::path first = sqlite3_db_filename(s.members.front().db, s.members.front().schema.c_str());
    s.record = first.parent_path() / RecordName(first);
    const std::string recordText = s.record.string();
    // SQLite reads a super-journal name of fewer bytes than its longest path only.
    if (static_cast<int>(recordText.size()) >= engineVfs.mxPathname)
        throw EDatabaseError(first.filename().string(), "the table's path is too long for a safe commit");
    std::string content;
    for (auto& m : s.members) {
        content += m.journal;
        content.push_back('\0');
        struct stat st {};
        m.hadJournal = ::stat(m.journal.c_str(), &st) == 0;
    }
    RemoveStaleRecords(s.record.parent_path());
    // Written under a name no one takes for a record, locked, and only then given its name.
    const std::string staging = recordText + ".new";
    fs::UniqueFd fd(::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const bool written =
        fd && fs::TryLock(fd.Get(), fs::LockMode::Exclusive) &&
        ::write(fd.Get(), content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        ::fdatasync(fd.Get()) == 0 && ::rename(staging.c_str(), recordText.c_str()) == 0;
    if (!written) {
        const int err = errno;
        if (fd) ::unlink(staging.c_str());
        throw EDatabaseError(first.filename().string(),
                             "cannot write the commit record " + recordText + ": " + std::strerror(err));
    }
    s.recordLock = std::move(fd);
    // The record must be on the disk before any journal names it: a journal naming a record that is
    // not there counts as committed.
    fs::SyncDirectory(s.record.parent_path());
    fs::StepDone(kCommitRecordWritten);
    {
        std::lock_guard guard(armedMutex);
        for (const auto& m : s.members) armedJournals[m.journal] = Armed{recordText, false};
    }
    for (auto& m : s.members)
        if (m.file) m.file->held = true;
    s.armed = true;
}

void GroupCommit::Complete() {
    auto& s = *state_;
    if (!s.armed) return;
    const auto kept = s.Kept();
    for (const auto& m : s.members) {
        if (!m.hadJournal) continue;
        bool found = false;
        for (const auto* k : kept) found = found || k == &m;
        if (!found)
            log::Error("group commit: the journal " + m.journal + " was not kept; its file committed alone");
    }
    if (::unlink(s.record.c_str()) != 0 && errno != ENOENT) {
        const std::string why = std::strerror(errno);
        Abandon();
        throw EDatabaseError("", "the commit record " + s.record.string() + " cannot be removed: " + why);
    }
    fs::SyncDirectory(s.record.parent_path());
    fs::StepDone(kCommitRecordRemoved);
    s.Disarm();
    for (const auto* k : kept) {
        ::unlink(k->journal.c_str());
        fs::StepDone(kKeptJournalRemoved);
    }
    s.ReleaseLocks();
    s.recordLock.Reset();
    s.finished = true;
}

void GroupCommit::Abandon() {
    auto& s = *state_;
    if (!s.armed || s.finished) return;
    s.finished = true;
    const bool anyKept = !s.Kept().empty();
    s.Disarm();
    s.ReleaseLocks();
    // No file committed: no journal names the record, and it would only lie about.
    if (!anyKept) ::unlink(s.record.c_str());
    s.recordLock.Reset();
}

void GroupCommit::RollBackCommitted() {
    auto& s = *state_;
    // The journals kept so far name a record that is still there: the first read of each file plays it
    // back (and the last one removes the record).
    for (const auto& m : s.members) {
        struct stat st {};
        if (::stat(m.journal.c_str(), &st) != 0) continue;
        const std::string sql = "SELECT 1 FROM \"" + m.schema + "\".sqlite_master LIMIT 1";
        char* err = nullptr;
        if (sqlite3_exec(m.db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
            log::Warning(std::string("group commit: ") + m.journal +
                         " stays to be rolled back at the next read: " + (err ? err : "unknown error"));
        sqlite3_free(err);
    }
}

}  // namespace qor::db::detail
