// The allocation's import of a project and the compile of one company into the export database, against
// the best hand-written read of the tables each of them reads (each file opened alone, one read
// transaction, a cache sized for it, every column of every row fetched). Both must stay within 5 times
// that read. Sizes: access-control devices with 50 companies, each company holding ten partitions. The
// mass assignment's Apply and the allocation summary's join are measured against plain SQLite too. Each
// bound line is the median of its rounds, the command and its floor taking turns.
// The project is the benches' installed one (the program's installer, the shipped library, the
// large-project generator); its partition groups are made through the group window's routine, its
// companies through the company dialog's, its access-control modules placed through the cabinet's module
// routine with their devices typed, labelled and put in partitions through the module window's; the
// allocation's building and each company's partitions are assigned through the allocation window's.
//   ./build/release/bench/resources/qor_resources_bench
// The user's data sources are written to a file of the benchmark's own temporary directory. With
// QOR_BENCH_TRACE set, the import's steps and the compile's status texts are timed one by one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "cabinet/Companies.h"
#include "cabinet/modules/AccessControlModule.h"
#include "objects/ObjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "resources/AllocationSummary.h"
#include "resources/AllocationTables.h"
#include "resources/BuildingEditor.h"
#include "resources/MassAssignment.h"
#include "resources/Odbc.h"
#include "resources/UloDesk.h"
#include "resources/UloTables.h"

namespace fsys = std::filesystem;
using namespace qor;
using namespace qor::resources;

namespace {

constexpr int kCompanies = 50;
constexpr int kGroups = 64;
constexpr int kCabinets = 64;
constexpr int kOtherObjects = 20000;
// The first free slot after the generated loop controllers; modules past the 64th take the next.
constexpr int kFirstSlot = 12;
constexpr double kImportBound = 5.0, kCompileBound = 5.0, kSummaryBound = 3.0, kOpenBound = 3.0;

void Exec(const std::string& alias, const std::string& sql) { db::Query(alias, sql).ExecSQL(); }

// Steps a statement to its end fetching every column of every row, as a reader of the rows would.
std::int64_t FetchAll(sqlite3_stmt* s) {
    std::int64_t sum = 0;
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c)
            sum += sqlite3_column_type(s, c) == SQLITE_INTEGER ? sqlite3_column_int64(s, c)
                                                               : sqlite3_column_bytes(s, c);
    return sum;
}

// The installed project of a size with everything the allocation imports, made once for the size and
// kept aside; each benchmark starts from a copy of it.
struct MadeProject {
    bench::InstalledLargeProject installation{bench::ShapeOfObjects(kOtherObjects, kCabinets)};
    std::unique_ptr<bench::WorkSnapshot> pristine;

    explicit MadeProject(int devices) {
        MakeGroups();
        MakeCompanies();
        MakeDevices(devices);
        std::vector<std::string> entries;
        for (const auto& e : fsys::directory_iterator(installation.Work()))
            entries.push_back(e.path().filename().string());
        pristine = std::make_unique<bench::WorkSnapshot>(installation.Work(), entries);
    }

