// The whole CPU-image run of the conversion (every section of every cabinet's image, written aside, stamped
// and put in place as a set) of a project of 100,000 objects and 10,000 rules spread over 16, 32 and 64
// cabinets, against the best hand-written alternatives: one read with plain SQLite of every table the run
// reads (each file alone, one read transaction, a sized cache), and that read plus writing the same image
// bytes by hand (aside, flushed, renamed). The run must stay within twice the second, whatever the number
// of cabinets. All three are the best of five, taking turns.
//   ./build/release/bench/paneldb/qor_cpu_image_run_bench
// QOR_BENCH_TRACE=1 also prints the time spent in each section; QOR_BENCH_PROFILE=N only runs the build N
// times after the first, for a profiler (perf record --call-graph dwarf).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "BenchSupport.h"
#include "PanelDbFloors.h"
#include "PlainSqlite.h"
#include "apps/ProductSubsystems.h"
#include "core/PanelDisplayData.h"
#include "core/market/Marketplace.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kObjects = 100000;
constexpr int kGroups = 2000;
constexpr int kRules = 10000;
constexpr int kPerModule = 400;  // points of one loop module

struct Project {
    bench::TempInstallation installation{apps::ProductTables(),
                                         {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    int cabinets;

    explicit Project(int cabinetCount) : cabinets(cabinetCount) {
        Fill();
        db::Session::Default().ReleaseIdleFiles();
    }

    void Fill() {
        db::Transaction tx(db::Session::Default());
        db::Query(
            "TAV_WORK",
            "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = 'BIG', \"Version Number\" = '01.00.00', "
            "\"Market Place Name\" = 'US Market Local', \"Primary LGID\" = 1033, \"Secondary LGID\" = 1033")
            .ExecSQL();
        const int points = kObjects - kGroups;
        const int perCabinet = (points + cabinets - 1) / cabinets;
        const int modules = (perCabinet + kPerModule - 1) / kPerModule;
        bench::InsertRows(
            "INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\", \"CCU Code Version\", \"ASM "
            "Code Version\", \"LPC Code Version\", \"Port 1 Type\", \"Port 2 Type\", \"Display Filters\", "
            "\"Rail Baud\") VALUES (?1, ?2, '03.83.00', '02.00.00', '01.40.00', 10, 4, 1, 2)",
            static_cast<std::size_t>(cabinets), [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, "Cabinet " + std::to_string(i + 1)};
            });
        // Per cabinet: the CPU with its display, the loop modules its points are on, an access module.
        bench::InsertRows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail "
            "Segment\", \"DOV Type\", \"DOV Address\", \"CCU DOV Value\", \"Param 1\") VALUES (?1, ?2, ?3, "
            "1, "
            "?4, ?5, ?6, ?7)",
            static_cast<std::size_t>(cabinets * (modules + 3)),
            [&](std::size_t i, std::vector<db::Value>& v) {
                const int c = static_cast<int>(i) / (modules + 3) + 1,
                          k = static_cast<int>(i) % (modules + 3);
                if (k == 0)
                    v = {c, 1, "L", "Q-CPU", 0, 1, 16};
                else if (k == 1)
                    v = {c, 1, "A", "Q-LCD", 32, 20, 65};
                else if (k == 2)
                    v = {c, modules + 2, "L", "Q-KEL", modules + 1, 10, 0};
                else
                    v = {c, k - 1, "L", "Q-FREL", k - 2, 3, 0};
            });
        bench::InsertRows(
            "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Version\", \"Hardwired "
            "Outputs\") "
            "VALUES (?1, ?2, '01.40.00', 0)",
            static_cast<std::size_t>(cabinets * modules), [&](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) / modules + 1, static_cast<int>(i) % modules + 2};
            });
        bench::InsertRows(
            "INSERT INTO \"KEL_3.DB\" (\"CABINET_NO\", \"SLOT_NO\", \"DOV_SEQ_NO\") VALUES (?1, ?2, ?1)",
            static_cast<std::size_t>(cabinets), [&](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, modules + 2};
            });
        bench::InsertRows(
            "INSERT INTO \"ROUTING.DB\" (\"Routing ID\", \"Routing Label\", \"Routing Matrix\") VALUES (?1, "
            "?2, "
            "?3)",
            100, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, "Route " + std::to_string(i + 1),
                     db::Bytes(8, static_cast<std::uint8_t>(i))};
            });
        bench::InsertRows(
            "INSERT INTO \"ECP.DB\" (\"Cabinet Number\", \"Port Number\", \"Primary Routing Index\", "
            "\"Alternate "
            "Routing Index\", \"Send Normal CA Events\", \"CommandLogging\") VALUES (?1, ?2, ?3, ?3, ?2 = 1, "
            "1)",
            static_cast<std::size_t>(cabinets * 2), [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 2) + 1, static_cast<int>(i % 2) + 1, static_cast<int>(i % 100) + 1};
            });
        // Each group's row of its kind's table (the time controls with their times).
        const std::size_t perKind = (kGroups + 8) / 9;
        bench::InsertRows(
            "INSERT INTO \"TIMECONT.DB\" (\"Group Address\", \"Minute\", \"Hour\", \"Day\", \"Month\", \"Day "
            "of "
            "Week\") VALUES (?1, ?2, ?3, 0, 4095, 127)",
            perKind, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, static_cast<int>(i * 7 % 60), static_cast<int>(i % 24)};
            });
        for (const char* table : {"Partition.DB", "TEXT.DB", "ZONE.DB", "SERVICE.DB", "AND.DB", "MATRX.DB",
                                  "CHECKIN.DB", "GUARD.DB"})
            bench::InsertRows(
                "INSERT INTO \"" + std::string(table) + "\" (\"Group Address\") VALUES (?1)", perKind,
                [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });

        // The groups over the nine kinds (every one with a message, every third abbreviated), then the
        // points of the cabinets' loop modules, each in a zone.
        std::vector<std::uint8_t> plain, abbreviated;
        helper::SaveQTavMsgStringList({"Instructions", "Location\r\nsecond line", "", ""}, plain);
        helper::SaveQTavMsgStringList({"Instructions", "Location\r\nsecond line", "ABBR", ""}, abbreviated);
        const int kinds[] = {25, 23, 24, 26, 27, 28, 29, 30, 31};
        bench::InsertRows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Message\") VALUES (0, "
            "0, ?1, "
            "'G', ?2, 30, 75, ?3, ?4)",
            kGroups, [&](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 9) + 1, kinds[i % 9], "Group " + std::to_string(i),
                     db::Bytes(i % 3 == 0 ? abbreviated : plain)};
            });
        auto place = [&](std::size_t i) {
            const int c = static_cast<int>(i) / perCabinet + 1, n = static_cast<int>(i) % perCabinet;
            return std::tuple{c, n / kPerModule + 2, n % kPerModule + 1};
        };
        bench::InsertRows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Message\") VALUES (?1, "
            "?2, "
            "?3, 'L', ?4, ?5, ?6, ?7, ?8)",
            static_cast<std::size_t>(points), [&](std::size_t i, std::vector<db::Value>& v) {
                const auto [c, slot, address] = place(i);
                v = {c,
                     slot,
                     address,
                     slot - 1,
                     i % 2 ? 14 : 5,
                     i % 2 ? 30 : 10,
                     "DEV " + std::to_string(i),
                     db::Bytes(plain)};
            });
        bench::InsertRows(
            "INSERT INTO \"LOGICDEV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Group DOV\", \"Group Address\", \"Queue Type\") VALUES (?1, ?2, ?3, "
            "'L', "
            "?4, 25, ?5, ?6)",
            static_cast<std::size_t>(points), [&](std::size_t i, std::vector<db::Value>& v) {
                const auto [c, slot, address] = place(i);
                v = {c, slot, address, slot - 1, static_cast<int>(i % (kGroups / 9)) + 1, db::Bytes{1}};
            });

        // Each rule: a detector's alarm turns on three bells of its cabinet and one of the next, and after
        // a delay turns them off; every tenth rule also has a zone input.
        const std::size_t perRule = static_cast<std::size_t>(points / kRules);
        auto device = [&](std::size_t i) {
            const auto [c, slot, address] = place(i % static_cast<std::size_t>(points));
            return std::tuple{c, slot - 1, address};
        };
        bench::InsertRows(
            "INSERT INTO \"RULE_IN.DB\" (\"Rule ID\", \"Cabinet Number\", \"DOV Address\", \"Device "
            "Address\", "
            "\"Map Response\", \"Profile Event Response\") VALUES (?1, ?2, ?3, ?4, 2, 2)",
            static_cast<std::size_t>(kRules + kRules / 10), [&](std::size_t i, std::vector<db::Value>& v) {
                if (i >= static_cast<std::size_t>(kRules)) {
                    const int r = static_cast<int>(i - kRules) * 10 + 1;
                    v = {r, 0, 25, r % (kGroups / 9) + 1};
                    return;
                }
                const auto [c, dov, address] = device(i * perRule);
                v = {static_cast<int>(i) + 1, c, dov, address};
            });
        bench::InsertRows(
            "INSERT INTO \"RO_DEV.DB\" (\"Rule ID\", \"Block Number\", \"Object Command\", \"Object Index\", "
            "\"Cabinet Number\", \"DOV Address\", \"Device Address\", \"Sequence Number\", \"Priority\", "
            "\"Attribute\", \"OUT_MODIFIER_FLAG\") VALUES (?1, ?2, ?3, 7, ?4, ?5, ?6, ?7, 1, 0, 0)",
            static_cast<std::size_t>(kRules) * 8, [&](std::size_t i, std::vector<db::Value>& v) {
                const std::size_t rule = i / 8, k = i % 8;
                auto [c, dov, address] = device(rule * perRule + 1 + k % 4 * 2);
                if (k % 4 == 3) c = c % cabinets + 1;
                v = {static_cast<int>(rule) + 1, static_cast<int>(k / 4), k < 4 ? 1 : 2, c, dov, address,
                     static_cast<int>(k) + 1};
            });
        bench::InsertRows(
            "INSERT INTO \"RO_PATRN.DB\" (\"Rule ID\", \"Block Number\", \"Object Command\", \"Object "
            "Index\", "
            "\"Sequence Number\") VALUES (?1, 0, 21, 20, 9)",
            static_cast<std::size_t>(kRules),
            [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i) + 1}; });
        tx.Commit();
    }

    fsys::path Image(int cabinet) const {
        return installation.Work() / ("Cab" + std::to_string(cabinet) + ".bin");
    }
};

