// Mapping one Corvel loop in a project of 64 cabinets and 100,000 objects: the loop's expected devices
// with their labels and its uploaded rows read, matched, and built into the wiring diagram with every
// line's text, against plain SQLite reading the same rows in one read transaction (key indexes, a sized
// cache). Sizes: 100 expected / 120 reported and 200 expected / 240 reported devices. The figure to quote
// is BM_MappingAgainstPlainSqlite's ratio, which times the two in turns.
// Accept All on a loop of 124 or 250 reported devices that the project does not have yet: every device
// becomes an expected device with its object and its reported row is marked, one transaction per
// device, against plain SQLite making the same inserts and updates, one transaction per device;
// BM_AcceptAllAgainstPlainSqlite gives the ratio.
// The project is the benches' installed one (the program's installer, the shipped library, the
// large-project generator); its three Corvel controllers in cabinet 1 are placed through the cabinet's
// module routine, their loops uploaded and converted as the upload conversion window converts them, and
// the expected devices made by the mapping window's Accept All from a first upload.
//   ./build/release/bench/loopdevices/qor_corvel_mapping_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "apps/ProductSubsystems.h"
#include "core/ModuleTypes.h"
#include "core/OutlineNodes.h"
#include "core/Subsystems.h"
#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/CorvelAccept.h"
#include "loopdevices/CorvelMatching.h"
#include "loopdevices/MappingStatistics.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kObjects = 100000;
// The first free slot after the generated loop controllers, of the cabinets of the mapped loops of 200 and
// 100 expected devices and of the loop Accept All takes (a cabinet takes ten loops).
constexpr int kSlot = 12;
constexpr int kCab200 = 1, kCab100 = 2, kAcceptCab = 3;
// The bounds: each run within this many times its plain floor.
constexpr double kMappingBound = 3.0, kAcceptBound = 3.0;

// A loop of `detectors` detectors (short addresses from 1, device addresses alike) and `modules` modules
// (short addresses from 128, device addresses from 126), chained ten levels deep.
std::vector<bench::UploadedLoopDevice> LoopDevices(int detectors, int modules) {
    std::vector<bench::UploadedLoopDevice> devices;
    auto add = [&](int sa, int address) {
        const int level = 1 + sa % 10;
        devices.push_back({sa, address, level, level > 1 ? sa - 1 : 0});
    };
    for (int k = 0; k < detectors; ++k) add(1 + k, 1 + k);
    for (int k = 0; k < modules; ++k) add(128 + k, 126 + k);
    return devices;
}

struct Project {
    bench::InstalledLargeProject installation;
    bench::OpenProjectData opened{installation};
    fsys::path work;

    Project() : installation(bench::ShapeOfObjects(kObjects)) {
        apps::RegisterProductSubsystems(core::SubsystemRegistry::Program());
        for (const auto& [cab, size] : {std::pair{kCab200, 200}, std::pair{kCab100, 100}}) {
            bench::PlaceModule(cab, kSlot, core::moduletype::kFrel);
            // The first upload made the expected devices; the second reports a tenth more of each kind.
            bench::UploadCorvelLoop(cab, kSlot, LoopDevices(size / 2, size / 2));
            if (const int accepted = bench::AcceptCorvelLoop(cab, kSlot); accepted != size)
                throw std::runtime_error("Accept All took " + std::to_string(accepted) + " devices");
            bench::UploadCorvelLoop(cab, kSlot, LoopDevices(size / 2 + size / 10, size / 2 + size / 10));
        }
        bench::PlaceModule(kAcceptCab, kSlot, core::moduletype::kFrel);
        bench::UploadCorvelLoop(kAcceptCab, kSlot, LoopDevices(125, 125));
        bench::ReleaseWorkFiles();
        work = installation.Work();
    }
};

Project& TheProject() {
    static Project p;
    return p;
}

int CabinetOfSize(std::int64_t size) { return size == 200 ? kCab200 : kCab100; }

