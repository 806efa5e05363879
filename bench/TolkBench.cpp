// The analog addressable controller editor at project size: a full card (99 detectors, 99 modules, the
// defaults of every catalogue model) in a project of 64 cabinets and 10,000 or 100,000 objects (made by
// the program's installer and filled through the program's own routines), opened
// with its catalogue and saved after one label change, against plain SQLite reading the same rows once in
// one read transaction (the files attached to one connection, a sized cache, the planner's plans) and
// writing the change in one transaction. The two take turns in rounds; the figure is the median of the
// rounds' ratios.
//   ./build/release/bench/loopdevices/qor_tolk_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "PlainSqlite.h"
#include "apps/ProductSubsystems.h"
#include "cabinet/CabinetModules.h"
#include "loopdevices/TolkEditor.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

using namespace qor;
namespace fsys = std::filesystem;

namespace {

constexpr int kCabinets = 64;
// The first free slot of the second rail, after the generated loop controllers.
constexpr int kCab = 1, kSlot = 12;

// The project as the user has one: made by the program's installer with the shipped library, filled by the
// large-project generator through the program's own routines (64 cabinets, their Corvel loops and
// points), and the card placed in cabinet 1 through the cabinet window's module routine; its detectors and
// modules are then added by the editor itself.
struct Project {
    bench::InstalledLargeProject installation;

