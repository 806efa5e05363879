// The physical configuration of every cabinet of a project (64 cabinets of 18 modules each and 100,000
// objects at full size), built as the CPU image builds it, against one read with plain SQLite (each file
// alone, one read transaction, a sized cache) of the rows it reads: the rail modules, the modules' and
// zones' points, the audio units, zones and templates. Best of three at three sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "paneldb/cpuimage/PhysicalConfig.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::paneldb;

namespace {

// Rows through one prepared statement in one transaction.
void Insert(const char* alias, const char* table, const std::vector<const char*>& fields, std::size_t rows,
            const std::function<void(std::size_t, std::vector<db::Value>&)>& fill) {
    std::string names, marks;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        names += (i ? ", " : "") + db::QuoteIdent(fields[i]);
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    const auto path = db::Table(alias, table).FilePath();
    db::Transaction tx(db::Session::Default(), {path});
    db::Query q(alias, "INSERT INTO " + db::QuoteIdent(table) + " (" + names + ") VALUES (" + marks + ")");
    q.ExecSQLForEach(rows, fill);
    tx.Commit();
}

// Each cabinet: the CPU, then per group of six slots a loop controller, an output module with its switch
// display, a zone card with eight zones, a power supply, an amplifier and an audio unit.
constexpr int kGroups = 3;
constexpr int kModulesPerCabinet = 6 * kGroups;

struct Project {
    bench::TempInstallation installation{apps::ProductTables(), {}};
    std::filesystem::path root = installation.Base();
    int cabinets;
    explicit Project(int scale /* 1, 2, 4: a quarter, half, all */) : cabinets(16 * scale) {
        db::Query("TAV_WORK", "DELETE FROM \"PV_PROJ.DB\"").ExecSQL();
        Insert("TAV_WORK", "PV_PROJ.DB", {"Project Name", "Version Number", "Market Place Name"}, 1,
               [](std::size_t, auto& v) {
                   v = {"BENCH", "01.00.00", "Bench Market"};
               });
        Insert("TAV_GLOBAL", "MARKET.DB", {"Market Place Name", "Market Place ID", "Base Template"}, 1,
               [](std::size_t, auto& v) {
                   v = {"Bench Market", 1, "T"};
               });
        const std::vector<std::pair<std::int64_t, int>> templates = {
            {30, 0}, {29, 0}, {29, 2}, {257, 0}, {26, 0}};
        Insert("TAV_GLOBAL", "CFGSTRNG.DB",
               {"Base Template", "CCU DOV Value", "Function Flag", "Tav Index", "Config String"},
               templates.size(), [&](std::size_t i, auto& v) {
                   v = {"T", templates[i].first, "L", templates[i].second, db::Bytes(24, 0x11)};
               });
        Insert("TAV_WORK", "CABINET.DB", {"Cabinet Number", "Rail Baud", "Port 1 Type"},
               static_cast<std::size_t>(cabinets), [](std::size_t i, auto& v) {
                   v = {static_cast<std::int64_t>(i + 1), 2, 9};
               });
        struct Module {
            const char* type;
            std::int64_t ccu;
        };
        const Module kinds[6] = {{"Q-FREL", 3},   {"Q-OPS", 30},  {"Q-IDC8/4", 29},
                                 {"Q-PS/M", 257}, {"Q-ZA50", 26}, {"Q-HEB", 2}};
        const auto modules = static_cast<std::size_t>(cabinets * kModulesPerCabinet);
        // The modules, and the switch display of every output module.
        Insert("TAV_WORK", "DOV.DB",
               {"Cabinet Number", "Slot Position", "Function Flag", "Rail Segment", "DOV Type", "DOV Address",
                "CCU DOV Value", "Param 1", "Param 2"},
               modules + modules / 6, [&](std::size_t i, auto& v) {
                   if (i >= modules) {
                       const std::size_t m = (i - modules) * 6 + 1;
                       const auto c = static_cast<std::int64_t>(m / kModulesPerCabinet + 1);
                       const auto a = static_cast<std::int64_t>(m % kModulesPerCabinet);
                       v = {c, a + 2, "A", 1, "12SW/24LED", a + 32, 32, 1, 0};
                       return;
                   }
                   const auto c = static_cast<std::int64_t>(i / kModulesPerCabinet + 1);
                   const auto a = static_cast<std::int64_t>(i % kModulesPerCabinet);
                   const Module& k = kinds[i % 6];
                   v = {c, a + 2, "L", 1, k.type, a, k.ccu, 1, c};
               });
        // Every module's own point, eight zones per zone card, and the loop devices beyond.
        const std::size_t points = 100000 * static_cast<std::size_t>(scale) / 4;
        Insert("TAV_WORK", "OBJECT.DB",
               {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address",
                "Tav Index"},
               points, [&](std::size_t i, auto& v) {
                   const std::size_t perCabinet = points / static_cast<std::size_t>(cabinets);
                   const auto c = static_cast<std::int64_t>(i / perCabinet + 1);
                   const std::size_t n = i % perCabinet;
                   if (n < kModulesPerCabinet) {
                       const auto a = static_cast<std::int64_t>(n);
                       v = {c, a + 2, 0, "L", a, 1};
                   } else if (n < kModulesPerCabinet + 8 * kGroups) {
                       const auto z = static_cast<std::int64_t>(n - kModulesPerCabinet);
                       const std::int64_t a = z / 8 * 6 + 2;  // the zone cards
                       v = {c, a + 2, z % 8 + 1, "L", a, 2};
                   } else {
                       v = {c, 100, static_cast<std::int64_t>(n), "L", 50, 10};
                   }
               });
        Insert("TAV_WORK", "ASM.DB", {"Cabinet Number", "Slot Position", "Channel1 Type", "Channel2 Type"},
               static_cast<std::size_t>(cabinets * kGroups), [](std::size_t i, auto& v) {
                   v = {static_cast<std::int64_t>(i / kGroups + 1),
                        static_cast<std::int64_t>(i % kGroups * 6 + 7), 1, 3};
               });
        Insert("TAV_WORK", "HARDZONE.DB",
               {"Cabinet Number", "Slot Position", "Hard Zone Number", "CCU Index"},
               static_cast<std::size_t>(cabinets * kGroups), [](std::size_t i, auto& v) {
                   v = {static_cast<std::int64_t>(i / kGroups + 1),
                        static_cast<std::int64_t>(i % kGroups * 6 + 6), 1, 64};
               });
    }
};

// One read of the rows the sections read: each table once, the points limited to the modules' and zones'.
double ReadRowsRaw(const std::filesystem::path& root) {
    struct Read {
        const char* dir;
        const char* file;
        const char* sql;
    };
    // A file's table is named without the file's extension; empty: every row of it.
    const Read reads[] = {
        {"WORK", "DOV.DB", ""},
        {"WORK", "OBJECT.DB",
         "SELECT \"Cabinet Number\", \"DOV Address\", \"Device Address\", \"Slot Position\", \"Tav Index\" "
         "FROM \"OBJECT\" WHERE \"Device Address\" BETWEEN 0 AND 8"},
        {"WORK", "ASM.DB", ""},
        {"WORK", "HARDZONE.DB", ""},
        {"WORK", "CABINET.DB", ""},
        {"GLOBAL", "CFGSTRNG.DB", ""},
    };
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (const Read& r : reads) sum += bench::ReadFileRaw(root / "qor3" / r.dir / r.file, r.sql);
    benchmark::DoNotOptimize(sum);
    return bench::SecondsSince(start);
}

double BuildSections(int cabinets, std::size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    // As a run builds them: the project's rows read once for the run.
    TCpuRunStore store;
    TPhysicalCfgSection section;
    bytes = 0;
    for (int c = 1; c <= cabinets; ++c) {
        TCpuBuild build;
        build.runStore = &store;
        build.cabinet = c;
        build.cpuDbVersion = 0x8306;
        build.physicalCfgSelector = 9;
        TSectionStream stream;
        section.Build(build, 0x260100, stream);
        bytes += stream.Size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PhysicalConfiguration(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    double build = 1e9, raw = 1e9;
    std::size_t bytes = 0;
    for (auto _ : state) build = std::min(build, BuildSections(project.cabinets, bytes));
    for (int i = 0; i < 3; ++i) raw = std::min(raw, ReadRowsRaw(project.root));
    state.counters["build_s"] = build;
    state.counters["raw_read_s"] = raw;
    state.counters["ratio"] = build / raw;
    std::printf(
        "%d cabinets, %d objects: physical configurations %.4f s (%zu bytes); one read of their rows with "
        "plain SQLite %.4f s; ratio %.2f\n",
        project.cabinets, static_cast<int>(100000 * state.range(0) / 4), build, bytes, raw, build / raw);
}
BENCHMARK(BM_PhysicalConfiguration)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
