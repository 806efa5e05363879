// Opening the task list, "Download All Mismatched Versions" and building the work list of a project of
// 16, 32 and 64 cabinets (25,000 to 100,000 objects), against the best plain read of the task list and its
// lookups: one read transaction on SQLite with a page cache that holds the tables, the same rows and
// lookups read by one statement. Each must stay within three times that read.
//   ./build/release/bench/comms/qor_comms_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "comms/session/WorkList.h"
#include "comms/tasklist/TaskList.h"
#include "core/ProjectData.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

struct Project {
    bench::TempInstallation inst{apps::ProductTables(), {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work();
    int cabinets;

    explicit Project(int cabinetCount) : cabinets(cabinetCount) {
        Fill();
        db::Session::Default().ReleaseIdleFiles();
    }

    // Per cabinet: a CPU, eight loop controllers, two audio units and an access controller with eight card
    // readers, each module with its data types in the task list; 1,562 objects per cabinet of 64.
    void Fill() {
        inst.Use();
        db::Session& s = db::Session::Default();
        db::Transaction tx(s);
        db::Query(
            "TAV_WORK",
            "INSERT INTO \"PV_PROJ.DB\" (\"Project Name\", \"Version Number\", \"Communications Port\", "
            "\"Communications Baud\") VALUES ('BIG', '01.00.00', 'Com1', 9600)")
            .ExecSQL();
        struct Module {
            int slot;
            const char* type;
            std::vector<int> dataTypes;
        };
        std::vector<Module> modules = {{1, "Q-CPU", {0, 1, 2}}};
        for (int slot = 2; slot <= 9; ++slot) modules.push_back({slot, "Q-FREL", {0, 1, 2}});
        modules.push_back({10, "Q-HEB", {0, 1, 2, 3}});
        modules.push_back({11, "Q-HEB", {0, 1, 2, 3}});
        modules.push_back({12, "Q-KEL", {0, 1, 2}});
        bench::InsertRows(
            "INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\", \"CCU Code Version\", \"LPC "
            "Code "
            "Version\") VALUES (?, ?, '03.20.00', '01.50.00')",
            static_cast<std::size_t>(cabinets), [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i + 1), "Cabinet " + std::to_string(i + 1)};
            });
        bench::InsertRows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"DOV Type\", "
            "\"DOV Label\", \"DOV Address\") VALUES (?, ?, 'L', ?, ?, ?)",
            static_cast<std::size_t>(cabinets) * modules.size(),
            [&](std::size_t i, std::vector<db::Value>& v) {
                const auto& m = modules[i % modules.size()];
                v = {static_cast<int>(i / modules.size() + 1), m.slot, m.type,
                     std::string(m.type) + " module", m.slot};
            });
        bench::InsertRows(
            "INSERT INTO \"LPC.DB\" (\"Cabinet Number\", \"Slot Position\", \"Version\") VALUES (?, ?, "
            "'01.00.00')",
            static_cast<std::size_t>(cabinets) * 8, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 8 + 1), static_cast<int>(i % 8 + 2)};
            });
        bench::InsertRows(
            "INSERT INTO \"ASM.DB\" (\"Cabinet Number\", \"Slot Position\", \"AudioDBVersion\") VALUES (?, "
            "?, "
            "'01.00.00')",
            static_cast<std::size_t>(cabinets) * 2, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / 2 + 1), static_cast<int>(i % 2 + 10)};
            });
        struct Task {
            int cabinet, slot, address, dataType;
            const char* type;
        };
        std::vector<Task> tasks;
        for (int c = 1; c <= cabinets; ++c) {
            for (const auto& m : modules)
                for (int dt : m.dataTypes) tasks.push_back({c, m.slot, 0, dt, m.type});
            for (int r = 1; r <= 8; ++r) tasks.push_back({c, 12, r * 100, 1, "VYRO"});
        }
        bench::InsertRows(
            "INSERT INTO \"ACTVERS.DB\" (\"Cabinet Number\", \"Slot Position\", \"DOV Type\", \"Function "
            "Flag\", "
            "\"Device Address\", \"Data Type\", \"Action\", \"Status\", \"Version\") VALUES (?, ?, ?, 'L', "
            "?, ?, 0, 0, "
            "'01.00.00')",
            tasks.size(), [&](std::size_t i, std::vector<db::Value>& v) {
                const Task& t = tasks[i];
                v = {t.cabinet, t.slot, t.type, t.address, t.dataType};
            });
        const std::size_t objects = static_cast<std::size_t>(cabinets) * 100000 / 64;
        bench::InsertRows(
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function "
            "Flag\", \"DOV Address\", \"Tav Index\", \"Label Text\") VALUES (?, ?, ?, 'L', 0, 1, ?)",
            objects, [&](std::size_t i, std::vector<db::Value>& v) {
                const int c = static_cast<int>(i % static_cast<std::size_t>(cabinets)) + 1;
                const int slot = static_cast<int>(i / static_cast<std::size_t>(cabinets)) % 12 + 1;
                const int address = static_cast<int>(i / (static_cast<std::size_t>(cabinets) * 12));
                v = {c, slot, address, "Point " + std::to_string(i)};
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

struct ProjectSettings {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    ProjectSettings() {
        if (!core::ProjectDataExists()) core::CreateProjectData();
        core::ProjectData().ProjectName = "BIG";
        core::ProjectData().VersionNumber = "01.00.00";
    }
};

// The baseline: the task rows with every lookup the grid shows, in one read transaction.
void BM_PlainRead(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const fsys::path global = p.root / "GLOBAL";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2((p.work / "ACTVERS.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
        const std::pair<const char*, fsys::path> attach[] = {
            {"cab", p.work / "CABINET.DB"}, {"dov", p.work / "DOV.DB"},     {"obj", p.work / "OBJECT.DB"},
            {"lpc", p.work / "LPC.DB"},     {"asm", p.work / "ASM.DB"},     {"dt", global / "DATATYPE.DB"},
            {"da", global / "DLACTION.DB"}, {"ds", global / "DLSTATUS.DB"}, {"st", global / "STATTYPE.DB"}};
        for (const auto& [name, file] : attach)
            sqlite3_exec(db, ("ATTACH '" + file.string() + "' AS " + name).c_str(), nullptr, nullptr,
                         nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT AV.*, CAB.\"Cabinet Label\", CAB.\"CCU Code Version\", CAB.\"LPC Code Version\", "
            "(SELECT D.\"DOV Label\" FROM dov.DOV D WHERE D.\"Cabinet Number\" = AV.\"Cabinet Number\" AND "
            "D.\"Slot Position\" = AV.\"Slot Position\" AND D.\"Function Flag\" = AV.\"Function Flag\"), "
            "(SELECT O.\"Label Text\" FROM obj.OBJECT O WHERE O.\"Cabinet Number\" = AV.\"Cabinet Number\" "
            "AND "
            "O.\"Slot Position\" = AV.\"Slot Position\" AND O.\"Device Address\" = AV.\"Device Address\" AND "
            "O.\"Function Flag\" = AV.\"Function Flag\" LIMIT 1), "
            "(SELECT L.\"Version\" FROM lpc.LPC L WHERE L.\"Cabinet Number\" = AV.\"Cabinet Number\" AND "
            "L.\"Slot Position\" = AV.\"Slot Position\"), "
            "(SELECT A.\"AudioDBVersion\" FROM asm.ASM A WHERE A.\"Cabinet Number\" = AV.\"Cabinet Number\" "
            "AND "
            "A.\"Slot Position\" = AV.\"Slot Position\"), "
            "DT.\"Data Type Desc\", DA.\"Description\", DS.\"Description\", ST.\"Database Status Desc\" "
            "FROM ACTVERS AV LEFT JOIN cab.CABINET CAB ON CAB.\"Cabinet Number\" = AV.\"Cabinet Number\" "
            "LEFT JOIN dt.DATATYPE DT ON DT.\"Data Type\" = AV.\"Data Type\" "
            "LEFT JOIN da.DLACTION DA ON DA.\"Action\" = AV.\"Action\" "
            "LEFT JOIN ds.DLSTATUS DS ON DS.\"Status\" = AV.\"Status\" "
            "LEFT JOIN st.STATTYPE ST ON ST.\"Database Status\" = AV.\"Database Status\" ORDER BY 1, 2, 5, 6",
            -1, &st, nullptr);
        std::size_t rows = 0, bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                if (t) bytes += std::string(reinterpret_cast<const char*>(t)).size();
            }
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rows == 0) state.SkipWithError("no rows");
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_OpenTaskList(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    ProjectSettings settings;
    for (auto _ : state) {
        comms::TfmXCPUILogic list;
        list.Open();
        if (list.View().empty()) state.SkipWithError("no rows");
    }
}

void BM_DownloadAllMismatched(benchmark::State& state) {
    ProjectOf(static_cast<int>(state.range(0)));
    ProjectSettings settings;
    comms::TfmXCPUILogic list;
    list.Open();
    for (auto _ : state) {
        if (list.ApplyBulkAction(comms::BulkAction::AllDiffDownload) == 0)
            state.SkipWithError("nothing marked");
        state.PauseTiming();
        list.ApplyBulkAction(comms::BulkAction::AllNone);
        state.ResumeTiming();
    }
}

// Every task row marked for a version request: one work item each.
void BM_BuildWorkList(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    ProjectSettings settings;
    db::Query("TAV_WORK", "UPDATE \"ACTVERS.DB\" SET \"Action\" = 2, \"Status\" = 1").ExecSQL();
    for (auto _ : state) {
        comms::WorkListBuilder builder({false, -1, p.root, p.work});
        if (builder.BuildWorkList().empty()) state.SkipWithError("no items");
    }
    db::Query("TAV_WORK", "UPDATE \"ACTVERS.DB\" SET \"Action\" = 0, \"Status\" = NULL").ExecSQL();
}

}  // namespace

BENCHMARK(BM_PlainRead)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTaskList)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadAllMismatched)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWorkList)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
