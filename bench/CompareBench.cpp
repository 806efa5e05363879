// The comparison engine against the best hand-written SQLite for the same work, at three sizes:
//
//   Writes: N device rows and 3N change rows through the result writers (one pass, so one transaction)
//   against a plain insert loop into the same fresh file (one transaction, one prepared statement per
//   table). The writers must stay within 1.5 times the loop.
//   Walk: every cabinet's modules, objects and loop devices through the project table reader's chained
//   cursors (64 cabinets; the project made by the program's installer and filled through the program's
//   own routines) against one full read of those five tables with plain SQLite (one read
//   transaction per file, every column of every row). The walk must stay within 3 times the read.
//
// Each figure is the median of its rounds, the two sides taking turns, so that another process's burst
// does not decide it; a side whose floor takes less than a tenth of a second runs several times a round.
//   ./build/release/bench/qor_compare_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ProjectTables.h"
#include "compare/engine/ResultDatabase.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/Installation.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::compare;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root = fs::temp_directory_path() / ("qor_compare_bench_" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(root); }
    ~Scratch() {
        db::Session::Default().ReleaseIdleFiles();
        fs::remove_all(root);
    }
};

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// ---------------------------------------------------------------------------------------- writes

std::string Label(int i) { return "Device label " + std::to_string(i); }

void WriteThroughTheEngine(int devices) {
    auto& du = DataUtility();
    if (!du.CreateOutputDB() || !du.OpenOutputDB() || !du.ResetBaseDevRecID() || !du.BeginPass())
        throw std::runtime_error("the result file could not be made");
    TDataDeviceRec rec;
    for (int i = 0; i < devices; ++i) {
        rec.ID = du.GetNextDevRecID();
        rec.DeviceCategory = kCategoryPoint;
        rec.DeviceTypeID = i % 200;
        rec.DifferenceType = kChange;
        rec.CabinetNumber = i % 64 + 1;
        rec.SlotPosition = i % 16;
        rec.FunctionFlag = "L";
        rec.DOVAddress = i % 16;
        rec.DeviceAddress = i % 250;
        rec.LabelText = Label(i);
        rec.LocationText = "Floor 2\r\nRoom " + std::to_string(i);
        du.WriteDeviceRecord(rec);
        for (int p = 0; p < 3; ++p)
            du.CompareProperty1(rec.ID, 201 + p, "master " + std::to_string(i),
                                "compare " + std::to_string(p), "", "");
    }
    du.EndPass();
    du.CloseOutputDB();
}

