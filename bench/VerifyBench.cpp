// Verify and repair (pass 0 and pass 1, as the menu runs them) of a project of 25,000, 50,000 and 100,000
// objects made by the program's installer and filled through the program's own routines, against
// SQLite's own `PRAGMA integrity_check` over the same table files (with its defaults or with the files
// mapped, whichever is faster in the round): the verify must stay within twice that. Each figure is the
// median of its rounds, the sides taking turns, so another process's burst does not decide it. Also the check
// every open makes against SQLite's quick check of the same files.
//   ./build/release/bench/workspace/qor_verify_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bounds.h"
#include "InstalledProject.h"
#include "core/ProjectTables.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "workspace/ProjectTableCheck.h"
#include "workspace/ProjectVerify.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

// A project as the user has one: made by the program's installer with the shipped library and filled by
// the large-project generator through the program's own routines (64 cabinets, Corvel loops, points
// with labels and location messages).
struct Project {
    bench::InstalledLargeProject inst;
    fsys::path root = inst.Root(), work = inst.Work(), global = inst.Root() / "GLOBAL";

    explicit Project(int objects) : inst(bench::ShapeOfObjects(objects)) {}
};

// One project per size, kept for the run; only one is on disk at a time.
Project& TheProject(int objects = 100000) {
    static std::unique_ptr<Project> p;
    static int size = 0;
    if (!p || size != objects) {
        p.reset();
        p = std::make_unique<Project>(objects);
        size = objects;
    }
    return *p;
}

// The files pass 0 checks: the listed tables and every other table of the work directory that the
// skeleton has too (here all of them, as the project is made from the skeleton's layouts).
std::vector<fsys::path> CheckedFiles(const Project& p) {
    std::vector<fsys::path> files;
    for (const auto& e : fsys::directory_iterator(p.work))
        if (e.path().extension() == ".DB" && fsys::exists(p.global / "SKELETON" / e.path().filename()))
            files.push_back(e.path());
    return files;
}

// The check with SQLite's defaults, or with each file read through a map of its pages (which a
// hand-written check could as well ask for): the baseline is the faster of the two.
void IntegrityCheck(const std::vector<fsys::path>& files, bool mapped = false) {
    for (const fsys::path& file : files) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
        if (mapped) sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

// Pass 0 and pass 1 against the integrity check at three sizes, in rounds taking turns; the check is the
// faster of the plain read and the mapped one in each round.
void BM_VerifyAgainstIntegrityCheck(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Project& p = TheProject(objects);
    const std::vector<fsys::path> files = CheckedFiles(p);
    double pass0 = 0, pass1 = 0;
    auto verify = [&] {
        workspace::TProjectVerify v(p.work, p.global);
        pass0 = bench::Timed([&] { v.RunPass(0); })();
        pass1 = bench::Timed([&] { v.RunPass(1); })();
        benchmark::DoNotOptimize(v.ErrorFound());
        return pass0 + pass1;
    };
    const std::string size = std::to_string(objects) + " objects";
    for (auto _ : state)
        bench::KeepBoundsInRounds(
            {{"Verify and repair, " + size + ", against the integrity check of " +
                  std::to_string(files.size()) + " files",
              0, 5, 2.0},
             {"  pass 0, " + size, 1},
             {"  pass 1, " + size, 2},
             {"  integrity check, plain, " + size, 3},
             {"  integrity check, mapped, " + size, 4}},
            [&](int round) {
                const auto seconds = bench::TakeTurns({verify, bench::Timed([&] { IntegrityCheck(files); }),
                                                       bench::Timed([&] { IntegrityCheck(files, true); })},
                                                      round);
                return std::vector<double>{seconds[0], pass0,      pass1,
                                           seconds[1], seconds[2], std::min(seconds[1], seconds[2])};
            });
}
BENCHMARK(BM_VerifyAgainstIntegrityCheck)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The check at open (header, schema, first row and SQLite's quick check of every page of every table)
// against the quick check alone over the same files, each read through a map of its pages as a
// hand-written check would: the check at open may cost little more than reading every page once.
void QuickCheck(const std::vector<fsys::path>& files) {
    for (const fsys::path& file : files) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
        sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA quick_check", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

void BM_CheckAtOpenAgainstQuickCheck(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Project& p = TheProject(objects);
    const std::vector<fsys::path> files = CheckedFiles(p);
    for (auto _ : state)
        bench::KeepBoundInRounds("Check at open, " + std::to_string(objects) + " objects, " +
                                     std::to_string(files.size()) + " files",
                                 3.0, bench::Timed([&] {
                                     if (!workspace::CheckTableHeaders(p.work, p.global / "SKELETON").empty())
                                         throw std::runtime_error("the project is damaged");
                                 }),
                                 bench::Timed([&] { QuickCheck(files); }));
}
BENCHMARK(BM_CheckAtOpenAgainstQuickCheck)->Arg(25000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IntegrityCheck(benchmark::State& state) {
    Project& p = TheProject();
    const std::vector<fsys::path> files = CheckedFiles(p);
    for (auto _ : state) IntegrityCheck(files);
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyPass0And1(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) {
        workspace::TProjectVerify verify(p.work, p.global);
        verify.RunPass(0);
        verify.RunPass(1);
        benchmark::DoNotOptimize(verify.ErrorFound());
    }
}
BENCHMARK(BM_VerifyPass0And1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyObjectTable(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) benchmark::DoNotOptimize(db::VerifyTable(p.work / "OBJECT.DB").ok);
}
BENCHMARK(BM_VerifyObjectTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pass alone, at the smallest and the largest size: the fixed cost of a pass shows at the first.
void BM_VerifyPass(benchmark::State& state) {
    Project& p = TheProject(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        workspace::TProjectVerify verify(p.work, p.global);
        verify.RunPass(static_cast<int>(state.range(0)));
    }
}
BENCHMARK(BM_VerifyPass)
    ->Args({0, 25000})
    ->Args({1, 25000})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->ArgNames({"pass", "objects"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
