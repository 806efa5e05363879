// Opening the task list, "Download All Mismatched Versions" and building the work list of a project of
// 16, 32 and 64 cabinets (25,000 to 100,000 objects). Opening and the work list read: their floor is the
// best plain read of the task list and its lookups, one read transaction on SQLite with a page cache that
// holds the tables, the same rows and lookups read by one statement. The command writes: its floor is the
// best plain write of the same rows, the action and status it gives them set by one prepared statement
// in one transaction, committed as the program commits (journal and flushes). Each must stay within
// three times its floor; the steps and the floors run in turns and each ratio prints with its bound.
// With the windows built, the command is also clicked in the window "Communication Functions" (offscreen),
// its grid and counters shown anew, within the same bound of the same write.
// The project is the benches' installed one (the program's installer, the shipped library, the
// large-project generator with its Corvel loop controllers); two audio units and an access controller
// with eight card readers are placed in every cabinet through the cabinet's module routine and the
// readers typed through the module window's, so every task row is one the program made.
//   ./build/release/bench/comms/qor_comms_bench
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
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "OpenedProjects.h"
#include "cabinet/modules/AccessControlModule.h"
#include "comms/session/WorkList.h"
#include "comms/tasklist/TaskList.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/ui/ScriptedPrompt.h"

#ifdef QOR_BENCH_FORMS
#include <QApplication>
#include <QPushButton>

#include "comms/forms/TaskListForm.h"
#endif

namespace fsys = std::filesystem;
using namespace qor;

namespace {

// The first free slots after the generated loop controllers: the audio units, then the access controller.
constexpr int kAudioSlots[] = {12, 13};
constexpr int kAccessSlot = 14;
constexpr int kReaders = 8;
constexpr double kBound = 3.0;

struct Project {
    bench::InstalledLargeProject inst;
    // The project's data while the project is the one in use (the program holds one project's at a time).
    std::unique_ptr<bench::OpenProjectData> opened;
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work();
    int cabinets;

    explicit Project(int cabinetCount)
        : inst(bench::ShapeOfObjects(cabinetCount * 100000 / 64, cabinetCount)), cabinets(cabinetCount) {
        inst.Use();
        opened = std::make_unique<bench::OpenProjectData>(inst);
        for (int c = 1; c <= cabinets; ++c) {
            for (const int slot : kAudioSlots) bench::PlaceModule(c, slot, core::moduletype::kAudioSource);
            bench::PlaceModule(c, kAccessSlot, "Q-KEL");
            int dovAddress = 0;
            {
                db::Query q("TAV_WORK",
                            "SELECT \"DOV Address\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                            "Position\" = ?2 AND \"Function Flag\" = 'L'");
                q.SetParam(1, c);
                q.SetParam(2, kAccessSlot);
                q.Open();
                dovAddress = static_cast<int>(q.Fields(0).AsInteger());
            }
            cabinet::AccessControlModule module(c, kAccessSlot, dovAddress);
            for (int n = 1; n <= kReaders; ++n) {
                module.ChangeDeviceType(n, cabinet::kKelVyro);
                module.SetDeviceLabel(n, "Reader_" + std::to_string(n));
            }
            module.UpdateObjectsOnClose(false);
        }
        bench::ReleaseWorkFiles();
    }
};

Project& ProjectOf(int cabinets) { return bench::OpenedProjectOf<Project>(cabinets); }

// The user, who answers nothing: a box the steps open is a fault.
struct ProjectSettings {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

// The baseline: the task rows with every lookup the grid shows, in one read transaction. The rows read.
std::size_t PlainRead(const Project& p) {
    const fsys::path global = p.root / "GLOBAL";
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "ACTVERS.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    const std::pair<const char*, fsys::path> attach[] = {
        {"cab", p.work / "CABINET.DB"}, {"dov", p.work / "DOV.DB"},     {"obj", p.work / "OBJECT.DB"},
        {"lpc", p.work / "LPC.DB"},     {"asm", p.work / "ASM.DB"},     {"dt", global / "DATATYPE.DB"},
        {"da", global / "DLACTION.DB"}, {"ds", global / "DLSTATUS.DB"}, {"st", global / "STATTYPE.DB"}};
    for (const auto& [name, file] : attach)
        sqlite3_exec(db, ("ATTACH '" + file.string() + "' AS " + name).c_str(), nullptr, nullptr, nullptr);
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
    benchmark::DoNotOptimize(bytes);
    return rows;
}

// A task row's key.
struct TaskKey {
    int cabinet, slot;
    std::string dovType, functionFlag;
    int dataType, deviceAddress;
};

sqlite3* OpenTaskFile(const Project& p, int flags) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "ACTVERS.DB").c_str(), &db, flags, nullptr);
    return db;
}