// A run that nobody watches and nobody cancels.
class QuietProgress final : public paneldb::IConversionProgress {
  public:
    void Report(paneldb::ConversionStep) override {}
    bool StepCpuProgress() override { return false; }
    bool StepItemProgress() override { return false; }
    bool Cancelled() const override { return false; }
    void Cancel() override {}
};

// Time per section, shown with QOR_BENCH_TRACE.
std::map<std::string, double>& Spent() {
    static std::map<std::string, double> spent;
    return spent;
}

// A section of the program's set, timed.
class TimedSection final : public paneldb::ICpuSection {
  public:
    TimedSection(std::string name, paneldb::ICpuSection* inner) : name_(std::move(name)), inner_(inner) {}
    std::uint32_t Build(paneldb::TCpuBuild& build, std::uint32_t address,
                        paneldb::TSectionStream& stream) override {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t inner = inner_->Build(build, address, stream);
        Spent()[name_] += bench::SecondsSince(start);
        return inner;
    }

  private:
    std::string name_;
    paneldb::ICpuSection* inner_;
};

paneldb::TCpuSectionSet Sections() {
    static const paneldb::TCpuSectionSet product = paneldb::MakeProductSections();
    if (!std::getenv("QOR_BENCH_TRACE")) return product;
    paneldb::TCpuSectionSet timed;
    for (int k = 0; k < paneldb::kCpuSectionCount; ++k) {
        const auto section = static_cast<paneldb::CpuSection>(k);
        timed.Add(section, std::make_shared<TimedSection>(std::string(paneldb::SectionName(section)),
                                                          product.Find(section)));
    }
    return timed;
}