void WriteByHand(const fs::path& file, int devices) {
    db::DatabaseFile::Create(file, ResultTableDefs());
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_exec(db, "PRAGMA cache_size = -262144; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* dev = nullptr;
    sqlite3_stmt* chg = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO MekDevices (ID, DeviceCategory, DeviceTypeID, DifferenceType, CabinetNumber, "
        "SlotPosition, FunctionFlag, DOVAddress, DeviceAddress, LabelText, LocationText) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        -1, &dev, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO MekChanges (ID, DeviceID, PropertyID, MasterValue, CompareValue) VALUES "
                       "(?, ?, ?, ?, ?)",
                       -1, &chg, nullptr);
    int changeID = 1;
    for (int i = 0; i < devices; ++i) {
        const std::string label = Label(i);
        const std::string location = "Floor 2 Room " + std::to_string(i);
        const int id = i + 1;
        sqlite3_bind_int(dev, 1, id);
        sqlite3_bind_int(dev, 2, kCategoryPoint);
        sqlite3_bind_int(dev, 3, i % 200);
        sqlite3_bind_int(dev, 4, kChange);
        sqlite3_bind_int(dev, 5, i % 64 + 1);
        sqlite3_bind_int(dev, 6, i % 16);
        sqlite3_bind_text(dev, 7, "L", 1, SQLITE_STATIC);
        sqlite3_bind_int(dev, 8, i % 16);
        sqlite3_bind_int(dev, 9, i % 250);
        sqlite3_bind_text(dev, 10, label.data(), static_cast<int>(label.size()), SQLITE_STATIC);
        sqlite3_bind_text(dev, 11, location.data(), static_cast<int>(location.size()), SQLITE_STATIC);
        Check(sqlite3_step(dev), db);
        sqlite3_reset(dev);
        for (int p = 0; p < 3; ++p) {
            const std::string master = "master " + std::to_string(i);
            const std::string compare = "compare " + std::to_string(p);
            sqlite3_bind_int(chg, 1, changeID++);
            sqlite3_bind_int(chg, 2, id);
            sqlite3_bind_int(chg, 3, 201 + p);
            sqlite3_bind_text(chg, 4, master.data(), static_cast<int>(master.size()), SQLITE_STATIC);
            sqlite3_bind_text(chg, 5, compare.data(), static_cast<int>(compare.size()), SQLITE_STATIC);
            Check(sqlite3_step(chg), db);
            sqlite3_reset(chg);
        }
    }
    sqlite3_finalize(dev);
    sqlite3_finalize(chg);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void BM_WriteResults(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    Scratch scratch;
    Values().OutputDBPath = scratch.root / "compareoutput.mdb";
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Result writers, " + std::to_string(devices) + " device rows and " +
                                       std::to_string(3 * devices) + " change rows",
                                   1.5, [&] { WriteThroughTheEngine(devices); },
                                   {[&] { WriteByHand(scratch.root / "byhand.mdb", devices); }});
}

// ------------------------------------------------------------------------------------------ walk

constexpr int kCabinets = 64;

// The project as the user has one: made by the program's installer with the shipped library and filled by
// the large-project generator through the program's own routines (64 cabinets, Corvel loop controllers,
// their points).
struct Project {
    bench::InstalledLargeProject inst;
    fs::path dir = inst.Work();
    explicit Project(int points) : inst(bench::ShapeOfObjects(points, kCabinets)) {}
};

std::int64_t WalkThroughTheReader(const fs::path& dir) {
    TProjectTables tables;
    if (!tables.InitializeTables(dir)) throw std::runtime_error("the project could not be opened");
    // The loading pass reads in one read transaction per file, as the project's loading holds it.
    db::ReadScope scope;
    std::int64_t sum = 0;
    // Every column of the current row, as the plain read takes it: integers as numbers, texts and bytes by
    // their length.
    auto readRow = [&](db::Table& t) {
        for (int f = 0; f < t.FieldCount(); ++f) {
            const db::Value& v = t.Fields(f).AsValue();
            if (v.IsInteger())
                sum += v.AsInteger();
            else if (const std::string* text = v.TextPtr())
                sum += static_cast<std::int64_t>(text->size());
            else if (const db::Bytes* bytes = v.BytesPtr())
                sum += static_cast<std::int64_t>(bytes->size());
        }
    };
    db::Table& cabinets = *tables.moBaseCabinetTable;
    for (cabinets.First(); !cabinets.Eof(); cabinets.Next()) {
        readRow(cabinets);
        db::Table& modules = *tables.moCabinetDovTable;
        for (modules.First(); !modules.Eof(); modules.Next()) {
            readRow(modules);
            db::Table& objects = *tables.moObjectTable;
            for (objects.First(); !objects.Eof(); objects.Next()) {
                readRow(objects);
                if (!tables.moModuleTable->Eof()) readRow(*tables.moModuleTable);
                if (!tables.moSensorTable->Eof()) readRow(*tables.moSensorTable);
            }
        }
    }
    return sum;
}

std::int64_t ReadByHand(const fs::path& dir) {
    std::int64_t sum = 0;
    for (const char* file : {"CABINET.DB", "DOV.DB", "OBJECT.DB", "MODULE.DB", "SENSOR.DB"}) {
        sum += bench::ReadFileRaw(dir / file);
    }
    return sum;
}

void BM_WalkProject(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Project project(points);
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Project walk, " + std::to_string(points) + " points over " +
                                       std::to_string(kCabinets) + " cabinets",
                                   3.0, [&] { benchmark::DoNotOptimize(WalkThroughTheReader(project.dir)); },
                                   {[&] { benchmark::DoNotOptimize(ReadByHand(project.dir)); }});
}

}  // namespace

BENCHMARK(BM_WriteResults)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WalkProject)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
