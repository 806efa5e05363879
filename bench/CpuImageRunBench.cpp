// The CPU item of Tools > DB Conversion as the run builds it, on a project as the user has one: an
// installation made by the program's installer with the shipped library, a new project filled by the
// large-project generator through the program's own routines (100,000 objects and 10,000 rules over 16,
// 32 and 64 cabinets) and compiled as Rules > Compile compiles it. The item comes from the run's own work
// list and goes through the program's image builder with the program's sections, each section in a
// clock. Every step is timed against its hand-written floor (plain SQLite, each table file alone, one
// read transaction, a sized cache; the images written aside, flushed and renamed):
//   - the whole item against one read of every table the run reads plus the same images written by
//     hand: within twice that;
//   - the data sections against one read of the tables they read: within three times that;
//   - the responses against one read of theirs; the directory, the common data and the images put in
//     place against the images written by hand.
// Each figure is the median of its rounds, the item and the floors taking turns at going first. The program
// exits with 1 when a bound is broken.
//   ./build/release/bench/paneldb/qor_cpu_image_run_bench [cabinets ...]
// QOR_BENCH_PROFILE=N only runs the item N times after the first, for a profiler (perf record
// --call-graph dwarf).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "PanelDbFloors.h"
#include "core/ProjectData.h"
#include "paneldb/ProductBuilders.h"
#include "paneldb/cpuimage/CabinetImages.h"
#include "paneldb/cpuimage/CpuImageBuilder.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/Session.h"
#include "platform/fs/FileNames.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kObjects = 100000;
constexpr int kCpuImagesKind = 5;  // the main window's work item of the CPU images

// A run that nobody watches and nobody cancels.
class QuietProgress final : public paneldb::IConversionProgress {
  public:
    void Report(paneldb::ConversionStep) override {}
    bool StepCpuProgress() override { return false; }
    bool StepItemProgress() override { return false; }
    bool Cancelled() const override { return false; }
    void Cancel() override {}
};

// The seconds of each section of one item.
std::map<std::string, double>& Spent() {
    static std::map<std::string, double> spent;
    return spent;
}

class TimedSection final : public paneldb::ICpuSection {
  public:
    TimedSection(std::string name, paneldb::ICpuSection& inner) : name_(std::move(name)), inner_(inner) {}
    std::uint32_t Build(paneldb::TCpuBuild& build, std::uint32_t address,
                        paneldb::TSectionStream& stream) override {
        const auto start = std::chrono::steady_clock::now();
        const std::uint32_t inner = inner_.Build(build, address, stream);
        Spent()[name_] += bench::SecondsSince(start);
        return inner;
    }

  private:
    std::string name_;
    paneldb::ICpuSection& inner_;
};

// The project compiled, and its settings loaded into the program as Project > Open loads them: the
// builder makes the common data from them, as in the program.
struct Project {
    bench::InstalledLargeProject inst;
    int cabinets;
    explicit Project(int cabinetCount)
        : inst(bench::ShapeOfObjects(kObjects, cabinetCount)), cabinets(inst.Made().cabinets) {
        bench::CompileProjectRules();
        core::CreateProjectData().LoadFromProject(inst.Root(), inst.Work(), false);
    }
    ~Project() { core::FreeProjectData(); }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
};

// The run's CPU item through the program's image builder, each section in a clock. Seconds.
double BuildItem(const paneldb::TCpuSectionSet& sections) {
    auto items = paneldb::MakeWorkList({{1, 1, kCpuImagesKind}}, 0);
    if (items.size() != 1) throw std::runtime_error("the work list has no CPU item");
    // Planned as the run plans it: every cabinet, the user-interface data when one has the newer layout.
    paneldb::TNewDOVToConvert& item = items.front();
    item.CabinetCount = paneldb::CabinetCount();
    for (int n = 1; n <= item.CabinetCount; ++n)
        if (paneldb::QuietCpuDbVersion(n) > paneldb::kLastOldLayoutVersion) {
            ++item.NewLayoutCabinets;
            item.NeedsUIConfig = true;
        }
    const auto start = std::chrono::steady_clock::now();
    paneldb::TCpuImageBuilder builder(sections);
    QuietProgress progress;
    paneldb::TBuildCall call{item, progress};
    builder.Build(call);
    return bench::SecondsSince(start);
}

std::vector<fsys::path> Tables(const fsys::path& root, const std::vector<std::string>& list) {
    std::vector<fsys::path> files;
    for (const auto& rel : list)
        if (fsys::exists(root / rel)) files.push_back(root / rel);
    return files;
}

