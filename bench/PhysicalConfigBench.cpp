// The physical configuration of every cabinet of a project (64 cabinets and 100,000 objects at full size),
// built as the CPU image builds it, against one read with plain SQLite (each file alone, one read
// transaction, a sized cache) of the rows it reads: the rail modules, the modules' and zones' points, the
// audio units, zones and templates. The median of rounds at three sizes. The project is made in the program
// started offscreen on an installation of its installer (Project > New, the large-project generator: the
// cabinets' own modules and Corvel loop controllers with their points) and compiled from the menu.
//   ./build/release/bench/qor_physcfg_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "BenchSupport.h"
#include "Bounds.h"
#include "ProgramSession.h"
#include "paneldb/cpuimage/PhysicalConfig.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::paneldb;

namespace {

// 16, 32 or 64 cabinets with 25,000, 50,000 or 100,000 objects.
struct Project {
    bench::CompiledLargeProject made;
    int cabinets;
    explicit Project(int scale /* 1, 2, 4: a quarter, half, all */)
        : made(bench::RunningProgram(), {.cabinets = 16 * scale, .rules = 2500 * scale}),
          cabinets(made.Made().cabinets) {}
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
    for (const Read& r : reads) sum += bench::ReadFileRaw(root / r.dir / r.file, r.sql);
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
    std::size_t bytes = 0;
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Physical configurations, scale " + std::to_string(state.range(0)) + ", " +
                                       std::to_string(project.cabinets) + " cabinets, " +
                                       std::to_string(project.made.Made().points) + " objects",
                                   3.0,
                                   [&] {
                                       bytes = 0;
                                       BuildSections(project.cabinets, bytes);
                                   },
                                   {[] { ReadRowsRaw(bench::RunningProgram().Root()); }});
    std::printf("%zu bytes\n", bytes);
}
BENCHMARK(BM_PhysicalConfiguration)->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarksInProgram(argc, argv, "qor-physcfg-bench", QOR_TAV_PROGRAM);
}