// Our side: the load of the loop as the diagram runs it, the tree and every line's text.
std::size_t MappingOnce(std::int64_t size) {
    loopdevices::TCorvelMapping mapping;
    loopdevices::TLoopStatistics stats("Cabinet", "Loop card", CabinetOfSize(size), kSlot, 1);
    mapping.Load(CabinetOfSize(size), kSlot, 1, true, &stats);
    core::OutlineTree tree;
    mapping.BuildDiagram(tree);
    std::size_t chars = 0;
    for (std::int32_t i = 1; i <= tree.ItemCount(); ++i) {
        auto& n = tree.Items(i);
        n.SetText(mapping.ComposeLineText(n.Tag, n.Level(), loopdevices::kDefaultAssociatedCodes, false));
        chars += n.Text().size();
    }
    if (mapping.Expected.size() != static_cast<std::size_t>(size) ||
        mapping.Actual.size() != static_cast<std::size_t>(size * 6 / 5))
        throw std::runtime_error("the loop lost devices: " + std::to_string(mapping.Expected.size()) +
                                 " expected, " + std::to_string(mapping.Actual.size()) + " actual");
    return chars;
}

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// The baseline: the same rows read with plain SQLite on one connection with the tables attached, in one
// read transaction with prepared statements and a sized cache.
std::int64_t PlainOnce(std::int64_t size) {
    const fsys::path work = TheProject().work;
    const fsys::path global = *db::Session::Default().AliasPath("TAV_GLOBAL");
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2((work / "SENSOR.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    for (const auto& [file, name] :
         {std::pair{work / "MODULE.DB", "mdb"}, std::pair{work / "ACTSENS.DB", "asdb"},
          std::pair{work / "ACTMOD.DB", "amdb"}, std::pair{work / "OBJECT.DB", "odb"},
          std::pair{work / "CorvelGroups.DB", "gdb"}, std::pair{global / "DEV_TYPE.DB", "ddb"}}) {
        const std::string sql = "ATTACH DATABASE '" + file.string() + "' AS " + name;
        Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    const int cab = CabinetOfSize(size);
    std::int64_t sum = 0;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    auto run = [&](const std::string& sql, bool bindLoop) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
        sqlite3_bind_int(s, 1, cab);
        sqlite3_bind_int(s, 2, kSlot);
        if (bindLoop) sqlite3_bind_int(s, 3, 1);
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                sum += sqlite3_column_int(s, c);
                sum += sqlite3_column_bytes(s, c);
            }
        sqlite3_finalize(s);
    };
    run("SELECT * FROM asdb.ACTSENS WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Loop "
        "Number\" = ?3",
        true);
    run("SELECT * FROM amdb.ACTMOD WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Loop "
        "Number\" = ?3",
        true);
    run("SELECT \"UniqueIndex\", \"Group_Index_no\" FROM gdb.CorvelGroups WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2",
        false);
    run("SELECT s.*, o.\"Label Text\" FROM main.SENSOR s LEFT JOIN odb.OBJECT o ON o.\"Cabinet Number\" = "
        "s.\"Cabinet "
        "Number\" AND o.\"Slot Position\" = s.\"Slot Position\" AND o.\"Device Address\" = s.\"Device "
        "Address\" "
        "AND o.\"Function Flag\" = s.\"Function Flag\" WHERE s.\"Cabinet Number\" = ?1 AND s.\"Slot "
        "Position\" = "
        "?2 AND s.\"Loop Number\" = ?3",
        true);
    run("SELECT s.*, o.\"Label Text\" FROM mdb.MODULE s LEFT JOIN odb.OBJECT o ON o.\"Cabinet Number\" = "
        "s.\"Cabinet "
        "Number\" AND o.\"Slot Position\" = s.\"Slot Position\" AND o.\"Device Address\" = s.\"Device "
        "Address\" "
        "AND o.\"Function Flag\" = s.\"Function Flag\" WHERE s.\"Cabinet Number\" = ?1 AND s.\"Slot "
        "Position\" = "
        "?2 AND s.\"Loop Number\" = ?3",
        true);
    run("SELECT \"Tav Index\", \"Device Type\" FROM ddb.DEV_TYPE WHERE ?1 + ?2 > 0", false);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return sum;
}

void BM_MapLoop(benchmark::State& state) {
    TheProject();
    for (auto _ : state) benchmark::DoNotOptimize(MappingOnce(state.range(0)));
    state.counters["expected"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MapLoop)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PlainSqlite(benchmark::State& state) {
    TheProject();
    for (auto _ : state) benchmark::DoNotOptimize(PlainOnce(state.range(0)));
}
BENCHMARK(BM_PlainSqlite)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The two taking turns in rounds, so that both see the same machine.
void BM_MappingAgainstPlainSqlite(benchmark::State& state) {
    TheProject();
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Mapping, " + std::to_string(state.range(0)) + " expected devices",
                                   kMappingBound,
                                   [&] { benchmark::DoNotOptimize(MappingOnce(state.range(0))); },
                                   {[&] { benchmark::DoNotOptimize(PlainOnce(state.range(0))); }});
}
BENCHMARK(BM_MappingAgainstPlainSqlite)->Arg(100)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Accept All ---

