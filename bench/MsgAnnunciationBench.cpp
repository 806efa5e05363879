// Message annunciation on projects of 25,000, 50,000 and 100,000 objects: deleting a middle route of 50
// (both route fields of every object renumbered) against the same DELETE and UPDATEs in plain SQLite in
// one transaction, and the correlation report's document for every object picked against one plain read
// of the tables it reads (page cache sized for them) with the same texts made. The two sides run in
// turns in rounds; each median ratio prints with its spread and its bound.
// The project is the benches' installed one (the program's installer, the shipped library, the
// large-project generator); its annunciation groups and routes are made through the routines of the
// groups' and routes' windows, and every object is given a route and an alternate route and picked
// through the object window's Pick All and route assignment, a cabinet at a time.
//   ./build/release/bench/objects/qor_msg_annunciation_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "core/RoutingMatrices.h"
#include "objects/MsgAnnunciationGroups.h"
#include "objects/MsgAnnunciationReports.h"
#include "objects/MsgAnnunciationRouting.h"
#include "objects/ObjectGrid.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kRoutes = 50;
constexpr int kGroups = 20;
constexpr int kCabinets = 64;
constexpr double kDeleteBound = 3.0, kDocumentBound = 3.0;

struct Project {
    bench::InstalledLargeProject inst;
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work();
    int picked = 0;  // every object: the report's blocks
    std::unique_ptr<bench::WorkSnapshot> saved;

    explicit Project(int objectCount) : inst(bench::ShapeOfObjects(objectCount, kCabinets)) {
        inst.Use();
        MakeGroupsAndRoutes();
        AssignRoutes();
        db::Query count("TAV_WORK", "SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Is Selected Flag\" = 1");
        count.Open();
        picked = static_cast<int>(count.Fields(0).AsInteger());
        count.Close();
        saved = std::make_unique<bench::WorkSnapshot>(
            work, std::vector<std::string>{"OBJECT.DB", "MSGANNUNCIATIONROUTING.DB"});
    }
    void Restore() const { saved->Restore(); }

    // Groups 1 to kGroups, and user routes up to ID kRoutes - 1 after the two fixed ones, each of the
    // groups g with (g + ID) divisible by 3, the pool included.
    static void MakeGroupsAndRoutes() {
        objects::MsgAnnunciationGroups groups;
        for (int g = 1; g <= kGroups; ++g) {
            const auto id = groups.NewGroupId();
            if (!id || !groups.Add(*id, "Annunciation_Group_" + std::to_string(g)))
                throw std::runtime_error("group " + std::to_string(g) + " was not added");
        }
        objects::MsgAnnunciationRoutes routes;
        for (int r = static_cast<int>(routes.Routes().size()); r < kRoutes; ++r) {
            const auto added = routes.Add("Route_#");
            if (!added.check || !added.id)
                throw std::runtime_error("route " + std::to_string(r) + " was not added");
            core::TMARoutingArray m;
            for (int g = 0; g <= kGroups; ++g)
                if ((g + *added.id) % 3 == 0) m.AddGroup(g);
            routes.SaveGroups(*added.id, m);
        }
        if (static_cast<int>(routes.Routes().size()) != kRoutes) throw std::runtime_error("routes missing");
    }

    // A cabinet's objects picked and given route (cabinet mod kRoutes) and alternate route (7 further),
    // then every object picked for the report.
    static void AssignRoutes() {
        objects::TObjectGrid().EnsureIndexes();
        objects::TObjectGrid grid;
        grid.Open();
        for (int c = 1; c <= kCabinets; ++c) {
            grid.SetFilter("[Cabinet Number] = " + std::to_string(c));
            grid.SetPicksShown(true);
            grid.AssignRouteToPicked(3, c % kRoutes);
            grid.AssignRouteToPicked(4, (c + 7) % kRoutes);
            grid.SetPicksShown(false);
        }
        grid.SetFilter("");
        grid.SetPicksShown(true);
    }
};