// The run's CPU item, as Build > Q-CPUs hands it to the program's image builder.
void BuildImages(const Project& project, const core::TMarketplace& market) {
    paneldb::TCpuImageBuilder::Options options;
    options.programVersion = "03.83.00";
    options.makeCommonData = [&](const std::string& uiVersion, std::function<bool()> onProgress) {
        return std::make_unique<core::T_UICommonData>(
            core::UICommonSettings{
                .projectName = "BIG", .marketplace = &market, .primaryLGID = 1033, .loid = 1},
            uiVersion, std::move(onProgress));
    };
    const auto start = std::chrono::steady_clock::now();
    paneldb::TCpuImageBuilder builder(Sections(), options);
    paneldb::TNewDOVToConvert item;
    item.Kind = paneldb::kind::kCpuImages;
    item.Cabinet = item.Slot = 1;
    item.CabinetCount = project.cabinets;
    item.NewLayoutCabinets = project.cabinets;
    item.NeedsUIConfig = true;
    QuietProgress progress;
    paneldb::TBuildCall call{item, progress};
    builder.Build(call);
    Spent()["(the whole run)"] += bench::SecondsSince(start);
}

// The images as the run left them, to be written again by hand below a folder of the baseline's own.
std::vector<bench::FileCopy> WrittenImages(const Project& project, const fsys::path& into) {
    std::vector<bench::FileCopy> files;
    for (int c = 1; c <= project.cabinets; ++c) {
        files.push_back(bench::CopyOf(project.Image(c), into / project.Image(c).filename()));
        if (files.back().bytes.empty()) throw std::runtime_error("no image of cabinet " + std::to_string(c));
    }
    return files;
}