// The loop back to what the upload left: no expected devices, every reported one new. Not timed.
void ResetAcceptLoop() {
    db::Transaction tx(db::Session::Default());
    for (const char* t : {"SENSOR.DB", "MODULE.DB", "OBJECT.DB"})
        db::ExecBound(
            "TAV_WORK",
            std::string("DELETE FROM \"") + t +
                "\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" > 0",
            {kAcceptCab, kSlot});
    for (const char* t : {"ACTSENS.DB", "ACTMOD.DB"})
        db::ExecBound("TAV_WORK",
                      std::string("UPDATE \"") + t +
                          "\" SET \"State\" = 0 WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                          "Position\" = ?2",
                      {kAcceptCab, kSlot});
    tx.Commit();
}

// The size's devices: half detectors, half modules (short addresses from 1 and from 128).
bool InSize(int shortAddress, std::int64_t size) {
    return (shortAddress >= 128 ? shortAddress - 128 : shortAddress - 1) < size / 2;
}

// Our side: the diagram's Accept All with both AutoAssign options, the loop loaded beforehand.
double AcceptAllOnce(std::int64_t size) {
    ResetAcceptLoop();
    loopdevices::TCorvelMapping mapping;
    mapping.Load(kAcceptCab, kSlot, 1, true, nullptr);
    // The size's devices only.
    std::erase_if(mapping.Actual,
                  [size](const loopdevices::TADevice& a) { return !InSize(a.shortAddress, size); });
    mapping.ActualByShort.fill(-1);
    for (std::size_t i = 0; i < mapping.Actual.size(); ++i)
        mapping.ActualByShort[static_cast<std::size_t>(mapping.Actual[i].shortAddress)] = static_cast<int>(i);
    mapping.RematchAll();
    loopdevices::TCommonDeviceFuncs funcs;
    loopdevices::CorvelAddressMaps maps;
    funcs.BuildAddressMaps(maps, kAcceptCab, kSlot);
    bench::FirstOfferedChoices choices;
    loopdevices::TCorvelAccept accept(mapping, maps, funcs, choices);
    accept.AutoAddress = accept.AutoDeviceTypes = true;
    const auto t = std::chrono::steady_clock::now();
    const int written = accept.AcceptAll(true);
    const double seconds = bench::SecondsSince(t);
    if (written != size) throw std::runtime_error("Accept All wrote " + std::to_string(written) + " devices");
    return seconds;
}

