// The object window on projects of 16, 32 and 64 cabinets (25,000 to 100,000 objects), each made by the
// program's installer and filled through the program's own routines: opening to the
// first screen and a filter change against one full read of OBJECT.DB; Pick All and a route given to every
// picked object against the same UPDATE; a find without a hit against a scan of the same fields. Each
// baseline is plain SQLite with one read (or write) transaction and a page cache that holds the tables;
// within 3 times it, the median of the rounds, each command taking turns with its baseline.
//   ./build/release/bench/objects/qor_objects_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "objects/FindDialogLogic.h"
#include "objects/ObjectGrid.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/MessageList.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kScreenRows = 40;

// A project of 64, 32 or 16 cabinets as the user has one: made by the program's installer with the shipped
// library and filled through the program's own routines (Corvel loop controllers, their points with
// labels and location messages), 100,000 objects on 64 cabinets and as many a cabinet on fewer.
struct Project {
    bench::InstalledLargeProject inst;
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work();
    int cabinets;
    std::size_t objects = 0;  // every row of OBJECT.DB: the generated points and the modules' own objects

    explicit Project(int cabinetCount)
        : inst(bench::ShapeOfObjects(cabinetCount * 100000 / 64, cabinetCount)), cabinets(cabinetCount) {
        inst.Use();
        db::Query count("TAV_WORK", "SELECT COUNT(*) FROM \"OBJECT.DB\"");
        count.Open();
        objects = static_cast<std::size_t>(count.Fields(0).AsInteger());
        // What the window's registration does before the window first opens.
        objects::TObjectGrid().EnsureIndexes();
        db::Session::Default().ReleaseIdleFiles();
    }
};

Project& ProjectOf(int cabinets) {
    static std::map<int, std::unique_ptr<Project>> projects;
    auto& p = projects[cabinets];
    if (!p) p = std::make_unique<Project>(cabinets);
    p->inst.Use();
    return *p;
}

sqlite3* OpenPlain(const Project& p) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "OBJECT.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
    return db;
}

void ReadScreen(objects::TObjectGrid& grid, std::size_t& bytes) {
    for (std::size_t r = 0; r < std::min<std::size_t>(kScreenRows, grid.RowCount()); ++r)
        for (int c = 0; c < objects::kObjectColumnCount; ++c)
            if (c != static_cast<int>(objects::ObjectColumn::Base))
                bytes += grid.CellText(r, static_cast<objects::ObjectColumn>(c)).size();
}

// The baseline of opening and filtering: every row of OBJECT.DB read once.
void PlainReadObjects(const Project& p) {
    sqlite3* db = OpenPlain(p);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM OBJECT", -1, &st, nullptr);
    std::size_t rows = 0, bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rows != p.objects) throw std::runtime_error("rows missing");
    benchmark::DoNotOptimize(bytes);
}

std::string Size(const Project& p) {
    return std::to_string(p.cabinets) + " cabinets, " + std::to_string(p.objects) + " objects";
}

void BM_OpenWindow(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Object window opened to its first screen, " + Size(p), 3.0,
                                   [] {
                                       objects::TObjectGrid grid;
                                       grid.Open();
                                       std::size_t bytes = 0;
                                       ReadScreen(grid, bytes);
                                       benchmark::DoNotOptimize(bytes);
                                   },
                                   {[&] { PlainReadObjects(p); }});
}
BENCHMARK(BM_OpenWindow)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// A cabinet chosen and all cabinets again, each change against one full read.
void BM_FilterChange(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Filter changed to a cabinet and back, " + Size(p), 3.0,
            [&] {
                for (const std::string& filter :
                     {"[Cabinet Number] = " + std::to_string(p.cabinets / 2), std::string()}) {
                    grid.SetPicksShown(false);
                    grid.SetFilter(filter);
                    std::size_t bytes = 0;
                    ReadScreen(grid, bytes);
                    benchmark::DoNotOptimize(bytes);
                }
            },
            {[&] {
                PlainReadObjects(p);
                PlainReadObjects(p);
            }});
}
BENCHMARK(BM_FilterChange)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// One UPDATE of the objects in one write transaction.
void PlainUpdate(sqlite3* db, const char* sql) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (sqlite3_changes(db) == 0) throw std::runtime_error("nothing changed");
}

