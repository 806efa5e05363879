// The analog loop-controller model at project sizes: one controller of 250 devices loaded and saved must
// take under 50 ms, and loading 100 such controllers (a whole project's loops) under 2 s.
//   ./build/release/bench/loopdevices/qor_loopdevices_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/market/MarketTables.h"
#include "loopdevices/LoopController.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace fsys = std::filesystem;
using namespace qor;
using loopdevices::MarketSettings;
using loopdevices::TVunLoopController;

namespace {

constexpr int kControllers = 100;
const MarketSettings kMarket{1, false};

int CabinetOf(int i) { return i / 10 + 1; }
int SlotOf(int i) { return i % 10 + 1; }

struct Project {
    fsys::path root, data;

    Project() {
        char tmpl[] = "/tmp/qor-loop-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        data = root / "data";
        fsys::create_directories(data / "GLOBAL");
        const fsys::path source = fsys::path(QOR_DATA_SOURCE_DIR) / "GLOBAL";
        for (const char* f : {"DEV_TYPE.DB.csv", "MARKET.DB.csv"})
            fsys::copy_file(source / f, data / "GLOBAL" / f);
        const fsys::path loop = fsys::path(QOR_LOOP_DATA_DIR) / "GLOBAL";
        for (const char* f : {"Model.DB.csv", "VunBehavior.DB.csv", "PropertySet.DB.csv", "Property.DB.csv",
                              "PropertyList.DB.csv", "PropertyListValue.DB.csv", "PropertyValue.DB.csv",
                              "PropertyListDefault.DB.csv", "XCHECK.DB.csv", "XCHECK2.DB.csv",
                              "Personal.DB.csv", "BaseOutputType.DB.csv"})
            fsys::copy_file(loop / f, data / "GLOBAL" / f);
        db::TableRegistry registry;
        core::RegisterFoundationTables(registry);
        core::RegisterProjectTables(registry);
        core::RegisterMarketTables(registry);
        const fsys::path install = root / "install";
        db::GenerateInstallation(registry, data, install);
        fsys::create_directories(install / "WORK");
        for (const auto* t : registry.InHome(db::TableHome::Skeleton))
            db::CopyTable(install / "GLOBAL" / "SKELETON" / t->def.name, install / "WORK" / t->def.name);
        auto& session = db::Session::Default();
        session.SetAlias("TAV_GLOBAL", install / "GLOBAL");
        session.SetAlias("TAV_WORK", install / "WORK");
        loopdevices::SetSensorFlagPropertyIDs(1209, 1210);

        db::Query lpc("TAV_WORK",
                      "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Dual Loop Flag\", "
                      "\"Loop1 Class\") VALUES (?1, ?2, 1, 'A')");
        for (int i = 0; i < kControllers; ++i) {
            lpc.SetParam(1, CabinetOf(i));
            lpc.SetParam(2, SlotOf(i));
            lpc.ExecSQL();
            TVunLoopController c(CabinetOf(i), SlotOf(i), "", "", kMarket);
            c.LoadAll();
            c.AddDevicesFromDefault(1, 1001, 125, 2001, 10);
            c.AddDevicesFromDefault(2, 2001, 125, 2103, 55);
            for (int k = 1001; k <= 1125; ++k) c.SetDeviceLabel(1, k, "Detector " + std::to_string(k));
            c.SaveAll();
        }
        session.ReleaseIdleFiles();
    }
    ~Project() { fsys::remove_all(root); }
};

Project& TheProject() {
    static Project p;
    return p;
}

void BM_LoadAndSave250Devices(benchmark::State& state) {
    TheProject();
    for (auto _ : state) {
        TVunLoopController c(1, 1, "", "", kMarket);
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

}  // namespace

BENCHMARK_MAIN();
