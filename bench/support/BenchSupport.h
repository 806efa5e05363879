// What the benchmarks share: a throw-away installation with a project in WORK, and the baseline they are
// measured against, the best hand-written read of table files with plain SQLite.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Installation.h"
#include "platform/db/TableDefs.h"
#include "platform/db/Value.h"

namespace qor::bench {

// A generated installation below a fresh temporary folder, the session's aliases pointing at it, and
// every skeleton table copied into WORK as a new project. Removed, with the session's idle files
// released, when destroyed.
class TempInstallation {
  public:
    TempInstallation(const db::TableRegistry& registry, const std::vector<std::filesystem::path>& dataDirs,
                     const db::InstallOptions& options = {});
    ~TempInstallation();
    TempInstallation(const TempInstallation&) = delete;
    TempInstallation& operator=(const TempInstallation&) = delete;

    const std::filesystem::path& Base() const { return base_; }  // scratch room beside the installation
    const std::filesystem::path& Root() const { return root_; }  // the installation
    std::filesystem::path Work() const { return root_ / "WORK"; }
    // Points the session's installation aliases and TAV_WORK at this installation (a benchmark that keeps
    // several projects switches between them).
    void Use() const;

  private:
    std::filesystem::path base_, root_;
};

// Inserts `count` rows into the work tables through one prepared statement.
void InsertRows(const std::string& sql, std::size_t count,
                const std::function<void(std::size_t, std::vector<db::Value>&)>& fill);

// One table file opened alone and read-only, in one read transaction with a cache sized for it, every
// column of every row of `sql` fetched in the planner's order (empty: all of the file's table). Returns a
// sum of what was fetched, for the caller to keep from being optimised away.
std::int64_t ReadFileRaw(const std::filesystem::path& file, const std::string& sql = {});
// The files one after the other, in seconds.
double ReadFilesRaw(const std::vector<std::filesystem::path>& files);

// Writes a scratch file of `bytes` into `folder` and removes it, unflushed, so that at least that much memory
// has just been given back. On a virtual machine whose host takes back the memory its guest leaves free for a
// couple of seconds (this one does), the first write into such memory costs many times what a write into
// memory freed a moment ago does: a file of hundreds of megabytes then takes seconds instead of a tenth of
// one, by chance, on whichever side meets it. Called before every turn of each side of a bench that writes
// such files, it leaves that chance to no side.
void FreeMemoryJustNow(const std::filesystem::path& folder, std::size_t bytes);

// The main of a bench that runs one project size after another: the sizes named on the command line, or
// `defaults`, each giving its figures through KeepBound (Bounds.h). Returns the bench's exit status: 0 when
// every size kept its bounds, 1 when one broke them, 2 when one failed (an exception, said on stderr).
int RunEachSize(int argc, char** argv, std::vector<int> defaults, const std::function<void(int)>& run);

// The resident set of the process in KiB, as the kernel counts it ("VmRSS"), and its high-water mark
// since the last ResetPeak ("VmHWM").
long ResidentKiB();
// Of the resident set, the pages of no file (the heap, the stacks): what a session's data would keep,
// where the rest is the code and the files mapped.
long AnonymousKiB();
// Of the resident set, the program's code: the pages of executable mappings of files (the program and its
// libraries), clean and shared, which the kernel drops whenever memory is short and reads again.
long CodeKiB();
long PeakKiB();
// Sets the high-water mark back to the resident set of now.
void ResetPeak();

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qor::bench
