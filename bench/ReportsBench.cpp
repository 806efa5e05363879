// "Unused Object Labels" and the object report of every cabinet over 64 cabinets, 100,000 objects and
// 10,000 rules, against one full read of the tables each reads with plain SQLite (one read transaction,
// a sized cache). Each report must stay within three times that read. Best of three runs.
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

using namespace qor;

namespace {

constexpr int kCabinets = 64;

void Fill(const char* table, std::size_t rows,
          const std::function<void(std::size_t, std::vector<db::Value>&)>& row) {
    db::Table t("TAV_WORK", table);
    db::Transaction tx(db::Session::Default(), {t.FilePath()});
    t.Open();
    t.AppendRows(rows, [&](std::size_t r, std::vector<db::Value>& v) { row(r, v); });
    t.Close();
    tx.Commit();
}

int FieldIndex(const char* table, const char* field) {
    db::Table t("TAV_WORK", table);
    t.Open();
    return t.FieldByName(field).Index();
}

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

// The best hand-written read of the tables: each file opened alone, one read transaction, a cache sized
// for it, every column of every row fetched.
double ReadRaw(const std::filesystem::path& root, const std::vector<const char*>& files) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (const char* rel : files) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((root / "qor3" / rel).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot open ") + rel);
        sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
        std::string table;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &s, nullptr);
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < columns; ++c)
                sum += sqlite3_column_type(s, c) == SQLITE_INTEGER ? sqlite3_column_int64(s, c)
                                                                   : sqlite3_column_bytes(s, c);
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename F>
double Best(F f) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) best = std::min(best, f());
    return best;
}

template <typename F>
double Seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, const char* name, double ours, double baseline) {
    state.counters["ours_s"] = ours;
    state.counters["baseline_s"] = baseline;
    state.counters["ratio"] = ours / baseline;
    std::printf("%-32s objects %7lld: ours %.3f s, plain read %.3f s, ratio %.2f\n", name,
                static_cast<long long>(state.range(0)), ours, baseline, ours / baseline);
}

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
    Report(state, "Unused Object Labels", ours, baseline);
}

void BM_ObjectReportEveryCabinet(benchmark::State& state) {
    Project project(static_cast<int>(state.range(0)));
    reports::ReportContext context;
    std::size_t rows = 0;
    double all = 1e9, slowest = 0;
    for (auto _ : state) {
        all = std::min(all, Best([&] {
                           slowest = 0;
                           return Seconds([&] {
                               rows = 0;
                               for (int c = 1; c <= kCabinets; ++c)
                                   slowest = std::max(
                                       slowest, Seconds([&] {
                                           rows += reports::ObjectReport(context, c, "< All >").Rows().size();
                                       }));
                           });
                       }));
    }
    const double baseline = Best([&] { return ReadRaw(project.root, kCommonFiles); });
    state.counters["rows"] = static_cast<double>(rows);
    Report(state, "Object report, slowest cabinet", slowest, baseline);
    Report(state, "Object report, all 64 in turn", all, baseline);
}

}  // namespace

BENCHMARK(BM_UnusedObjectLabels)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectReportEveryCabinet)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
