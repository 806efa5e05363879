// The loop tables of every two-loop Corvel controller as the run builds them, on a project as the user has
// one: an installation made by the program's installer with the shipped library, the generator's cabinets
// (added through the cabinet list) with four Corvel controllers each placed through the module routine,
// and both loops of every controller filled through the loop editor's bulk-add dialogs with 125
// photoelectric detectors and 125 relay modules (500 devices a controller). The items come from the run's
// own work list and go through the run's two-loop builder, each step as the run takes it:
//   - the expected devices against the installed ones, for every controller;
//   - the loop tables of every controller, against one plain read of the tables the converters read (each
//     file alone, one read transaction, a sized cache) plus the same files written by hand (aside,
//     flushed, renamed): within three times that.
// Each figure is the median of its rounds, the build and the floor taking turns. The program exits with 1
// when the bound is broken.
//   ./build/release/bench/paneldb/qor_loop_tables_bench [cabinets ...]   (default 12 25 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "PanelDbFloors.h"
#include "cabinet/CabinetModules.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "paneldb/looptables/LoopBuilders.h"
#include "paneldb/run/WorkItems.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/fs/FileNames.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kControllersPerCabinet = 4;
constexpr int kFirstSlot = 8;
constexpr int kPerKind = 125;           // detectors, and modules, of each loop
constexpr int kLoopControllerKind = 4;  // the main window's work item of a loop controller

// A run that nobody watches and nobody cancels.
class QuietProgress final : public paneldb::IConversionProgress {
  public:
    void Report(paneldb::ConversionStep) override {}
    bool StepCpuProgress() override { return false; }
    bool StepItemProgress() override { return false; }
    bool Cancelled() const override { return false; }
    void Cancel() override {}
};

struct Project {
    bench::InstalledLargeProject inst;
    std::vector<std::pair<int, int>> controllers;  // cabinet, slot
    int devices = 0;

    explicit Project(int cabinets) : inst(bench::LargeProjectShape{.cabinets = cabinets, .rules = 0}) {
        cabinet::CabinetModules modules(cabinet::CabinetSettings{});
        for (int c = 1; c <= inst.Made().cabinets; ++c)
            for (int slot = kFirstSlot; slot < kFirstSlot + kControllersPerCabinet; ++slot) {
                // The generator placed the first.
                if (slot != kFirstSlot) {
                    const auto placed = modules.ChangeModule(c, slot, "L", core::moduletype::kFrel);
                    if (!placed.applied) throw std::runtime_error("no loop controller: " + placed.refusal);
                }
                for (int loop = 1; loop <= 2; ++loop)
                    bench::AddCorvelDevices(c, slot, loop, kPerKind, kPerKind);
                controllers.emplace_back(c, slot);
            }
        db::Query count("TAV_WORK",
                        "SELECT (SELECT COUNT(*) FROM \"SENSOR.DB\") + (SELECT COUNT(*) FROM \"MODULE.DB\")");
        count.Open();
        devices = static_cast<int>(count.Fields(0).AsInteger());
        count.Close();
        db::Session::Default().ReleaseIdleFiles();
        // Its settings loaded into the program as Project > Open loads them, for the builder to read.
        core::CreateProjectData().LoadFromProject(inst.Root(), inst.Work(), false);
    }
    ~Project() { core::FreeProjectData(); }
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
};

struct Times {
    double match = 0, build = 0;
    std::size_t files = 0;
};

// The controllers' items through the run's two-loop builder, made for the run as the program makes it.
Times BuildAll(std::vector<paneldb::TNewDOVToConvert>& items) {
    Times t;
    paneldb::TLoopTableBuilder builder(paneldb::BuilderRole::TwoLoopCorvel);
    QuietProgress progress;
    for (auto& item : items) {
        paneldb::TBuildCall call{item, progress};
        auto start = std::chrono::steady_clock::now();
        builder.MatchActualDevices(call);
        t.match += bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        builder.Build(call);
        t.build += bench::SecondsSince(start);
    }
    return t;
}

void RunSize(int cabinets) {
    Project project(cabinets);
    project.inst.Use();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    std::vector<core::SubsystemRegistry::ConversionWorkItem> asked;
    for (const auto& [cabinet, slot] : project.controllers)
        asked.push_back({cabinet, slot, kLoopControllerKind});
    auto items = paneldb::MakeWorkList(asked, 0);
    for (const auto& item : items)
        if (item.Kind != paneldb::kind::kTwoLoopCorvel && item.Kind != paneldb::kind::kNewerTwoLoopCorvel)
            throw std::runtime_error("the controller in cabinet " + std::to_string(item.Cabinet) +
                                     " is not built as a two-loop Corvel controller");

    BuildAll(items);  // once for the files the floor writes again
    const fsys::path work = project.inst.Work(), raw = project.inst.Base() / "raw";
    std::vector<bench::FileCopy> files;
    for (const auto& [cabinet, slot] : project.controllers) {
        const std::string name = core::FormatLoopCardFolderName(cabinet, slot);
        const fsys::path folder = fs::ResolveNoCase(work, name);
        if (!fsys::is_directory(folder)) throw std::runtime_error("no loop tables in " + name);
        for (const auto& entry : fsys::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(bench::CopyOf(entry.path(), raw / name / entry.path().filename()));
    }
    std::vector<fsys::path> tables;
    for (const auto& rel : bench::kLoopConverterTables)
        if (fsys::exists(project.inst.Root() / rel)) tables.push_back(project.inst.Root() / rel);

    std::printf("%zu two-loop controllers in %d cabinets, %d devices, %zu table files\n", items.size(),
                project.inst.Made().cabinets, project.devices, files.size());
    const std::string size = ", " + std::to_string(project.inst.Made().cabinets) + " cabinets";
    bench::KeepBoundsInRounds({{"loop tables of every controller" + size, 0, 2, 3},
                               {"expected against installed devices" + size, 1}},
                              [&](int round) {
                                  Times t{};
                                  const auto seconds = bench::TakeTurns(
                                      {[&] {
                                           t = BuildAll(items);
                                           return t.build;
                                       },
                                       [&] {
                                           const auto start = std::chrono::steady_clock::now();
                                           bench::ReadFilesRaw(tables);
                                           bench::WriteFilesRaw(files);
                                           return bench::SecondsSince(start);
                                       }},
                                      round);
                                  return std::vector<double>{seconds[0], t.match, seconds[1]};
                              });
}

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunEachSize(argc, argv, {12, 25, 50}, RunSize); }