    static void MakeGroups() {
        const objects::GroupKind& kind = *objects::FindGroupKind(objects::kPartitionCode);
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Tav Index\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Device Type\" = ?1");
        q.SetParam(1, std::string(kind.catalogName));
        q.Open();
        if (q.Eof()) throw std::runtime_error("the library has no partition type");
        const int tav = static_cast<int>(q.Fields(0).AsInteger()),
                  ccu = static_cast<int>(q.Fields(1).AsInteger());
        q.Close();
        for (int g = 1; g <= kGroups; ++g) objects::CreateGroup(kind, g, tav, ccu);
    }

    static void MakeCompanies() {
        cabinet::TCompanyData companies;
        for (int c = 1; c <= kCompanies; ++c) {
            cabinet::Company company = companies.DbAddCompany();
            company.label = "Company " + std::to_string(company.number);
            company.description = "company";
            companies.DbApplyCompanyChanges(company);
        }
        companies.DbSyncCompanyObjects();
    }

    // Devices: 60 % Vyro, 20 % Vyro-XM, 20 % keypads, on as many modules as their class takes, each
    // device in one of the partition groups.
    static void MakeDevices(int devices) {
        int placed = 0;
        for (int m = 0; placed < devices; ++m) {
            const int cab = m % kCabinets + 1, slot = kFirstSlot + m / kCabinets;
            bench::PlaceModule(cab, slot, "Q-KEL");
            int dovAddress = 0;
            {
                db::Query q("TAV_WORK",
                            "SELECT \"DOV Address\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                            "Position\" = ?2 AND \"Function Flag\" = 'L'");
                q.SetParam(1, cab);
                q.SetParam(2, slot);
                q.Open();
                dovAddress = static_cast<int>(q.Fields(0).AsInteger());
            }
            cabinet::AccessControlModule module(cab, slot, dovAddress);
            const int here = std::min(module.Limit(), devices - placed);
            for (int n = 1; n <= here; ++n) {
                const int i = placed + n - 1, kind = i % 5;
                module.ChangeDeviceType(n, kind < 3    ? cabinet::kKelVyro
                                           : kind == 3 ? cabinet::kKelVyroXm
                                                       : cabinet::kKelPlavex);
                module.SetDeviceLabel(n, "Device " + std::to_string(i));
            }
            module.UpdateObjectsOnClose(false);
            for (int n = 1; n <= here; ++n) module.SetPartition(n, (placed + n - 1) % kGroups + 1);
            placed += here;
        }
        bench::ReleaseWorkFiles();
    }
};

MadeProject& MadeOfSize(int devices) {
    static std::map<int, std::unique_ptr<MadeProject>> made;
    auto& p = made[devices];
    if (!p) p = std::make_unique<MadeProject>(devices);
    p->installation.Use();
    return *p;
}

struct Project {
    MadeProject& made;
    fsys::path root;
    UloContext ctx;
    NullLoadStatus load;
    std::unique_ptr<TdmULOTables> dm;

    explicit Project(int devices) : made(MadeOfSize(devices)) {
        made.pristine->Restore();
        fsys::remove_all(made.installation.Work() / "ULO");
        char tmpl[] = "/tmp/qor-resources-bench-XXXXXX";
        root = ::mkdtemp(tmpl);
        ::setenv("ODBCINI", (root / "odbc.ini").c_str(), 1);
        ctx.appDir = made.installation.Root();
        RegisterUloDataSource(made.installation.Work() / "ULO" / kExportDatabaseFile, kDefaultOdbcDriver);
        dm = std::make_unique<TdmULOTables>(ctx, load);
        if (!dm->dmULOTablesCreate()) throw std::runtime_error("start-up failed");
        dm->OpenAllTables();
        dm->ImportFromProject();
        Allocate();
        dm->ImportFromProject();
    }
    ~Project() {
        dm.reset();
        bench::ReleaseWorkFiles();
        fsys::remove_all(root);
    }

    // One building held by every company, each company holding ten partition groups with their doors, as
    // the allocation window assigns them.
    void Allocate() {
        TBuildingEditorLogic building(*dm, true);
        building.Label = "Main";
        building.Description = "Building";
        if (building.Ok() != BuildingOutcome::Added) throw std::runtime_error("the building was not added");
        TUloCompanyTree tree;
        tree.Load(*dm, load);
        TUloAssignments assign(*dm, tree);
        std::vector<std::int64_t> companies;
        for (int c = 1; c <= kCompanies; ++c) companies.push_back(c);
        assign.AssignBuildings(companies, {{building.Index()}});
        for (int c = 1; c <= kCompanies; ++c) {
            std::vector<sql::Row> partitions;
            for (int k = 0; k < 10; ++k) partitions.push_back({std::int64_t{(c - 1 + k) % kGroups + 1}});
            assign.AssignPartitions({c, building.Index(), false}, partitions);
        }
    }

