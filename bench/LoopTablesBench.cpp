// Every loop table of a project of 200 two-loop controllers, each with 250 devices per loop (125
// detectors and 125 modules), all installed: the two-loop converter of every controller against the best
// hand-written alternative, one full read of the tables the converters read (plain SQLite, one read
// transaction per file, a sized cache) plus writing the same files by hand (aside, flushed, renamed).
// The converters must stay within three times that. Both are the best of three.
//   ./build/release/bench/paneldb/qor_loop_tables_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PanelDbFloors.h"
#include "apps/ProductSubsystems.h"
#include "loopdevices/SerialNumbers.h"
#include "paneldb/looptables/TwoLoopConverter.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kSlotsPerCabinet = 8;

std::string Serial(int n) {
    char nine[16];
    std::snprintf(nine, sizeof nine, "07%07d", n);
    const std::string nineDigits = nine;
    return nineDigits + std::to_string(loopdevices::SerialCheckDigit(nineDigits + "0"));
}

struct Project {
    bench::TempInstallation installation{apps::ProductTables(),
                                         {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    int controllers;

    explicit Project(int controllerCount) : controllers(controllerCount) {
        Fill();
        db::Session::Default().ReleaseIdleFiles();
    }

    int CabinetOf(int controller) const { return controller / kSlotsPerCabinet + 1; }
    static int SlotOf(int controller) { return controller % kSlotsPerCabinet + 2; }
    int Cabinets() const { return (controllers + kSlotsPerCabinet - 1) / kSlotsPerCabinet; }

    static void Rows(const std::string& sql, std::size_t rows, const db::Query::ParameterFill& fill) {
        db::Query q("TAV_WORK", sql);
        q.ExecSQLForEach(rows, fill);
    }

    void Fill() {
        db::Transaction tx(db::Session::Default());
        db::Query("TAV_WORK",
                  "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = 'BIG', \"Version Number\" = '01.00.00', "
                  "\"Market Place Name\" = 'US Market Local'")
            .ExecSQL();
        Rows(
            "INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\", \"CCU Code Version\", \"LPC "
            "Code Version\") VALUES (?1, ?2, '03.83.00', '01.40.00')",
            static_cast<std::size_t>(Cabinets()), [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i) + 1, "Cabinet " + std::to_string(i + 1)};
            });
        Rows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail "
            "Segment\", \"DOV Type\", \"DOV Label\", \"DOV Address\") VALUES (?1, ?2, 'L', 1, 'Q-QUIL1', "
            "'Loop card', ?2)",
            static_cast<std::size_t>(controllers), [&](std::size_t i, std::vector<db::Value>& v) {
                v = {CabinetOf(static_cast<int>(i)), SlotOf(static_cast<int>(i))};
            });
        Rows(
            "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\", \"Loop2 "
            "Class\", "
            "\"Dual Loop Flag\") VALUES (?1, ?2, 'A', 'B', 1)",
            static_cast<std::size_t>(controllers), [&](std::size_t i, std::vector<db::Value>& v) {
                v = {CabinetOf(static_cast<int>(i)), SlotOf(static_cast<int>(i))};
            });
        // Per loop, detectors at 1-125 and modules at 126-250 (loop 2: 251-375 and 376-500), each with
        // its installed twin at a short address of its own.
        const std::size_t devices = static_cast<std::size_t>(controllers) * 500;
        auto fillDevice = [&](bool module, std::size_t i, std::vector<db::Value>& v, bool installed) {
            const int controller = static_cast<int>(i / 250);
            const int n = static_cast<int>(i % 250);  // 0-249 within the controller
            const int loop = n / 125 + 1;
            const int address = (loop - 1) * 250 + (module ? 126 : 1) + n % 125;
            const int serial = controller * 500 + (module ? 250 : 0) + n + 1;
            if (installed)
                v = {CabinetOf(controller),        SlotOf(controller), loop, address,
                     (module ? 126 : 1) + n % 125, Serial(serial)};
            else
                v = {CabinetOf(controller), SlotOf(controller), address, loop, Serial(serial)};
        };
        Rows(
            "INSERT INTO \"SENSOR.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop "
            "Number\", \"Function Flag\", \"Serial Number\", \"Model\", \"CCU Index\", \"Tav Index\", "
            "\"Base\", "
            "\"Sensitivity\") VALUES (?1, ?2, ?3, ?4, 'L', ?5, 'CRVA-PD', 2, 10, 1, 3)",
            devices / 2, [&](std::size_t i, std::vector<db::Value>& v) { fillDevice(false, i, v, false); });
        Rows(
            "INSERT INTO \"MODULE.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop "
            "Number\", \"Function Flag\", \"Serial Number\", \"Model\", \"CCU Index\", \"Tav Index\") VALUES "
            "(?1, ?2, ?3, ?4, 'L', ?5, 'CRVA-MM', 7, 40)",
            devices / 2, [&](std::size_t i, std::vector<db::Value>& v) { fillDevice(true, i, v, false); });
        Rows(
            "INSERT INTO \"ACTSENS.DB\" (\"Cabinet Number\", \"Slot Position\", \"Loop Number\", \"Device "
            "Address\", \"Short Address\", \"Serial Number\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            devices / 2, [&](std::size_t i, std::vector<db::Value>& v) { fillDevice(false, i, v, true); });
        Rows(
            "INSERT INTO \"ACTMOD.DB\" (\"Cabinet Number\", \"Slot Position\", \"Loop Number\", \"Device "
            "Address\", \"Short Address\", \"Serial Number\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            devices / 2, [&](std::size_t i, std::vector<db::Value>& v) { fillDevice(true, i, v, true); });
        tx.Commit();
    }

    fsys::path Folder(int controller) const {
        char name[16];
        std::snprintf(name, sizeof name, "L%02d%02d1", CabinetOf(controller), SlotOf(controller));
        return installation.Work() / name;
    }
};

// Every controller's tables through the two-loop converter at the highest database level.
double ConvertAll(const Project& project, std::size_t& files) {
    loopdevices::TConversionContext context;
    context.projectName = "BIG";
    context.versionNumber = "01.00.00";
    context.programVersion = "03.84.01";
    context.marketName = "US Market Local";
    context.marketID = 1;
    context.now = [] { return db::TimeStamp{{2026, 3, 14}, {9, 26, 0, 0}}; };
    files = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < project.controllers; ++i) {
        paneldb::TDLCConv2 converter(5, context);
        converter.Cabinet = project.CabinetOf(i);
        converter.Slot = Project::SlotOf(i);
        converter.OnTableDone = [&files] { ++files; };
        converter.Convert();
    }
    return bench::SecondsSince(start);
}

