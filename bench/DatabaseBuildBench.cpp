// Tools > DB Conversion > All Databases as the user runs it, on a project the user made: the program started
// offscreen on an installation made by its installer, a new project filled by the large-project generator
// (cabinets, Corvel loop controllers and points through the program's own routines) and compiled from the
// menu, then the menu's command run to "Conversion Complete" at several sizes. The command's handler is the
// program's own run over the program's builders, each builder and each CPU image section wrapped in a
// clock, so every step of the command is timed where it runs:
//   - the CPU images item (every cabinet) against one read with plain SQLite of every table the run reads
//     (each file alone, one read transaction, a sized cache) plus the same images written by hand (aside,
//     flushed, renamed): within twice that;
//   - the data sections (labels, topology, marketplace, global and local data, time controls, code
//     images, status profiles, contact states, routing patterns, gateway ports) against one plain read of
//     the tables they read: within three times that;
//   - the response section (the rules' responses, the objects' message-annunciation routes) and the
//     physical configuration against one plain read of their rows;
//   - the directory with the user-interface common data and the images put aside and in place, against
//     the images written by hand;
//   - the loop tables of every Corvel controller against one plain read of the tables the converters read
//     plus the same files written by hand: within three times that.
// Each figure is the median of its rounds, the build and the floors taking turns at going first, so a burst
// of another process's work weighs on every side alike. The program exits with 1 when a bound is broken or
// the build is incomplete.
//   QT_QPA_PLATFORM=offscreen ./build/release/bench/paneldb/qor_database_build_bench [cabinets:rules ...]
// (objects: rules x 10; default 16:1000 32:1000 64:1000 32:5000 64:10000).
// QOR_BENCH_KEEP_FILES=DIR keeps the files of each size's first build below DIR/<project>, every stamp
// under one fixed clock; with QOR_BENCH_FILES_ONLY set too, that build is all the bench runs
// (scripts/compare-panel-files.sh compares the files of two builds of the program so).
#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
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
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "LargeProject.h"
#include "PanelDbFloors.h"
#include "PlainSqlite.h"
#include "ProgramSession.h"
#include "core/PanelConversions.h"
#include "loopdevices/CrvaConv.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/forms/ConversionProgressForm.h"
#include "paneldb/looptables/LoopBuilders.h"
#include "paneldb/run/ConversionEntry.h"
#include "platform/fs/FileNames.h"

using namespace qor;
namespace fsys = std::filesystem;

namespace {

// The seconds of each step of one build, by name, in the order first seen.
struct StepClock {
    std::map<std::string, double> spent;
    // The processor time of the program's own thread in the builders: what the machine's other work
    // does not lengthen, for comparing two builds on a busy machine.
    std::map<std::string, double> processor;
    std::vector<std::string> order;
    void Add(const std::string& name, double seconds) {
        if (!spent.count(name)) order.push_back(name);
        spent[name] += seconds;
    }
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

StepClock& Clock() {
    static StepClock clock;
    return clock;
}

const std::string kSectionPrefix = "section: ";

class TimedSection final : public paneldb::ICpuSection {
  public:
    TimedSection(std::string name, paneldb::ICpuSection& inner)
        : name_(kSectionPrefix + std::move(name)), inner_(inner) {}
    std::uint32_t Build(paneldb::TCpuBuild& build, std::uint32_t address,
                        paneldb::TSectionStream& stream) override {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t inner = inner_.Build(build, address, stream);
        Clock().Add(name_, bench::SecondsSince(start));
        return inner;
    }

  private:
    std::string name_;
    paneldb::ICpuSection& inner_;
};

class TimedBuilder final : public paneldb::IItemBuilder {
  public:
    TimedBuilder(std::string name, paneldb::IItemBuilder& inner) : name_(std::move(name)), inner_(inner) {}
    std::string Incomplete() const override { return inner_.Incomplete(); }
    bool MatchActualDevices(paneldb::TBuildCall& call) override {
        const auto start = std::chrono::steady_clock::now();
        const bool mismatch = inner_.MatchActualDevices(call);
        Clock().Add(name_ + ": expected against actual devices", bench::SecondsSince(start));
        return mismatch;
    }
    void Build(paneldb::TBuildCall& call) override {
        const auto start = std::chrono::steady_clock::now();
        const double processor = ThreadSeconds();
        inner_.Build(call);
        Clock().Add(name_, bench::SecondsSince(start));
        Clock().processor[name_] += ThreadSeconds() - processor;
    }