// Every object picked, none picked before.
void BM_PickAll(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    grid.ClearAllPicks();
    db::Session::Default().ReleaseIdleFiles();
    sqlite3* db = OpenPlain(p);
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Pick All, " + Size(p), 3.0, [&] { grid.SetPicksShown(true); }, {[&] {
                PlainUpdate(db,
                            "UPDATE OBJECT SET \"Is Selected Flag\" = 1 WHERE \"Is Selected Flag\" IS NOT 1");
            }},
            [&] { grid.ClearAllPicks(); });
    sqlite3_close(db);
}
BENCHMARK(BM_PickAll)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// A route given to every object, all of them picked.
void BM_AssignRoute(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    grid.SetPicksShown(true);
    db::Session::Default().ReleaseIdleFiles();
    sqlite3* db = OpenPlain(p);
    auto reset = [&] { grid.AssignRouteToPicked(1, 1); };
    reset();
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "A route given to every picked object, " + Size(p), 3.0,
            [&] {
                if (grid.AssignRouteToPicked(1, 2) == 0) throw std::runtime_error("nothing changed");
            },
            {[&] {
                PlainUpdate(db, "UPDATE OBJECT SET \"Routing Index\" = 2 WHERE \"Is Selected Flag\" = 1");
            }},
            reset);
    sqlite3_close(db);
    grid.AssignRouteToPicked(1, 0);
    grid.ClearAllPicks();
}
BENCHMARK(BM_AssignRoute)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

// The baseline of a find without a hit: the searched fields of every object (label, address, device
// type, module and sensor model) read in the window's order and tested.
void PlainSearchScan(const Project& p) {
    sqlite3* db = OpenPlain(p);
    for (const auto& [name, file] :
         {std::pair<const char*, fsys::path>{"dt", p.root / "GLOBAL" / "DEV_TYPE.DB"},
          {"m", p.work / "MODULE.DB"},
          {"s", p.work / "SENSOR.DB"}})
        sqlite3_exec(db, ("ATTACH '" + file.string() + "' AS " + name).c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT o.\"Label Text\", o.\"Device Address\", "
        "(SELECT t.\"Device Type\" FROM dt.DEV_TYPE t WHERE t.\"Tav Index\" = o.\"Tav Index\" AND "
        "t.\"CCU Index\" = o.\"CCU Index\"), "
        "(SELECT x.\"Model\" FROM m.MODULE x WHERE x.\"Cabinet Number\" = o.\"Cabinet Number\" AND "
        "x.\"Slot Position\" = o.\"Slot Position\" AND x.\"Device Address\" = o.\"Device Address\" AND "
        "x.\"Function Flag\" = o.\"Function Flag\" COLLATE NOCASE), "
        "(SELECT x.\"Model\" FROM s.SENSOR x WHERE x.\"Cabinet Number\" = o.\"Cabinet Number\" AND "
        "x.\"Slot Position\" = o.\"Slot Position\" AND x.\"Device Address\" = o.\"Device Address\" AND "
        "x.\"Function Flag\" = o.\"Function Flag\" COLLATE NOCASE) "
        "FROM OBJECT o ORDER BY \"Cabinet Number\" COLLATE NOCASE, \"Slot Position\" COLLATE NOCASE, "
        "\"Function Flag\" COLLATE NOCASE, \"Device Address\" COLLATE NOCASE, \"DOV Address\" COLLATE "
        "NOCASE",
        -1, &st, nullptr);
    std::size_t rows = 0, hits = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < 5; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            if (t && helper::UpperAscii(reinterpret_cast<const char*>(t)).find("ZZZZ") != std::string::npos)
                ++hits;
        }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rows != p.objects || hits != 0) throw std::runtime_error("unexpected rows");
}

void BM_FindNoHit(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Find without a hit, " + Size(p), 3.0,
            [&] {
                objects::TFindSearch find(grid);
                find.SetupFind({"Label Text", "Device Address", "Device Type", "Module", "Sensor"});
                objects::SearchFrom from = objects::SearchFrom::Top;
                if (find.FindNext("zzzz", false, from, 0).kind != objects::FindOutcome::NotFound)
                    throw std::runtime_error("found");
            },
            {[&] { PlainSearchScan(p); }});
}
BENCHMARK(BM_FindNoHit)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