    // The best hand-written read of the given allocation and project files.
    double ReadRaw(const std::vector<fsys::path>& files) const {
        const auto start = std::chrono::steady_clock::now();
        std::int64_t sum = 0;
        for (const fsys::path& file : files) {
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
                throw std::runtime_error("cannot open " + file.string());
            sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
            std::string table;
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
            if (sqlite3_step(s) == SQLITE_ROW)
                table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
            sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &s, nullptr);
            sum += FetchAll(s);
            sqlite3_finalize(s);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        benchmark::DoNotOptimize(sum);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    fsys::path Work(const char* name) const { return ctx.appDir / "WORK" / name; }
    fsys::path Ulo(const std::string& name) const { return ctx.appDir / "WORK" / "ULO" / name; }

    // The tables the import reads: the project's and the allocation's.
    std::vector<fsys::path> ImportReads() const {
        std::vector<fsys::path> files;
        for (const char* t : {"KEL_DEVICE.DB", "KEL_VYRO_DTL.DB", "TAV_COMPANY.DB", "OBJECT.DB",
                              "TAV_COMPANY_PARLON.DB", "PV_PROJ.DB"})
            files.push_back(Work(t));
        files.push_back(ctx.appDir / "GLOBAL" / "PROJECT.DB");
        for (const char* t :
             {"ULO_BUILDING_PARTITION.DB", "ULO_KEL_3.DB", "ULO_LOGIC_DEV.DB", "ULO_KEL_DEVICE.DB",
              "ULO_DOV.db", "ULO_CMDLIST.DB", "ULO_COMPANY_CMDLIST.DB", "ULO_COMPANY.DB", "ULO_MC_DOV_SEQ.DB",
              "ULO_MC_ACCOUNT.DB", "ULO_MC_CO_ACCT.DB", "ULO_MC_TRANSLATION.DB", "ULO_PART_ROUTING.DB",
              "ULO_PARTITION.DB", "ULO_KEL_PLX_DTL.DB", "ULO_BUILDING_DOOR.DB", "ULO_INFO.DB"})
            files.push_back(Ulo(t));
        return files;
    }
    // The tables one company's compile reads.
    std::vector<fsys::path> CompileReads() const {
        std::vector<fsys::path> files;
        for (const ExportTable& t : ExportTables()) files.push_back(Ulo(t.source));
        for (const char* t : {"ULO_BUILDING_DOOR.DB", "ULO_MC_CO_ACCT.DB"}) files.push_back(Ulo(t));
        return files;
    }
};

std::int64_t DoorRows() {
    db::Query q(kUloFolder, "SELECT count(*) FROM \"ULO_BUILDING_DOOR.DB\"");
    q.Open();
    return q.Fields(0).AsInteger();
}

template <typename F>
double Best(int times, F&& f) {
    double best = 1e9;
    for (int i = 0; i < times; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_Import(benchmark::State& state) {
    Project p(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Import, " + std::to_string(state.range(0)) + " devices", kImportBound,
                                   [&] { p.dm->ImportFromProject(); }, {[&] { p.ReadRaw(p.ImportReads()); }});
    if (std::getenv("QOR_BENCH_TRACE")) {
        TdmULOTables& d = *p.dm;
        const std::pair<const char*, void (TdmULOTables::*)()> steps[] = {
            {"devices", &TdmULOTables::ImportKelDevices},
            {"vyro", &TdmULOTables::ImportVyroDetails},
            {"companies", &TdmULOTables::ImportCompanies},
            {"partitions", &TdmULOTables::BuildPartitionTable},
            {"parlons", &TdmULOTables::ImportCompanyParlons},
            {"setup", &TdmULOTables::SetUpPartitions},
            {"project", &TdmULOTables::ImportProject},
            {"cards", &TdmULOTables::AssignCardNumbers},
            {"cmdlists", &TdmULOTables::UpdateCompanyCommandLists},
            {"dialers", &TdmULOTables::BuildParlonBuildings},
            {"sync", &TdmULOTables::SynchronizeWithProject}};
        for (const auto& [name, step] : steps)
            std::printf("  %-12s %.1f ms\n", name, 1000 * Best(1, [&] { (d.*step)(); }));
    }
    std::printf("%lld doors\n", static_cast<long long>(DoorRows()));
}
BENCHMARK(BM_Import)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints the time between the compile's status texts.
struct TracingStatus final : IExportStatus {
    void SetExportStatus(int position, const std::string& text) override {
        const auto now = std::chrono::steady_clock::now();
        if (!last.empty())
            std::printf("  %-50s %.1f ms\n", last.c_str(),
                        1000 * std::chrono::duration<double>(now - since).count());
        last = text;
        since = now;
        position_ = position;
    }
    void SetExportMax(int) override {}
    int ExportPosition() const override { return position_; }
    std::string last;
    std::chrono::steady_clock::time_point since;
    int position_ = 0;
};

void BM_CompileCompany(benchmark::State& state) {
    Project p(static_cast<int>(state.range(0)));
    NullExportStatus status;
    for (auto _ : state)
        bench::KeepBoundInRounds(
            "Compile of a company, " + std::to_string(state.range(0)) + " devices", kCompileBound,
            bench::Timed([&] { p.dm->CompileTables(1, status); }, [&] { p.dm->ResetExportDatabase(); }),
            [&] { return p.ReadRaw(p.CompileReads()); });
    if (std::getenv("QOR_BENCH_TRACE")) {
        TracingStatus trace;
        p.dm->ResetExportDatabase();
        p.dm->CompileTables(1, trace);
    }
}
BENCHMARK(BM_CompileCompany)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The mass assignment's Apply (every company's grid taken, the door rows rewritten in one transaction, then
// the checks) against one UPDATE pass over the door table with plain SQLite; door_pass is Apply up to the
// checks, which write the flagged devices' rows and are measured with it in apply_s.
struct NoTree final : ICompanyTreeMarks {
    void SetDoorPrimary(const DoorKey&, bool) override {}
};

double RawDoorUpdate(const fsys::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string());
    std::string table;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
    const std::string update =
        "UPDATE \"" + table +
        "\" SET CARDHOLDER_QTY = CARDHOLDER_QTY + 1, SCHEDULE_QTY = 200, HOLIDAY_QTY = 200, "
        "ACCESS_LEVEL = 200, PRIMARY_COMPANY = PRIMARY_COMPANY";
    if (sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    return seconds;
}

// The time this thread spent on the processor: on a shared machine it tells the work done apart from the
// waits for the disk, which the commits of both sides meet alike.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The door rows' values as one text, to tell how many an Apply changed.
std::vector<std::string> DoorValues() {
    std::vector<std::string> rows;
    db::Query q(
        kUloFolder,
        "SELECT CARDHOLDER_QTY || ',' || SCHEDULE_QTY || ',' || HOLIDAY_QTY || ',' || ACCESS_LEVEL || "
        "',' || PRIMARY_COMPANY FROM \"ULO_BUILDING_DOOR.DB\" ORDER BY rowid");
    q.OpenForEach([&] { rows.push_back(q.Fields(0).AsString()); });
    return rows;
}

// The second argument is 1 for an Apply that changes every door: before each run every quantity of
// the grid moves by one, and the door rows are set apart from what the grid gives them (as a grid
// typed afresh over doors edited one by one would); 0 re-applies the grid as it was saved.
void BM_MassApply(benchmark::State& state) {
    Project p(static_cast<int>(state.range(0)));
    const bool changeEvery = state.range(1) != 0;
    NoTree tree;
    // The plain pass runs over a copy of the door table, in turn with ours, so both meet the same load
    // and neither changes the other's rows.
    const fsys::path rawCopy = p.Ulo("RAW_DOOR_COPY.DB");
    fsys::copy_file(p.Ulo("ULO_BUILDING_DOOR.DB"), rawCopy);
    double apply = 1e9, doorPass = 1e9, raw = 1e9, applyCpu = 1e9, rawCpu = 1e9;
    std::size_t changed = 0;
    int round = 0;
    {
        // The first Apply sets the doors from the project's rows; the runs measured start after it.
        TAssignmentsLogic grid(*p.dm);
        grid.FormShow();
        grid.Apply(tree, {});
    }
    for (auto _ : state) {
        state.PauseTiming();
        TAssignmentsLogic grid(*p.dm);
        grid.FormShow();
        if (changeEvery) {
            ++round;
            for (int row = 1; row < grid.RowCount(); ++row)
                for (int col = 2; col < kAssignColumns; ++col)
                    if (grid.CellUsed(col, row)) {
                        const std::int64_t v = std::stoll(grid.Cell(col, row));
                        grid.SetCell(col, row,
                                     std::to_string(round % 2 ? std::max<std::int64_t>(v - 1, 0) : v + 1));
                    }
            Exec(kUloFolder,
                 "UPDATE \"ULO_BUILDING_DOOR.DB\" SET CARDHOLDER_QTY = CARDHOLDER_QTY + 7, SCHEDULE_QTY = "
                 "SCHEDULE_QTY + 7, HOLIDAY_QTY = HOLIDAY_QTY + 7, ACCESS_LEVEL = ACCESS_LEVEL + 7");
        }
        const auto before = DoorValues();
        state.ResumeTiming();
        AssignmentApplyHooks hooks;
        if (std::getenv("QOR_BENCH_TRACE")) {
            auto since = std::chrono::steady_clock::now();
            hooks.setProgress = [since](int position, const std::string& text) mutable {
                if (position >= 1000) return;
                const auto now = std::chrono::steady_clock::now();
                std::printf("  %d %-50s %.1f ms\n", position, text.substr(0, 50).c_str(),
                            1000 * std::chrono::duration<double>(now - since).count());
                since = now;
            };
        }
        // The door pass (the door rows read and worked out, not yet written) ends where the checks begin,
        // when the progress bar is set to their eight steps.
        std::chrono::steady_clock::time_point start, checks;
        hooks.setMax = [&](int max) {
            if (max == 8) checks = std::chrono::steady_clock::now();
        };
        const double cpu0 = ThreadCpuSeconds();
        apply = std::min(apply, Best(1, [&] {
                             start = std::chrono::steady_clock::now();
                             grid.Apply(tree, hooks);
                         }));
        applyCpu = std::min(applyCpu, ThreadCpuSeconds() - cpu0);
        doorPass = std::min(doorPass, std::chrono::duration<double>(checks - start).count());
        state.PauseTiming();
        const auto after = DoorValues();
        changed = 0;
        for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
        const double cpu1 = ThreadCpuSeconds();
        raw = std::min(raw, RawDoorUpdate(rawCopy));
        rawCpu = std::min(rawCpu, ThreadCpuSeconds() - cpu1);
        state.ResumeTiming();
    }
    state.counters["doors"] = static_cast<double>(DoorRows());
    state.counters["changed_doors"] = static_cast<double>(changed);
    {
        db::Query q(kUloFolder, "SELECT count(*) FROM \"ULO_OVER.DB\"");
        q.Open();
        state.counters["over_rows"] = static_cast<double>(q.Fields(0).AsInteger());
    }
    state.counters["apply_s"] = apply;
    state.counters["door_pass_s"] = doorPass;
    state.counters["raw_update_s"] = raw;
    state.counters["ratio"] = apply / raw;
    state.counters["door_pass_ratio"] = doorPass / raw;
    state.counters["apply_cpu_s"] = applyCpu;
    state.counters["raw_update_cpu_s"] = rawCpu;
    state.counters["cpu_ratio"] = applyCpu / rawCpu;
    std::printf(
        "%s: %.0f doors, %zu changed: Apply %.1f ms, one plain UPDATE pass %.1f ms, ratio %.2f (on the "
        "processor %.1f ms, %.1f ms, ratio %.2f)\n",
        changeEvery ? "every door changed" : "grid re-applied", static_cast<double>(DoorRows()), changed,
        1000 * apply, 1000 * raw, apply / raw, 1000 * applyCpu, 1000 * rawCpu, applyCpu / rawCpu);
}
// About 7.8 door rows per device: 1000, 2600 and 5200 devices give about 8,000, 20,000 and 40,000 doors.
BENCHMARK(BM_MassApply)
    ->ArgsProduct({{1000, 2600, 5200}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The summary's join against the same statement run by plain SQLite over the same files: one connection
// with the tables attached, one read transaction, a sized cache, every column of every row fetched.
double RawSummary(const Project& p) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string text = TSummaryLogic::SummarySql(0, "");
    int n = 0;
    for (const char* t :
         {"ULO_BUILDING_DOOR.DB", "ULO_MC_TRANSLATION.DB", "ULO_COMPANY.DB", "ULO_COMPANY_BUILDING.DB",
          "ULO_BUILDING_PARTITION.DB", "ULO_DEV_TYPE.DB", "ULO_KEL_DEVICE.DB"}) {
        const std::string schema = "t" + std::to_string(n++);
        const std::string attach = "ATTACH DATABASE '" + p.Ulo(t).string() + "' AS " + schema;
        if (sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, ("SELECT name FROM " + schema + ".sqlite_master WHERE type = 'table'").c_str(),
                           -1, &s, nullptr);
        std::string table;
        if (sqlite3_step(s) == SQLITE_ROW) table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        const std::string quoted = std::string("\"") + t + "\"";
        for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1))
            text.replace(at, quoted.size(), schema + ".\"" + table + "\"");
    }
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const std::int64_t sum = FetchAll(s);
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
    return seconds;
}

void BM_Summary(benchmark::State& state) {
    Project p(static_cast<int>(state.range(0)));
    // Every company's building comes from the allocation (the project has no dialer modules); the
    // types' texts from the installation.
    TSummaryLogic summary(*p.dm);
    summary.FormCreate();
    for (auto _ : state)
        bench::KeepBoundInRounds("Allocation summary, " + std::to_string(state.range(0)) + " devices",
                                 kSummaryBound, bench::Timed([&] { summary.BuildSummaryQuery(); }), [&] {
                                     // The plain connection writes the same file: ours lets go of it first.
                                     p.dm->CloseAllTables();
                                     db::Session::Default().ReleaseIdleFiles();
                                     return RawSummary(p);
                                 });
    std::printf("%zu rows, %lld doors\n", summary.Rows.size(), static_cast<long long>(DoorRows()));
}
BENCHMARK(BM_Summary)->Arg(1000)->Arg(2600)->Arg(5200)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening the allocation window: the company tree loaded from the four allocation tables and the door
// grid of the first company, against one plain read of those four tables.
void BM_OpenWindow(benchmark::State& state) {
    // Every company holds the allocation's building.
    Project p(static_cast<int>(state.range(0)));
    std::size_t nodes = 0, gridRows = 0;
    for (auto _ : state)
        bench::KeepBoundInRounds(
            "Allocation window opened, " + std::to_string(state.range(0)) + " devices", kOpenBound,
            bench::Timed([&] {
                TUloCompanyTree tree;
                tree.Load(*p.dm, p.load);
                DoorFilter first;
                first.company = 1;
                gridRows = ReadDoorRows(*p.dm, first).size();
                nodes = tree.Size();
            }),
            [&] {
                p.dm->CloseAllTables();
                db::Session::Default().ReleaseIdleFiles();
                return p.ReadRaw({p.Ulo("ULO_COMPANY.DB"), p.Ulo("ULO_COMPANY_BUILDING.DB"),
                                  p.Ulo("ULO_BUILDING_PARTITION.DB"), p.Ulo("ULO_BUILDING_DOOR.DB")});
            });
    std::printf("%lld doors, %zu nodes, %zu grid rows\n", static_cast<long long>(DoorRows()), nodes,
                gridRows);
}
BENCHMARK(BM_OpenWindow)->Arg(1000)->Arg(2600)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
