// The response sections of every cabinet of a project (64 cabinets, 100,000 objects and 10,000 rules at
// full size), built as one run builds them, against one full read with plain SQLite (each file alone,
// one read transaction, a sized cache) of the tables they read. Best of three at three sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/ResponseSection.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::paneldb;

namespace {

constexpr const char* kTables[] = {"RULE_IN.DB",  "RO_DEV.DB",   "RO_PATRN.DB", "OBJECT.DB",
                                   "LOGICDEV.DB", "MATRXDEV.DB", "CHECKDEV.DB", "GUARDDEV.DB"};

// Rows through one prepared statement in one transaction.
void Insert(const char* table, const std::vector<const char*>& fields, std::size_t rows,
            const std::function<void(std::size_t, std::vector<db::Value>&)>& fill) {
    std::string names, marks;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        names += (i ? ", " : "") + db::QuoteIdent(fields[i]);
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    const auto path = db::Table("TAV_WORK", table).FilePath();
    db::Transaction tx(db::Session::Default(), {path});
    db::Query q("TAV_WORK",
                "INSERT INTO " + db::QuoteIdent(table) + " (" + names + ") VALUES (" + marks + ")");
    q.ExecSQLForEach(rows, fill);
    tx.Commit();
}

struct Project {
    bench::TempInstallation installation{apps::ProductTables(), {}};
    std::filesystem::path root = installation.Base();
    int cabinets;
    explicit Project(int scale /* 1, 2, 4: a quarter, half, all */) : cabinets(16 * scale) {
        const int rules = 2500 * scale;
        const int perCabinet = 25000 * scale / cabinets;  // devices of one cabinet, detectors then bells
        Insert("CABINET.DB", {"Cabinet Number"}, static_cast<std::size_t>(cabinets),
               [](std::size_t i, auto& v) { v[0] = static_cast<std::int64_t>(i + 1); });
        // Devices of every cabinet in loop modules 1..4 of 400 addresses; a zone for every 25 of them.
        const std::size_t devices = static_cast<std::size_t>(cabinets * perCabinet);
        const int zones = static_cast<int>(devices / 25);
        Insert("OBJECT.DB",
               {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address",
                "CCU Index", "Tav Index", "Label Text"},
               devices + static_cast<std::size_t>(zones), [&](std::size_t i, auto& v) {
                   if (i >= devices) {
                       const auto z = static_cast<std::int64_t>(i - devices + 1);
                       v = {0, 0, z, "G", 25, 30, 100, "ZONE " + std::to_string(z)};
                       return;
                   }
                   const auto c = static_cast<std::int64_t>(i / static_cast<std::size_t>(perCabinet) + 1);
                   const auto n = static_cast<std::int64_t>(i % static_cast<std::size_t>(perCabinet));
                   v = {c,           n / 400 + 2,    n % 400 + 1,     "L",
                        n / 400 + 1, n % 2 ? 14 : 5, n % 2 ? 30 : 10, "DEV " + std::to_string(i)};
               });
        Insert("LOGICDEV.DB",
               {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address",
                "Group DOV", "Group Address", "Queue Type"},
               devices, [&](std::size_t i, auto& v) {
                   const auto c = static_cast<std::int64_t>(i / static_cast<std::size_t>(perCabinet) + 1);
                   const auto n = static_cast<std::int64_t>(i % static_cast<std::size_t>(perCabinet));
                   v = {c,
                        n / 400 + 2,
                        n % 400 + 1,
                        "L",
                        n / 400 + 1,
                        25,
                        static_cast<std::int64_t>(i / 25 + 1),
                        db::Bytes{1}};
               });
        // Each rule: a detector's alarm turns on three bells of its cabinet and one of the next cabinet,
        // and after a delay turns them off; every tenth rule also has a zone input.
        const std::size_t perRule =
            static_cast<std::size_t>(rules) > 0 ? devices / static_cast<std::size_t>(rules) : 1;
        auto device = [&](std::size_t i) {
            const auto c = static_cast<std::int64_t>(i / static_cast<std::size_t>(perCabinet) + 1);
            const auto n = static_cast<std::int64_t>(i % static_cast<std::size_t>(perCabinet));
            return std::tuple{c, n / 400 + 1, n % 400 + 1};
        };
        Insert("RULE_IN.DB",
               {"Rule ID", "Cabinet Number", "DOV Address", "Device Address", "Map Response",
                "Profile Event Response"},
               static_cast<std::size_t>(rules + rules / 10), [&](std::size_t i, auto& v) {
                   if (i >= static_cast<std::size_t>(rules)) {
                       const auto r =
                           static_cast<std::int64_t>((i - static_cast<std::size_t>(rules)) * 10 + 1);
                       v = {r, 0, 25, r % zones + 1, 2, 2};
                       return;
                   }
                   const auto [c, dov, dev] = device(i * perRule);
                   v = {static_cast<std::int64_t>(i + 1), c, dov, dev, 2, 2};
               });
        Insert("RO_DEV.DB",
               {"Rule ID", "Block Number", "Object Command", "Object Index", "Cabinet Number", "DOV Address",
                "Device Address", "Sequence Number", "Priority", "Attribute", "OUT_MODIFIER_FLAG"},
               static_cast<std::size_t>(rules) * 8, [&](std::size_t i, auto& v) {
                   const std::size_t rule = i / 8, k = i % 8;
                   auto [c, dov, dev] = device(rule * perRule + 1 + k % 4 * 2);
                   if (k % 4 == 3) c = c % cabinets + 1;
                   v = {static_cast<std::int64_t>(rule + 1),
                        static_cast<std::int64_t>(k / 4),
                        static_cast<std::int64_t>(k < 4 ? 1 : 2),
                        7,
                        c,
                        dov,
                        dev,
                        static_cast<std::int64_t>(k + 1),
                        1,
                        0,
                        0};
               });
        Insert("RO_PATRN.DB",
               {"Rule ID", "Block Number", "Object Command", "Object Index", "Sequence Number"},
               static_cast<std::size_t>(rules), [&](std::size_t i, auto& v) {
                   v = {static_cast<std::int64_t>(i + 1), 0, 21, 20, 9};
               });
    }
};

double ReadTablesRaw(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    for (const char* name : kTables) files.push_back(root / "qor3" / "WORK" / name);
    return bench::ReadFilesRaw(files);
}

// A digest of every section built, printed with the figures: a speed change must leave it as it was.
std::uint64_t& Digest() {
    static std::uint64_t d = 1469598103934665603ull;
    return d;
}

// Every cabinet's section, as a run builds them: the project's rows read once for the run.
double BuildSections(int cabinets, std::size_t& bytes) {
    const auto start = std::chrono::steady_clock::now();
    core::TMarketPlaceDefinition market("");
    TCpuRunStore store;
    TResponseSection section;
    bytes = 0;
    for (int c = 1; c <= cabinets; ++c) {
        TCpuBuild build;
        build.cabinet = c;
        build.cpuDbVersion = 0x8201;
        build.marketplace = &market;
        build.runStore = &store;
        TSectionStream stream;
        section.Build(build, 0x260000, stream);
        bytes += stream.Size();
        for (auto b : stream.Bytes()) Digest() = (Digest() ^ b) * 1099511628211ull;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ResponseSections(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    Digest() = 1469598103934665603ull;
    double build = 1e9, raw = 1e9;
    std::size_t bytes = 0;
    for (auto _ : state) build = std::min(build, BuildSections(project.cabinets, bytes));
    for (int i = 0; i < 3; ++i) raw = std::min(raw, ReadTablesRaw(project.root));
    std::printf("digest %llx\n", static_cast<unsigned long long>(Digest()));
    state.counters["build_s"] = build;
    state.counters["raw_read_s"] = raw;
    state.counters["ratio"] = build / raw;
    std::printf(
        "%d cabinets, %lld rules: response sections %.3f s (%zu bytes); one read of their tables with "
        "plain SQLite %.3f s; ratio %.2f\n",
        project.cabinets, static_cast<long long>(2500 * state.range(0)), build, bytes, raw, build / raw);
}
BENCHMARK(BM_ResponseSections)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