// The baseline: one connection with the five files attached, prepared statements, a sized cache, and
// per device one transaction inserting the expected row and its object and marking the reported row.
double PlainAcceptOnce(std::int64_t size) {
    ResetAcceptLoop();
    bench::ReleaseWorkFiles();
    const fsys::path work = TheProject().work;
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2((work / "SENSOR.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    for (const auto& [file, name] :
         {std::pair{work / "MODULE.DB", "mdb"}, std::pair{work / "ACTSENS.DB", "asdb"},
          std::pair{work / "ACTMOD.DB", "amdb"}, std::pair{work / "OBJECT.DB", "odb"}}) {
        const std::string sql = "ATTACH DATABASE '" + file.string() + "' AS " + name;
        Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    auto prepare = [&](const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
        return s;
    };
    sqlite3_stmt* read = prepare(
        "SELECT 0, \"Short Address\", \"Device Address\", \"Serial Number\", \"Model\", \"Sensitivity\" FROM "
        "asdb.ACTSENS WHERE \"Cabinet Number\" = " +
        std::to_string(kAcceptCab) + " AND \"Slot Position\" = " + std::to_string(kSlot) +
        " UNION ALL SELECT 1, \"Short "
        "Address\", \"Device Address\", \"Serial Number\", \"Model\", 0 FROM amdb.ACTMOD WHERE \"Cabinet "
        "Number\" "
        "= " +
        std::to_string(kAcceptCab) + " AND \"Slot Position\" = " + std::to_string(kSlot));
    struct Device {
        bool module;
        int sa, addr, sens;
        std::string serial, model;
    };
    std::vector<Device> devices;
    while (sqlite3_step(read) == SQLITE_ROW) {
        Device d{sqlite3_column_int(read, 0) == 1,
                 sqlite3_column_int(read, 1),
                 sqlite3_column_int(read, 2),
                 sqlite3_column_int(read, 5),
                 reinterpret_cast<const char*>(sqlite3_column_text(read, 3)),
                 reinterpret_cast<const char*>(sqlite3_column_text(read, 4))};
        if (InSize(d.sa, size)) devices.push_back(std::move(d));
    }
    sqlite3_finalize(read);
    sqlite3_stmt* sensor = prepare(
        "INSERT INTO main.SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop "
        "Number\", "
        "\"Function Flag\", \"Serial Number\", \"Model\", \"Sensitivity\", \"CCU Index\", \"Tav Index\", "
        "\"Personality Code\", \"Group_Number\") VALUES (" +
        std::to_string(kAcceptCab) + ", " + std::to_string(kSlot) + ", ?1, 1, 'L', ?2, ?3, ?4, 4, 3, 1, 0)");
    sqlite3_stmt* module = prepare(
        "INSERT INTO mdb.MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
        "\"Function Flag\", \"Serial Number\", \"Model\", \"CCU Index\", \"Tav Index\", \"Personality "
        "Code\", "
        "\"Dual Address\") VALUES (" +
        std::to_string(kAcceptCab) + ", " + std::to_string(kSlot) + ", ?1, 1, 'L', ?2, ?3, 6, 5, 1, 0)");
    sqlite3_stmt* object = prepare(
        "INSERT INTO odb.OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
        "Flag\", "
        "\"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Text Edited\", "
        "\"Routing Index\", \"Alt Routing Index\", \"AnnunciationRouteID\", \"AltAnnunciationRouteID\", \"Is "
        "Selected Flag\") VALUES (" +
        std::to_string(kAcceptCab) + ", " + std::to_string(kSlot) +
        ", ?1, 'L', 0, ?2, ?3, '', 1, 0, 0, 0, 0, 0, 0)");
    sqlite3_stmt* stateS = prepare(
        "UPDATE asdb.ACTSENS SET \"State\" = 1 WHERE \"Cabinet Number\" = " + std::to_string(kAcceptCab) +
        " AND \"Slot Position\" = " + std::to_string(kSlot) +
        " AND "
        "\"Loop "
        "Number\" = 1 AND \"Short Address\" = ?1");
    sqlite3_stmt* stateM = prepare(
        "UPDATE amdb.ACTMOD SET \"State\" = 1 WHERE \"Cabinet Number\" = " + std::to_string(kAcceptCab) +
        " AND \"Slot Position\" = " + std::to_string(kSlot) +
        " AND "
        "\"Loop "
        "Number\" = 1 AND \"Short Address\" = ?1");
    auto step = [&](sqlite3_stmt* s) {
        Check(sqlite3_step(s), db);
        sqlite3_reset(s);
    };
    const auto t = std::chrono::steady_clock::now();
    for (const Device& d : devices) {
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        sqlite3_stmt* row = d.module ? module : sensor;
        sqlite3_bind_int(row, 1, d.addr);
        sqlite3_bind_text(row, 2, d.serial.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(row, 3, d.model.c_str(), -1, SQLITE_TRANSIENT);
        if (!d.module) sqlite3_bind_int(row, 4, d.sens);
        step(row);
        sqlite3_bind_int(object, 1, d.addr);
        sqlite3_bind_int(object, 2, d.module ? 6 : 4);
        sqlite3_bind_int(object, 3, d.module ? 5 : 3);
        step(object);
        sqlite3_stmt* state = d.module ? stateM : stateS;
        sqlite3_bind_int(state, 1, d.sa);
        step(state);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    const double seconds = bench::SecondsSince(t);
    for (sqlite3_stmt* s : {sensor, module, object, stateS, stateM}) sqlite3_finalize(s);
    sqlite3_close(db);
    if (devices.size() != static_cast<std::size_t>(size))
        throw std::runtime_error("the plain loop lost devices");
    return seconds;
}

void BM_AcceptAllAgainstPlainSqlite(benchmark::State& state) {
    TheProject();
    for (auto _ : state)
        bench::KeepBoundInRounds(
            "Accept All, " + std::to_string(state.range(0)) + " devices", kAcceptBound,
            [&] { return AcceptAllOnce(state.range(0)); }, [&] { return PlainAcceptOnce(state.range(0)); });
}
BENCHMARK(BM_AcceptAllAgainstPlainSqlite)->Arg(124)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
