// Placing or removing one rail module in a project of 64 cabinets (three rails each, with their default
// modules) and 100,000 objects, made by the program's installer and filled through the program's own
// routines, must take under 100 ms: every row of the module, in every table, is written or deleted in one
// transaction. Deleting one of the 64 cabinets (its rows gone and every cabinet above it renumbered in
// every table) must stay within 2 times the same deletion written with plain SQLite. Each figure is the
// median of its rounds, each side of the deletion starting from the same copy of the project.
//   ./build/release/bench/cabinet/qor_cabinet_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Bounds.h"
#include "InstalledProject.h"
#include "PlainSqlite.h"
#include "cabinet/CabinetList.h"
#include "cabinet/CabinetModules.h"
#include "cabinet/DialerTables.h"
#include "core/FoundationTables.h"
#include "core/ProjectTables.h"
#include "core/PseudoTables.h"
#include "core/VersionTables.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/fs/StepHook.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kCabinets = 64;
constexpr int kObjects = 100000;
// The first slot of the second rail after the generated loop controllers.
constexpr int kFreeSlot = 12;

cabinet::CabinetSettings Settings() {
    cabinet::CabinetSettings s;
    s.labelStyle = 2;
    return s;
}

// The project as the user has one: made by the program's installer with the shipped library, and filled by
// the large-project generator through the cabinet list and the module routines (64 cabinets, three
// rails each with their default modules, four Corvel loop controllers a cabinet in slots 8 to 11) with
// 100,000 objects on those loops.
struct Project {
    bench::InstalledLargeProject inst{bench::ShapeOfObjects(kObjects, kCabinets)};
};

Project& TheProject() {
    static Project p;
    return p;
}

using Clock = std::chrono::steady_clock;

// Placements (or removals) a round times, each undone outside its timing: a round's figure is their mean.
constexpr int kModuleChangesARound = 10;

void BM_PlaceModule(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    for (auto _ : state)
        bench::KeepBoundsInRounds({{"Place a rail module", 0, bench::kNoFloor, 1.0, 0.1}}, [&](int) {
            Clock::duration timed{};
            for (int i = 0; i < kModuleChangesARound; ++i) {
                const auto start = Clock::now();
                auto placed = m.ChangeModule(40, kFreeSlot, "L", "Q-KEL");
                timed += Clock::now() - start;
                if (!placed.applied) throw std::runtime_error("the module was not placed");
                m.ChangeModule(40, kFreeSlot, "L", "None");
            }
            return std::vector<double>{std::chrono::duration<double>(timed).count() / kModuleChangesARound};
        });
}
BENCHMARK(BM_PlaceModule)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RemoveModule(benchmark::State& state) {
    TheProject();
    cabinet::CabinetModules m(Settings());
    for (auto _ : state)
        bench::KeepBoundsInRounds({{"Remove a rail module", 0, bench::kNoFloor, 1.0, 0.1}}, [&](int) {
            Clock::duration timed{};
            for (int i = 0; i < kModuleChangesARound; ++i) {
                m.ChangeModule(40, kFreeSlot + 1, "L", "Q-FREL");
                const auto start = Clock::now();
                auto removed = m.ChangeModule(40, kFreeSlot + 1, "L", "None");
                timed += Clock::now() - start;
                if (!removed.applied) throw std::runtime_error("the module was not removed");
            }
            return std::vector<double>{std::chrono::duration<double>(timed).count() / kModuleChangesARound};
        });
}
BENCHMARK(BM_RemoveModule)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- the deletion of a cabinet, and its floor ---

// The project's files as they were before the first deletion, put back before every side of a round.
class ProjectCopy {
  public:
    explicit ProjectCopy(const Project& p) : work_(p.inst.Work()), copy_(p.inst.Base() / "work-copy") {
        db::Session::Default().ReleaseIdleFiles();
        fsys::remove_all(copy_);
        fsys::copy(work_, copy_, fsys::copy_options::recursive);
    }
    void PutBack() const {
        db::Session::Default().ReleaseIdleFiles();
        fsys::remove_all(work_);
        fsys::copy(copy_, work_, fsys::copy_options::recursive);
    }

  private:
    fsys::path work_, copy_;
};

// A default object label ends in its cabinet and slot ("HEB_03_05") or its cabinet alone ("_03"), and
// follows the cabinet's new number; a label the user wrote stays.
const char* const kRenamedLabel =
    "CASE WHEN COALESCE(\"Label Edit\", 0) <> 0 THEN \"Label Text\" "
    "WHEN \"Label Text\" GLOB '*[0-9][0-9]_[0-9][0-9]' "
    "THEN SUBSTR(\"Label Text\", 1, LENGTH(\"Label Text\") - 5) || PRINTF('%02d', ?2) || "
    "SUBSTR(\"Label Text\", -3) "
    "WHEN \"Label Text\" GLOB '*_[0-9][0-9]' "
    "THEN SUBSTR(\"Label Text\", 1, LENGTH(\"Label Text\") - 2) || PRINTF('%02d', ?2) "
    "ELSE \"Label Text\" END";

