// The comparison report against the best hand-written SQLite read of the same result file, at three sizes.
//
//   N changed points with three property changes and one response each, on 1000 changed modules of 50
//   changed cabinets. The report at the device level (every row read, the whole document built and
//   written into the reports folder) against one full read of the nine result tables with plain SQLite
//   (one read transaction, a sized cache, every column of every row).
//   The markup the report must write is about twenty times its data, so its bound is set against the
//   least any hand-written generation of the same document can cost: the same full read, then the
//   document's very bytes (made beforehand, so their making costs nothing) written aside, flushed and
//   renamed into place as every report file is. The report must stay within 3 times that.
//
// Each figure is the median of its rounds, the sides taking turns, so that another process's burst does not
// decide it; before every run a scratch file a quarter larger than the document is written and removed, so
// that no side's write meets memory the machine's host has taken back (see FreeMemoryJustNow).
//   ./build/release/bench/qor_report_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "compare/report/HtmlReport.h"
#include "platform/db/DatabaseFile.h"

using namespace qor;
using namespace qor::compare;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root = fs::temp_directory_path() / ("qor-report-bench-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(root / "REPORTS"); }
    ~Scratch() { fs::remove_all(root); }
};

constexpr int kCabinets = 50;
constexpr int kModulesPerCabinet = 20;

void WriteResults(const fs::path& file, int points) {
    db::DatabaseFile::Create(file, ResultTableDefs());
    db::DatabaseFile db(file);
    db.Begin();
    auto dev = db.Prepare(
        "INSERT INTO \"MekDevices\" (\"ID\", \"DeviceTypeID\", \"DeviceCategory\", \"DifferenceType\", "
        "\"CabinetNumber\", \"SlotPosition\", \"DOVAddress\", \"FunctionFlag\", \"DeviceAddress\", "
        "\"LabelText\", "
        "\"LocationText\") VALUES (?, ?, ?, 2, ?, ?, ?, 'L', ?, ?, ?)");
    auto chg = db.Prepare(
        "INSERT INTO \"MekChanges\" (\"ID\", \"DeviceID\", \"PropertyID\", \"MasterValue\", "
        "\"CompareValue\") "
        "VALUES (?, ?, ?, ?, ?)");
    auto rsp = db.Prepare(
        "INSERT INTO \"MekResponses\" (\"ID\", \"DeviceID\", \"Action\", \"DifferenceType\", "
        "\"MasterValue\", "
        "\"CompareValue\") VALUES (?, ?, 'ALARM', 2, 'ON ZONE 1 ACTIVATE SIGNALS', 'ON ZONE 2 ACTIVATE "
        "SIGNALS')");
    int id = 1, changeID = 1;
    const auto object = [&](int category, int type, int cabinet, int slot, int dov, int address,
                            const std::string& label) {
        dev.Reset();
        dev.BindInt(1, id);
        dev.BindInt(2, type);
        dev.BindInt(3, category);
        dev.BindInt(4, cabinet);
        dev.BindInt(5, slot);
        dev.BindInt(6, dov);
        dev.BindInt(7, address);
        dev.BindText(8, label);
        dev.BindText(9, "Level 2 corridor north");
        dev.Run();
        for (int p = 0; p < 3; ++p) {
            chg.Reset();
            chg.BindInt(1, changeID++);
            chg.BindInt(2, id);
            chg.BindInt(3, 201 + p);
            chg.BindText(4, "Master value " + std::to_string(p));
            chg.BindText(5, "Compare value " + std::to_string(p));
            chg.Run();
        }
        return id++;
    };
    const int modules = kCabinets * kModulesPerCabinet;
    const int perModule = (points + modules - 1) / modules;
    int written = 0;
    for (int c = 1; c <= kCabinets; ++c) {
        object(kCategoryCabinet, 1, c, 0, 0, 0, "Cabinet " + std::to_string(c));
        for (int m = 0; m < kModulesPerCabinet; ++m) {
            object(kCategoryModule, 50, c, m + 3, m + 1, 0, "Loop " + std::to_string(m));
            for (int a = 1; a <= perModule && written < points; ++a, ++written) {
                const int point =
                    object(kCategoryPoint, 7, c, m + 3, m + 1, a, "Smoke detector " + std::to_string(a));
                rsp.Reset();
                rsp.BindInt(1, id++);
                rsp.BindInt(2, point);
                rsp.Run();
            }
        }
    }
    for (auto [t, table] : {std::pair{1, kCabinetTypeTable}, {7, kDeviceTypeTable}, {50, kDeviceTypeTable}})
        db.Exec(
            "INSERT INTO \"MekDeviceTypeLookup\" (\"ID\", \"DeviceTypeText\", \"TypeTable\") VALUES (?, ?, "
            "?)",
            {t, "Type " + std::to_string(t), table});
    for (int p = 201; p <= 203; ++p)
        db.Exec("INSERT INTO \"MekPropertyLookup\" VALUES (?, ?)", {p, "Property " + std::to_string(p)});
    db.Commit();
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// Every column of every row of the nine tables, in one read transaction.
std::size_t ReadByHand(const fs::path& file) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_exec(db, "PRAGMA cache_size = -262144; BEGIN", nullptr, nullptr, nullptr);
    std::size_t touched = 0;
    for (std::string_view table :
         {kMekActionLookup, kMekActions, kMekChanges, kMekDevices, kMekDeviceTypeLookup, kMekGroupMembers,
          kMekMemberChanges, kMekPropertyLookup, kMekResponses}) {
        sqlite3_stmt* s = nullptr;
        const std::string sql = "SELECT * FROM \"" + std::string(table) + "\"";
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_TEXT)
                    touched += static_cast<std::size_t>(sqlite3_column_bytes(s, c)) +
                               (sqlite3_column_text(s, c) != nullptr);
                else
                    touched += static_cast<std::size_t>(sqlite3_column_int64(s, c) & 1);
            }
        }
        Check(rc, db);
        sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return touched;
}

