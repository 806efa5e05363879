// Mapping one Corvel loop in a project of 64 cabinets and 100,000 objects: the loop's expected devices
// with their labels and its uploaded rows read, matched, and built into the wiring diagram with every
// line's text, against plain SQLite reading the same rows in one read transaction (key indexes, a sized
// cache). Sizes: 100 expected / 120 actual and 250 expected / 300 actual devices. The figure to quote is
// BM_MappingAgainstPlainSqlite's ratio, which times the two in turns.
// Accept All on a loop of 125 or 250 reported devices that the project does not have yet (cabinet 1,
// slot 6): every device becomes an expected device with its object and its reported row is marked,
// one transaction per device, against plain SQLite making the same inserts and updates, one
// transaction per device; BM_AcceptAllAgainstPlainSqlite gives the ratio.
//   ./build/release/bench/loopdevices/qor_corvel_mapping_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "core/OutlineNodes.h"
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

constexpr int kCabinets = 64;
constexpr int kObjects = 100000;
constexpr int kSlots = 2;  // loop controllers per cabinet, slots 4 and 5

void Rows(const std::string& sql, std::size_t rows, const db::Query::ParameterFill& fill) {
    db::Query q("TAV_WORK", sql);
    q.ExecSQLForEach(rows, fill);
}