// The rows "Download All Mismatched Versions" marks, as the command stored them: the floor writes the
// same rows.
const std::vector<TaskKey>& MismatchedRows(const Project& p) {
    static std::map<const Project*, std::vector<TaskKey>> keys;
    auto [it, fresh] = keys.try_emplace(&p);
    if (!fresh) return it->second;
    ProjectSettings settings;
    comms::TfmXCPUILogic list;
    list.Open();
    list.ApplyBulkAction(comms::BulkAction::AllDiffDownload);
    sqlite3* db = OpenTaskFile(p, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT \"Cabinet Number\", \"Slot Position\", \"DOV Type\", \"Function Flag\", "
                       "\"Data Type\", \"Device Address\" FROM ACTVERS WHERE \"Action\" = 1",
                       -1, &st, nullptr);
    auto text = [st](int c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (sqlite3_step(st) == SQLITE_ROW)
        it->second.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), text(2), text(3),
                              sqlite3_column_int(st, 4), sqlite3_column_int(st, 5)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    list.ApplyBulkAction(comms::BulkAction::AllNone);
    return it->second;
}

// The baseline of the command: the rows it marks given action 1 and status 1 in one transaction, every
// commit flushed as the program's are. The rows written.
std::size_t PlainMark(const Project& p, const std::vector<TaskKey>& rows) {
    sqlite3* db = OpenTaskFile(p, SQLITE_OPEN_READWRITE);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE ACTVERS SET \"Action\" = 1, \"Status\" = 1 WHERE \"Cabinet Number\" = ?1 AND "
                       "\"Slot Position\" = ?2 AND \"DOV Type\" = ?3 AND \"Function Flag\" = ?4 AND "
                       "\"Data Type\" = ?5 AND \"Device Address\" = ?6",
                       -1, &st, nullptr);
    std::size_t written = 0;
    for (const TaskKey& k : rows) {
        sqlite3_bind_int(st, 1, k.cabinet);
        sqlite3_bind_int(st, 2, k.slot);
        sqlite3_bind_text(st, 3, k.dovType.c_str(), static_cast<int>(k.dovType.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 4, k.functionFlag.c_str(), static_cast<int>(k.functionFlag.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int(st, 5, k.dataType);
        sqlite3_bind_int(st, 6, k.deviceAddress);
        if (sqlite3_step(st) == SQLITE_DONE) written += static_cast<std::size_t>(sqlite3_changes(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) written = 0;
    sqlite3_close(db);
    return written;
}

void BM_PlainRead(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (PlainRead(p) == 0) state.SkipWithError("no rows");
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

void BM_PlainMark(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const auto& rows = MismatchedRows(p);
    ProjectSettings settings;
    comms::TfmXCPUILogic list;
    list.Open();
    for (auto _ : state) {
        if (PlainMark(p, rows) != rows.size()) state.SkipWithError("rows not written");
        state.PauseTiming();
        list.ApplyBulkAction(comms::BulkAction::AllNone);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows.size());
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
    comms::TfmXCPUILogic list;
    list.Open();
    list.ApplyBulkAction(comms::BulkAction::AllVersionRequest);
    for (auto _ : state) {
        comms::WorkListBuilder builder({false, -1, p.root, p.work});
        if (builder.BuildWorkList().empty()) state.SkipWithError("no items");
    }
    list.ApplyBulkAction(comms::BulkAction::AllNone);
}

#ifdef QOR_BENCH_FORMS
QApplication& App() {
    static int argc = 1;
    static char name[] = "qor_comms_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// The command's button in the window, from a list without tasks; seconds.
double ClickInWindow(std::size_t marked) {
    App();
    comms::TfmXCPUI form;
    form.show();
    form.BulkButton(comms::BulkAction::AllNone)->click();
    QApplication::processEvents();  // the window drawn first, as the user sees it before the click
    const auto start = std::chrono::steady_clock::now();
    form.BulkButton(comms::BulkAction::AllDiffDownload)->click();
    QApplication::processEvents();
    const double seconds = bench::SecondsSince(start);
    std::size_t shown = 0;
    for (const auto& row : form.Logic().View()) shown += row.action == 1 ? 1 : 0;
    if (shown != marked) bench::FailRun("the window marked another set of rows");
    form.BulkButton(comms::BulkAction::AllNone)->click();
    return seconds;
}
#endif

// The three steps and their floors in turns, a round of them repeated until the faster floor takes about
// a tenth of a second; every step's median ratio to its floor. Each write starts from a task list without
// tasks, so every write changes the same rows.
void BM_StepsAgainstFloors(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    const auto& marked = MismatchedRows(p);
    ProjectSettings settings;
    enum Figure : std::size_t { kPlain, kPlainMark, kOpen, kMismatched, kWorkList, kInWindow, kFigures };
    auto once = [&](std::vector<double>& seconds) {
        auto start = std::chrono::steady_clock::now();
        if (PlainRead(p) == 0) throw std::runtime_error("no rows");
        seconds[kPlain] += bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        comms::TfmXCPUILogic list;
        list.Open();
        seconds[kOpen] += bench::SecondsSince(start);
        start = std::chrono::steady_clock::now();
        if (PlainMark(p, marked) != marked.size()) throw std::runtime_error("rows not written");
        seconds[kPlainMark] += bench::SecondsSince(start);
        list.ApplyBulkAction(comms::BulkAction::AllNone);
        start = std::chrono::steady_clock::now();
        if (list.ApplyBulkAction(comms::BulkAction::AllDiffDownload) != static_cast<int>(marked.size()))
            throw std::runtime_error("another set of rows marked");
        seconds[kMismatched] += bench::SecondsSince(start);
        list.ApplyBulkAction(comms::BulkAction::AllVersionRequest);
        start = std::chrono::steady_clock::now();
        comms::WorkListBuilder builder({false, -1, p.root, p.work});
        if (builder.BuildWorkList().empty()) throw std::runtime_error("no items");
        seconds[kWorkList] += bench::SecondsSince(start);
        list.ApplyBulkAction(comms::BulkAction::AllNone);
#ifdef QOR_BENCH_FORMS
        seconds[kInWindow] += ClickInWindow(marked.size());
#endif
    };
    std::vector<double> warm(kFigures);
    for (int i = 0; i < 3; ++i) once(warm);
    const double fastestFloor = std::min(warm[kPlain], warm[kPlainMark]) / 3;
    const int repeats = fastestFloor >= bench::kShortestFloor
                            ? 1
                            : static_cast<int>(bench::kShortestFloor / std::max(fastestFloor, 1e-6)) + 1;
    const std::string size = std::to_string(state.range(0)) + " cabinets" +
                             (repeats > 1 ? " (" + std::to_string(repeats) + " runs a round)" : "");
    std::vector<bench::BoundLine> lines = {
        {"Task list opened, " + size, kOpen, kPlain, kBound},
        {"Download All Mismatched Versions, " + size, kMismatched, kPlainMark, kBound},
        {"Work list, " + size, kWorkList, kPlain, kBound}};
#ifdef QOR_BENCH_FORMS
    lines.push_back(
        {"Download All Mismatched Versions in the window, " + size, kInWindow, kPlainMark, kBound});
#endif
    for (auto _ : state)
        bench::KeepBoundsInRounds(lines, [&](int) {
            std::vector<double> seconds(kFigures);
            for (int i = 0; i < repeats; ++i) once(seconds);
            return seconds;
        });
    std::printf("%zu rows marked\n", marked.size());
}

}  // namespace

BENCHMARK(BM_PlainRead)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTaskList)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMark)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadAllMismatched)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWorkList)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsAgainstFloors)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
