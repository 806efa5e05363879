#include "platform/db/FileLocks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/db/Errors.h"
#include "platform/fs/SteadyCopy.h"
#include "platform/fs/UniqueFd.h"

namespace qor::db::detail {

namespace fsys = std::filesystem;

namespace {

struct Entry {
    qor::fs::UniqueFd fd;
    int shared = 0;
    int exclusive = 0;
    int sqliteOpens = 0;
    bool flocked = false;

    bool Unused() const { return shared == 0 && exclusive == 0 && sqliteOpens == 0; }
};

using Key = std::pair<std::uint64_t, std::uint64_t>;

struct Registry {
    std::mutex mutex;
    std::map<Key, Entry> entries;
    // Descriptors that could not be closed safely (a file replaced between a stat and an open while
    // SQLite had the new one open); kept until the process ends.
    std::vector<qor::fs::UniqueFd> kept;
};

void PrepareFork();
void AfterForkParent();
void AfterForkChild();

Registry& TheRegistry() {
    // Never destroyed: a Table closed by a static destructor still finds it. It lives in static storage
    // rather than on the heap, so a library with its own copy of the engine leaves nothing behind when it
    // is unloaded (its registry is empty by then).
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* registry = [] {
        auto* r = new (storage) Registry;
        pthread_atfork(PrepareFork, AfterForkParent, AfterForkChild);
        return r;
    }();
    return *registry;
}

void PrepareFork() { TheRegistry().mutex.lock(); }
void AfterForkParent() { TheRegistry().mutex.unlock(); }
// The child holds no record locks yet, so closing the inherited descriptors costs it nothing; keeping
// them would share every flock with the parent.
void AfterForkChild() {
    Registry& r = TheRegistry();
    r.entries.clear();
    r.kept.clear();
    r.mutex.unlock();
}

Key KeyOf(FileIdentity id) { return {id.device, id.inode}; }

FileIdentity IdentityOfFd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

void EraseIfUnused(Registry& r, std::map<Key, Entry>::iterator it) {
    if (it != r.entries.end() && it->second.Unused()) r.entries.erase(it);
}

// Gives the entry of `id` a descriptor of `path`. False when the file cannot be opened or is no longer
// the file `id` names.
bool EnsureDescriptor(Registry& r, Entry& entry, FileIdentity id, const fsys::path& path) {
    if (entry.fd) return true;
    qor::fs::UniqueFd fd = qor::fs::OpenFd(path, O_RDONLY | O_NOFOLLOW);
    if (!fd) return false;
    FileIdentity actual = IdentityOfFd(fd.Get());
    if (actual == id) {
        entry.fd = std::move(fd);
        return true;
    }
    // Replaced in between: the descriptor belongs to another file, which SQLite may have open.
    auto other = r.entries.find(KeyOf(actual));
    if (other == r.entries.end())
        fd.Reset();
    else if (!other->second.fd)
        other->second.fd = std::move(fd);
    else
        r.kept.push_back(std::move(fd));
    errno = ESTALE;
    return false;
}

[[noreturn]] void CannotOpen(const fsys::path& path, const std::string& label) {
    int err = errno;
    std::error_code ec;
    if (!fsys::exists(path, ec)) throw EDatabaseError(label, "Table does not exist in " + TablePlace(path));
    throw EDatabaseError(label, "cannot open it in " + TablePlace(path) + ": " + std::strerror(err));
}

}  // namespace

FileIdentity IdentityOf(const fsys::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileLock::FileLock(FileLock&& other) noexcept
    : id_(other.id_), kind_(other.kind_), held_(std::exchange(other.held_, false)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        id_ = other.id_;
        kind_ = other.kind_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void FileLock::Release() {
    if (!held_) return;
    held_ = false;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    auto it = r.entries.find(KeyOf(id_));
    if (it == r.entries.end()) return;  // dropped by a fork
    Entry& e = it->second;
    (kind_ == FileLockKind::Exclusive ? e.exclusive : e.shared)--;
    if (e.shared == 0 && e.exclusive == 0 && e.flocked) {
        qor::fs::Unlock(e.fd.Get());
        e.flocked = false;
    }
    EraseIfUnused(r, it);
}

namespace {

FileLock TakeLocked(Registry& r, const fsys::path& path, FileIdentity id, FileLockKind kind,
                    const std::string& label);

}  // namespace

FileLock FileLock::Take(const fsys::path& path, FileLockKind kind, const std::string& label) {
    FileIdentity id = IdentityOf(path);
    if (!id.Valid()) CannotOpen(path, label);
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    return TakeLocked(r, path, id, kind, label);
}

FileLock FileLock::ForStatement(const fsys::path& path, FileIdentity id, const std::string& label) {
    if (!id.Valid()) return {};
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    auto it = r.entries.find(KeyOf(id));
    if (it != r.entries.end() && it->second.exclusive > 0) return {};
    try {
        return TakeLocked(r, path, id, FileLockKind::Shared, label);
    } catch (const ETableInUse&) {
        throw;
    } catch (const EDatabaseError&) {
        // A file gone or replaced since it was attached: SQLite reads what it has open, nobody else's lock
        // is at stake.
        return {};
    }
}

namespace {

FileLock TakeLocked(Registry& r, const fsys::path& path, FileIdentity id, FileLockKind kind,
                    const std::string& label) {
    auto it = r.entries.try_emplace(KeyOf(id)).first;
    Entry& e = it->second;
    const bool exclusive = kind == FileLockKind::Exclusive;
    if (e.exclusive > 0 || (exclusive && e.shared > 0)) {
        EraseIfUnused(r, it);
        throw ETableInUse(label, "Table is in use.");
    }
    if (!EnsureDescriptor(r, e, id, path)) {
        EraseIfUnused(r, it);
        CannotOpen(path, label);
    }
    if (!e.flocked) {
        if (!qor::fs::TryLock(e.fd.Get(),
                              exclusive ? qor::fs::LockMode::Exclusive : qor::fs::LockMode::Shared)) {
            int err = errno;
            EraseIfUnused(r, it);
            if (err == EWOULDBLOCK) throw ETableInUse(label, "Table is in use.");
            throw EDatabaseError(label, "cannot lock " + path.string() + ": " + std::strerror(err));
        }
        e.flocked = true;
    }
    (exclusive ? e.exclusive : e.shared)++;
    return FileLock::Adopt(id, kind);
}

}  // namespace

bool FileInUse(const fsys::path& path) {
    FileIdentity id = IdentityOf(path);
    if (!id.Valid()) return false;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    auto it = r.entries.try_emplace(KeyOf(id)).first;
    Entry& e = it->second;
    if (e.shared > 0 || e.exclusive > 0) return true;
    bool inUse = false;
    if (EnsureDescriptor(r, e, id, path)) {
        inUse = !qor::fs::TryLock(e.fd.Get(), qor::fs::LockMode::Exclusive);
        if (!inUse) qor::fs::Unlock(e.fd.Get());
        // flock never conflicts with the record locks most programs take (SQLite among them): those are
        // asked of the kernel apart, on the descriptor kept, so that no lock of this process is dropped.
        if (!inUse) inUse = qor::fs::LockedByAnotherProcess(e.fd.Get());
    }
    EraseIfUnused(r, it);
    return inUse;
}

namespace {

// The inodes the kernel's list of every lock of the machine names, whatever their file system: a file of
// none of them is not locked, by this process or another. Nothing when the list cannot be read.
std::optional<std::unordered_set<std::uint64_t>> LockedInodes() {
    std::ifstream in("/proc/locks");
    if (!in) return std::nullopt;
    std::unordered_set<std::uint64_t> inodes;
    std::string line;
    while (std::getline(in, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 fd:00:5678 0 EOF", the device's major and minor and the inode
        // (a lock waiting for another has "->" after the number).
        std::istringstream words(line);
        std::string word, where;
        for (int field = 0; field < 5 && words >> word;) field += word == "->" ? 0 : 1;
        if (!(words >> where)) continue;
        const std::size_t colon = where.rfind(':');
        if (colon == std::string::npos) continue;
        std::uint64_t inode = 0;
        const char* first = where.data() + colon + 1;
        const char* last = where.data() + where.size();
        if (std::from_chars(first, last, inode).ptr == last) inodes.insert(inode);
    }
    return inodes;
}

}  // namespace

std::size_t FirstFileInUse(std::size_t count, const std::function<fsys::path(std::size_t)>& fileAt,
                           const std::vector<std::uint64_t>& inodes) {
    // Opening and locking each of thousands of files costs a save more than its copy: the kernel's list
    // says which few may be locked at all, and only those are asked the way FileInUse asks. The inode
    // alone decides who is asked (a device number may be told differently there than by stat), so a file
    // another device's lock happens to share an inode with is merely asked in vain.
    const auto locked = LockedInodes();
    for (std::size_t i = 0; i < count; ++i) {
        if (locked) {
            const std::uint64_t inode = i < inodes.size() ? inodes[i] : IdentityOf(fileAt(i)).inode;
            if (!locked->contains(inode)) continue;
        }
        if (FileInUse(fileAt(i))) return i;
    }
    return count;
}

bool HeldExclusivelyHere(FileIdentity id) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    auto it = r.entries.find(KeyOf(id));
    return it != r.entries.end() && it->second.exclusive > 0;
}

void NoteSqliteOpen(FileIdentity id) {
    if (!id.Valid()) return;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    ++r.entries[KeyOf(id)].sqliteOpens;
}

void NoteSqliteClose(FileIdentity id) {
    if (!id.Valid()) return;
    Registry& r = TheRegistry();
    std::lock_guard guard(r.mutex);
    auto it = r.entries.find(KeyOf(id));
    if (it == r.entries.end() || it->second.sqliteOpens == 0) return;
    --it->second.sqliteOpens;
    EraseIfUnused(r, it);
}

}  // namespace qor::db::detail