// Every controller's loop 1 holds `expected` configured devices (half detectors, half modules) with
// their object rows, and `actual` uploaded rows whose chain runs ten levels deep; OBJECT.DB is filled
// up to 100,000 rows by other points. The controller of cabinet 1, slot 4 is the one mapped.
struct Project {
    bench::TempInstallation installation{apps::ProductTables(),
                                         {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    fsys::path work;

    Project() {
        db::Transaction tx(db::Session::Default());
        Rows("INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\") VALUES (?1, ?2)", kCabinets,
             [](std::size_t i, std::vector<db::Value>& v) {
                 v = {static_cast<int>(i) + 1, "Cabinet " + std::to_string(i + 1)};
             });
        Rows(
            "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Dual Loop Flag\", \"Loop1 "
            "Mapping\") "
            "VALUES (?1, ?2, 1, 1)",
            kCabinets * kSlots, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / kSlots) + 1, static_cast<int>(i % kSlots) + 4};
            });
        // Five groups on loop 1 of every controller; the detectors use the third.
        Rows(
            "INSERT INTO \"CorvelGroups.DB\" (\"Cabinet Number\", \"Slot Position\", \"Loop\", "
            "\"Group_Index_no\", "
            "\"Group_name\", \"Output_Type\") VALUES (?1, ?2, 1, ?3, ?4, 44)",
            kCabinets * kSlots * 5, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / (kSlots * 5)) + 1, static_cast<int>(i / 5 % kSlots) + 4,
                     static_cast<int>(i % 5), "Group " + std::to_string(i)};
            });
        int objects = 0;
        for (const int size : {100, 250}) {
            // Size 100 lives in slot 5, size 250 in slot 4, of every cabinet.
            const int slot = size == 250 ? 4 : 5;
            const std::size_t n = static_cast<std::size_t>(kCabinets) * static_cast<std::size_t>(size);
            auto address = [size](std::size_t i) {
                const int k = static_cast<int>(i) % size;
                return k < size / 2 ? 1 + k : 126 + (k - size / 2);
            };
            auto cabinet = [size](std::size_t i) { return static_cast<int>(i) / size + 1; };
            auto serial = [](int cab, int addr) { return std::to_string(1000000000 + cab * 1000 + addr); };
            Rows(
                "INSERT INTO \"SENSOR.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                "\"Loop "
                "Number\", \"Function Flag\", \"Serial Number\", \"Model\", \"Tav Index\", \"Personality "
                "Code\", "
                "\"Group_Number\") VALUES (?1, ?2, ?3, 1, 'L', ?4, 'CRVA-PS', 10, 1, ?5)",
                n / 2, [&](std::size_t i, std::vector<db::Value>& v) {
                    const std::size_t j =
                        i / static_cast<std::size_t>(size / 2) * static_cast<std::size_t>(size) +
                        i % static_cast<std::size_t>(size / 2);
                    v = {cabinet(j), slot, address(j), serial(cabinet(j), address(j)),
                         ((cabinet(j) - 1) * kSlots + (slot - 4)) * 5 + 3};
                });
            Rows(
                "INSERT INTO \"MODULE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                "\"Loop "
                "Number\", \"Function Flag\", \"Serial Number\", \"Model\", \"Tav Index\", \"Personality "
                "Code\") "
                "VALUES (?1, ?2, ?3, 1, 'L', ?4, 'CRVA-MM', 40, 1)",
                n / 2, [&](std::size_t i, std::vector<db::Value>& v) {
                    const std::size_t j =
                        i / static_cast<std::size_t>(size / 2) * static_cast<std::size_t>(size) +
                        static_cast<std::size_t>(size / 2) + i % static_cast<std::size_t>(size / 2);
                    v = {cabinet(j), slot, address(j), serial(cabinet(j), address(j))};
                });
            Rows(
                "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                "\"Function "
                "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\") VALUES (?1, ?2, ?3, 'L', 0, 10, ?4)",
                n, [&](std::size_t i, std::vector<db::Value>& v) {
                    v = {cabinet(i), slot, address(i), "Device " + std::to_string(i)};
                });
            objects += static_cast<int>(n);
            // Uploaded rows: 6 for every 5 expected, the extra ones unknown to the project.
            const int actual = size * 6 / 5;
            for (const bool module : {false, true}) {
                Rows(std::string("INSERT INTO \"") + (module ? "ACTMOD.DB" : "ACTSENS.DB") +
                         "\" (\"Cabinet Number\", \"Slot Position\", \"Loop Number\", \"Device Address\", "
                         "\"Short "
                         "Address\", \"Serial Number\", \"Model\", \"Personality Code\", \"Ready Com\", "
                         "\"Chain "
                         "Level\", \"Chain Next Short Address\") VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, 1, 1, "
                         "?7, ?8)",
                     static_cast<std::size_t>(kCabinets * actual / 2),
                     [&](std::size_t i, std::vector<db::Value>& v) {
                         const int cab = static_cast<int>(i) / (actual / 2) + 1;
                         const int k = static_cast<int>(i) % (actual / 2);
                         const int sa = module ? actual / 2 + k : k;
                         const int addr = k < size / 2 ? (module ? 126 : 1) + k : 0;
                         const int level = 1 + sa % 10;
                         v = {cab,
                              slot,
                              addr,
                              sa,
                              addr ? serial(cab, addr) : std::to_string(2000000000 + sa),
                              module ? "CRVA-MM" : "CRVA-PS",
                              level,
                              level > 1 ? sa - 1 : 0};
                     });
            }
        }
        Rows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\") VALUES (?1, ?2, ?3, 'L', 0, 10, ?4)",
            static_cast<std::size_t>(kObjects - objects), [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i % kCabinets) + 1, 10 + static_cast<int>(i / kCabinets / 500),
                     static_cast<int>(i / kCabinets % 500) + 1, "Point " + std::to_string(i)};
            });
        // The loop to accept: cabinet 1, slot 6, reported devices only.
        Rows(
            "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Dual Loop Flag\", \"Loop1 "
            "Mapping\") "
            "VALUES (1, 6, 1, 1)",
            1, [](std::size_t, std::vector<db::Value>&) {});
        for (const bool module : {false, true})
            Rows(
                std::string("INSERT INTO \"") + (module ? "ACTMOD.DB" : "ACTSENS.DB") +
                    "\" (\"Cabinet Number\", \"Slot Position\", \"Loop Number\", \"Device Address\", \"Short "
                    "Address\", \"Serial Number\", \"Model\", \"Personality Code\", \"Ready Com\", \"Chain "
                    "Level\", "
                    "\"State\") VALUES (1, 6, 1, ?1, ?2, ?3, ?4, 1, 1, 1, 0)",
                125, [module](std::size_t i, std::vector<db::Value>& v) {
                    const int k = static_cast<int>(i);
                    const int addr = (module ? 126 : 1) + k;
                    v = {addr, (module ? 125 : 0) + k, std::to_string(3000000000LL + addr),
                         module ? "CRVA-MM" : "CRVA-PS"};
                });
        db::ExecBound("TAV_WORK", "UPDATE \"ACTSENS.DB\" SET \"Sensitivity\" = 3 WHERE \"Slot Position\" = 6",
                      {});
        tx.Commit();
        db::Session::Default().ReleaseIdleFiles();
        work = *db::Session::Default().AliasPath("TAV_WORK");
    }
};

