// "Unused Object Labels" and the object report of every cabinet over 64 cabinets, 10,000, 100,000 and
// 200,000 objects and a tenth as many rules, against one full read of the tables each reads with plain
// SQLite (one read transaction, a sized cache). Each report must stay within three times that read. Best
// of three runs (the object report: of five, taking turns with the read).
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

#include "apps/ProductSubsystems.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "reports/ObjectReports.h"
#include "reports/PlainRead.h"

using namespace qor;
using qor::bench::Best;
using qor::bench::FieldIndex;
using qor::bench::Fill;
using qor::bench::ReadRaw;
using qor::bench::Seconds;

namespace {

constexpr int kCabinets = 64;

struct Project {
    std::filesystem::path root;
    int objects;
    explicit Project(int objectCount)
        : root(std::filesystem::temp_directory_path() / ("qor_reports_bench_" + std::to_string(::getpid()))),
          objects(objectCount) {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        const auto data = root / "data";
        std::filesystem::create_directories(data);
        db::GenerateInstallation(registry, data, root / "qor3", {.skipUnregisteredData = true});
        db::SetInstallationAliases(db::Session::Default(), root / "qor3");
        for (const char* t : {"CABINET.DB", "DOV.DB", "OBJECT.DB", "RULE.DB", "RULE_IN.DB", "RO_DEV.DB"})
            db::CopyTable(root / "qor3" / "GLOBAL" / "SKELETON" / t, root / "qor3" / "WORK" / t);
        const int perCabinet = (objects + kCabinets - 1) / kCabinets;
        const int rules = objects / 10;
        auto col = FieldIndex;
        Fill("CABINET.DB", kCabinets, [&](std::size_t r, std::vector<db::Value>& v) {
            v[col("CABINET.DB", "Cabinet Number")] = static_cast<int>(r + 1);
            v[col("CABINET.DB", "Cabinet Label")] = "CAB " + std::to_string(r + 1);
        });
        // Four loop controllers per cabinet.
        Fill("DOV.DB", kCabinets * 4, [&](std::size_t r, std::vector<db::Value>& v) {
            v[col("DOV.DB", "Cabinet Number")] = static_cast<int>(r / 4 + 1);
            v[col("DOV.DB", "Slot Position")] = static_cast<int>(r % 4 + 4);
            v[col("DOV.DB", "Function Flag")] = "L";
            v[col("DOV.DB", "Rail Segment")] = 1;
            v[col("DOV.DB", "DOV Type")] = "Q-LCX";
            v[col("DOV.DB", "DOV Label")] = "LOOP " + std::to_string(r);
            v[col("DOV.DB", "DOV Address")] = static_cast<int>(r % 4 + 1);
        });
        std::vector<std::uint8_t> message;
        helper::SaveQTavMsgStringList({"", "FIRST FLOOR\r\nEAST", "FF", "12"}, message);
        const int oCab = col("OBJECT.DB", "Cabinet Number"), oSlot = col("OBJECT.DB", "Slot Position"),
                  oDev = col("OBJECT.DB", "Device Address"), oFlag = col("OBJECT.DB", "Function Flag"),
                  oDov = col("OBJECT.DB", "DOV Address"), oTav = col("OBJECT.DB", "Tav Index"),
                  oLabel = col("OBJECT.DB", "Label Text"), oMessage = col("OBJECT.DB", "Message");
        auto key = [perCabinet](int n, int& cabinet, int& slot, int& device) {
            cabinet = n / perCabinet + 1;
            slot = (n % perCabinet) % 4 + 4;
            device = (n % perCabinet) / 4 + 1;
        };
        Fill("OBJECT.DB", static_cast<std::size_t>(objects), [&](std::size_t r, std::vector<db::Value>& v) {
            int cabinet, slot, device;
            key(static_cast<int>(r), cabinet, slot, device);
            v[oCab] = cabinet;
            v[oSlot] = slot;
            v[oDev] = device;
            v[oFlag] = "L";
            v[oDov] = slot - 3;
            v[oTav] = 10;
            v[oLabel] = "DEVICE " + std::to_string(r);
            v[oMessage] = db::Bytes(message);
        });
        Fill("RULE.DB", static_cast<std::size_t>(rules), [&](std::size_t r, std::vector<db::Value>& v) {
            v[col("RULE.DB", "Rule Sequence")] = static_cast<int>(r + 1);
            v[col("RULE.DB", "Rule Label")] = "R" + std::to_string(r);
            v[col("RULE.DB", "Rule Text")] = "ALARM 'DEVICE " + std::to_string(r) + "': ON ...";
        });
        // Each rule: three inputs and five outputs; the objects of every tenth block of ten stay unused.
        for (const auto& [table, per, offset] :
             std::vector<std::tuple<const char*, int, int>>{{"RULE_IN.DB", 3, 0}, {"RO_DEV.DB", 5, 3}}) {
            const int rCab = col(table, "Cabinet Number"), rSlot = col(table, "Slot Position"),
                      rDev = col(table, "Device Address"), rFlag = col(table, "Function Flag"),
                      rDov = col(table, "DOV Address"), rSeq = col(table, "Rule Sequence"),
                      rId = col(table, "Rule ID");
            Fill(table, static_cast<std::size_t>(rules * per), [&](std::size_t r, std::vector<db::Value>& v) {
                const int rule = static_cast<int>(r) / per;
                const int n = (rule * 8 + offset + static_cast<int>(r) % per) % (objects * 9 / 10);
                int cabinet, slot, device;
                key(n, cabinet, slot, device);
                v[rCab] = cabinet;
                v[rSlot] = slot;
                v[rDev] = device;
                v[rFlag] = "L";
                v[rDov] = slot - 3;
                v[rSeq] = rule + 1;
                v[rId] = rule + 1;
            });
        }
        db::Session::Default().ReleaseIdleFiles();
    }
    ~Project() {
        db::Session::Default().ReleaseIdleFiles();
        std::filesystem::remove_all(root);
    }
};

const std::vector<const char*> kCommonFiles = {"WORK/OBJECT.DB", "WORK/CABINET.DB", "WORK/DOV.DB",
                                               "GLOBAL/DEV_TYPE.DB"};

void BM_UnusedObjectLabels(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::ReportContext context;
    std::size_t rows = 0;
    double ours = 1e9;
    for (auto _ : state) {
        ours = std::min(
            ours, Best([&] {
                return Seconds([&] { rows = reports::UnusedObjectLabelsReport(context).Rows().size(); });
            }));
    }
    auto files = kCommonFiles;
    files.push_back("WORK/RULE_IN.DB");
    files.push_back("WORK/RO_DEV.DB");
    const double baseline = Best([&] { return ReadRaw(project.root, files); });
    state.counters["rows"] = static_cast<double>(rows);
    qor::bench::Report(state, "Unused Object Labels", "objects", ours, baseline);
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
    std::vector<double> best;
    for (auto _ : state) {
        // The report and the plain read take turns, so a burst of another process's work weighs on both.
        best = qor::bench::BestInTurns({everyCabinet, [&] { ReadRaw(project.root, kCommonFiles); }}, 5);
    }
    state.counters["rows"] = static_cast<double>(rows);
    qor::bench::Report(state, "Object report, slowest cabinet", "objects", slowest, best[1]);
    qor::bench::Report(state, "Object report, all 64 in turn", "objects", best[0], best[1]);
    std::printf("%-36s %s %7lld: %s\n", "Object report, bound 3x", "objects",
                static_cast<long long>(state.range(0)), best[0] <= 3 * best[1] ? "met" : "NOT met");
}

}  // namespace

BENCHMARK(BM_UnusedObjectLabels)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectReportEveryCabinet)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
