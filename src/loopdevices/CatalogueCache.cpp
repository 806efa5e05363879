#include "loopdevices/CatalogueCache.h"

#include <sys/stat.h>
#include <time.h>

#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/db/Session.h"

namespace qor::loopdevices {

namespace {

struct FileStamp {
    std::string path;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

// A file's modification time moves in steps of the kernel's clock tick, so a second write within the
// tick of the first can leave it as it was. A file written in the last seconds is therefore not trusted
// to show its next change, and a read over it is not kept.
constexpr std::int64_t kSettledSeconds = 2;

bool Settled(const FileStamp& stamp) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) - stamp.seconds > kSettledSeconds;
}

bool Stamp(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.path = path;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return true;
}

std::string Normal(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return (ec ? path : absolute).lexically_normal().string();
}

struct Entry {
    std::vector<FileStamp> stamps;
    std::shared_ptr<const void> value;
};

// Reads of directories no longer used are not worth tracking one by one: past this many, all go.
constexpr std::size_t kMaxEntries = 64;

struct Cache {
    std::mutex mutex;
    std::map<std::string, Entry> entries;
    std::unordered_set<std::string> watched;  // file names (not paths) of every kept read's files
    bool listening = false;

    void Forget(const std::string& path) {
        std::lock_guard lock(mutex);
        if (!watched.count(std::filesystem::path(path).filename().string())) return;
        const std::string normal = Normal(path);
        for (auto it = entries.begin(); it != entries.end();) {
            bool uses = false;
            for (const auto& s : it->second.stamps) uses = uses || s.path == normal;
            it = uses ? entries.erase(it) : std::next(it);
        }
    }
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

namespace detail {

std::shared_ptr<const void> CachedLibraryRead(const std::string& databaseName, const std::string& kind,
                                              std::initializer_list<const char*> files,
                                              const std::function<std::shared_ptr<const void>()>& read) {
    Cache& cache = TheCache();
    db::Session& session = db::Session::Default();
    const std::string key = Normal(session.ResolveDirectory(databaseName)) + '\n' + kind;
    {
        std::lock_guard lock(cache.mutex);
        if (!cache.listening) {
            session.AddChangeListener([](const std::filesystem::path& file) { TheCache().Forget(file); });
            cache.listening = true;
        }
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) {
            bool same = true;
            for (const auto& s : it->second.stamps) {
                FileStamp now;
                same = same && Stamp(s.path, now) && now == s;
            }
            if (same) return it->second.value;
            cache.entries.erase(it);
        }
    }
    // Stamped before the read: a change while it runs makes the next caller read again.
    Entry entry;
    bool complete = true;
    for (const char* f : files) {
        FileStamp s;
        complete = complete && Stamp(Normal(session.ResolveTablePath(databaseName, f)), s) && Settled(s);
        entry.stamps.push_back(std::move(s));
    }
    entry.value = read();
    // A missing file is the read's own error to report (or its empty answer): nothing to keep; nor is a
    // read over a file that has just been written, nor one inside a transaction, which may see writes
    // that are rolled back afterwards.
    if (!complete || session.InTransaction()) return entry.value;
    std::lock_guard lock(cache.mutex);
    if (cache.entries.size() >= kMaxEntries) cache.entries.clear();
    for (const auto& s : entry.stamps)
        cache.watched.insert(std::filesystem::path(s.path).filename().string());
    return cache.entries.insert_or_assign(key, std::move(entry)).first->second.value;
}

}  // namespace detail

}  // namespace qor::loopdevices
