// The building-inspection export and the "All Cabinets" Corvel detectors/modules report over 64 cabinets
// of four two-loop Corvel controllers each, against one full read of the tables each reads with plain
// SQLite (one read transaction, a sized cache, every column of every row). Each must stay within three
// times that read. Best of three runs.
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

#include "apps/ProductSubsystems.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "reports/InspectionExport.h"
#include "reports/LoopDeviceReports.h"
#include "reports/PlainRead.h"

using namespace qor;
using qor::bench::Best;
using qor::bench::Fill;
using qor::bench::ReadRaw;
using qor::bench::Seconds;
constexpr auto Col = qor::bench::FieldIndex;

namespace {

constexpr int kCabinets = 64;
constexpr int kControllers = 4;  // per cabinet

struct Project {
    std::filesystem::path root;
    int devices;
    explicit Project(int deviceCount)
        : root(std::filesystem::temp_directory_path() /
               ("qor_loop_reports_bench_" + std::to_string(::getpid()))),
          devices(deviceCount) {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        const auto data = root / "data";
        std::filesystem::create_directories(data / "GLOBAL");
        const auto source = std::filesystem::path(QOR_DATA_DIR) / "GLOBAL";
        for (const char* f : {"MODTYPE.DB.csv", "SENSTYPE.DB.csv", "DEV_TYPE.DB.csv", "BASE.DB.csv",
                              "SENSITIV.DB.csv", "ALMVFY.DB.csv", "PREALARM.DB.csv", "Personal.DB.csv"})
            std::filesystem::copy_file(source / f, data / "GLOBAL" / f);
        db::GenerateInstallation(registry, data, root / "qor3", {.skipUnregisteredData = true});
        db::SetInstallationAliases(db::Session::Default(), root / "qor3");
        for (const char* t : {"CABINET.DB", "DOV.DB", "OBJECT.DB", "SENSOR.DB", "MODULE.DB", "LPC.DB"})
            db::CopyTable(root / "qor3" / "GLOBAL" / "SKELETON" / t, root / "qor3" / "WORK" / t);
        Fill("CABINET.DB", kCabinets, [&](std::size_t r, std::vector<db::Value>& v) {
            v[Col("CABINET.DB", "Cabinet Number")] = static_cast<int>(r + 1);
            v[Col("CABINET.DB", "Cabinet Label")] = "CAB " + std::to_string(r + 1);
        });
        Fill("DOV.DB", kCabinets * kControllers, [&](std::size_t r, std::vector<db::Value>& v) {
            v[Col("DOV.DB", "Cabinet Number")] = static_cast<int>(r / kControllers + 1);
            v[Col("DOV.DB", "Slot Position")] = static_cast<int>(r % kControllers + 4);
            v[Col("DOV.DB", "Function Flag")] = "L";
            v[Col("DOV.DB", "Rail Segment")] = 1;
            v[Col("DOV.DB", "DOV Type")] = "Q-QUIL";
            v[Col("DOV.DB", "DOV Label")] = "LOOP " + std::to_string(r);
            v[Col("DOV.DB", "DOV Address")] = static_cast<int>(r % kControllers + 1);
        });
        std::vector<std::uint8_t> message;
        helper::SaveQTavMsgStringList({"", "FIRST  FLOOR\r\nEAST WING", "FF", "12"}, message);
        const int perController = (devices + kCabinets * kControllers - 1) / (kCabinets * kControllers);
        // Device n: its controller and address 1 .. 500 (detectors 1-125 and 251-375, modules between).
        auto key = [perController](int n, int& cabinet, int& slot, int& address) {
            const int controller = n / perController;
            cabinet = controller / kControllers + 1;
            slot = controller % kControllers + 4;
            address = n % perController + 1;
        };
        auto isDetector = [](int address) { return address <= 125 || (address >= 251 && address <= 375); };
        const int oCab = Col("OBJECT.DB", "Cabinet Number"), oSlot = Col("OBJECT.DB", "Slot Position"),
                  oDev = Col("OBJECT.DB", "Device Address"), oFlag = Col("OBJECT.DB", "Function Flag"),
                  oDov = Col("OBJECT.DB", "DOV Address"), oTav = Col("OBJECT.DB", "Tav Index"),
                  oLabel = Col("OBJECT.DB", "Label Text"), oMessage = Col("OBJECT.DB", "Message");
        Fill("OBJECT.DB", static_cast<std::size_t>(devices), [&](std::size_t r, std::vector<db::Value>& v) {
            int cabinet, slot, address;
            key(static_cast<int>(r), cabinet, slot, address);
            v[oCab] = cabinet;
            v[oSlot] = slot;
            v[oDev] = address;
            v[oFlag] = "L";
            v[oDov] = slot - 3;
            v[oTav] = 10;
            v[oLabel] = "DEVICE " + std::to_string(r);
            v[oMessage] = db::Bytes(message);
        });
        for (const char* table : {"SENSOR.DB", "MODULE.DB"}) {
            const bool sensors = std::string(table) == "SENSOR.DB";
            std::vector<int> rows;
            for (int n = 0; n < devices; ++n) {
                int cabinet, slot, address;
                key(n, cabinet, slot, address);
                if (isDetector(address) == sensors) rows.push_back(n);
            }
            const int cab = Col(table, "Cabinet Number"), sl = Col(table, "Slot Position"),
                      dev = Col(table, "Device Address"), loop = Col(table, "Loop Number"),
                      flag = Col(table, "Function Flag"), model = Col(table, "Model"),
                      serial = Col(table, "Serial Number"), tav = Col(table, "Tav Index");
            Fill(table, rows.size(), [&](std::size_t r, std::vector<db::Value>& v) {
                int cabinet, slot, address;
                key(rows[r], cabinet, slot, address);
                v[cab] = cabinet;
                v[sl] = slot;
                v[dev] = address;
                v[loop] = address > 250 ? 2 : 1;
                v[flag] = "L";
                v[model] = sensors ? "CRVA-PD" : "CRVA-MM";
                v[tav] = 10;
                if (rows[r] % 7 != 0) v[serial] = std::to_string(1000000000 + rows[r]);
            });
        }
        db::Session::Default().ReleaseIdleFiles();
    }
    ~Project() {
        db::Session::Default().ReleaseIdleFiles();
        std::filesystem::remove_all(root);
    }
};

void BM_InspectionExport(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::InspectionExportSettings settings;
    settings.projectName = "BENCH";
    settings.projectVersion = "1";
    const auto file = project.root / "bench.BRC";
    double ours = 1e9;
    for (auto _ : state) {
        ours = std::min(ours, Best([&] {
                            return Seconds([&] {
                                std::vector<std::string> memo;
                                if (!reports::ExportInspectionFile(settings, file, memo))
                                    throw std::runtime_error(memo.back());
                            });
                        }));
    }
    const double baseline = Best([&] {
        return ReadRaw(project.root, {"WORK/DOV.DB", "WORK/OBJECT.DB", "WORK/MODULE.DB", "WORK/SENSOR.DB",
                                      "GLOBAL/MODTYPE.DB", "GLOBAL/SENSTYPE.DB"});
    });
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
    qor::bench::Report(state, "Building-inspection export", "devices", ours, baseline);
}

// The same export's text without the disk: what the write aside and its flush add is the difference.
void BM_InspectionTextOnly(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::InspectionExportSettings settings;
    std::size_t bytes = 0;
    double ours = 1e9;
    for (auto _ : state) {
        ours = std::min(ours, Best([&] {
                            return Seconds([&] {
                                std::vector<std::string> memo;
                                bytes = reports::BuildInspectionFile(settings, memo).size();
                            });
                        }));
    }
    const double baseline = Best([&] {
        return ReadRaw(project.root, {"WORK/DOV.DB", "WORK/OBJECT.DB", "WORK/MODULE.DB", "WORK/SENSOR.DB",
                                      "GLOBAL/MODTYPE.DB", "GLOBAL/SENSTYPE.DB"});
    });
    state.counters["bytes"] = static_cast<double>(bytes);
    qor::bench::Report(state, "Inspection text, not written", "devices", ours, baseline);
}

void BM_DetectorsModulesAllCabinets(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::ReportContext context;
    std::size_t rows = 0;
    double ours = 1e9;
    for (auto _ : state) {
        ours = std::min(ours, Best([&] {
                            return Seconds([&] {
                                const auto document = reports::CorvelDetectorsModulesReport(
                                    context, {0, 0, "All Devices"}, core::moduletype::CorvelModels(0));
                                rows = static_cast<std::size_t>(std::count_if(
                                    document.bands.begin(), document.bands.end(),
                                    [](const auto& b) { return b.kind == reports::BandKind::Detail; }));
                            });
                        }));
    }
    if (rows != static_cast<std::size_t>(state.range(0)))
        throw std::runtime_error("rows missing from the report");
    const double baseline = Best([&] {
        return ReadRaw(project.root,
                       {"WORK/DOV.DB", "WORK/OBJECT.DB", "WORK/MODULE.DB", "WORK/SENSOR.DB",
                        "WORK/CABINET.DB", "GLOBAL/DEV_TYPE.DB", "GLOBAL/BASE.DB", "GLOBAL/SENSITIV.DB",
                        "GLOBAL/ALMVFY.DB", "GLOBAL/PREALARM.DB", "GLOBAL/Personal.DB"});
    });
    state.counters["rows"] = static_cast<double>(rows);
    qor::bench::Report(state, "Detectors/modules, All Cabinets", "devices", ours, baseline);
}

}  // namespace

BENCHMARK(BM_InspectionExport)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectionTextOnly)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorsModulesAllCabinets)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