Project& ProjectOf(int objects) {
    static std::map<int, std::unique_ptr<Project>> projects;
    auto& p = projects[objects];
    if (!p) p = std::make_unique<Project>(objects);
    p->inst.Use();
    return *p;
}

sqlite3* OpenPlain(const Project& p) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "OBJECT.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
    const std::pair<fsys::path, const char*> files[] = {{p.work / "MSGANNUNCIATIONROUTING.DB", "R"},
                                                        {p.work / "MSGANNUNCIATIONGROUPS.DB", "G"},
                                                        {p.work / "DOV.DB", "D"},
                                                        {p.root / "GLOBAL" / "DEV_TYPE.DB", "T"}};
    for (const auto& [file, alias] : files) {
        const std::string sql = "ATTACH '" + file.string() + "' AS " + alias;
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    return db;
}

std::string Table(sqlite3* db, const char* schema) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT name FROM ") + schema + ".sqlite_master WHERE type = 'table'";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::string name =
        sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    sqlite3_finalize(st);
    return std::string(schema) + ".\"" + name + "\"";
}

void Exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
}

// The floor of a route's deletion: the same DELETE and UPDATEs in one transaction.
void PlainDeleteOnce(const Project& p) {
    sqlite3* db = OpenPlain(p);
    const std::string objects = Table(db, "main"), routes = Table(db, "R");
    const std::string b = std::to_string(kRoutes / 2);
    Exec(db, "BEGIN");
    Exec(db, "DELETE FROM " + routes + " WHERE \"Routing ID\" = " + b);
    Exec(db, "UPDATE " + objects + " SET \"AnnunciationRouteID\" = CASE WHEN \"AnnunciationRouteID\" = " + b +
                 " THEN 0 WHEN \"AnnunciationRouteID\" > " + b +
                 " THEN \"AnnunciationRouteID\" - 1 ELSE \"AnnunciationRouteID\" END, "
                 "\"AltAnnunciationRouteID\" = CASE WHEN \"AltAnnunciationRouteID\" = " +
                 b + " THEN 0 WHEN \"AltAnnunciationRouteID\" > " + b +
                 " THEN \"AltAnnunciationRouteID\" - 1 ELSE \"AltAnnunciationRouteID\" END "
                 "WHERE \"AnnunciationRouteID\" >= " +
                 b + " OR \"AltAnnunciationRouteID\" >= " + b);
    Exec(db, "UPDATE " + routes + " SET \"Routing ID\" = -(\"Routing ID\" - 1) WHERE \"Routing ID\" > " + b);
    Exec(db, "UPDATE " + routes + " SET \"Routing ID\" = -\"Routing ID\" WHERE \"Routing ID\" < 0");
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// The floor of the correlation document: one read of the picked objects with their module's address and
// type, the routes' group texts made once per route. Returns the number of blocks.
std::size_t PlainDocumentOnce(sqlite3* db) {
    const std::string objects = Table(db, "main"), routes = Table(db, "R"), groups = Table(db, "G"),
                      dov = Table(db, "D"), types = Table(db, "T");
    std::map<int, std::string> labels;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT \"ID\", \"Label\" FROM " + groups).c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        labels[sqlite3_column_int(st, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    sqlite3_finalize(st);
    std::map<int, std::pair<std::string, std::vector<std::string>>> routeTexts;
    sqlite3_prepare_v2(
        db, ("SELECT \"Routing ID\", \"Routing Label\", \"Routing Matrix\" FROM " + routes).c_str(), -1, &st,
        nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* m = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 2));
        const int n = sqlite3_column_bytes(st, 2);
        std::vector<std::string> set;
        for (const auto& [g, l] : labels)
            if (n == 32 && (m[31 - g / 8] >> (g % 8)) & 1) set.push_back(l);
        routeTexts[sqlite3_column_int(st, 0)] = {reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                                 objects::GroupMembershipLines(set, 5)};
    }
    sqlite3_finalize(st);
    std::vector<objects::CorrelationBlock> blocks;
    sqlite3_prepare_v2(
        db,
        ("SELECT o.\"Cabinet Number\", d.\"DOV Address\", o.\"Device Address\", t.\"Device Type\", "
         "o.\"Label Text\", o.\"AnnunciationRouteID\" FROM " +
         objects +
         " o LEFT JOIN (SELECT \"Cabinet Number\" c, \"Slot Position\" s, \"Function Flag\" f, MIN(\"DOV "
         "Address\") \"DOV Address\" FROM " +
         dov +
         " GROUP BY 1, 2, 3) d ON d.c = o.\"Cabinet Number\" AND d.s = o.\"Slot Position\" AND d.f = "
         "o.\"Function Flag\" LEFT JOIN (SELECT \"Tav Index\", MIN(\"Device Type\") \"Device Type\" FROM " +
         types +
         " GROUP BY 1) t ON t.\"Tav Index\" = o.\"Tav Index\" WHERE o.\"Is Selected Flag\" = 1 ORDER BY 1, "
         "o.\"Slot Position\", 3, o.\"Function Flag\"")
            .c_str(),
        -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        char address[32];
        std::snprintf(address, sizeof address, "%.2d%.2d%.4d", sqlite3_column_int(st, 0),
                      sqlite3_column_int(st, 1), sqlite3_column_int(st, 2));
        const auto& r = routeTexts[sqlite3_column_int(st, 5)];
        const auto* type = sqlite3_column_text(st, 3);
        blocks.push_back({address, type ? reinterpret_cast<const char*>(type) : "",
                          reinterpret_cast<const char*>(sqlite3_column_text(st, 4)), r.first, r.second});
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(blocks.data());
    return blocks.size();
}

void BM_DeleteRoute(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        objects::MsgAnnunciationRoutes().Delete(kRoutes / 2);
        state.PauseTiming();
        p.Restore();
        state.ResumeTiming();
    }
}

