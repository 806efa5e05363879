// The building-inspection export and the "All Cabinets" Corvel detectors/modules report over 64 cabinets
// of four two-loop Corvel controllers each (the project made by the program's installer with the shipped
// library, its devices added through the loop editor's bulk add), against one full read of the tables each
// reads with plain SQLite (one read transaction, a sized cache, every column of every row). Each must stay
// within three times that read. The median of the rounds, report and read taking turns.
//   ./build/release/bench/reports/qor_report_loop_devices_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "cabinet/CabinetModules.h"
#include "core/ModuleTypes.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "reports/InspectionExport.h"
#include "reports/LoopDeviceReports.h"
#include "reports/PlainRead.h"

using namespace qor;
using qor::bench::Fill;
using qor::bench::KeepReportBound;
using qor::bench::Seconds;
constexpr auto Col = qor::bench::FieldIndex;

namespace {

constexpr int kCabinets = 64;
constexpr int kControllers = 4;  // per cabinet

// The project as the user has one: made by the program's installer with the shipped library, its cabinets
// added through the cabinet list (the large-project generator, without rules), four Corvel controllers a
// cabinet placed through the module routine, and both loops of each filled through the loop editor's
// bulk-add dialogs, as many detectors as modules, to about `deviceCount` devices in all.
struct Project {
    bench::InstalledLargeProject inst;
    std::filesystem::path root = inst.Base();
    int devices = 0;  // the devices made
    explicit Project(int deviceCount)
        : inst(bench::LargeProjectShape{.cabinets = kCabinets, .pointsPerRule = 5, .rules = 0}) {
        constexpr int kFirstSlot = 8, kLoopsPerController = 2;
        const int perKind = (deviceCount + kCabinets * kControllers * kLoopsPerController * 2 - 1) /
                            (kCabinets * kControllers * kLoopsPerController * 2);
        cabinet::CabinetModules modules(cabinet::CabinetSettings{});
        for (int c = 1; c <= kCabinets; ++c)
            for (int slot = kFirstSlot; slot < kFirstSlot + kControllers; ++slot) {
                // The generator placed the first.
                if (slot != kFirstSlot) {
                    const auto placed = modules.ChangeModule(c, slot, "L", core::moduletype::kFrel);
                    if (!placed.applied) throw std::runtime_error("no loop controller: " + placed.refusal);
                }
                for (int loop = 1; loop <= kLoopsPerController; ++loop)
                    bench::AddCorvelDevices(c, slot, loop, perKind, perKind);
            }
        db::Query count("TAV_WORK",
                        "SELECT (SELECT COUNT(*) FROM \"SENSOR.DB\") + (SELECT COUNT(*) FROM \"MODULE.DB\")");
        count.Open();
        devices = static_cast<int>(count.Fields(0).AsInteger());
        count.Close();
        db::Session::Default().ReleaseIdleFiles();
    }
};

const std::vector<const char*> kExportFiles = {"WORK/DOV.DB",    "WORK/OBJECT.DB",    "WORK/MODULE.DB",
                                               "WORK/SENSOR.DB", "GLOBAL/MODTYPE.DB", "GLOBAL/SENSTYPE.DB"};

void BM_InspectionExport(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::InspectionExportSettings settings;
    settings.projectName = "BENCH";
    settings.projectVersion = "1";
    const auto file = project.root / "bench.BRC";
    for (auto _ : state)
        KeepReportBound(
            "Building-inspection export", "devices", state.range(0), 3.0,
            [&] {
                return Seconds([&] {
                    std::vector<std::string> memo;
                    if (!reports::ExportInspectionFile(settings, file, memo))
                        throw std::runtime_error(memo.back());
                });
            },
            project.root, kExportFiles);
    std::printf("%ld bytes written\n", static_cast<long>(std::filesystem::file_size(file)));
}

// The same export's text without the disk: what the write aside and its flush add is the difference.
void BM_InspectionTextOnly(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::InspectionExportSettings settings;
    for (auto _ : state)
        KeepReportBound(
            "Inspection text, not written", "devices", state.range(0), 3.0,
            [&] {
                return Seconds([&] {
                    std::vector<std::string> memo;
                    benchmark::DoNotOptimize(reports::BuildInspectionFile(settings, memo).size());
                });
            },
            project.root, kExportFiles);
}

void BM_DetectorsModulesAllCabinets(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::ReportContext context;
    std::size_t rows = 0;
    for (auto _ : state)
        KeepReportBound("Detectors/modules, All Cabinets", "devices", state.range(0), 3.0,
                        [&] {
                            return Seconds([&] {
                                const auto document = reports::CorvelDetectorsModulesReport(
                                    context, {0, 0, "All Devices"}, core::moduletype::CorvelModels(0));
                                rows = static_cast<std::size_t>(std::count_if(
                                    document.bands.begin(), document.bands.end(),
                                    [](const auto& b) { return b.kind == reports::BandKind::Detail; }));
                            });
                        },
                        project.root,
                        {"WORK/DOV.DB", "WORK/OBJECT.DB", "WORK/MODULE.DB", "WORK/SENSOR.DB",
                         "WORK/CABINET.DB", "GLOBAL/DEV_TYPE.DB", "GLOBAL/BASE.DB", "GLOBAL/SENSITIV.DB",
                         "GLOBAL/ALMVFY.DB", "GLOBAL/PREALARM.DB", "GLOBAL/Personal.DB"});
    if (rows != static_cast<std::size_t>(project.devices))
        throw std::runtime_error("rows missing from the report");
}

}  // namespace

BENCHMARK(BM_InspectionExport)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectionTextOnly)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorsModulesAllCabinets)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