Project& TheProject() {
    static Project p;
    return p;
}

int SlotOfSize(std::int64_t size) { return size == 250 ? 4 : 5; }

// Our side: the load of the loop as the diagram runs it, the tree and every line's text.
std::size_t MappingOnce(std::int64_t size) {
    loopdevices::TCorvelMapping mapping;
    loopdevices::TLoopStatistics stats("Cabinet 1", "Loop card", 1, SlotOfSize(size), 1);
    mapping.Load(1, SlotOfSize(size), 1, true, &stats);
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
    const int slot = SlotOfSize(size);
    std::int64_t sum = 0;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    auto run = [&](const std::string& sql, bool bindLoop) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
        sqlite3_bind_int(s, 1, 1);
        sqlite3_bind_int(s, 2, slot);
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
BENCHMARK(BM_MapLoop)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

void BM_PlainSqlite(benchmark::State& state) {
    TheProject();
    for (auto _ : state) benchmark::DoNotOptimize(PlainOnce(state.range(0)));
}
BENCHMARK(BM_PlainSqlite)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

// The two in turns, so that both see the same machine; the ratio of the medians.
void BM_MappingAgainstPlainSqlite(benchmark::State& state) {
    TheProject();
    std::vector<double> ours, plain;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(MappingOnce(state.range(0)));
        ours.push_back(bench::SecondsSince(t));
        t = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainOnce(state.range(0)));
        plain.push_back(bench::SecondsSince(t));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double o = median(ours), p = median(plain);
    state.counters["ours_ms"] = o * 1000;
    state.counters["plain_ms"] = p * 1000;
    state.counters["ratio"] = p > 0 ? o / p : 0;
}
BENCHMARK(BM_MappingAgainstPlainSqlite)->Arg(100)->Arg(250)->Iterations(40)->Unit(benchmark::kMillisecond);

// --- Accept All ---

constexpr int kAcceptSlot = 6;

// The loop back to what the upload left: no expected devices, every reported one new. Not timed.
void ResetAcceptLoop() {
    db::Transaction tx(db::Session::Default());
    for (const char* t : {"SENSOR.DB", "MODULE.DB", "OBJECT.DB"})
        db::ExecBound(
            "TAV_WORK",
            std::string("DELETE FROM \"") + t + "\" WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = ?1",
            {kAcceptSlot});
    for (const char* t : {"ACTSENS.DB", "ACTMOD.DB"})
        db::ExecBound("TAV_WORK",
                      std::string("UPDATE \"") + t +
                          "\" SET \"State\" = 0 WHERE \"Cabinet Number\" = 1 AND \"Slot "
                          "Position\" = ?1",
                      {kAcceptSlot});
    tx.Commit();
}

// The size's devices: half detectors, half modules (short addresses 0.. and 125..).
bool InSize(const loopdevices::TADevice& a, std::int64_t size) {
    const int k = a.shortAddress % 125;
    return k < size / 2;
}

class NoChoices : public loopdevices::IMappingChoices {
  public:
    int PickAddress(int current, int, int, const loopdevices::CorvelAddressMaps&) override { return current; }
    std::optional<int> PickDeviceType(const loopdevices::DevTypeRequest& r, bool&) override {
        return r.preselected;
    }
};

