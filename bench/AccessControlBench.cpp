// Closing the access-control module's window with 62 configured devices (alternately card-reader
// controllers and keypad displays) in a project of 64 cabinets and up to 100,000 objects (made by the
// program's installer and filled through the program's own routines): every device's
// objects, status points, inputs, relay output and task rows written in one transaction. The baseline
// writes the same rows with plain SQLite: the files attached to one connection, one transaction,
// prepared statements and keyed look-ups. The median of the rounds at three sizes, the window's close and
// the baseline taking turns.
//   ./build/release/bench/qor_access_control_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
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
#include "cabinet/modules/AccessControlModule.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"

using namespace qor;

namespace {

using bench::Stmt;

constexpr int kCabinets = 64;
constexpr int kCab = 40;
// The first free slot of the second rail, after the generated loop controllers.
constexpr int kSlot = 12;
constexpr int kDevices = 62;

int DeviceType(int n) { return n % 2 ? cabinet::kKelVyro : cabinet::kKelPlavex; }

// The project as the user has one: made by the program's installer with the shipped library, filled by the
// large-project generator through the program's own routines (64 cabinets, their Corvel loops and
// points), the access-control module placed in cabinet 40 through the cabinet window's module routine and
// its devices configured through the module window's own logic.
struct Project {
    bench::InstalledLargeProject installation;

    explicit Project(int objects) : installation(bench::ShapeOfObjects(objects, kCabinets)) {
        auto& session = db::Session::Default();
        cabinet::CabinetModules modules(cabinet::CabinetSettings{}, session);
        const auto placed = modules.ChangeModule(kCab, kSlot, "L", "Q-KEL");
        if (!placed.applied) throw std::runtime_error("the module cannot be placed: " + placed.refusal);
        db::Query seq("TAV_WORK",
                      "SELECT DOV_SEQ_NO FROM \"KEL_3.DB\" WHERE CABINET_NO = ?1 AND SLOT_NO = ?2");
        seq.SetParam(1, kCab);
        seq.SetParam(2, kSlot);
        seq.Open();
        if (seq.Eof()) throw std::runtime_error("the module has no row of its own");
        dovSeq = static_cast<int>(seq.Fields(0).AsInteger());
        seq.Close();
        db::Query devices("TAV_WORK", "SELECT COUNT(*) FROM \"KEL_DEVICE.DB\" WHERE DOV_SEQ_NO = ?1");
        devices.SetParam(1, dovSeq);
        devices.Open();
        if (devices.Fields(0).AsInteger() < kDevices)
            throw std::runtime_error("the module has " + devices.Fields(0).AsString() + " devices");
        devices.Close();
        cabinet::AccessControlModule m(kCab, kSlot, 12);
        for (int n = 1; n <= kDevices; ++n) {
            m.ChangeDeviceType(n, DeviceType(n));
            m.SetDeviceLabel(n, "Door_" + std::to_string(n));
        }
        session.ReleaseIdleFiles();
    }

    int dovSeq = 0;  // the module's sequence number, which its device rows carry

