// The CPU image's data sections (labels, topology, marketplace, global and local data, time controls,
// code images, status profiles, contact state table, routing patterns, gateway ports) for every cabinet
// of a 64-cabinet project with 2,000 groups, against one read with plain SQLite of every table they read.
// The sections must stay within three times that read. Both are the best of three.
//   ./build/release/bench/paneldb/qor_cpu_sections_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PanelDbFloors.h"
#include "apps/ProductSubsystems.h"
#include "core/market/MarketDefinition.h"
#include "paneldb/cpuimage/GlobalData.h"
#include "paneldb/cpuimage/LabelSection.h"
#include "paneldb/cpuimage/LibraryImages.h"
#include "paneldb/cpuimage/LocalData.h"
#include "paneldb/cpuimage/MarketplaceSection.h"
#include "paneldb/cpuimage/NetworkSections.h"
#include "paneldb/cpuimage/StatusProfiles.h"
#include "paneldb/cpuimage/TimeControls.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kCabinets = 64;
constexpr int kGroups = 2000;
constexpr std::int32_t kVersion = 0x8313;

struct Project {
    bench::TempInstallation installation{apps::ProductTables(),
                                         {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};

    explicit Project(int objects) {
        Fill(objects);
        db::Session::Default().ReleaseIdleFiles();
    }

    static void Rows(const std::string& sql, std::size_t rows, const db::Query::ParameterFill& fill) {
        db::Query q("TAV_WORK", sql);
        q.ExecSQLForEach(rows, fill);
    }

    void Fill(int objects) {
        db::Transaction tx(db::Session::Default());
        db::Query(
            "TAV_WORK",
            "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = 'BIG', \"Version Number\" = '01.00.00', \"Not Add "
            "Code To CCUDB\" = 0, \"User Label1\" = 'Main building'")
            .ExecSQL();
        Rows(
            "INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\", \"CCU Code Version\", \"ASM "
            "Code "
            "Version\", \"LPC Code Version\", \"Port 1 Type\", \"Port 2 Type\", \"Display Filters\", \"UI "
            "Partition "
            "Routing\", \"Control Center\") VALUES (?1, ?2, '03.83.00', '02.00.00', '01.40.00', 10, 4, 1, 1, "
            "?3)",
            kCabinets, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, "Cabinet " + std::to_string(i + 1), i % 16 == 0};
            });
        // Per cabinet: the CPU, four loop controllers, an access module, an audio unit.
        const char* types[] = {"Q-CPU", "Q-QUIL", "Q-QUIL", "Q-FREL", "Q-TOLK", "Q-KEL", "Q-HEB"};
        Rows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail "
            "Segment\", "
            "\"DOV Type\", \"DOV Address\") VALUES (?1, ?2, 'L', 1, ?3, ?2)",
            kCabinets * 7, [&](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 7) + 1, static_cast<int>(i % 7) + 1, types[i % 7]};
            });
        Rows("INSERT INTO \"KEL_3.DB\" (\"CABINET_NO\", \"SLOT_NO\", \"DOV_SEQ_NO\") VALUES (?1, 6, ?1)",
             kCabinets, [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });
        Rows(
            "INSERT INTO \"KEL_PLX_DTL.DB\" (\"DOV_SEQ_NO\", \"DEV_INDEX_NO\", \"PLX_PROUTING\", "
            "\"PLX_PANEL_ROUTING\") VALUES (?1, ?2, ?3, ?4)",
            kCabinets * 4, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 4) + 1, static_cast<int>(i % 4) + 1, static_cast<int>(i % 50) + 1,
                     static_cast<int>(i % 100) + 1};
            });
        Rows(
            "INSERT INTO \"ROUTING.DB\" (\"Routing ID\", \"Routing Label\", \"Routing Matrix\") VALUES (?1, "
            "?2, ?3)",
            100, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, "Route " + std::to_string(i + 1),
                     db::Bytes(8, static_cast<std::uint8_t>(i))};
            });
        Rows("INSERT INTO \"PART_ROUTING.DB\" (\"PRouting ID\", \"PRouting Matrix\") VALUES (?1, ?2)", 50,
             [](std::size_t i, std::vector<db::Value>& v) {
                 v = {static_cast<int>(i) + 1, db::Bytes(32, static_cast<std::uint8_t>(1u << (i % 8)))};
             });
        // The bench's own routes in place of the two every new project starts with.
        db::Query("TAV_WORK", "DELETE FROM \"MSGANNUNCIATIONROUTING.DB\"").ExecSQL();
        Rows("INSERT INTO \"MSGANNUNCIATIONROUTING.DB\" (\"Routing ID\", \"Routing Matrix\") VALUES (?1, ?2)",
             50, [](std::size_t i, std::vector<db::Value>& v) {
                 v = {static_cast<int>(i) + 1, db::Bytes(32, static_cast<std::uint8_t>(i))};
             });
        Rows(
            "INSERT INTO \"ECP.DB\" (\"Cabinet Number\", \"Port Number\", \"Primary Routing Index\", "
            "\"Alternate "
            "Routing Index\", \"Send Normal CA Events\", \"CommandLogging\") VALUES (?1, ?2, ?3, ?3, ?2 = 1, "
            "1)",
            kCabinets * 2, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 2) + 1, static_cast<int>(i % 2) + 1, static_cast<int>(i % 100) + 1};
            });
        Rows(
            "INSERT INTO \"FIREPHON.DB\" (\"Cabinet Number\", \"Slot Position\", \"CallInRoute\") VALUES "
            "(?1, 8, 2)",
            kCabinets, [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });
        Rows(
            "INSERT INTO \"ACMONITORS.DB\" (\"Monitored Cabinet\", \"Cabinet Number\", \"Slot Position\", "
            "\"Device "
            "Address\", \"DOV Address\") VALUES (?1, ?1, 2, 5, 2)",
            kCabinets, [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });
        Rows(
            "INSERT INTO \"TIMECONT.DB\" (\"Group Address\", \"Minute\", \"Hour\", \"Day\", \"Month\", \"Day "
            "of "
            "Week\") VALUES (?1, ?2, ?3, 0, 4095, 127)",
            200, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, static_cast<int>(i * 7 % 60), static_cast<int>(i % 24)};
            });

        // The groups, spread over the nine kinds; every one with a message, every third with an
        // abbreviation.
        std::vector<std::uint8_t> plain, abbreviated;
        helper::SaveQTavMsgStringList({"Instructions", "Location\r\nsecond line", "", ""}, plain);
        helper::SaveQTavMsgStringList({"Instructions", "Location\r\nsecond line", "ABBR", ""}, abbreviated);
        const int kinds[] = {25, 23, 24, 26, 27, 28, 29, 30, 31};
        Rows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\", \"Message\") VALUES (0, 0, ?1, 'G', ?2, "
            "75, ?3, "
            "?4)",
            kGroups, [&](std::size_t i, std::vector<db::Value>& v) {
                const int kind = kinds[i % 9];
                v = {static_cast<int>(i / 9) + 1, kind, "Group " + std::to_string(i),
                     db::Bytes(i % 3 == 0 ? abbreviated : plain)};
            });
        // The points of the cabinets.
        const int points = objects - kGroups;
        Rows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\", \"Message\") VALUES (?1, ?2, ?3, 'L', "
            "?2, 3, ?4, "
            "?5)",
            static_cast<std::size_t>(points), [&](std::size_t i, std::vector<db::Value>& v) {
                const int perCabinet = points / kCabinets + 1;
                const int n = static_cast<int>(i) % perCabinet;
                v = {static_cast<int>(i) / perCabinet + 1, 2 + n / 1000, n % 1000 + 1,
                     "Point " + std::to_string(i), db::Bytes(plain)};
            });
        tx.Commit();
    }
};