// Our side: the diagram's Accept All with both AutoAssign options, the loop loaded beforehand.
double AcceptAllOnce(std::int64_t size) {
    ResetAcceptLoop();
    loopdevices::TCorvelMapping mapping;
    mapping.Load(1, kAcceptSlot, 1, true, nullptr);
    // The size's devices only.
    std::erase_if(mapping.Actual, [size](const loopdevices::TADevice& a) { return !InSize(a, size); });
    mapping.ActualByShort.fill(-1);
    for (std::size_t i = 0; i < mapping.Actual.size(); ++i)
        mapping.ActualByShort[static_cast<std::size_t>(mapping.Actual[i].shortAddress)] = static_cast<int>(i);
    mapping.RematchAll();
    loopdevices::TCommonDeviceFuncs funcs;
    loopdevices::CorvelAddressMaps maps;
    funcs.BuildAddressMaps(maps, 1, kAcceptSlot);
    NoChoices choices;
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
    db::Session::Default().ReleaseIdleFiles();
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
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
        return s;
    };
    sqlite3_stmt* read = prepare(
        "SELECT 0, \"Short Address\", \"Device Address\", \"Serial Number\", \"Model\", \"Sensitivity\" FROM "
        "asdb.ACTSENS WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 6 UNION ALL SELECT 1, \"Short "
        "Address\", \"Device Address\", \"Serial Number\", \"Model\", 0 FROM amdb.ACTMOD WHERE \"Cabinet "
        "Number\" "
        "= 1 AND \"Slot Position\" = 6");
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
        if (d.sa % 125 < size / 2) devices.push_back(std::move(d));
    }
    sqlite3_finalize(read);
    sqlite3_stmt* sensor = prepare(
        "INSERT INTO main.SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop "
        "Number\", "
        "\"Function Flag\", \"Serial Number\", \"Model\", \"Sensitivity\", \"CCU Index\", \"Tav Index\", "
        "\"Personality Code\", \"Group_Number\") VALUES (1, 6, ?1, 1, 'L', ?2, ?3, ?4, 4, 3, 1, 0)");
    sqlite3_stmt* module = prepare(
        "INSERT INTO mdb.MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
        "\"Function Flag\", \"Serial Number\", \"Model\", \"CCU Index\", \"Tav Index\", \"Personality "
        "Code\", "
        "\"Dual Address\") VALUES (1, 6, ?1, 1, 'L', ?2, ?3, 6, 5, 1, 0)");
    sqlite3_stmt* object = prepare(
        "INSERT INTO odb.OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
        "Flag\", "
        "\"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Text Edited\", "
        "\"Routing Index\", \"Alt Routing Index\", \"AnnunciationRouteID\", \"AltAnnunciationRouteID\", \"Is "
        "Selected Flag\") VALUES (1, 6, ?1, 'L', 0, ?2, ?3, '', 1, 0, 0, 0, 0, 0, 0)");
    sqlite3_stmt* stateS = prepare(
        "UPDATE asdb.ACTSENS SET \"State\" = 1 WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 6 AND "
        "\"Loop "
        "Number\" = 1 AND \"Short Address\" = ?1");
    sqlite3_stmt* stateM = prepare(
        "UPDATE amdb.ACTMOD SET \"State\" = 1 WHERE \"Cabinet Number\" = 1 AND \"Slot Position\" = 6 AND "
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
    std::vector<double> ours, plain;
    for (auto _ : state) {
        ours.push_back(AcceptAllOnce(state.range(0)));
        plain.push_back(PlainAcceptOnce(state.range(0)));
        state.SetIterationTime(ours.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double o = median(ours), p = median(plain);
    state.counters["ours_ms"] = o * 1000;
    state.counters["plain_ms"] = p * 1000;
    state.counters["ratio"] = p > 0 ? o / p : 0;
}
BENCHMARK(BM_AcceptAllAgainstPlainSqlite)
    ->Arg(124)
    ->Arg(250)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
