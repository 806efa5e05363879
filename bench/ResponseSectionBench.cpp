// The response sections of every cabinet of a project (64 cabinets, 100,000 objects and 10,000 rules at
// full size), built as one run builds them, against one full read with plain SQLite (each file alone,
// one read transaction, a sized cache) of the tables they read. The median of rounds at three sizes. The
// project is made in the program started offscreen on an installation of its installer (Project > New,
// the large-project generator) and compiled from the menu.
//   ./build/release/bench/qor_response_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "Bounds.h"
#include "ProgramSession.h"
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

// 16, 32 or 64 cabinets with 25,000, 50,000 or 100,000 objects and 2,500, 5,000 or 10,000 rules.
struct Project {
    bench::CompiledLargeProject made;
    int cabinets;
    explicit Project(int scale /* 1, 2, 4: a quarter, half, all */)
        : made(bench::RunningProgram(), {.cabinets = 16 * scale, .rules = 2500 * scale}),
          cabinets(made.Made().cabinets) {}
};

double ReadTablesRaw(const std::filesystem::path& work) {
    std::vector<std::filesystem::path> files;
    for (const char* name : kTables) files.push_back(work / name);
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
    // The digest of one build, to compare two builds of the program by.
    Digest() = 1469598103934665603ull;
    std::size_t bytes = 0;
    BuildSections(project.cabinets, bytes);
    std::printf("digest %llx, %zu bytes\n", static_cast<unsigned long long>(Digest()), bytes);
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Response sections, scale " + std::to_string(state.range(0)) + ", " +
                                       std::to_string(project.cabinets) + " cabinets, " +
                                       std::to_string(project.made.Made().rules) + " rules",
                                   3.0,
                                   [&] {
                                       std::size_t built = 0;
                                       BuildSections(project.cabinets, built);
                                   },
                                   {[] { ReadTablesRaw(bench::RunningProgram().Work()); }});
}
BENCHMARK(BM_ResponseSections)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarksInProgram(argc, argv, "qor-response-bench", QOR_TAV_PROGRAM);
}
