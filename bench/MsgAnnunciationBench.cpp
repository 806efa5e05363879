// Message annunciation on projects of 25,000, 50,000 and 100,000 objects: deleting a middle route of 50
// (both route fields of every object renumbered) against the same DELETE and UPDATEs in plain SQLite in
// one transaction, and the correlation report's document for every object picked against one plain read
// of the tables it reads (page cache sized for them) with the same texts made.
//   ./build/release/bench/objects/qor_msg_annunciation_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "core/RoutingMatrices.h"
#include "objects/MsgAnnunciationReports.h"
#include "objects/MsgAnnunciationRouting.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kRoutes = 50;
constexpr int kGroups = 20;

struct Project {
    bench::TempInstallation inst{apps::ProductTables(), {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work(), saved = base / "saved";
    int objects;

    explicit Project(int objectCount) : objects(objectCount) {
        inst.Use();
        Fill();
        db::Session::Default().ReleaseIdleFiles();
        fsys::create_directories(saved);
        for (const char* t : {"OBJECT.DB", "MSGANNUNCIATIONROUTING.DB"}) fsys::copy_file(work / t, saved / t);
    }
    void Restore() const {
        db::Session::Default().ReleaseIdleFiles();
        for (const char* t : {"OBJECT.DB", "MSGANNUNCIATIONROUTING.DB"})
            fsys::copy_file(saved / t, work / t, fsys::copy_options::overwrite_existing);
    }
    void Fill() {
        db::Transaction tx(db::Session::Default());
        bench::InsertRows("DELETE FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" >= ?", 1,
                          [](std::size_t, std::vector<db::Value>& v) { v = {0}; });
        // The pool comes with the project; groups 1 to kGroups follow.
        bench::InsertRows("INSERT INTO \"MSGANNUNCIATIONGROUPS.DB\" (\"ID\", \"Label\") VALUES (?, ?)",
                          kGroups, [](std::size_t g, std::vector<db::Value>& v) {
                              v = {static_cast<int>(g) + 1, "Annunciation_Group_" + std::to_string(g + 1)};
                          });
        bench::InsertRows(
            "INSERT INTO \"MSGANNUNCIATIONROUTING.DB\" (\"Routing ID\", \"Routing Label\", \"Routing "
            "Matrix\") "
            "VALUES (?, ?, ?)",
            kRoutes, [](std::size_t r, std::vector<db::Value>& v) {
                core::TMARoutingArray m;
                for (int g = 0; g <= kGroups; ++g)
                    if ((g + static_cast<int>(r)) % 3 == 0) m.AddGroup(g);
                v = {static_cast<int>(r), "Route_" + std::to_string(r),
                     db::Bytes(m.Matrix.begin(), m.Matrix.end())};
            });
        bench::InsertRows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail "
            "Segment\", "
            "\"DOV Type\", \"DOV Label\", \"DOV Address\") VALUES (?, ?, 'L', 1, 'Q-LOOP', ?, ?)",
            64 * 10, [](std::size_t i, std::vector<db::Value>& v) {
                const int c = static_cast<int>(i) / 10 + 1, s = static_cast<int>(i) % 10 + 1;
                v = {c, s, "Loop_" + std::to_string(c) + "_" + std::to_string(s), s};
            });
        bench::InsertRows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Is Selected Flag\", "
            "\"AnnunciationRouteID\", \"AltAnnunciationRouteID\") VALUES (?, ?, ?, 'L', ?, 2, 2, ?, 1, ?, ?)",
            static_cast<std::size_t>(objects), [](std::size_t n, std::vector<db::Value>& v) {
                const int i = static_cast<int>(n);
                const int c = i / 2000 + 1, s = (i % 2000) / 200 + 1, a = i % 200 + 1;
                v = {c, s, a, s, "Point_" + std::to_string(i), i % kRoutes, (i + 7) % kRoutes};
            });
        tx.Commit();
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
    db::Session::Default().ReleaseIdleFiles();
    for (auto _ : state) {
        sqlite3* db = OpenPlain(p);
        const std::string objects = Table(db, "main"), routes = Table(db, "R");
        const std::string b = std::to_string(kRoutes / 2);
        Exec(db, "BEGIN");
        Exec(db, "DELETE FROM " + routes + " WHERE \"Routing ID\" = " + b);
        Exec(db, "UPDATE " + objects + " SET \"AnnunciationRouteID\" = CASE WHEN \"AnnunciationRouteID\" = " +
                     b + " THEN 0 WHEN \"AnnunciationRouteID\" > " + b +
                     " THEN \"AnnunciationRouteID\" - 1 ELSE \"AnnunciationRouteID\" END, "
                     "\"AltAnnunciationRouteID\" = CASE WHEN \"AltAnnunciationRouteID\" = " +
                     b + " THEN 0 WHEN \"AltAnnunciationRouteID\" > " + b +
                     " THEN \"AltAnnunciationRouteID\" - 1 ELSE \"AltAnnunciationRouteID\" END "
                     "WHERE \"AnnunciationRouteID\" >= " +
                     b + " OR \"AltAnnunciationRouteID\" >= " + b);
        Exec(db,
             "UPDATE " + routes + " SET \"Routing ID\" = -(\"Routing ID\" - 1) WHERE \"Routing ID\" > " + b);
        Exec(db, "UPDATE " + routes + " SET \"Routing ID\" = -\"Routing ID\" WHERE \"Routing ID\" < 0");
        Exec(db, "COMMIT");
        sqlite3_close(db);
        state.PauseTiming();
        p.Restore();
        state.ResumeTiming();
    }
}

void BM_CorrelationDocument(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto blocks = objects::BuildCorrelationBlocks(false);
        if (static_cast<int>(blocks.size()) != state.range(0))
            state.SkipWithError("not every object reported");
        benchmark::DoNotOptimize(blocks.data());
    }
}