void BM_CpuImageRun(benchmark::State& state) {
    auto& project = bench::ProjectOfSize<Project>(static_cast<int>(state.range(0)));
    project.installation.Use();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    auto market = std::make_unique<core::TMarketplace>();
    market->MarketplaceID = 1;
    if (!market->Load()) throw std::runtime_error("the market does not load");
    market->SetPrimaryLanguage(1033);
    market->SetSecondaryLanguage(1033);

    BuildImages(project, *market);  // once for the images the baseline writes
    if (const char* runs = std::getenv("QOR_BENCH_PROFILE")) {
        // Only the run, as often as asked, for a profiler: no baseline is measured.
        for (auto _ : state)
            for (int i = 0; i < std::atoi(runs); ++i) BuildImages(project, *market);
        return;
    }
    const fsys::path raw = project.installation.Base() / "raw";
    fsys::create_directories(raw);
    const auto images = WrittenImages(project, raw);
    std::size_t bytes = 0;
    for (const auto& i : images) bytes += i.bytes.size();
    std::vector<fsys::path> tables;
    for (const auto& rel : bench::kCpuImageRunTables) tables.push_back(project.installation.Root() / rel);
    for (const auto& t : tables)
        if (!fsys::exists(t)) throw std::runtime_error("no table " + t.string());

    std::vector<double> best;
    Spent().clear();
    constexpr int kRounds = 5;
    for (auto _ : state)
        best =
            bench::BestInTurns({[&] { BuildImages(project, *market); }, [&] { bench::ReadFilesRaw(tables); },
                                [&] {
                                    bench::ReadFilesRaw(tables);
                                    bench::WriteFilesRaw(images);
                                }},
                               kRounds);
    const double run = best[0], read = best[1], readWrite = best[2];
    state.counters["run_s"] = run;
    state.counters["read_s"] = read;
    state.counters["read_write_s"] = readWrite;
    state.counters["ratio"] = run / readWrite;
    std::printf(
        "%d cabinets, %d objects, %d rules, %.1f MB of images: run %.3f s; plain read %.3f s (ratio %.2f); "
        "plain read and write %.3f s (ratio %.2f)\n",
        project.cabinets, kObjects, kRules, static_cast<double>(bytes) / 1e6, run, read, run / read,
        readWrite, run / readWrite);
    if (std::getenv("QOR_BENCH_TRACE"))
        for (const auto& [name, spent] : Spent())
            std::printf("  %-28s %.3f s\n", name.c_str(), spent / kRounds);
    std::fflush(stdout);
}
BENCHMARK(BM_CpuImageRun)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
