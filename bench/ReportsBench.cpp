// "Unused Object Labels" and the object report of every cabinet over 64 cabinets, 10,000, 50,000 and
// 100,000 objects and a tenth as many rules, the project made by the program's installer, filled through
// the program's own routines and compiled (a larger project than the panel's loop controllers take cannot
// be made), against one full read of the tables each reads with plain
// SQLite (one read transaction, a sized cache). Each report must stay within three times that read. The
// median of the rounds, report and read taking turns.
//   ./build/release/bench/reports/qor_reports_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "reports/ObjectReports.h"
#include "reports/PlainRead.h"

using namespace qor;
using qor::bench::FieldIndex;
using qor::bench::Fill;
using qor::bench::KeepReportBound;
using qor::bench::ReadRaw;
using qor::bench::Seconds;

namespace {

constexpr int kCabinets = 64;

// A project as the user has one: made by the program's installer with the shipped library, filled by the
// large-project generator through the program's own routines (64 cabinets, a rule for every ten objects,
// each naming its own smoke detectors and visible signals) and compiled as Rules > Compile compiles it.
struct Project {
    bench::InstalledLargeProject inst;
    std::filesystem::path root = inst.Base();
    explicit Project(int objects) : inst(bench::ShapeOfObjects(objects, kCabinets)) {
        bench::CompileProjectRules();
    }
};

const std::vector<const char*> kCommonFiles = {"WORK/OBJECT.DB", "WORK/CABINET.DB", "WORK/DOV.DB",
                                               "GLOBAL/DEV_TYPE.DB"};

void BM_UnusedObjectLabels(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::ReportContext context;
    std::size_t rows = 0;
    auto files = kCommonFiles;
    files.push_back("WORK/RULE_IN.DB");
    files.push_back("WORK/RO_DEV.DB");
    for (auto _ : state)
        KeepReportBound(
            "Unused Object Labels", "objects", state.range(0), 3.0,
            [&] { return Seconds([&] { rows = reports::UnusedObjectLabelsReport(context).Rows().size(); }); },
            project.root, files);
    std::printf("%zu rows\n", rows);
}

void BM_ObjectReportEveryCabinet(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::ReportContext context;
    std::size_t rows = 0;
    double slowest = 0;
    // The object report of every cabinet in turn, the document of each built and freed as the entry
    // builds, previews and frees it; its detail rows are counted where they stand.
    const auto everyCabinet = [&] {
        rows = 0;
        slowest = 0;
        for (int c = 1; c <= kCabinets; ++c)
            slowest = std::max(slowest, Seconds([&] {
                                   const reports::ReportDocument d =
                                       reports::ObjectReport(context, c, "< All >");
                                   for (const auto& b : d.bands) rows += b.kind == reports::BandKind::Detail;
                               }));
    };
    const std::string size = ", " + std::to_string(state.range(0)) + " objects";
    for (auto _ : state)
        // The report and the plain read take turns, so a burst of another process's work weighs on both.
        qor::bench::KeepBoundsInRounds(
            {{"Object report, slowest cabinet" + size, 2, 1, 3.0},
             {"Object report, all 64 in turn" + size, 0, 1, 3.0}},
            [&](int round) {
                auto seconds = qor::bench::TakeTurns(
                    {qor::bench::Timed(everyCabinet), [&] { return ReadRaw(project.root, kCommonFiles); }},
                    round);
                seconds.push_back(slowest);
                return seconds;
            });
    std::printf("%zu detail rows\n", rows);
}

}  // namespace

BENCHMARK(BM_UnusedObjectLabels)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectReportEveryCabinet)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
