// The object window on projects of 16, 32 and 64 cabinets (25,000 to 100,000 objects): opening to the
// first screen and a filter change against one full read of OBJECT.DB; Pick All and a route given to every
// picked object against the same UPDATE; a find without a hit against a scan of the same fields. Each
// baseline is plain SQLite with one read (or write) transaction and a page cache that holds the tables.
//   ./build/release/bench/objects/qor_objects_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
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

struct Project {
    bench::TempInstallation inst{apps::ProductTables(), {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work();
    int cabinets;
    std::size_t objects = 0;

    explicit Project(int cabinetCount) : cabinets(cabinetCount) {
        Fill();
        objects::TObjectGrid().EnsureIndexes();
        db::Session::Default().ReleaseIdleFiles();
    }

    // Per cabinet a CPU and eight loop controllers; the points of the loops with a message each, half of
    // them with a module or sensor row.
    void Fill() {
        inst.Use();
        db::Transaction tx(db::Session::Default());
        bench::InsertRows("INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\") VALUES (?, ?)",
                          static_cast<std::size_t>(cabinets), [](std::size_t i, std::vector<db::Value>& v) {
                              v = {static_cast<int>(i + 1), "Cabinet_" + std::to_string(i + 1)};
                          });
        bench::InsertRows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"DOV Type\", "
            "\"DOV Label\", \"DOV Address\") VALUES (?, ?, 'L', ?, ?, ?)",
            static_cast<std::size_t>(cabinets) * 9, [](std::size_t i, std::vector<db::Value>& v) {
                const int slot = static_cast<int>(i % 9) + 1;
                v = {static_cast<int>(i / 9 + 1), slot, slot == 1 ? "Q-CPU" : "Q-FREL",
                     "Module_" + std::to_string(i), slot};
            });
        bench::InsertRows("INSERT INTO \"ROUTING.DB\" (\"Routing ID\", \"Routing Label\") VALUES (?, ?)", 8,
                          [](std::size_t i, std::vector<db::Value>& v) {
                              v = {static_cast<int>(i + 1), "Route_" + std::to_string(i + 1)};
                          });
        objects = static_cast<std::size_t>(cabinets) * 100000 / 64;
        const std::size_t perCabinet = objects / static_cast<std::size_t>(cabinets);
        auto key = [&](std::size_t i, int& c, int& slot, int& address) {
            c = static_cast<int>(i / perCabinet) + 1;
            const std::size_t k = i % perCabinet;
            slot = static_cast<int>(k % 8) + 2;
            address = static_cast<int>(k / 8) + 1;
        };
        bench::InsertRows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Label Edit\", "
            "\"Message\", "
            "\"Is Selected Flag\", \"Routing Index\", \"Text Edited\") VALUES (?, ?, ?, 'L', ?, 1, 1, ?, 1, "
            "?, 0, 0, 0)",
            objects, [&](std::size_t i, std::vector<db::Value>& v) {
                int c, slot, address;
                key(i, c, slot, address);
                std::vector<std::uint8_t> blob;
                helper::SaveQTavMsgStringList(
                    {"",
                     "Floor " + std::to_string(address % 40) + " room " + std::to_string(i) + "\r\nEast wing",
                     "A" + std::to_string(i), ""},
                    blob);
                v = {c, slot, address, slot, "Point_" + std::to_string(i), db::Bytes(std::move(blob))};
            });
        bench::InsertRows(
            "INSERT INTO \"SENSOR.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop "
            "Number\", "
            "\"Function Flag\", \"Serial Number\", \"Model\", \"Base\") VALUES (?, ?, ?, 1, 'L', ?, 'PHOTO', "
            "1)",
            objects / 2, [&](std::size_t i, std::vector<db::Value>& v) {
                int c, slot, address;
                key(i * 2, c, slot, address);
                v = {c, slot, address, std::to_string(1000000000 + i)};
            });
        tx.Commit();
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
void BM_PlainReadObjects(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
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
        if (rows != p.objects) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_OpenWindow(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        objects::TObjectGrid grid;
        grid.Open();
        std::size_t bytes = 0;
        ReadScreen(grid, bytes);
        benchmark::DoNotOptimize(bytes);
    }
}

// A cabinet chosen and all cabinets again, in turn: each iteration is one filter change.
void BM_FilterChange(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    bool cabinet = false;
    for (auto _ : state) {
        cabinet = !cabinet;
        grid.SetPicksShown(false);
        grid.SetFilter(cabinet ? "[Cabinet Number] = " + std::to_string(p.cabinets / 2) : "");
        std::size_t bytes = 0;
        ReadScreen(grid, bytes);
        benchmark::DoNotOptimize(bytes);
    }
}

void PlainUpdate(benchmark::State& state, const char* sql) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    db::Session::Default().ReleaseIdleFiles();
    sqlite3* db = OpenPlain(p);
    int value = 0;
    for (auto _ : state) {
        value = 1 - value;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_bind_int(st, 1, value);
        sqlite3_step(st);
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (sqlite3_changes(db) == 0) state.SkipWithError("nothing changed");
    }
    sqlite3_exec(db, "UPDATE OBJECT SET \"Is Selected Flag\" = 0, \"Routing Index\" = 0", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
}

void BM_PlainPickUpdate(benchmark::State& state) {
    PlainUpdate(state, "UPDATE OBJECT SET \"Is Selected Flag\" = ?1 WHERE \"Is Selected Flag\" IS NOT ?1");
}

void BM_PickAll(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    bool picked = false;
    for (auto _ : state) {
        picked = !picked;
        grid.SetPicksShown(picked);
    }
    grid.ClearAllPicks();
}

void BM_PlainRouteUpdate(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    db::Session::Default().ReleaseIdleFiles();
    sqlite3* db = OpenPlain(p);
    sqlite3_exec(db, "UPDATE OBJECT SET \"Is Selected Flag\" = 1", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    PlainUpdate(state, "UPDATE OBJECT SET \"Routing Index\" = ?1 + 1 WHERE \"Is Selected Flag\" = 1");
}

void BM_AssignRoute(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    grid.SetPicksShown(true);
    int route = 1;
    for (auto _ : state) {
        route = 3 - route;
        if (grid.AssignRouteToPicked(1, route) == 0) state.SkipWithError("nothing changed");
    }
    grid.AssignRouteToPicked(1, 0);
    grid.ClearAllPicks();
}

// The baseline of a find without a hit: the searched fields of every object (label, address, device
// type, module and sensor model) read in the window's order and tested.
void BM_PlainSearchScan(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sqlite3* db = OpenPlain(p);
        for (const auto& [name, file] :
             {std::pair<const char*, fsys::path>{"dt", p.root / "GLOBAL" / "DEV_TYPE.DB"},
              {"m", p.work / "MODULE.DB"},
              {"s", p.work / "SENSOR.DB"}})
            sqlite3_exec(db, ("ATTACH '" + file.string() + "' AS " + name).c_str(), nullptr, nullptr,
                         nullptr);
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
                if (t &&
                    helper::UpperAscii(reinterpret_cast<const char*>(t)).find("ZZZZ") != std::string::npos)
                    ++hits;
            }
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rows != p.objects || hits != 0) state.SkipWithError("unexpected rows");
    }
}

void BM_FindNoHit(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    objects::TObjectGrid grid;
    grid.Open();
    for (auto _ : state) {
        objects::TFindSearch find(grid);
        find.SetupFind({"Label Text", "Device Address", "Device Type", "Module", "Sensor"});
        objects::SearchFrom from = objects::SearchFrom::Top;
        if (find.FindNext("zzzz", false, from, 0).kind != objects::FindOutcome::NotFound)
            state.SkipWithError("found");
    }
}

}  // namespace

BENCHMARK(BM_PlainReadObjects)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenWindow)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChange)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPickUpdate)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickAll)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRouteUpdate)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignRoute)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearchScan)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNoHit)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