void BM_PlainDeleteRoute(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    bench::ReleaseWorkFiles();
    for (auto _ : state) {
        PlainDeleteOnce(p);
        state.PauseTiming();
        p.Restore();
        state.ResumeTiming();
    }
}

void BM_CorrelationDocument(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto blocks = objects::BuildCorrelationBlocks(false);
        if (static_cast<int>(blocks.size()) != p.picked) state.SkipWithError("not every object reported");
        benchmark::DoNotOptimize(blocks.data());
    }
}

void BM_PlainCorrelationDocument(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    bench::ReleaseWorkFiles();
    sqlite3* db = OpenPlain(p);
    for (auto _ : state)
        if (static_cast<int>(PlainDocumentOnce(db)) != p.picked) state.SkipWithError("not every object read");
    sqlite3_close(db);
}

// Each side's runs taking turns in rounds; the median ratio against its bound.
void BM_DeleteRouteAgainstPlainSqlite(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Delete a route, " + std::to_string(state.range(0)) + " objects", kDeleteBound,
            [] { objects::MsgAnnunciationRoutes().Delete(kRoutes / 2); }, {[&] { PlainDeleteOnce(p); }},
            [&] { p.Restore(); });
}

void BM_CorrelationDocumentAgainstPlainSqlite(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Correlation document, " + std::to_string(state.range(0)) + " objects", kDocumentBound,
            [&] {
                if (static_cast<int>(objects::BuildCorrelationBlocks(false).size()) != p.picked)
                    throw std::runtime_error("not every object reported");
            },
            {[&] {
                sqlite3* db = OpenPlain(p);
                const auto read = PlainDocumentOnce(db);
                sqlite3_close(db);
                if (static_cast<int>(read) != p.picked) throw std::runtime_error("not every object read");
            }},
            [] { bench::ReleaseWorkFiles(); });
}

}  // namespace

BENCHMARK(BM_DeleteRoute)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDeleteRoute)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrelationDocument)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCorrelationDocument)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteRouteAgainstPlainSqlite)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrelationDocumentAgainstPlainSqlite)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