void RunSize(int cabinetCount) {
    Project project(cabinetCount);
    project.inst.Use();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    static const paneldb::TCpuSectionSet product = paneldb::MakeProductSections();
    paneldb::TCpuSectionSet sections;
    for (int k = 0; k < paneldb::kCpuSectionCount; ++k) {
        const auto section = static_cast<paneldb::CpuSection>(k);
        if (paneldb::ICpuSection* inner = product.Find(section))
            sections.Add(section,
                         std::make_shared<TimedSection>(std::string(paneldb::SectionName(section)), *inner));
    }

    BuildItem(sections);  // once for the images the floor writes again
    if (const char* runs = std::getenv("QOR_BENCH_PROFILE")) {
        for (int i = 0; i < std::atoi(runs); ++i) BuildItem(sections);
        return;
    }
    const fsys::path work = project.inst.Work(), raw = project.inst.Base() / "raw";
    std::vector<bench::FileCopy> images;
    std::size_t bytes = 0;
    for (int c = 1; c <= project.cabinets; ++c) {
        const fsys::path image = fs::ResolveNoCase(work, "Cab" + std::to_string(c) + ".bin");
        images.push_back(bench::CopyOf(image, raw / image.filename()));
        if (images.back().bytes.empty()) throw std::runtime_error("no image of cabinet " + std::to_string(c));
        bytes += images.back().bytes.size();
    }
    const fsys::path root = project.inst.Root();
    const auto runTables = Tables(root, bench::kCpuImageRunTables),
               dataTables = Tables(root, bench::kCpuDataSectionTables),
               responseTables = Tables(root, bench::kResponseSectionTables);

    using paneldb::CpuSection;
    std::vector<std::string> dataSections;
    for (const CpuSection section :
         {CpuSection::Labels, CpuSection::Topology, CpuSection::Marketplace, CpuSection::GlobalData,
          CpuSection::LocalData, CpuSection::TimeControls, CpuSection::SourceCode, CpuSection::StatusProfiles,
          CpuSection::ContactStates, CpuSection::RoutingPatterns, CpuSection::GatewayPorts})
        dataSections.push_back(std::string(paneldb::SectionName(section)));
    const std::string responses(paneldb::SectionName(CpuSection::Responses));
    // A round's figures: the item, its data sections, its responses, the rest of it, each section, then
    // the floors.
    std::vector<std::string> names;
    for (const auto& [name, seconds] : Spent()) names.push_back(name);
    enum Figure : std::size_t {
        kItem,
        kData,
        kResponses,
        kRest,
        kRunFloor,
        kImagesFloor,
        kDataFloor,
        kResponseFloor,
        kSections
    };
    auto round = [&](int r) {
        std::vector<double> figures(kSections + names.size());
        auto build = [&] {
            Spent().clear();
            figures[kItem] = BuildItem(sections);
            double all = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const double seconds = Spent()[names[i]];
                figures[kSections + i] = seconds;
                all += seconds;
                if (std::find(dataSections.begin(), dataSections.end(), names[i]) != dataSections.end())
                    figures[kData] += seconds;
                if (names[i] == responses) figures[kResponses] = seconds;
            }
            figures[kRest] = figures[kItem] - all;
        };
        auto floors = [&] {
            const auto start = std::chrono::steady_clock::now();
            bench::ReadFilesRaw(runTables);
            figures[kImagesFloor] = bench::WriteFilesRaw(images);
            figures[kRunFloor] = bench::SecondsSince(start);
            figures[kDataFloor] = bench::ReadFilesRaw(dataTables);
            figures[kResponseFloor] = bench::ReadFilesRaw(responseTables);
        };
        // The item and the floors take turns at going first.
        if (r % 2 == 0) build();
        floors();
        if (r % 2 == 1) build();
        return figures;
    };

    std::printf("%d cabinets, %d objects, %d rules, %zu images (%.1f MB)\n", project.cabinets,
                project.inst.Made().points, project.inst.Made().rules, images.size(),
                static_cast<double>(bytes) / 1e6);
    const std::string size = ", " + std::to_string(project.cabinets) + " cabinets";
    std::vector<bench::BoundLine> lines = {
        {"the CPU item, every cabinet" + size, kItem, kRunFloor, 2},
        {"data sections (11)" + size, kData, kDataFloor, 3},
        {"responses" + size, kResponses, kResponseFloor},
        {"directory, common data, images aside and in place" + size, kRest, kImagesFloor}};
    for (std::size_t i = 0; i < names.size(); ++i) lines.push_back({"section " + names[i], kSections + i});
    bench::KeepBoundsInRounds(lines, round);
}

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunEachSize(argc, argv, {16, 32, 64}, RunSize); }