    // The module's objects and task rows go, so that every run writes them all again.
    static void Reset() {
        db::Query objects(
            "TAV_WORK",
            "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 "
            "AND \"Device Address\" >= 100");
        objects.SetParam(1, kCab);
        objects.SetParam(2, kSlot);
        objects.ExecSQL();
        db::Query tasks(
            "TAV_WORK",
            "DELETE FROM \"ACTVERS.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2");
        tasks.SetParam(1, kCab);
        tasks.SetParam(2, kSlot);
        tasks.ExecSQL();
        db::Session::Default().ReleaseIdleFiles();
    }
};

// --- the plain-SQLite baseline ---

double PlainClose(const std::filesystem::path& work, const std::filesystem::path& global, int dovSeq) {
    const std::string seq = std::to_string(dovSeq);
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open((work / "OBJECT.DB").c_str(), &db), db);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    for (const char* t : {"ACTVERS", "KEL_DEVICE", "KEL_VYRO_DTL", "KEL_VYRO_LOOP_DTL"})
        bench::Check(
            sqlite3_exec(db, ("ATTACH '" + (work / (std::string(t) + ".DB")).string() + "' AS " + t).c_str(),
                         nullptr, nullptr, nullptr),
            db);
    bench::Check(sqlite3_exec(db, ("ATTACH '" + (global / "Pseudo.DB").string() + "' AS P").c_str(), nullptr,
                              nullptr, nullptr),
                 db);
    {
        bench::Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        // The library points of both kinds, read once.
        struct Point {
            int id, ccu, tav;
            std::string label;
        };
        std::map<std::string, std::vector<Point>> library;
        Stmt lib(
            db,
            "SELECT \"DOV Type\", \"Pseudo Point ID\", \"CCU Index\", \"Tav Index\", \"Label\" FROM P.Pseudo "
            "WHERE \"DOV Type\" IN ('VYRO', 'PLAVEX')");
        while (lib.Step())
            library[reinterpret_cast<const char*>(sqlite3_column_text(lib.s, 0))].push_back(
                {sqlite3_column_int(lib.s, 1), sqlite3_column_int(lib.s, 2), sqlite3_column_int(lib.s, 3),
                 reinterpret_cast<const char*>(sqlite3_column_text(lib.s, 4))});
        Stmt devices(db,
                     "SELECT DEV_INDEX_NO, DEV_TYPE_CD, DEV_LABEL_STR FROM KEL_DEVICE.KEL_DEVICE WHERE "
                     "DOV_SEQ_NO = " +
                         seq + " AND DEV_TYPE_CD > 0 ORDER BY DEV_INDEX_NO");
        Stmt find(
            db,
            "SELECT \"Tav Index\" FROM main.OBJECT WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 "
            "AND \"Device Address\" = ?3 AND \"Function Flag\" = 'L'");
        Stmt point(
            db,
            "INSERT INTO main.OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
            "Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Is "
            "Selected Flag\", \"Routing Index\", \"Alt Routing Index\") VALUES (?1, ?2, ?3, 'L', 12, ?4, ?5, "
            "?6, 0, 0, 0, 0)");
        Stmt object(
            db,
            "INSERT INTO main.OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
            "Flag\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Is Selected Flag\", "
            "\"Routing Index\", \"Alt Routing Index\", \"Text Edited\") VALUES (?1, ?2, ?3, 'L', 127, ?4, "
            "?5, 1, 0, 0, 0, 0)");
        Stmt input(
            db,
            "UPDATE main.OBJECT SET \"DOV Address\" = 12, \"CCU Index\" = ?5, \"Tav Index\" = ?4, \"Label "
            "Text\" = ?6, \"Label Edit\" = 1 WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
            "\"Device Address\" = ?3 AND \"Function Flag\" = 'L'");
        Stmt loops(db,
                   "SELECT LOOP_1_TYPE, LOOP_1_LABEL_STR, LOOP_2_TYPE, LOOP_2_LABEL_STR FROM "
                   "KEL_VYRO_LOOP_DTL.KEL_VYRO_LOOP_DTL WHERE DOV_SEQ_NO = " +
                       seq + " AND DEV_INDEX_NO = ?1");
        Stmt output(db, "SELECT VYRO_OUTPUT_CIRCUIT FROM KEL_VYRO_DTL.KEL_VYRO_DTL WHERE DOV_SEQ_NO = " +
                            seq + " AND DEV_INDEX_NO = ?1");
        Stmt relay(
            db,
            "UPDATE main.OBJECT SET \"Tav Index\" = ?4, \"CCU Index\" = ?5 WHERE \"Cabinet Number\" = ?1 "
            "AND \"Slot Position\" = ?2 AND \"Device Address\" = ?3 AND \"Function Flag\" = 'L'");
        Stmt task(
            db,
            "SELECT 1 FROM ACTVERS.ACTVERS WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
            "\"Data Type\" = ?4 AND \"Device Address\" = ?3");
        Stmt addTask(
            db,
            "INSERT INTO ACTVERS.ACTVERS (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Data Type\", \"DOV Type\", \"Function Flag\", \"Action\", \"Status\") VALUES (?1, ?2, ?3, "
            "?4, ?5, 'L', 0, 0)");
        while (devices.Step()) {
            const int n = sqlite3_column_int(devices.s, 0);
            const int type = sqlite3_column_int(devices.s, 1);
            const std::string label = reinterpret_cast<const char*>(sqlite3_column_text(devices.s, 2));
            const int a = n * 100;
            const bool keypad = type == cabinet::kKelPlavex;
            find.Bind(1, kCab).Bind(2, kSlot).Bind(3, a);
            const bool found = find.Step();
            find.Done();
            if (found) continue;
            for (const Point& p : library[keypad ? "PLAVEX" : "VYRO"]) {
                point.Bind(1, kCab)
                    .Bind(2, kSlot)
                    .Bind(3, a + p.id)
                    .Bind(4, p.ccu)
                    .Bind(5, p.tav)
                    .Bind(6, p.label);
                point.Step();
                point.Done();
            }
            object.Bind(1, kCab).Bind(2, kSlot).Bind(3, a).Bind(4, keypad ? 99 : 95).Bind(5, label);
            object.Step();
            object.Done();
            if (!keypad) {
                loops.Bind(1, n);
                if (loops.Step()) {
                    for (int i = 0; i < 2; ++i) {
                        const int circuit = sqlite3_column_int(loops.s, i * 2);
                        const auto* text = sqlite3_column_text(loops.s, i * 2 + 1);
                        input.Bind(1, kCab)
                            .Bind(2, kSlot)
                            .Bind(3, a + 10 + i)
                            .Bind(4, circuit ? circuit : 200);
                        input.Bind(5, 128).Bind(6, text ? reinterpret_cast<const char*>(text) : "");
                        input.Step();
                        input.Done();
                    }
                }
                loops.Done();
                output.Bind(1, n);
                if (output.Step()) {
                    relay.Bind(1, kCab).Bind(2, kSlot).Bind(3, a + 35).Bind(4, 36).Bind(5, 76);
                    relay.Step();
                    relay.Done();
                }
                output.Done();
            }
            for (int dataType : {0, 1}) {
                task.Bind(1, kCab).Bind(2, kSlot).Bind(3, a).Bind(4, dataType);
                const bool has = task.Step();
                task.Done();
                if (has) continue;
                addTask.Bind(1, kCab)
                    .Bind(2, kSlot)
                    .Bind(3, a)
                    .Bind(4, dataType)
                    .Bind(5, keypad ? "Plavex" : "Vyro");
                addTask.Step();
                addTask.Done();
            }
        }
        bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    sqlite3_close(db);
    return bench::SecondsSince(start);
}

// arg: thousands of objects in the project.
void BM_CloseAccessControlModule(benchmark::State& state) {
    Project& p = bench::ProjectOfSize<Project>(static_cast<int>(state.range(0)) * 1000);
    cabinet::AccessControlModule m(kCab, kSlot, 12);
    // Every close writes every row again: the module's objects and task rows go after each.
    Project::Reset();
    for (auto _ : state)
        bench::KeepBoundOfRepeated(
            "Access-control window closed, " + std::to_string(state.range(0)) + ",000 objects", 3.0,
            [&] { m.UpdateObjectsOnClose(false); },
            {[&] { PlainClose(p.installation.Work(), p.installation.Root() / "GLOBAL", p.dovSeq); }},
            [] { Project::Reset(); });
}
BENCHMARK(BM_CloseAccessControlModule)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