  private:
    std::string name_;
    paneldb::IItemBuilder& inner_;
};

// The clock of the builds whose files are kept (QOR_BENCH_KEEP_FILES): every stamp the same, so the
// files of two builds compare byte for byte.
db::TimeStamp KeptClock() { return db::TimeStamp{{2026, 3, 14}, {9, 26, 53, 0}}; }

bool KeepingFiles() { return std::getenv("QOR_BENCH_KEEP_FILES") != nullptr; }

// The program's builders made for one command, as the program's handler makes them, each in a clock; the
// CPU images' builder made with the program's sections, each in a clock too.
struct TimedBuilderSet {
    std::vector<std::shared_ptr<paneldb::IItemBuilder>> inner;
    paneldb::TBuilderSet set;
};

TimedBuilderSet TimedBuilders() {
    static const paneldb::TCpuSectionSet sections = paneldb::MakeProductSections();
    TimedBuilderSet made;
    const paneldb::TBuilderSet product = paneldb::MakeProductBuilders();
    paneldb::TCpuSectionSet timed;
    for (int k = 0; k < paneldb::kCpuSectionCount; ++k) {
        const auto section = static_cast<paneldb::CpuSection>(k);
        if (paneldb::ICpuSection* inner = sections.Find(section))
            timed.Add(section,
                      std::make_shared<TimedSection>(std::string(paneldb::SectionName(section)), *inner));
    }
    paneldb::TCpuImageBuilder::Options options;
    std::shared_ptr<loopdevices::TConversionContext> loopContext;
    if (KeepingFiles()) {
        options.now = KeptClock;
        loopContext =
            std::make_shared<loopdevices::TConversionContext>(loopdevices::TConversionContext::FromProject());
        loopContext->now = KeptClock;
    }
    for (int r = 0; r < static_cast<int>(paneldb::BuilderRole::Count); ++r) {
        const auto role = static_cast<paneldb::BuilderRole>(r);
        std::shared_ptr<paneldb::IItemBuilder> inner;
        if (role == paneldb::BuilderRole::CpuImages)
            inner = std::make_shared<paneldb::TCpuImageBuilder>(timed, options);
        else if (loopContext && role == paneldb::BuilderRole::TwoLoopCorvel)
            inner = std::make_shared<paneldb::TLoopTableBuilder>(role, loopContext);
        else if (paneldb::IItemBuilder* builder = product.Find(role))
            inner = std::shared_ptr<paneldb::IItemBuilder>(std::make_shared<paneldb::TBuilderSet>(product),
                                                           builder);
        if (!inner) continue;
        made.inner.push_back(inner);
        made.set.Add(role, std::make_shared<TimedBuilder>(std::string(paneldb::RoleName(role)), *inner));
    }
    return made;
}

// The CPU images and the module folders (loop tables) the build left in WORK, copied below
// QOR_BENCH_KEEP_FILES/<project>.
void KeepFiles(const fsys::path& work, const std::string& project) {
    const fsys::path into = fsys::path(std::getenv("QOR_BENCH_KEEP_FILES")) / project;
    fsys::remove_all(into);
    fsys::create_directories(into);
    for (const auto& e : fsys::directory_iterator(work)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.rfind("Cab", 0) == 0)
            fsys::copy_file(e.path(), into / name);
        else if (e.is_directory())
            fsys::copy(e.path(), into / name, fsys::copy_options::recursive);
    }
}

// The table files of the list that the installation has; the others are said once.
std::vector<fsys::path> TableFiles(const fsys::path& root, const std::vector<std::string>& list) {
    std::vector<fsys::path> files;
    for (const auto& rel : list) {
        if (fsys::exists(root / rel))
            files.push_back(root / rel);
        else
            std::printf("  (no %s in this installation: left out of the floor)\n", rel.c_str());
    }
    return files;
}

// The physical configuration's rows read once: each table once, the points limited to the modules' and
// zones' own. Seconds.
double ReadPhysicalConfigRaw(const fsys::path& root) {
    const std::pair<const char*, const char*> reads[] = {
        {"WORK/DOV.DB", ""},
        {"WORK/OBJECT.DB",
         "SELECT \"Cabinet Number\", \"DOV Address\", \"Device Address\", \"Slot Position\", \"Tav Index\" "
         "FROM \"OBJECT\" WHERE \"Device Address\" BETWEEN 0 AND 8"},
        {"WORK/ASM.DB", ""},
        {"WORK/HARDZONE.DB", ""},
        {"WORK/CABINET.DB", ""},
        {"GLOBAL/CFGSTRNG.DB", ""},
    };
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    for (const auto& [file, sql] : reads) sum += bench::ReadFileRaw(root / file, sql);
    if (sum == -1) std::printf("\n");  // keeps the reads from being optimised away
    return bench::SecondsSince(start);
}

// The loop controllers of the project, (cabinet, slot).
std::vector<std::pair<int, int>> LoopControllers(const fsys::path& work) {
    std::vector<std::pair<int, int>> controllers;
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open_v2((work / "LPC.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    {
        bench::Stmt all(db, "SELECT \"Cabinet Number\", \"Slot Position\" FROM LPC ORDER BY 1, 2");
        while (all.Step()) controllers.emplace_back(all.Int(0), all.Int(1));
    }
    sqlite3_close(db);
    return controllers;
}

struct Size {
    int cabinets, rules;
};

// One size: the project made and compiled, the command from the menu and the floors taking turns.
void RunSize(bench::ProgramSession& session, const Size& size) {
    const bench::CompiledLargeProject project(session, {.cabinets = size.cabinets, .rules = size.rules});
    const bench::LargeProjectMade& made = project.Made();
    char sizeText[64];
    std::snprintf(sizeText, sizeof sizeText, "%dc/%dobj/%dr", made.cabinets, made.points, made.rules);
    std::printf(
        "%s: %d cabinets, %d loop controllers, %d objects, %d rules: made in %.1f s, compiled from "
        "the menu in %.1f s\n",
        project.Name().c_str(), made.cabinets, made.loopControllers, made.points, made.rules,
        project.MakingSeconds(), project.CompilingSeconds());

    bool complete = true;
    std::vector<std::string> notBuilt;
    auto build = [&] {
        ui::ScriptedPrompt& prompt = session.Prompt();
        prompt.ExpectModal("TfmConversionProgress", [&](ui::IModalForm& f) {
            auto& w = dynamic_cast<paneldb::TfmConversionProgress&>(f);
            w.show();
            w.KickOffTimerTimer();
            complete = complete && w.Status()->text().toStdString() == paneldb::kConversionComplete;
            notBuilt = w.Run().Display().notBuilt;
            if (!complete)
                std::printf("  the run ended with \"%s\"\n", w.Status()->text().toStdString().c_str());
            w.DoneButton()->click();
            return static_cast<ui::ModalResult>(w.result());
        });
        Clock() = {};
        const auto t = std::chrono::steady_clock::now();
        session.Pick("muCreateAllDatabases");
        Clock().Add("the command, from the menu to its end", bench::SecondsSince(t));
        if (!prompt.Failure().empty()) throw std::runtime_error(prompt.Failure());
    };
    build();  // the first build leaves the files the hand-written writers write again
    if (KeepingFiles()) KeepFiles(session.Work(), project.Name());
    if (std::getenv("QOR_BENCH_FILES_ONLY")) {
        if (!complete) bench::FailRun(std::string(sizeText) + ": the build did not run to its end");
        return;
    }

    const fsys::path root = session.Root(), work = session.Work(), raw = session.Base() / "raw";
    fsys::remove_all(raw);
    std::vector<bench::FileCopy> images, loopFiles;
    for (int c = 1; c <= made.cabinets; ++c) {
        const fsys::path image = fs::ResolveNoCase(work, "Cab" + std::to_string(c) + ".bin");
        if (!fsys::exists(image)) throw std::runtime_error("no image of cabinet " + std::to_string(c));
        images.push_back(bench::CopyOf(image, raw / "images" / image.filename()));
    }
    const auto controllers = LoopControllers(work);
    for (const auto& [cabinet, slot] : controllers) {
        const std::string folderName = core::FormatLoopCardFolderName(cabinet, slot);
        const fsys::path folder = fs::ResolveNoCase(work, folderName);
        if (!fsys::is_directory(folder)) throw std::runtime_error("no loop tables in " + folderName);
        for (const auto& entry : fsys::directory_iterator(folder))
            if (entry.is_regular_file())
                loopFiles.push_back(
                    bench::CopyOf(entry.path(), raw / "loops" / folderName / entry.path().filename()));
    }
    std::size_t imageBytes = 0;
    for (const auto& i : images) imageBytes += i.bytes.size();
    const auto cpuTables = TableFiles(root, bench::kCpuImageRunTables),
               dataTables = TableFiles(root, bench::kCpuDataSectionTables),
               responseTables = TableFiles(root, bench::kResponseSectionTables),
               loopTables = TableFiles(root, bench::kLoopConverterTables);

    const std::string cpuItem(paneldb::RoleName(paneldb::BuilderRole::CpuImages));
    const std::string loopItem(paneldb::RoleName(paneldb::BuilderRole::TwoLoopCorvel));
    const std::string command = "the command, from the menu to its end";
    using paneldb::CpuSection;
    std::vector<std::string> dataSections;
    for (const CpuSection section :
         {CpuSection::Labels, CpuSection::Topology, CpuSection::Marketplace, CpuSection::GlobalData,
          CpuSection::LocalData, CpuSection::TimeControls, CpuSection::SourceCode, CpuSection::StatusProfiles,
          CpuSection::ContactStates, CpuSection::RoutingPatterns, CpuSection::GatewayPorts})
        dataSections.push_back(kSectionPrefix + std::string(paneldb::SectionName(section)));
    // A round's figures: every step the first build timed, in its order, then the sums and the floors.
    const std::vector<std::string> steps = Clock().order;
    auto at = [&](const std::string& step) {
        const auto found = std::find(steps.begin(), steps.end(), step);
        if (found == steps.end()) throw std::runtime_error("the build did not time " + step);
        return static_cast<std::size_t>(found - steps.begin());
    };
    enum Extra : std::size_t {
        kData,
        kImages,
        kCpuFloor,
        kImagesFloor,
        kDataFloor,
        kResponseFloor,
        kPhysicalFloor,
        kLoopFloor,
        kCommandFloor,
        kExtras
    };
    auto extra = [&](Extra e) { return steps.size() + e; };
    std::vector<double> processor;
    auto round = [&](int r) {
        std::vector<double> figures(steps.size() + kExtras);
        auto timeBuild = [&] {
            build();
            double data = 0, sections = 0;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                figures[i] = Clock().spent[steps[i]];
                if (steps[i].rfind(kSectionPrefix, 0) == 0) sections += figures[i];
                if (std::find(dataSections.begin(), dataSections.end(), steps[i]) != dataSections.end())
                    data += figures[i];
            }
            figures[extra(kData)] = data;
            figures[extra(kImages)] = Clock().spent[cpuItem] - sections;
            processor.push_back(Clock().processor[cpuItem]);
        };
        auto timeFloors = [&] {
            auto t = std::chrono::steady_clock::now();
            bench::ReadFilesRaw(cpuTables);
            figures[extra(kImagesFloor)] = bench::WriteFilesRaw(images);
            figures[extra(kCpuFloor)] = bench::SecondsSince(t);
            figures[extra(kDataFloor)] = bench::ReadFilesRaw(dataTables);
            figures[extra(kResponseFloor)] = bench::ReadFilesRaw(responseTables);
            figures[extra(kPhysicalFloor)] = ReadPhysicalConfigRaw(root);
            t = std::chrono::steady_clock::now();
            bench::ReadFilesRaw(loopTables);
            bench::WriteFilesRaw(loopFiles);
            figures[extra(kLoopFloor)] = bench::SecondsSince(t);
            figures[extra(kCommandFloor)] = figures[extra(kCpuFloor)] + figures[extra(kLoopFloor)];
        };
        // The build and the floors take turns at going first.
        if (r % 2 == 0) timeBuild();
        timeFloors();
        if (r % 2 == 1) timeBuild();
        return figures;
    };
    std::printf("  %zu images (%.1f MB), %zu loop-table files of %zu controllers%s\n", images.size(),
                static_cast<double>(imageBytes) / 1e6, loopFiles.size(), controllers.size(),
                notBuilt.empty() ? "" : "; items not built:");
    for (const auto& line : notBuilt) std::printf("    %s\n", line.c_str());
    std::printf("  %s\n", sizeText);

    std::vector<bench::BoundLine> lines;
    lines.push_back({std::string(sizeText) + ": " + command, at(command), extra(kCommandFloor)});
    lines.push_back({std::string(sizeText) + ": CPU images of every cabinet (" + cpuItem + " item)",
                     at(cpuItem), extra(kCpuFloor), 2});
    lines.push_back({std::string(sizeText) + ": data sections (11)", extra(kData), extra(kDataFloor), 3});
    for (const auto& step : steps)
        if (step.rfind(kSectionPrefix, 0) == 0) {
            const std::string section = step.substr(kSectionPrefix.size());
            const std::size_t floor = section == "responses"                ? extra(kResponseFloor)
                                      : section == "physical configuration" ? extra(kPhysicalFloor)
                                                                            : bench::kNoFloor;
            lines.push_back({"  " + step, at(step), floor});
        }
    lines.push_back(
        {"  directory, common data, images aside and in place", extra(kImages), extra(kImagesFloor)});
    if (std::find(steps.begin(), steps.end(), loopItem) != steps.end())
        lines.push_back({std::string(sizeText) + ": loop tables of every controller (" + loopItem + ")",
                         at(loopItem), extra(kLoopFloor), 3});
    for (const auto& step : steps)
        if (step.rfind(kSectionPrefix, 0) != 0 && step != cpuItem && step != loopItem && step != command)
            lines.push_back({"  " + step, at(step)});
    bench::KeepBoundsInRounds(lines, round);
    std::printf("  processor time of the program's thread, median of %zu rounds: %s %.3f s\n",
                processor.size(), cpuItem.c_str(), bench::SpreadOf(processor).median);
    std::fflush(stdout);
    if (!complete) bench::FailRun(std::string(sizeText) + ": the build did not run to its end");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Size> sizes;
    for (int i = 1; i < argc; ++i) {
        Size s{};
        if (std::sscanf(argv[i], "%d:%d", &s.cabinets, &s.rules) == 2) sizes.push_back(s);
    }
    if (sizes.empty()) sizes = {{16, 1000}, {32, 1000}, {64, 1000}, {32, 5000}, {64, 10000}};
    try {
        bench::ProgramSession session(argc, argv, "qor-build-bench", QOR_TAV_PROGRAM);
        // The command's handler: the program's own run, over the program's builders in their clocks. The
        // registry hands the handler out read-only; this bench alone puts its clocked one in its place.
        auto* handler = const_cast<core::SubsystemRegistry::DatabaseConversion*>(
            session.Registry().GetDatabaseConversion());
        if (!handler) throw std::runtime_error("the program has no database conversion");
        *handler = [](const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items) {
            const TimedBuilderSet builders = TimedBuilders();
            paneldb::RunDatabaseConversion(items, builders.set);
        };
        for (const Size& size : sizes) RunSize(session, size);
    } catch (const std::exception& e) {
        bench::FailRun(e.what());
    }
    return bench::BenchExitStatus();
}