    explicit Project(int objects) : installation(bench::ShapeOfObjects(objects - 199, kCabinets)) {
        auto& session = db::Session::Default();
        cabinet::CabinetModules modules(cabinet::CabinetSettings{}, session);
        const auto placed = modules.ChangeModule(kCab, kSlot, "L", "Q-TOLK1");
        if (!placed.applied) throw std::runtime_error("the card cannot be placed: " + placed.refusal);
        loopdevices::TTolkEditor e(kCab, kSlot, 0, 1);
        e.Open();
        int row = 1;
        if (!e.AddDevices(loopdevices::TolkGrid::Sensors, row, 99, "VS-PHOTO"))
            throw std::runtime_error("no room for the detectors; card code " + e.Control().CompatCode + ", " +
                                     std::to_string(e.ModelNames(loopdevices::TolkGrid::Sensors).size()) +
                                     " detector models");
        row = 1;
        if (!e.AddDevices(loopdevices::TolkGrid::Modules, row, 99, "VS-RLY"))
            throw std::runtime_error("modules");
        for (auto grid : {loopdevices::TolkGrid::Modules, loopdevices::TolkGrid::Sensors})
            for (const auto& node : e.DefaultTree(grid))
                for (auto* d : node.parts) e.SetDefaultLabel(*d, node.model + " %#");
        e.SaveAll();
        session.ReleaseIdleFiles();
    }
    fsys::path Work() const { return installation.Work(); }
    fsys::path Global() const { return installation.Root() / "GLOBAL"; }
};

std::unique_ptr<Project>& TheProject(int objects) {
    static std::unique_ptr<Project> project;
    static int size = 0;
    if (size != objects) {
        project.reset();
        project = std::make_unique<Project>(objects);
        size = objects;
    }
    return project;
}

// Ours: the editor opened with its catalogue and card, one label typed, saved.
void OursOnce(int n) {
    loopdevices::TTolkEditor e(kCab, kSlot, 0, 1);
    e.Open();
    e.SetLabel(loopdevices::TolkGrid::Sensors, n % 99 + 1, "Changed " + std::to_string(n));
    e.SaveAll();
}

// The baseline: every row the editor reads, read once, and the change written in one transaction.
std::size_t PlainOnce(const Project& p, int n) {
    // Two connections (one for the project, one for the library: a connection attaches ten files at
    // most), each reading in one transaction with a sized cache.
    sqlite3* db = nullptr;
    sqlite3* lib = nullptr;
    bench::Check(sqlite3_open_v2((p.Work() / "LPC.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    bench::Check(sqlite3_open_v2((p.Global() / "MODTYPE.DB").c_str(), &lib, SQLITE_OPEN_READONLY, nullptr),
                 lib);
    auto attach = [](sqlite3* to, const fsys::path& dir, const char* table) {
        const std::string sql =
            "ATTACH DATABASE '" + (dir / (std::string(table) + ".DB")).string() + "' AS x" + table;
        bench::Check(sqlite3_exec(to, sql.c_str(), nullptr, nullptr, nullptr), to);
    };
    for (const char* t : {"SENSOR", "MODULE", "OBJECT", "LOOPDEFS", "DOV", "CABINET"})
        attach(db, p.Work(), t);
    for (const char* t : {"SENSTYPE", "TOLKMODELDEFS", "TOLKMODELBEHAVIOR", "TOLKPROPERTIES", "DEV_TYPE",
                          "MVERSION", "COMPAT"})
        attach(lib, p.Global(), t);
    for (sqlite3* c : {db, lib})
        sqlite3_exec(c, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
    std::size_t rows = 0;
    std::int64_t sum = 0;
    const std::string card = "\"Cabinet Number\" = 1 AND \"Slot Position\" = " + std::to_string(kSlot);
    auto read = [&](sqlite3* c, const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        bench::Check(sqlite3_prepare_v2(c, sql.c_str(), -1, &s, nullptr), c);
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++rows;
            for (int k = 0; k < sqlite3_column_count(s); ++k) sum += sqlite3_column_bytes(s, k);
        }
        sqlite3_finalize(s);
    };
    read(db, "SELECT * FROM xCABINET.CABINET WHERE \"Cabinet Number\" = 1");
    read(db, "SELECT * FROM xDOV.DOV WHERE " + card);
    read(db, "SELECT * FROM LPC WHERE " + card);
    read(lib, "SELECT * FROM xMVERSION.MVERSION WHERE Association = 'Q-TOLK'");
    read(lib, "SELECT * FROM xCOMPAT.COMPAT WHERE \"MC Association\" = 'Q-TOLK'");
    read(
        lib,
        "SELECT * FROM xTOLKMODELBEHAVIOR.TOLKMODELBEHAVIOR b JOIN xDEV_TYPE.DEV_TYPE t ON t.\"Tav Index\" = "
        "b.TavIndex");
    read(lib, "SELECT * FROM xTOLKPROPERTIES.TOLKPROPERTIES");
    read(lib,
         "SELECT * FROM MODTYPE t JOIN xTOLKMODELDEFS.TOLKMODELDEFS d ON d.ModelID = t.ModelId AND "
         "d.ModelType = "
         "'M'");
    read(
        lib,
        "SELECT * FROM xSENSTYPE.SENSTYPE t JOIN xTOLKMODELDEFS.TOLKMODELDEFS d ON d.ModelID = t.ModelId AND "
        "d.ModelType = 'S'");
    read(db, "SELECT * FROM xLOOPDEFS.LOOPDEFS WHERE " + card);
    read(db, "SELECT * FROM xSENSOR.SENSOR WHERE " + card);
    read(db, "SELECT * FROM xMODULE.MODULE WHERE " + card);
    read(db, "SELECT * FROM xOBJECT.OBJECT WHERE " + card + " AND \"Function Flag\" = 'L'");
    for (sqlite3* c : {db, lib}) sqlite3_exec(c, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(lib);

    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    bench::Check(sqlite3_prepare_v2(db,
                                    ("UPDATE xOBJECT.OBJECT SET \"Label Text\" = ?1 WHERE " + card +
                                     " AND \"Device Address\" = ?2 AND \"Function Flag\" = 'L'")
                                        .c_str(),
                                    -1, &s, nullptr),
                 db);
    const std::string label = "Plain " + std::to_string(n);
    sqlite3_bind_text(s, 1, label.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, n % 99 + 1);
    bench::Check(sqlite3_step(s), db);
    sqlite3_finalize(s);
    bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    return rows;
}

void BM_TolkEditorOpenChangeSave(benchmark::State& state) {
    TheProject(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state) OursOnce(n++);
}
BENCHMARK(BM_TolkEditorOpenChangeSave)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TolkEditorAgainstPlainSqlite(benchmark::State& state) {
    const Project& p = *TheProject(static_cast<int>(state.range(0)));
    int n = 0;
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Addressable controller editor, " + std::to_string(state.range(0)) + " objects", 3.0,
            [&] { OursOnce(n++); }, {[&] { benchmark::DoNotOptimize(PlainOnce(p, n++)); }},
            [] { db::Session::Default().ReleaseIdleFiles(); });
}
BENCHMARK(BM_TolkEditorAgainstPlainSqlite)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
