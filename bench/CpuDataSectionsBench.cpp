// The CPU image's data sections (labels, topology, marketplace, global and local data, time controls,
// code images, status profiles, contact state table, routing patterns, gateway ports) for every cabinet
// of a 64-cabinet project of 25,000 to 100,000 objects, against one read with plain SQLite of every table
// they read. The sections must stay within three times that read: the median of rounds taking turns. The
// project is made in the program started offscreen on an installation of its installer (Project > New, the
// large-project generator) and compiled from the menu.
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
#include "Bounds.h"
#include "PanelDbFloors.h"
#include "ProgramSession.h"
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
constexpr std::int32_t kVersion = 0x8313;

// 64 cabinets with that many objects, a rule for every ten.
struct Project {
    bench::CompiledLargeProject made;
    explicit Project(int objects)
        : made(bench::RunningProgram(), {.cabinets = kCabinets, .rules = objects / 10}) {}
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
    for (auto _ : state)
        bench::KeepBoundInRounds(
            "Data sections, " + std::to_string(project.made.Made().points) + " objects, " +
                std::to_string(project.made.Made().cabinets) + " cabinets, " +
                std::to_string(project.made.Made().rules) + " rules",
            3.0, [] { return BuildSections(); },
            [] { return ReadTablesRaw(bench::RunningProgram().Root()); });
    if (std::getenv("QOR_BENCH_TRACE")) {
        const char* names[] = {"labels", "topology", "marketplace", "global",  "local",   "time",
                               "code",   "profiles", "contacts",    "routing", "gateways"};
        for (std::size_t k = 0; k < 11; ++k) std::printf("  %-12s %.3f s\n", names[k], Spent()[k]);
        std::fill(Spent().begin(), Spent().end(), 0.0);
    }
}
BENCHMARK(BM_CpuDataSections)->Arg(25000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarksInProgram(argc, argv, "qor-cpu-sections-bench", QOR_TAV_PROGRAM);
}
