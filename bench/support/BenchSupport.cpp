/*
 * Support for the benchmarks: temporary installations to measure in, plain SQLite reads to measure
 * against, and Linux process memory figures. A TempInstallation builds its folder tree, points the
 * process-wide default session at it and deletes the tree when it dies. Since that session is
 * shared, several installations alive at once must take turns through Use, and InsertRows writes
 * to whichever one TAV_WORK names at the time. The memory figures are parsed from /proc/self, in
 * KiB.
 */
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Bounds.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"

namespace qor::bench {

namespace fsys = std::filesystem;

TempInstallation::TempInstallation(const db::TableRegistry& registry, const std::vector<fsys::path>& dataDirs,
                                   const db::InstallOptions& options) {
    std::string pattern = (fsys::temp_directory_path() / "qor-bench-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the folder's name can be taken from pattern only
    // after this call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    base_ = pattern;
    root_ = base_ / "qor3";
    db::GenerateInstallation(registry, dataDirs, root_, options);
    db::SetInstallationAliases(db::Session::Default(), root_);
    // The work tables start as copies of the skeleton's, which GenerateInstallation must have
    // written first.
    for (const auto* t : registry.InHome(db::TableHome::Skeleton))
        db::CopyTable(root_ / "GLOBAL" / "SKELETON" / t->def.name, Work() / t->def.name);
}

void TempInstallation::Use() const {
    db::SetInstallationAliases(db::Session::Default(), root_);
    // Set after the installation's aliases, so that this Work() has the last word on TAV_WORK.
    db::Session::Default().SetAlias("TAV_WORK", Work());
}

void InsertRows(const std::string& sql, std::size_t count,
                const std::function<void(std::size_t, std::vector<db::Value>&)>& fill) {
    db::Query q("TAV_WORK", sql);
    q.ExecSQLForEach(count, fill);
}

TempInstallation::~TempInstallation() {
    // The session lets go of its idle files before their folder goes; the error code keeps a
    // failed removal from throwing out of the destructor.
    db::Session::Default().ReleaseIdleFiles();
    std::error_code ec;
    fsys::remove_all(base_, ec);
}

std::int64_t ReadFileRaw(const fsys::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + file.string());
    }
    // A negative cache size counts KiB, so this is 64 MiB; BEGIN puts the name lookup and the row
    // read in one transaction.
    sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    std::string query = sql;
    if (query.empty()) {
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
        // Without a query, the first table listed is read whole; its name is copied before
        // finalize frees the text.
        if (sqlite3_step(s) == SQLITE_ROW)
            query = std::string("SELECT * FROM \"") +
                    reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) + "\"";
        sqlite3_finalize(s);
    }
    std::int64_t sum = 0;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot read " + file.string());
    }
    const int columns = sqlite3_column_count(s);
    // Every column is fetched, integers adding their value and others their byte length: a row (7,
    // 'abc') adds 10.
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            sum += sqlite3_column_type(s, c) == SQLITE_INTEGER ? sqlite3_column_int64(s, c)
                                                               : sqlite3_column_bytes(s, c);
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return sum;
}

double ReadFilesRaw(const std::vector<fsys::path>& files) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (const auto& f : files) sum += ReadFileRaw(f);
    benchmark::DoNotOptimize(sum);
    return SecondsSince(start);
}

void FreeMemoryJustNow(const fsys::path& folder, std::size_t bytes) {
    const fsys::path scratch = folder / ("free-memory-" + std::to_string(::getpid()));
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + scratch.string());
    // Static, so from the first call on these 16 MiB count in the process's own memory figures.
    static const std::string piece(std::size_t{16} << 20, '\0');
    bool written = true;
    for (std::size_t done = 0; written && done < bytes;) {
        // A write may be short, so done advances by what was really written: 40 MiB takes at least
        // three writes (16, 16, 8).
        const ssize_t n = ::write(fd, piece.data(), std::min(piece.size(), bytes - done));
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    // Removed before it is ever flushed: its pages are given back without a write to the disk.
    ::unlink(scratch.c_str());
    // Thrown only after the close and unlink, so a full disk leaves no scratch file behind.
    if (!written) throw std::runtime_error("cannot write " + scratch.string());
}

namespace {
long StatusKiB(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return 0;
}
}  // namespace

long ResidentKiB() { return StatusKiB("VmRSS:"); }

long AnonymousKiB() { return StatusKiB("RssAnon:"); }

long CodeKiB() {
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool code = false;
    long kib = 0;
    while (std::getline(maps, line)) {
        // A mapping's first line: "start-end perms offset device inode [path]".
        if (const auto dash = line.find('-');
            dash != std::string::npos && dash < 17 && std::isxdigit(static_cast<unsigned char>(line[0]))) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode >> path;
            // Holds until the next mapping's first line, so the Rss line below counts only for
            // executable mappings of files: "r-xp" with a path passes, [vdso] does not.
            code = perms.size() >= 3 && perms[2] == 'x' && path.starts_with("/");
        } else if (code && line.rfind("Rss:", 0) == 0) {
            kib += std::stol(line.substr(4));
        }
    }
    return kib;
}

long PeakKiB() { return StatusKiB("VmHWM:"); }

// Writing 5 lowers VmHWM to the current resident size, so PeakKiB then covers only what follows.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int RunEachSize(int argc, char** argv, std::vector<int> defaults, const std::function<void(int)>& run) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = std::move(defaults);
    try {
        // Sizes on the command line replace the defaults; an exception skips the remaining sizes.
        for (const int size : sizes) run(size);
    } catch (const std::exception& e) {
        FailRun(e.what());
    }
    return BenchExitStatus();
}

}  // namespace qor::bench