// The files the converters wrote, to be written again by hand below a folder of the baseline's own.
std::vector<bench::FileCopy> WrittenFiles(const Project& project, const fsys::path& into) {
    std::vector<bench::FileCopy> files;
    for (int i = 0; i < project.controllers; ++i)
        for (const auto& entry : fsys::directory_iterator(project.Folder(i)))
            files.push_back(
                bench::CopyOf(entry.path(), into / project.Folder(i).filename() / entry.path().filename()));
    return files;
}

void BM_LoopTables(benchmark::State& state) {
    const int controllers = static_cast<int>(state.range(0));
    Project project(controllers);
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    double ours = 1e9, raw = 1e9;
    std::size_t files = 0;
    for (auto _ : state) {
        ours = std::min(ours, ConvertAll(project, files));
        state.PauseTiming();
        const auto images = WrittenFiles(project, project.installation.Base() / "raw");
        std::vector<fsys::path> tables;
        for (const auto& rel : bench::kLoopConverterTables)
            tables.push_back(project.installation.Root() / rel);
        const auto start = std::chrono::steady_clock::now();
        bench::ReadFilesRaw(tables);
        bench::WriteFilesRaw(images);
        raw = std::min(raw, bench::SecondsSince(start));
        state.ResumeTiming();
    }
    state.counters["convert_s"] = ours;
    state.counters["raw_s"] = raw;
    state.counters["ratio"] = ours / raw;
    std::printf(
        "%d two-loop controllers, %d devices, %zu table files: converters %.3f s; plain read and "
        "hand-written "
        "files %.3f s (ratio %.2f)\n",
        controllers, controllers * 500, files, ours, raw, ours / raw);
}
BENCHMARK(BM_LoopTables)->Arg(50)->Arg(100)->Arg(200)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