// One read of the picked objects with their module's address and type, the routes' group texts made
// once per route.
void BM_PlainCorrelationDocument(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    db::Session::Default().ReleaseIdleFiles();
    sqlite3* db = OpenPlain(p);
    const std::string objects = Table(db, "main"), routes = Table(db, "R"), groups = Table(db, "G"),
                      dov = Table(db, "D"), types = Table(db, "T");
    for (auto _ : state) {
        std::map<int, std::string> labels;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, ("SELECT \"ID\", \"Label\" FROM " + groups).c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            labels[sqlite3_column_int(st, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
        std::map<int, std::pair<std::string, std::vector<std::string>>> routeTexts;
        sqlite3_prepare_v2(
            db, ("SELECT \"Routing ID\", \"Routing Label\", \"Routing Matrix\" FROM " + routes).c_str(), -1,
            &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* m = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, 2));
            const int n = sqlite3_column_bytes(st, 2);
            std::vector<std::string> set;
            for (const auto& [g, l] : labels)
                if (n == 32 && (m[31 - g / 8] >> (g % 8)) & 1) set.push_back(l);
            routeTexts[sqlite3_column_int(st, 0)] = {
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                objects::GroupMembershipLines(set, 5)};
        }
        sqlite3_finalize(st);
        std::vector<objects::CorrelationBlock> blocks;
        sqlite3_prepare_v2(
            db,
            ("SELECT o.\"Cabinet Number\", d.\"DOV Address\", o.\"Device Address\", t.\"Device Type\", "
             "o.\"Label Text\", o.\"AnnunciationRouteID\" FROM " +
             objects + " o LEFT JOIN " + dov +
             " d ON d.\"Cabinet Number\" = o.\"Cabinet Number\" AND d.\"Slot Position\" = "
             "o.\"Slot Position\" AND d.\"Function Flag\" = o.\"Function Flag\" LEFT JOIN " +
             types +
             " t ON t.\"Tav Index\" = o.\"Tav Index\" WHERE o.\"Is Selected Flag\" = 1 ORDER BY 1, "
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
        if (static_cast<int>(blocks.size()) != state.range(0)) state.SkipWithError("not every object read");
        benchmark::DoNotOptimize(blocks.data());
    }
    sqlite3_close(db);
}

}  // namespace

BENCHMARK(BM_DeleteRoute)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDeleteRoute)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrelationDocument)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCorrelationDocument)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
