#include "support/TestInstallation.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace qor::test {

namespace {
constexpr const char* kAliases[] = {"TAV", "TAV_GLOBAL", "TAV_WORK", "TAV_TEMP", "TAV_MLS"};

// 128-bit FNV-1a over length-prefixed pieces, so no two different inputs run together into one stream.
class KeyHash {
  public:
    void Add(std::string_view bytes) {
        Raw(std::to_string(bytes.size()));
        Raw(":");
        Raw(bytes);
    }
    void Add(long long n) { Add(std::to_string(n)); }
    std::string Hex() const {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (int shift = 124; shift >= 0; shift -= 4)
            out += kDigits[static_cast<unsigned>(h_ >> shift) & 0xF];
        return out;
    }

  private:
    void Raw(std::string_view bytes) {
        // 2^88 + 2^8 + 0x3b
        const unsigned __int128 prime = (static_cast<unsigned __int128>(1) << 88) + 0x13b;
        for (unsigned char c : bytes) h_ = (h_ ^ c) * prime;
    }
    unsigned __int128 h_ =
        (static_cast<unsigned __int128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
};

// Everything a generated installation is made of: the layouts and homes of the registered tables, and
// the names and bytes of every data file.
std::string InstallationKey(const db::TableRegistry& registry,
                            const std::vector<std::filesystem::path>& dataDirs) {
    KeyHash h;
    for (const auto& entry : registry) {
        h.Add(static_cast<long long>(entry.home));
        h.Add(entry.def.name);
        for (const auto& f : entry.def.fields) {
            h.Add(f.name);
            h.Add(static_cast<long long>(f.type));
            h.Add(f.size);
            h.Add(f.required ? 1 : 0);
        }
        h.Add("key");
        for (const auto& k : entry.def.primaryKey) h.Add(k);
        for (const auto& i : entry.def.indexes) {
            h.Add(i.name);
            for (const auto& f : i.fields) h.Add(f);
            h.Add((i.unique ? 1 : 0) | (i.caseInsensitive ? 2 : 0) | (i.descending ? 4 : 0));
        }
        h.Add("end");
    }
    for (const auto& dir : dataDirs) {
        h.Add("dir");
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        if (std::filesystem::is_directory(dir, ec))
            for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
                if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            h.Add(file.lexically_relative(dir).generic_string());
            std::ifstream in(file, std::ios::binary);
            std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(file)), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            h.Add(std::string_view(bytes.data(), static_cast<std::size_t>(in.gcount())));
        }
    }
    return h.Hex();
}

// The test run's shared cache of generated installations (QOR_TEST_INSTALL_CACHE, set by the test
// script to a directory of that run). Every test of a run builds the same few installations again in a
// process of its own; a copy of the first is the same tree at a fraction of the cost. Unset: none.
std::optional<std::filesystem::path> CacheDir() {
    const char* dir = std::getenv("QOR_TEST_INSTALL_CACHE");
    if (dir == nullptr || *dir == '\0') return std::nullopt;
    return std::filesystem::path(dir);
}

void WriteReport(const std::filesystem::path& file, const db::InstallReport& r) {
    std::ofstream out(file);
    out << r.tablesCreated << ' ' << r.tablesFilled << ' ' << r.rowsInserted << ' ' << r.filesCopied << '\n';
}

std::optional<db::InstallReport> ReadReport(const std::filesystem::path& file) {
    std::ifstream in(file);
    db::InstallReport r;
    if (!(in >> r.tablesCreated >> r.tablesFilled >> r.rowsInserted >> r.filesCopied)) return std::nullopt;
    return r;
}

// From the cache when a process of this run generated the same installation before; otherwise generated
// and offered to the cache. An entry appears only whole (renamed into place), so a reader never sees
// one half-written, and two processes that generate the same key at once both succeed.
db::InstallReport GenerateOrCopy(const db::TableRegistry& registry,
                                 const std::vector<std::filesystem::path>& dataDirs,
                                 const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const db::InstallOptions options{.skipUnregisteredData = true};
    const auto cache = CacheDir();
    if (!cache) return db::GenerateInstallation(registry, dataDirs, root, options);
    const fs::path entry = *cache / InstallationKey(registry, dataDirs);
    if (auto report = ReadReport(entry / "report")) {
        std::error_code ec;
        fs::copy(entry / "tree", root, fs::copy_options::recursive, ec);
        if (!ec) return *report;
        fs::remove_all(root, ec);  // an unreadable copy: generate it as if the cache were not there
    }
    const db::InstallReport report = db::GenerateInstallation(registry, dataDirs, root, options);
    static std::atomic<int> counter{0};
    const fs::path staging =
        entry.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (!ec) fs::copy(root, staging / "tree", fs::copy_options::recursive, ec);
    if (!ec) WriteReport(staging / "report", report);
    if (!ec) fs::rename(staging, entry, ec);
    if (ec) fs::remove_all(staging, ec);  // another process was first, or the cache is full: no matter
    return report;
}

}  // namespace

std::filesystem::path DataSourceDir() { return QOR_DATA_SOURCE_DIR; }

std::filesystem::path GeneratedDataDir() { return QOR_GENERATED_DATA_DIR; }

std::vector<std::filesystem::path> ProductDataDirs() { return {DataSourceDir(), GeneratedDataDir()}; }

TestInstallation::TestInstallation(const db::TableRegistry& registry, const std::filesystem::path& dataDir,
                                   db::Session& session)
    : TestInstallation(registry, std::vector<std::filesystem::path>{dataDir}, session) {}

TestInstallation::TestInstallation(const db::TableRegistry& registry,
                                   const std::vector<std::filesystem::path>& dataDirs, db::Session& session)
    : root_(dir_ / "qor3"), session_(session) {
    // A test registers only the tables of the subsystems it checks; the others' rows are left out.
    report_ = GenerateOrCopy(registry, dataDirs, root_);
    for (const char* alias : kAliases) savedAliases_[alias] = session_.AliasPath(alias);
    db::SetInstallationAliases(session_, root_);
}

TestInstallation::~TestInstallation() {
    try {
        session_.ReleaseIdleFiles();
    } catch (...) {
        // A test that leaves a table open has failed already; the tree goes anyway.
    }
    for (const auto& [alias, path] : savedAliases_) {
        if (path)
            session_.SetAlias(alias, *path);
        else
            session_.RemoveAlias(alias);
    }
}

}  // namespace qor::test
