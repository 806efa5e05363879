// Refreshing every page of the loop-controller status window after a two-loop upload (500 devices) in a
// project of 25,000, 50,000 and 100,000 objects, against the best plain alternative: reading the same
// receive files and looking up the 500 labels by key in plain SQLite (one read transaction, a page cache
// that holds the table, one prepared statement). The refresh must stay within three times that.
// The refresh also keeps the trouble table in TAV_TEMP and reads it back sorted; the second baseline adds
// the same to the plain one (one write transaction of 500 prepared inserts, one sorted read).
// The project is the benches' installed one (the program's installer, the shipped library, the
// large-project generator); the two-loop Corvel controller is placed through the cabinet's module
// routine and its expected devices made by the mapping window's Accept All from a converted upload of
// both loops, so that the status upload's serial numbers name them as the panel would.
//   ./build/release/bench/comms/qor_diagnostics_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "OpenedProjects.h"
#include "apps/ProductSubsystems.h"
#include "comms/diagnostics/ControllerChoice.h"
#include "comms/diagnostics/DiagnosticTables.h"
#include "comms/diagnostics/TroubleTable.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/Subsystems.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

// The first free slot after the generated loop controllers.
constexpr int kCabinet = 1, kSlot = 12;
constexpr int kPerLoop = 250;  // 125 detectors and 125 modules on each loop
constexpr double kBound = 3.0;

std::string TableName(int index) { return "T" + std::to_string(index); }

// Loop `loop`'s devices: detectors at short addresses 1 to 125, modules from 128; device addresses 1 to
// 250 on the first loop, 251 to 500 on the second.
std::vector<bench::UploadedLoopDevice> LoopDevices(int loop) {
    std::vector<bench::UploadedLoopDevice> devices;
    const int base = loop == 1 ? 0 : 250;
    for (int k = 0; k < kPerLoop; ++k) {
        const bool module = k >= kPerLoop / 2;
        const int sa = module ? 128 + k - kPerLoop / 2 : 1 + k;
        const int level = 1 + sa % 10;
        devices.push_back({sa, base + 1 + k, level, level > 1 ? sa - 1 : 0, loop});
    }
    return devices;
}

struct Project {
    bench::InstalledLargeProject inst;
    std::unique_ptr<bench::OpenProjectData> opened;
    fsys::path root = inst.Root(), work = inst.Work(),
               folder = inst.Work() / core::FormatLoopCardFolderName(kCabinet, kSlot);
    std::vector<int> addresses;  // every device's address, in upload order
    // The window's trouble table, kept open across its refreshes as the window keeps it.
    comms::diag::TroubleTableStore troubles{db::Session::Default()};

    explicit Project(int objectCount) : inst(bench::ShapeOfObjects(objectCount)) {
        inst.Use();
        opened = std::make_unique<bench::OpenProjectData>(inst);
        // As the program registers its subsystems at start: the upload conversion's converters with them.
        static const bool registered = [] {
            apps::RegisterProductSubsystems(core::SubsystemRegistry::Program());
            return true;
        }();
        (void)registered;
        bench::PlaceModule(kCabinet, kSlot, core::moduletype::kFrel);
        std::vector<bench::UploadedLoopDevice> devices = LoopDevices(1);
        const auto second = LoopDevices(2);
        devices.insert(devices.end(), second.begin(), second.end());
        bench::UploadCorvelLoop(kCabinet, kSlot, devices);
        for (int loop = 1; loop <= 2; ++loop)
            if (bench::AcceptCorvelLoop(kCabinet, kSlot, loop) != kPerLoop)
                throw std::runtime_error("Accept All missed devices of loop " + std::to_string(loop));
        WriteStatusUpload(devices);
        for (const auto& d : devices) addresses.push_back(d.address);
        bench::ReleaseWorkFiles();
    }

