// The analog loop-controller model at project sizes (the project made by the program's installer with the
// shipped library, its controllers placed through the module routine): one controller of 250 devices
// loaded and saved must take under 50 ms, and loading 100 such controllers (a whole project's loops)
// under 2 s.
// With the windows built: the loop family editor opened offscreen on a dual card of the two-bank market
// (2 x 127 and 2 x 254 devices) in a project of 64 cabinets and 100,000 objects, every loop page shown,
// one label changed and saved with OK, against plain SQLite reading the card's rows in one read
// transaction and rewriting them in one write transaction with a sized cache (within 3x); the figure to
// quote is BM_EditorAgainstPlainSqlite's ratio, which times the two in turns.
//   ./build/release/bench/loopdevices/qor_loopdevices_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Bounds.h"
#include "InstalledProject.h"
#include "cabinet/CabinetModules.h"
#include "core/FoundationTables.h"
#include "core/ModuleTypes.h"
#include "core/ProjectTables.h"
#include "core/market/MarketTables.h"
#include "loopdevices/LoopController.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

#ifdef QOR_BENCH_FORMS
#include <sqlite3.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <vector>

#include "PlainSqlite.h"
#include "loopdevices/forms/VunEditorForm.h"
#include "platform/ui/ScriptedPrompt.h"
#endif

namespace fsys = std::filesystem;
using namespace qor;
using loopdevices::MarketSettings;
using loopdevices::TVunLoopController;

namespace {

constexpr int kControllers = 100;
const MarketSettings kMarket{1, false};

// The controllers sit in slots 9 to 12 of each cabinet, after the loop controller the generator places.
constexpr int kControllersPerCabinet = 4, kFirstSlot = 9;
int CabinetOf(int i) { return i / kControllersPerCabinet + 1; }
int SlotOf(int i) { return kFirstSlot + i % kControllersPerCabinet; }

// A dual analog loop controller placed through the cabinet window's module routine.
void PlaceController(int cabinet, int slot) {
    cabinet::CabinetModules modules(cabinet::CabinetSettings{});
    const auto placed = modules.ChangeModule(cabinet, slot, "L", core::moduletype::kVunDual);
    if (!placed.applied) throw std::runtime_error("the loop controller cannot be placed: " + placed.refusal);
}

// The project as the user has one: made by the program's installer with the shipped library, its 25
// cabinets added through the cabinet list (the large-project generator, without rules), 100 dual analog
// loop controllers placed through the module routine and each filled through the loop model with 125
// detectors and 125 modules of the catalogue's defaults.
struct Project {
    bench::InstalledLargeProject inst{bench::LargeProjectShape{
        .cabinets = (kControllers + kControllersPerCabinet - 1) / kControllersPerCabinet,
        .pointsPerRule = 5,
        .rules = 0}};

    Project() {
        loopdevices::SetSensorFlagPropertyIDs(1209, 1210);
        for (int i = 0; i < kControllers; ++i) {
            PlaceController(CabinetOf(i), SlotOf(i));
            TVunLoopController c(CabinetOf(i), SlotOf(i), "", "", kMarket);
            c.LoadAll();
            c.AddDevicesFromDefault(1, 1001, 125, 2001, 10);
            c.AddDevicesFromDefault(2, 2001, 125, 2103, 55);
            for (int k = 1001; k <= 1125; ++k) c.SetDeviceLabel(1, k, "Detector " + std::to_string(k));
            c.SaveAll();
        }
        db::Session::Default().ReleaseIdleFiles();
    }
};

Project& TheProject() {
    static Project p;
    p.inst.Use();
    return p;
}

void BM_LoadAndSave250Devices(benchmark::State& state) {
    TheProject();
    for (auto _ : state) {
        TVunLoopController c(CabinetOf(0), SlotOf(0), "", "", kMarket);
        c.LoadAll();
        c.SetDeviceLabel(1, 1001, "Changed");
        c.SaveAll();
        benchmark::DoNotOptimize(c.GetDeviceCount(1) + c.GetDeviceCount(2));
    }
}
BENCHMARK(BM_LoadAndSave250Devices)->Unit(benchmark::kMillisecond);

void BM_LoadProjectOf100Controllers(benchmark::State& state) {
    TheProject();
    for (auto _ : state) {
        int devices = 0;
        for (int i = 0; i < kControllers; ++i) {
            TVunLoopController c(CabinetOf(i), SlotOf(i), "", "", kMarket);
            c.LoadAll();
            devices += c.GetDeviceCount(1) + c.GetDeviceCount(2);
        }
        if (devices != kControllers * 250) state.SkipWithError("a controller lost devices");
    }
}
BENCHMARK(BM_LoadProjectOf100Controllers)->Unit(benchmark::kMillisecond);

#ifdef QOR_BENCH_FORMS

const MarketSettings kTwoBanks{4, true};
constexpr int kCabinets = 64;
constexpr int kObjects = 100000;

// A cabinet takes ten loops: the generated cabinets hold four dual controllers, so each card is alone in
// its cabinet.
int CabinetOfSize(std::int64_t devicesPerLoop) { return devicesPerLoop == 254 ? 1 : 2; }
int SlotOfSize(std::int64_t) { return 12; }

// The project of the editor's figure, as the user has one: made by the program's installer with the
// shipped library and filled by the large-project generator through the program's own routines up to
// 100,000 objects; cabinet 1 then holds a dual card of 2 x 254 devices in slot 12 and cabinet 2 one of
// 2 x 127, placed through the module routine and filled through the loop model.
struct EditorProject {
    bench::InstalledLargeProject inst{bench::ShapeOfObjects(kObjects - 2 * (254 + 127), kCabinets)};
    fsys::path work = inst.Work();