// Cabinet `n` deleted with plain SQLite: the files a deletion writes attached ten to a connection (SQLite's
// limit, which the engine has too), each connection's share in one transaction with prepared statements;
// each table's rows of the cabinet deleted and those of every cabinet above moved down one number, cabinet
// by cabinet from the lowest, the moved objects' default labels renamed alike, and the routing matrices
// closed up. Seconds.
double PlainDeleteCabinet(const fsys::path& work, int n) {
    const auto start = Clock::now();
    // The cabinets, the points and the audio units, then every table the deletion renumbers.
    std::vector<cabinet::CabinetKey> keys = {
        {"CABINET.DB", "Cabinet Number"}, {"OBJECT.DB", "Cabinet Number"}, {"ASM.DB", "Cabinet Number"}};
    for (const cabinet::CabinetKey& k : cabinet::CabinetKeyedTables()) keys.push_back(k);
    std::vector<std::string> files;
    for (const cabinet::CabinetKey& k : keys)
        if (fsys::exists(work / k.table) && std::find(files.begin(), files.end(), k.table) == files.end())
            files.push_back(k.table);
    if (fsys::exists(work / "ROUTING.DB")) files.push_back("ROUTING.DB");
    for (std::size_t first = 0; first < files.size(); first += 10) {
        sqlite3* db = nullptr;
        bench::Check(sqlite3_open(":memory:", &db), db);
        std::vector<std::string> share(files.begin() + static_cast<long>(first),
                                       files.begin() + static_cast<long>(std::min(files.size(), first + 10)));
        for (std::size_t i = 0; i < share.size(); ++i)
            bench::Check(
                sqlite3_exec(db,
                             ("ATTACH '" + (work / share[i]).string() + "' AS f" + std::to_string(i) +
                              "; PRAGMA f" + std::to_string(i) + ".cache_size = -65536")
                                 .c_str(),
                             nullptr, nullptr, nullptr),
                db);
        bench::Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        for (std::size_t i = 0; i < share.size(); ++i) {
            const std::string schema = "f" + std::to_string(i);
            const std::string table = schema + ".\"" + fsys::path(share[i]).stem().string() + "\"";
            if (share[i] == "ROUTING.DB") {
                std::vector<std::pair<int, db::Bytes>> changed;
                bench::Stmt read(db, "SELECT \"Routing ID\", \"Routing Matrix\" FROM " + table +
                                         " WHERE \"Routing ID\" > 1");
                while (read.Step()) {
                    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(read.s, 1));
                    const db::Bytes old(bytes, bytes + sqlite3_column_bytes(read.s, 1));
                    db::Bytes now =
                        cabinet::MatrixBytes(cabinet::RemoveCabinetBit(cabinet::MatrixValue(old), n));
                    if (now != old) changed.emplace_back(read.Int(0), std::move(now));
                }
                bench::Stmt write(
                    db, "UPDATE " + table + " SET \"Routing Matrix\" = ?2 WHERE \"Routing ID\" = ?1");
                for (const auto& [id, bytes] : changed) {
                    write.Bind(1, id).Bind(2, bytes).Step();
                    write.Done();
                }
                continue;
            }
            std::vector<std::string> fields;
            for (const cabinet::CabinetKey& k : keys)
                if (share[i] == k.table) fields.push_back(k.field);
            for (const std::string& field : fields) {
                const std::string key = "\"" + field + "\"";
                bench::Stmt remove(db, "DELETE FROM " + table + " WHERE " + key + " = ?1");
                remove.Bind(1, n).Step();
                std::vector<int> above;
                bench::Stmt numbers(db, "SELECT DISTINCT " + key + " FROM " + table + " WHERE " + key +
                                            " > ?1 AND " + key + " <= 64 ORDER BY 1");
                numbers.Bind(1, n);
                while (numbers.Step()) above.push_back(numbers.Int(0));
                bench::Stmt move(
                    db, "UPDATE " + table + " SET " + key + " = ?2" +
                            (share[i] == "OBJECT.DB" ? std::string(", \"Label Text\" = ") + kRenamedLabel
                                                     : std::string()) +
                            " WHERE " + key + " = ?1");
                for (const int m : above) {
                    move.Bind(1, m).Bind(2, m - 1).Step();
                    move.Done();
                }
            }
        }
        bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        sqlite3_close(db);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Deleting the second cabinet of the 64 renumbers every cabinet above it in every table, against the
// same deletion with plain SQLite. "commit" is the time of the commit of the cascade's ~30 files alone,
// from the start of the session's Commit to its end, as the session reports its steps.
void BM_DeleteCabinet(benchmark::State& state) {
    Project& p = TheProject();
    const ProjectCopy copy(p);
    cabinet::CabinetModules m(Settings());
    cabinet::CabinetList list(m);
    Clock::time_point started{};
    Clock::duration committing{};
    auto previous = fs::SetStepObserver([&](std::string_view step) {
        if (step == db::detail::kCommitStarted) started = Clock::now();
        if (step == db::detail::kCommitFinished) committing += Clock::now() - started;
    });
    auto deletion = [&] {
        copy.PutBack();
        committing = {};
        const auto start = Clock::now();
        if (list.DeleteCabinet(2)) throw std::runtime_error("the cabinet was not deleted");
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto floor = [&] {
        copy.PutBack();
        return PlainDeleteCabinet(p.inst.Work(), 2);
    };
    for (auto _ : state)
        bench::KeepBoundsInRounds({{"Delete one of 64 cabinets", 0, 1, 2.0}, {"its commit", 2}},
                                  [&](int round) {
                                      auto seconds = bench::TakeTurns({deletion, floor}, round);
                                      seconds.push_back(std::chrono::duration<double>(committing).count());
                                      return seconds;
                                  });
    fs::SetStepObserver(previous);
    copy.PutBack();
}
BENCHMARK(BM_DeleteCabinet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