    void Write(const std::string& name, const std::vector<std::uint8_t>& b) const {
        std::ofstream(folder / (name + ".RCV"), std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }

    // What the controller sends the status window: both loops' 256 device indexes with their address and
    // serial number, and some faults.
    void WriteStatusUpload(const std::vector<bench::UploadedLoopDevice>& devices) const {
        fsys::create_directories(folder);
        std::vector<std::uint8_t> addresses(1024), serials(2048), index(502), chain(512), bitmap(64, 0x55);
        for (const auto& d : devices) {
            const std::size_t i = static_cast<std::size_t>((d.loop - 1) * 256 + d.shortAddress);
            addresses[i * 2] = static_cast<std::uint8_t>(d.address >> 8);
            addresses[i * 2 + 1] = static_cast<std::uint8_t>(d.address);
            const auto serial = bench::UploadedSerialBytes(kCabinet, kSlot, d);
            std::copy(serial.begin(), serial.end(), serials.begin() + static_cast<std::ptrdiff_t>(i * 4));
            chain[i] = static_cast<std::uint8_t>(d.shortAddress);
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
        for (const auto& e : fsys::directory_iterator(folder))
            if (e.path().extension() == ".RCV") files.push_back(e.path());
        return files;
    }
};

Project& ProjectOf(int objects) { return bench::OpenedProjectOf<Project>(objects); }

// Every receive file read whole, and every device's label looked up by key: the plain baseline. Returns the
// bytes read; `labels` gets each label ("[No Match]" without a row).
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
    for (const int address : p.addresses) {
        sqlite3_bind_int(st, 1, kCabinet);
        sqlite3_bind_int(st, 2, kSlot);
        sqlite3_bind_int(st, 3, address);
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

// The plain trouble table's file, made empty once.
fsys::path PlainTroubleTable(const Project& p) {
    const fsys::path temp = p.root / "TEMP" / "plain_trbltbl.sqlite";
    sqlite3* db = nullptr;
    sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS t (serial TEXT, address INTEGER, loop INTEGER, label TEXT, f0, "
                 "f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, dirty INTEGER, pdate TEXT, mdate TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return temp;
}

// The baseline and, in plain SQLite, the trouble table written in one transaction and read back sorted.
std::size_t PlainWithTroubleTable(const Project& p, const std::vector<fsys::path>& files,
                                  const fsys::path& temp, std::vector<std::string>& labels) {
    const std::size_t bytes = PlainReadAndLookUp(p, files, labels);
    sqlite3* t = nullptr;
    sqlite3_open_v2(temp.c_str(), &t, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(t, "BEGIN; DELETE FROM t", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(t, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                       &ins, nullptr);
    for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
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
    return bytes + read;
}

void BM_PlainReadLookupAndTroubleTable(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const auto files = p.Files();
    const fsys::path temp = PlainTroubleTable(p);
    std::vector<std::string> labels;
    for (auto _ : state) benchmark::DoNotOptimize(PlainWithTroubleTable(p, files, temp, labels));
}

// The window's refresh: the labels and serial-number addresses of the controller in one read transaction,
// every page from the files, then the trouble table written to TAV_TEMP through the store the window
// keeps open between refreshes, and the grid's rows as the table sorts them. False when rows are missing.
bool RefreshOnce(Project& p, const comms::diag::StatusMessages& messages) {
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
    const auto grid = p.troubles.Replace(view.rows, 7, 1, "Serial Number", true);
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(grid);
    return view.rows.size() == p.addresses.size() && grid.size() == p.addresses.size() &&
           grid[0][3] != "[No Match]";
}

void BM_RefreshAllPages(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const comms::diag::StatusMessages messages;
    for (auto _ : state)
        if (!RefreshOnce(p, messages)) state.SkipWithError("not every row");
}

// The refresh and both baselines taking turns in rounds; the refresh's ratio to each.
void BM_RefreshAgainstPlainSqlite(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const comms::diag::StatusMessages messages;
    const auto files = p.Files();
    const fsys::path temp = PlainTroubleTable(p);
    std::vector<std::string> labels;
    auto plain = [&] { benchmark::DoNotOptimize(PlainReadAndLookUp(p, files, labels)); };
    auto plainTable = [&] { benchmark::DoNotOptimize(PlainWithTroubleTable(p, files, temp, labels)); };
    const int repeats = bench::RepeatsFor({plain, plainTable});
    const std::vector<std::function<double()>> sides = {bench::Repeated(
                                                            [&] {
                                                                if (!RefreshOnce(p, messages))
                                                                    throw std::runtime_error("not every row");
                                                            },
                                                            repeats),
                                                        bench::Repeated(plain, repeats),
                                                        bench::Repeated(plainTable, repeats)};
    const std::string size = std::to_string(state.range(0)) + " objects" +
                             (repeats > 1 ? " (" + std::to_string(repeats) + " runs a round)" : "");
    for (auto _ : state)
        bench::KeepBoundsInRounds(
            {{"Status refresh against the read and look-ups, " + size, 0, 1, kBound},
             {"Status refresh against them with the trouble table, " + size, 0, 2, kBound}},
            [&](int round) { return bench::TakeTurns(sides, round); });
}

}  // namespace

BENCHMARK(BM_PlainReadAndLookup)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadLookupAndTroubleTable)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAllPages)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAgainstPlainSqlite)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