    EditorProject() {
        inst.Use();
        loopdevices::SetSensorFlagPropertyIDsForMarket(true);
        for (int n : {254, 127}) {
            const int cabinet = CabinetOfSize(n), slot = SlotOfSize(n);
            PlaceController(cabinet, slot);
            TVunLoopController c(cabinet, slot, "", "", kTwoBanks);
            c.LoadAll();
            c.AddDevicesFromDefault(1, 1001, n, 2001, 10);
            c.AddDevicesFromDefault(2, 2001, n, 2103, 55);
            for (int k = 1001; k < 1001 + n; ++k) c.SetDeviceLabel(1, k, "Detector " + std::to_string(k));
            c.SaveAll();
        }
        db::Session::Default().ReleaseIdleFiles();
    }
};

EditorProject& TheEditorProject() {
    static EditorProject p;
    p.inst.Use();
    return p;
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// One editor run: opened, every page shown, one label typed, saved with OK.
void EditorOnce(std::int64_t devicesPerLoop, int n) {
    loopdevices::TfmVunSensor form(CabinetOfSize(devicesPerLoop), SlotOfSize(devicesPerLoop), kTwoBanks);
    form.placementFile = TheEditorProject().work / "FORMS.INI";
    form.show();
    form.ShowPage(1);
    form.ShowPage(2);
    form.ShowPage(1);
    form.SelectCell(1, 1, 2);
    form.TypeLabel(1, std::string(1, static_cast<char>('a' + n % 26)));
    form.btbnOK->click();
}

void BM_EditorOpenChangeSave(benchmark::State& state) {
    TheEditorProject();
    App();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    int n = 0;
    for (auto _ : state) {
        EditorOnce(state.range(0), n++);
        if (!prompt.Failure().empty()) state.SkipWithError(prompt.Failure().c_str());
    }
    state.counters["devices"] = static_cast<double>(2 * state.range(0));
}
BENCHMARK(BM_EditorOpenChangeSave)->Arg(127)->Arg(254)->Unit(benchmark::kMillisecond);

// The baseline: the card's rows read in one read transaction and rewritten in one write transaction
// (prepared statements, a sized cache) on one connection with the tables attached.
// One baseline run; the number of devices read.
std::size_t PlainOnce(std::int64_t devicesPerLoop) {
    const fsys::path work = TheEditorProject().work;
    const int cabinet = CabinetOfSize(devicesPerLoop), slot = SlotOfSize(devicesPerLoop);
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open_v2((work / "LPC.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    for (const char* t : {"LOOPDEVICE", "OBJECT", "LoopDeviceDefault"}) {
        const std::string sql =
            "ATTACH DATABASE '" + (work / (std::string(t) + ".DB")).string() + "' AS " + t + "db";
        bench::Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    struct Device {
        int address, loop, model, tav, ccu, personality;
        std::string xml, label;
    };
    std::vector<Device> devices;
    std::map<int, std::string> labels;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    auto query = [&](const char* sql) {
        bench::Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
        sqlite3_bind_int(s, 1, cabinet);
        sqlite3_bind_int(s, 2, slot);
    };
    std::int64_t sum = 0;
    query("SELECT * FROM LPC WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
    while (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    query("SELECT * FROM LoopDeviceDefault WHERE CabinetNumber = ?1 AND SlotPosition = ?2");
    while (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int(s, 2);
    sqlite3_finalize(s);
    query(
        "SELECT DeviceAddress, LoopNumber, ModelID, TavIndex, CCUIndex, PersonalityCode, XMLProperty "
        "FROM LOOPDEVICE WHERE CabinetNumber = ?1 AND SlotPosition = ?2 ORDER BY DeviceAddress");
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* xml = reinterpret_cast<const char*>(sqlite3_column_text(s, 6));
        devices.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                           sqlite3_column_int(s, 3), sqlite3_column_int(s, 4), sqlite3_column_int(s, 5),
                           xml ? xml : "", ""});
    }
    sqlite3_finalize(s);
    query(
        "SELECT \"Device Address\", \"Label Text\" FROM OBJECT WHERE \"Cabinet Number\" = ?1 AND "
        "\"Slot Position\" = ?2 AND \"Function Flag\" = 'L'");
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* label = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        labels[sqlite3_column_int(s, 0)] = label ? label : "";
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto& d : devices) d.label = labels[d.address];
    if (!devices.empty()) devices.front().label += "x";

    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* lpc = nullptr;
    sqlite3_stmt* dev = nullptr;
    sqlite3_stmt* obj = nullptr;
    bench::Check(sqlite3_prepare_v2(db,
                                    "UPDATE LPC SET \"Loop1 Class\" = 'A' WHERE \"Cabinet Number\" = ?1 AND "
                                    "\"Slot Position\" = ?2",
                                    -1, &lpc, nullptr),
                 db);
    bench::Check(sqlite3_prepare_v2(
                     db,
                     "UPDATE LOOPDEVICE SET LoopNumber = ?4, ModelID = ?5, TavIndex = ?6, CCUIndex = ?7, "
                     "XMLProperty = ?8, PersonalityCode = ?9 WHERE CabinetNumber = ?1 AND "
                     "SlotPosition = ?2 AND DeviceAddress = ?3",
                     -1, &dev, nullptr),
                 db);
    bench::Check(
        sqlite3_prepare_v2(db,
                           "UPDATE OBJECT SET \"Tav Index\" = ?4, \"CCU Index\" = ?5, \"Label Text\" = ?6 "
                           "WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
                           "\"Device Address\" = ?3 AND \"Function Flag\" = 'L'",
                           -1, &obj, nullptr),
        db);
    sqlite3_bind_int(lpc, 1, cabinet);
    sqlite3_bind_int(lpc, 2, slot);
    bench::Check(sqlite3_step(lpc), db);
    for (const auto& d : devices) {
        for (sqlite3_stmt* st : {dev, obj}) {
            sqlite3_reset(st);
            sqlite3_bind_int(st, 1, cabinet);
            sqlite3_bind_int(st, 2, slot);
            sqlite3_bind_int(st, 3, d.address);
        }
        sqlite3_bind_int(dev, 4, d.loop);
        sqlite3_bind_int(dev, 5, d.model);
        sqlite3_bind_int(dev, 6, d.tav);
        sqlite3_bind_int(dev, 7, d.ccu);
        sqlite3_bind_text(dev, 8, d.xml.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(dev, 9, d.personality);
        bench::Check(sqlite3_step(dev), db);
        sqlite3_bind_int(obj, 4, d.tav);
        sqlite3_bind_int(obj, 5, d.ccu);
        sqlite3_bind_text(obj, 6, d.label.c_str(), -1, SQLITE_TRANSIENT);
        bench::Check(sqlite3_step(obj), db);
    }
    for (sqlite3_stmt* st : {lpc, dev, obj}) sqlite3_finalize(st);
    bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    return devices.size();
}

void BM_PlainSqliteReadAndRewrite(benchmark::State& state) {
    TheEditorProject();
    db::Session::Default().ReleaseIdleFiles();
    for (auto _ : state)
        if (PlainOnce(state.range(0)) != static_cast<std::size_t>(2 * state.range(0)))
            state.SkipWithError("the card lost devices");
    state.counters["devices"] = static_cast<double>(2 * state.range(0));
}
BENCHMARK(BM_PlainSqliteReadAndRewrite)->Arg(127)->Arg(254)->Unit(benchmark::kMillisecond);

// The two above taking turns in rounds, so that a shared machine's changing load weighs on both alike.
void BM_EditorAgainstPlainSqlite(benchmark::State& state) {
    TheEditorProject();
    App();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    int n = 0;
    for (auto _ : state) {
        bench::KeepBoundOfRepeated(
            "Loop family editor, 2 x " + std::to_string(state.range(0)) + " devices", 3.0,
            [&] { EditorOnce(state.range(0), n++); }, {[&] {
                if (PlainOnce(state.range(0)) != static_cast<std::size_t>(2 * state.range(0)))
                    throw std::runtime_error("the card lost devices");
            }},
            [] { db::Session::Default().ReleaseIdleFiles(); });
        if (!prompt.Failure().empty()) state.SkipWithError(prompt.Failure().c_str());
    }
}
BENCHMARK(BM_EditorAgainstPlainSqlite)->Arg(127)->Arg(254)->Iterations(1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
