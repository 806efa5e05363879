// Refreshing every page of the loop-controller status window after a two-loop upload (512 devices) in a
// project of 25,000, 50,000 and 100,000 objects, against the best plain alternative: reading the same
// receive files and looking up the 512 labels by key in plain SQLite (one read transaction, a page cache
// that holds the table, one prepared statement). The refresh must stay within three times that.
// The refresh also keeps the trouble table in TAV_TEMP and reads it back sorted; the second baseline adds
// the same to the plain one (one write transaction of 512 prepared inserts, one sorted read).
//   ./build/release/bench/comms/qor_diagnostics_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "comms/diagnostics/ControllerChoice.h"
#include "comms/diagnostics/DiagnosticTables.h"
#include "comms/diagnostics/TroubleTable.h"
#include "core/DeviceSerialNumbers.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kCabinet = 1, kSlot = 3;

std::string TableName(int index) { return "T" + std::to_string(index); }

struct Project {
    bench::TempInstallation inst{apps::ProductTables(), {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    fsys::path root = inst.Root(), work = inst.Work(), folder = inst.Work() / "L01031";
    int objects;
    // The window's trouble table, kept open across its refreshes as the window keeps it.
    comms::diag::TroubleTableStore troubles{db::Session::Default()};

    explicit Project(int objectCount) : objects(objectCount) {
        inst.Use();
        Fill();
        WriteUpload();
        db::Session::Default().ReleaseIdleFiles();
    }

    // Objects spread over slots of 40 cabinets; the controller (1, 3) holds the 500 device addresses.
    void Fill() {
        db::Session& s = db::Session::Default();
        db::Transaction tx(s);
        db::Query q("TAV_WORK",
                    "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                    "\"Function Flag\", \"DOV Address\", \"Label Text\") VALUES (?, ?, ?, 'L', 0, ?)");
        q.ExecSQLForEach(static_cast<std::size_t>(objects), [](std::size_t i, std::vector<db::Value>& v) {
            const int address = static_cast<int>(i % 500) + 1;
            const int slotIndex = static_cast<int>(i / 500);
            const int cabinet = slotIndex % 40 + 1, slot = slotIndex / 40 + 3;
            v = {cabinet, slot, address, "Device " + std::to_string(i)};
        });
        // The controller's expected detectors and modules, by the serial numbers it reports.
        for (const char* table : {"SENSOR.DB", "MODULE.DB"}) {
            db::Query d("TAV_WORK",
                        std::string("INSERT INTO \"") + table +
                            "\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
                            "\"Function Flag\", \"Serial Number\") VALUES (?, ?, ?, ?, 'L', ?)");
            const bool modules = std::string(table) == "MODULE.DB";
            d.ExecSQLForEach(256, [&](std::size_t n, std::vector<db::Value>& v) {
                const std::size_t i = (n / 128) * 256 + n % 128 + (modules ? 128 : 0);
                int family = 0x12;
                const std::string serial = core::MakeDeviceSerialNumber(family, 0, static_cast<int>(i >> 8),
                                                                        static_cast<int>(i & 0xFF));
                v = {kCabinet, kSlot, static_cast<int>(i % 256) + 1 + (i >= 256 ? 250 : 0), i >= 256 ? 2 : 1,
                     serial};
            });
        }
        tx.Commit();
    }

    void Write(const std::string& name, const std::vector<std::uint8_t>& b) const {
        std::ofstream(folder / (name + ".RCV"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    // Two loops of 256 device indexes, every one with an address, a serial number and some faults.
    void WriteUpload() const {
        fsys::create_directories(folder);
        std::vector<std::uint8_t> addresses(1024), serials(2048), index(502), chain(512), bitmap(64, 0x55);
        for (std::size_t i = 0; i < 512; ++i) {
            const int address = static_cast<int>(i % 256) + 1 + (i >= 256 ? 250 : 0);
            addresses[i * 2] = static_cast<std::uint8_t>(address >> 8);
            addresses[i * 2 + 1] = static_cast<std::uint8_t>(address);
            serials[i * 4] = 0x12;
            serials[i * 4 + 2] = static_cast<std::uint8_t>(i >> 8);
            serials[i * 4 + 3] = static_cast<std::uint8_t>(i);
            chain[i] = static_cast<std::uint8_t>(i % 256);
        }
        for (std::size_t i = 0; i < 502; ++i) index[i] = static_cast<std::uint8_t>(i % 251);
        Write("EECRDINF", std::vector<std::uint8_t>(60, 2));
        Write(TableName(1), addresses);
        Write(TableName(2), index);
        Write(TableName(3), serials);
        Write(TableName(18), std::vector<std::uint8_t>(48, 1));
        Write(TableName(19), chain);
        Write(TableName(32), bitmap);
        for (const auto& slot : comms::diag::FaultSlotsOf(7, 1)) Write(slot.file, bitmap);
        Write("TRBBITDA", std::vector<std::uint8_t>(2008, 0x11));
        Write("MSGCNTRS", std::vector<std::uint8_t>(456, 3));
        Write("DEVDATE", std::vector<std::uint8_t>(8192, 9));
    }

    std::vector<fsys::path> Files() const {
        std::vector<fsys::path> files;
        for (const auto& e : fsys::directory_iterator(folder)) files.push_back(e.path());
        return files;
    }
};

Project& ProjectOf(int objects) {
    static std::map<int, std::unique_ptr<Project>> projects;
    auto& p = projects[objects];
    if (!p) p = std::make_unique<Project>(objects);
    p->inst.Use();
    return *p;
}

// Every receive file read whole, and 512 labels looked up by key: the plain baseline. Returns the bytes
// read; `labels` gets each label ("[No Match]" without a row).
std::size_t PlainReadAndLookUp(const Project& p, const std::vector<fsys::path>& files,
                               std::vector<std::string>& labels) {
    std::size_t bytes = 0;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<char> b(static_cast<std::size_t>(fsys::file_size(f)));
        in.read(b.data(), static_cast<std::streamsize>(b.size()));
        bytes += b.size();
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "OBJECT.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT \"Label Text\" FROM \"OBJECT\" WHERE \"Cabinet Number\" = ? AND \"Slot Position\" = "
        "? AND \"Device Address\" = ?",
        -1, &st, nullptr);
    labels.clear();
    for (int i = 0; i < 512; ++i) {
        sqlite3_bind_int(st, 1, kCabinet);
        sqlite3_bind_int(st, 2, kSlot);
        sqlite3_bind_int(st, 3, i % 500 + 1);
        labels.emplace_back(sqlite3_step(st) == SQLITE_ROW
                                ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                                : "[No Match]");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return bytes;
}

void BM_PlainReadAndLookup(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const auto files = p.Files();
    std::vector<std::string> labels;
    for (auto _ : state) {
        const std::size_t bytes = PlainReadAndLookUp(p, files, labels);
        if (labels.front() == "[No Match]") state.SkipWithError("no labels");
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(labels);
    }
}

// The baseline and, in plain SQLite, the trouble table written in one transaction and read back sorted.
void BM_PlainReadLookupAndTroubleTable(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const auto files = p.Files();
    const fsys::path temp = p.root / "TEMP" / "plain_trbltbl.sqlite";
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(
            db,
            "CREATE TABLE IF NOT EXISTS t (serial TEXT, address INTEGER, loop INTEGER, label TEXT, f0, "
            "f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, dirty INTEGER, pdate TEXT, mdate TEXT)",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::vector<std::string> labels;
    for (auto _ : state) {
        const std::size_t bytes = PlainReadAndLookUp(p, files, labels);
        sqlite3* t = nullptr;
        sqlite3_open_v2(temp.c_str(), &t, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(t, "BEGIN; DELETE FROM t", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(t, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &ins, nullptr);
        for (int i = 0; i < 512; ++i) {
            const std::string serial = "12000" + std::to_string(10000 + i);
            sqlite3_bind_text(ins, 1, serial.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 2, i % 256 + 1);
            sqlite3_bind_int(ins, 3, i / 256 + 1);
            sqlite3_bind_text(ins, 4, labels[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_TRANSIENT);
            for (int f = 5; f <= 15; ++f) sqlite3_bind_int(ins, f, (i + f) & 1);
            sqlite3_bind_int(ins, 16, 9);
            sqlite3_bind_text(ins, 17, "2020-01-01", -1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 18, "2020-01-01", -1, SQLITE_STATIC);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(t, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_stmt* sel = nullptr;
        sqlite3_prepare_v2(t, "SELECT * FROM t ORDER BY serial", -1, &sel, nullptr);
        std::size_t read = 0;
        while (sqlite3_step(sel) == SQLITE_ROW)
            for (int c = 0; c < 18; ++c) read += static_cast<std::size_t>(sqlite3_column_bytes(sel, c));
        sqlite3_finalize(sel);
        sqlite3_close(t);
        benchmark::DoNotOptimize(bytes + read);
    }
}

// The window's refresh: the labels and serial-number addresses of the controller in one read transaction,
// every page from the files, then the trouble table written to TAV_TEMP through the store the window
// keeps open between refreshes, and the grid's rows as the table sorts them.
void BM_RefreshAllPages(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const comms::diag::StatusMessages messages;
    for (auto _ : state) {
        const auto names = comms::diag::LoadDeviceNames(kCabinet, kSlot, true, db::Session::Default());
        const auto& labels = names.labels;
        const auto& serials = names.serials;
        comms::diag::UploadSource src;
        src.kind = 7;
        src.level = 1;
        src.dualLoop = true;
        src.serialAddress = [&](int loop, const std::string& serial, bool module) {
            return serials.Find(loop, serial, module);
        };
        src.file = [&](const std::string& t) { return p.folder / (t + ".RCV"); };
        src.babName = TableName;
        src.label = [&](int address) -> std::optional<std::string> {
            const auto it = labels.find(address);
            if (it == labels.end()) return std::nullopt;
            return it->second;
        };
        src.messages = &messages;
        const auto view = comms::diag::LoadUploadedView(src);
        if (view.rows.size() != 512) state.SkipWithError("not every device");
        const auto grid = p.troubles.Replace(view.rows, 7, 1, "Serial Number", true);
        if (grid.size() != 512 || grid[0][3] == "[No Match]") state.SkipWithError("not every row");
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(grid);
    }
}

}  // namespace

BENCHMARK(BM_PlainReadAndLookup)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLookupAndTroubleTable)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAllPages)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