// The least a hand-written report of `document` costs: the full read, then the bytes written aside,
// flushed to the disk and renamed over the target.
std::size_t ReadAndWriteByHand(const fs::path& file, const std::string& document, const fs::path& target) {
    const std::size_t touched = ReadByHand(file);
    const fs::path aside = target.string() + ".tmp";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + aside.string());
    for (std::size_t done = 0; done < document.size();) {
        const ssize_t n = ::write(fd, document.data() + done, document.size() - done);
        if (n <= 0) throw std::runtime_error("cannot write " + aside.string());
        done += static_cast<std::size_t>(n);
    }
    if (::write(fd, "\r\n", 2) != 2 || ::fsync(fd) != 0) throw std::runtime_error("cannot flush");
    ::close(fd);
    fs::rename(aside, target);
    return touched;
}

void BM_DeviceLevelReport(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Scratch scratch;
    const fs::path file = scratch.root / "compareoutput.mdb";
    WriteResults(file, points);
    Values().ReportsDir = scratch.root / "REPORTS";
    const std::string document = report::THTMLOBJ(file).Build(0);
    const fs::path byHand = scratch.root / "REPORTS" / "byhand.HTML";
    std::size_t bytes = 0;
    auto freeMemory = [&] { bench::FreeMemoryJustNow(scratch.root, document.size() + document.size() / 4); };
    const std::string size = std::to_string(points) + " points";
    for (auto _ : state)
        // The document's own bytes must be written whatever writes it: the floor is the read and that write.
        bench::KeepBoundsInRounds(
            {{"Comparison report, " + size + " (" + std::to_string(document.size() >> 20) + " MB of HTML)", 0,
              3, 3.0},
             {"the report built without writing it, " + size, 1},
             {"the report against the plain read alone, " + size, 0, 2}},
            [&](int round) {
                return bench::TakeTurns(
                    {bench::Timed([&] { bytes = report::GenHTML(file, 0).size(); }, freeMemory),
                     bench::Timed([&] { benchmark::DoNotOptimize(report::THTMLOBJ(file).Build(0).size()); },
                                  freeMemory),
                     bench::Timed([&] { benchmark::DoNotOptimize(ReadByHand(file)); }, freeMemory),
                     bench::Timed(
                         [&] { benchmark::DoNotOptimize(ReadAndWriteByHand(file, document, byHand)); },
                         freeMemory)},
                    round);
            });
    if (bytes != document.size()) throw std::runtime_error("the report is not the document measured");
}

}  // namespace

BENCHMARK(BM_DeviceLevelReport)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