// Time per section, shown with QOR_BENCH_TRACE.
std::vector<double>& Spent() {
    static std::vector<double> spent(16, 0.0);
    return spent;
}

// The sections of every cabinet, as the image directory runs them. The market definition each cabinet's
// directory loads is the directory's work: loaded here too, but not timed.
double BuildSections() {
    paneldb::TLabelSection labels;
    paneldb::TTopologySection topology;
    paneldb::TMarketplaceSection marketplace;
    paneldb::TGlobalDataSection global;
    paneldb::TLocalDataSection local;
    paneldb::TTimeControlSection timeControls;
    paneldb::TSourceCodeSection sourceCode;
    paneldb::TStatusProfileSection profiles;
    paneldb::TContactStateSection contacts;
    paneldb::TRoutingPatternSection routing;
    paneldb::TGatewayPortSection gateways;
    std::vector<paneldb::ICpuSection*> sections = {&labels,   &topology,     &marketplace, &global,
                                                   &local,    &timeControls, &sourceCode,  &profiles,
                                                   &contacts, &routing,      &gateways};
    paneldb::TCpuRunStore run;
    double spent = 0;
    std::size_t total = 0;
    for (int cabinet = 1; cabinet <= kCabinets; ++cabinet) {
        auto definition = core::TMarketPlaceDefinition::CreateDefault();
        definition->LoadForProject();
        paneldb::TCpuBuild build;
        build.cabinet = cabinet;
        build.cpuDbVersion = kVersion;
        build.marketplace = definition.get();
        build.runStore = &run;
        paneldb::TSectionStream stream;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            sections[k]->Build(build, static_cast<std::uint32_t>(0x260000 + stream.Size()), stream);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            Spent()[k] += t;
            spent += t;
        }
        total += stream.Size();
    }
    benchmark::DoNotOptimize(total);
    return spent;
}

// The best hand-written read of the same tables (see BenchSupport.h).
double ReadTablesRaw(const fsys::path& root) {
    std::vector<fsys::path> files;
    for (const auto& rel : bench::kCpuDataSectionTables) files.push_back(root / rel);
    return bench::ReadFilesRaw(files);
}

void BM_CpuDataSections(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Project project(objects);
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    double sections = 1e9, raw = 1e9;
    for (auto _ : state) {
        sections = std::min(sections, BuildSections());
        state.PauseTiming();
        raw = std::min(raw, ReadTablesRaw(project.installation.Root()));
        state.ResumeTiming();
    }
    state.counters["sections_s"] = sections;
    state.counters["raw_read_s"] = raw;
    state.counters["ratio"] = sections / raw;
    if (std::getenv("QOR_BENCH_TRACE")) {
        const char* names[] = {"labels", "topology", "marketplace", "global",  "local",   "time",
                               "code",   "profiles", "contacts",    "routing", "gateways"};
        for (std::size_t k = 0; k < 11; ++k) std::printf("  %-12s %.3f s\n", names[k], Spent()[k]);
        std::fill(Spent().begin(), Spent().end(), 0.0);
    }
    std::printf(
        "%d objects, %d cabinets, %d groups: sections %.3f s; one plain SQLite read %.3f s (ratio %.2f)\n",
        objects, kCabinets, kGroups, sections, raw, sections / raw);
}
BENCHMARK(BM_CpuDataSections)->Arg(25000)->Arg(50000)->Arg(100000)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
