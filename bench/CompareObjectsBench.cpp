// The comparison of two project versions' logic (routes, logic groups with their members, project pseudo
// points, and every paired object's compiled responses) against the best hand-written SQLite for reading
// the same data, at three sizes:
//
//   Comparison: load both versions (N objects, N/50 groups with ten members each, N/10 compiled rules
//   of two outputs each on the groups and pseudo points), pair them and write every difference (a few per
//   hundred objects) into a fresh result file, responses on.
//   Read: one full read of OBJECT.DB, LOGICDEV.DB, RULE_IN.DB, RO_DEV.DB and RO_PATRN.DB of both versions
//   with plain SQLite (one read transaction per file, a sized cache, every column of every row).
//   The comparison must stay within 5 times the read.
//
// Each side is the best of three runs, the two taking turns, so another process's burst does not decide the
// figure.
//   ./build/release/bench/qor_compare_objects_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "apps/ProductSubsystems.h"
#include "compare/engine/Catalogues.h"
#include "compare/engine/DataUtility.h"
#include "compare/engine/MekValues.h"
#include "compare/objects/CompareServices.h"
#include "compare/objects/MekProject.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

using namespace qor;
using namespace qor::compare;
namespace fs = std::filesystem;

namespace {

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

// Fills one table file of `dir` through one prepared statement in one transaction: this is the
// fixture, not what is measured.
void Fill(const fs::path& dir, const char* file, const std::string& sql, int rows,
          const std::function<void(sqlite3_stmt*, int)>& bind) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2((dir / file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
    for (int i = 0; i < rows; ++i) {
        bind(s, i);
        Check(sqlite3_step(s), db);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

void Sql(const fs::path& dir, const char* file, const std::string& sql) {
    Fill(dir, file, sql, 1, [](sqlite3_stmt*, int) {});
}

// The four kinds of group: Tav Index, the DOV address that names the kind, the kind table.
struct Kind {
    int tav, dov;
    const char* table;
};
constexpr Kind kKinds[] = {{75, 12, "ZONE"}, {70, 10, "AND"}, {78, 23, "Partition"}, {74, 9, "SERVICE"}};

struct Installation {
    fs::path root = fs::temp_directory_path() / ("qor_compare_objects_bench_" + std::to_string(::getpid()));
    fs::path global = root / "GLOBAL";

    explicit Installation(int objects) {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        for (const fs::path& dir : {global, root / "WORK", root / "CONVERT", root / "TEMP"})
            fs::create_directories(dir);
        for (const auto& e : registry) {
            if (e.home == db::TableHome::Skeleton) {
                db::CreateTable(root / "WORK", e.def);
                db::CreateTable(root / "CONVERT", e.def);
            } else if (e.home == db::TableHome::Global) {
                db::CreateTable(global, e.def);
            }
        }
        Sql(global, "MARKET.DB",
            "INSERT INTO MARKET (\"Market Place Name\", \"Market Place ID\") VALUES ('M', 1)");
        Sql(global, "QUEUES.DB",
            "INSERT INTO QUEUES (\"Market Place ID\", \"Queue\", \"CCU Index\") VALUES (1, 1, 0), (1, 2, "
            "11)");
        Sql(global, "DEV_TYPE.DB",
            "INSERT INTO DEV_TYPE (\"Tav Index\", \"CCU Index\", \"Device Type\", \"Profile\") VALUES "
            "(8, 9, 'VISIBLE', 3), (75, 75, 'ZONE', 8), (70, 70, 'AND', 8), (78, 78, 'PARTITION', 8), "
            "(74, 74, 'SERVICE', 8), (30, 30, 'NETWORK', 8)");
        Sql(global, "OCOMMAND.DB",
            "INSERT INTO OCOMMAND (\"Device Type\", \"Tav Command\", \"Tav Index\", \"Object Command\", "
            "\"Object Index\", \"Command Syntax\", \"Decompile\") VALUES ('VISIBLE', 'ON', 8, 1, 1, 1, 0), "
            "('NONE', 'TIMER', 0, 13, 23, 10, 0)");
        Sql(global, "INPSTATE.DB",
            "INSERT INTO INPSTATE (\"Event Type\", \"Device Type\", \"Tav Index\", \"Profile Event Type\", "
            "\"Decompile\") VALUES ('ALARM', 'ZONE', 75, 1, 1), ('ALARM', 'AND', 70, 1, 12)");
        Sql(global, "PROFILE.DB",
            "INSERT INTO PROFILE (\"Profile\", \"Event Type\", \"Response Bit\") VALUES (8, 1, 0)");
        MakeProject(root / "WORK", objects, false);
        MakeProject(root / "CONVERT", objects, true);
    }

    ~Installation() {
        db::Session::Default().ReleaseIdleFiles();
        fs::remove_all(root);
    }

    static void MakeProject(const fs::path& dir, int objects, bool older) {
        const int groups = objects / 50;
        const int points = objects / 200;
        const int devices = objects - groups - points;
        const int rules = objects / 10;
        // The group of number n of the whole: zones first, then AND, partition and service groups.
        const int counts[] = {groups / 2, groups / 4, groups / 8,
                              groups - groups / 2 - groups / 4 - groups / 8};
        auto group = [&counts](int g, int& kind, int& number) {
            kind = 0;
            while (g >= counts[kind]) g -= counts[kind++];
            number = g + 1;
        };
        auto device = [](int d, int& cab, int& slot, int& addr) {
            cab = d / 1600 + 1;
            slot = (d / 200) % 8 + 3;
            addr = d % 200 + 1;
        };
        Fill(dir, "OBJECT.DB",
             "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
             "Flag\", "
             "\"DOV Address\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Routing Index\") VALUES "
             "(?, ?, ?, ?, ?, ?, ?, 0, 0)",
             objects, [&](sqlite3_stmt* s, int i) {
                 int cab = 0, slot = 0, addr = 0, dov = 1, tav = 8;
                 std::string flag = "L", label;
                 if (i < devices) {
                     device(i, cab, slot, addr);
                     label = "Horn " + std::to_string(i);
                 } else if (i < devices + groups) {
                     int kind, number;
                     group(i - devices, kind, number);
                     addr = number;
                     flag = "G";
                     dov = kKinds[kind].dov;
                     tav = kKinds[kind].tav;
                     // Every 100th group was renamed since the older version.
                     label = "Group " + std::to_string(i) + (older && i % 100 == 0 ? " old" : "");
                 } else {
                     cab = 255;
                     addr = i - devices - groups + 1;
                     dov = 0;
                     tav = 30;
                     label = "Pseudo " + std::to_string(addr);
                 }
                 sqlite3_bind_int(s, 1, cab);
                 sqlite3_bind_int(s, 2, slot);
                 sqlite3_bind_int(s, 3, addr);
                 sqlite3_bind_text(s, 4, flag.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int(s, 5, dov);
                 sqlite3_bind_int(s, 6, tav);
                 sqlite3_bind_text(s, 7, label.c_str(), -1, SQLITE_TRANSIENT);
             });
        for (int k = 0; k < 4; ++k)
            Fill(dir, (std::string(kKinds[k].table) + ".DB").c_str(),
                 "INSERT INTO \"" + std::string(kKinds[k].table) + "\" (\"Group Address\") VALUES (?)",
                 counts[k], [](sqlite3_stmt* s, int g) { sqlite3_bind_int(s, 1, g + 1); });
        // Ten members per group; every 50th group of the older version lacks its first member.
        Fill(dir, "LOGICDEV.DB",
             "INSERT INTO LOGICDEV (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
             "Flag\", "
             "\"DOV Address\", \"Group Address\", \"Group DOV\", \"Queue Type\") VALUES (?, ?, ?, 'L', 1, ?, "
             "?, "
             "X'08')",
             groups * 10, [&](sqlite3_stmt* s, int m) {
                 const int g = m / 10;
                 int kind, number, cab, slot, addr;
                 group(g, kind, number);
                 device((g * 37 + (m % 10) * 101) % devices, cab, slot, addr);
                 if (older && g % 50 == 0 && m % 10 == 0) addr = 0;  // not a member any more (no such object)
                 sqlite3_bind_int(s, 1, cab);
                 sqlite3_bind_int(s, 2, slot);
                 sqlite3_bind_int(s, 3, addr);
                 sqlite3_bind_int(s, 4, number);
                 sqlite3_bind_int(s, 5, kKinds[kind].dov);
             });
        // The rules: the inputs are the groups and the pseudo points, each rule with two device outputs.
        auto input = [&](int r, int& cab, int& addr, std::string& flag, int& dov) {
            if (r % 10 == 9) {
                cab = 255;
                addr = r / 10 % points + 1;
                flag = "L";
                dov = 0;
                return;
            }
            int kind;
            group(r % groups, kind, addr);
            cab = 0;
            flag = "G";
            dov = kKinds[kind].dov;
        };
        Fill(dir, "RULE_IN.DB",
             "INSERT INTO RULE_IN (\"Rule Sequence\", \"Rule ID\", \"Cabinet Number\", \"Slot Position\", "
             "\"Device Address\", \"Function Flag\", \"DOV Address\", \"Profile Event Response\") VALUES "
             "(?, ?, ?, 0, ?, ?, ?, 1)",
             rules, [&](sqlite3_stmt* s, int r) {
                 int cab, addr, dov;
                 std::string flag;
                 input(r, cab, addr, flag, dov);
                 sqlite3_bind_int(s, 1, r + 1);
                 sqlite3_bind_int(s, 2, r + 1);
                 sqlite3_bind_int(s, 3, cab);
                 sqlite3_bind_int(s, 4, addr);
                 sqlite3_bind_text(s, 5, flag.c_str(), -1, SQLITE_TRANSIENT);
                 sqlite3_bind_int(s, 6, dov);
             });
        // Every 100th rule's first output had another priority in the older version.
        Fill(
            dir, "RO_DEV.DB",
            "INSERT INTO RO_DEV (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object Command\", "
            "\"Object Index\", \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
            "\"DOV Address\", \"Priority\", \"Attribute\") VALUES (?, ?, ?, 1, 1, ?, ?, ?, 'L', 1, ?, 0)",
            rules * 2, [&](sqlite3_stmt* s, int o) {
                const int r = o / 2;
                int cab, slot, addr;
                device((r * 13 + o % 2 * 7) % devices, cab, slot, addr);
                sqlite3_bind_int(s, 1, r + 1);
                sqlite3_bind_int(s, 2, r + 1);
                sqlite3_bind_int(s, 3, o % 2 + 1);
                sqlite3_bind_int(s, 4, cab);
                sqlite3_bind_int(s, 5, slot);
                sqlite3_bind_int(s, 6, addr);
                sqlite3_bind_int(s, 7, older && r % 100 == 0 && o % 2 == 0 ? 2 : 1);
            });
        // Every tenth rule also starts a timer.
        Fill(dir, "RO_PATRN.DB",
             "INSERT INTO RO_PATRN (\"Rule Sequence\", \"Rule ID\", \"Sequence Number\", \"Object Command\", "
             "\"Object Index\", \"Pattern\") VALUES (?, ?, 3, 13, 23, X'1105090000000000')",
             rules / 10, [&](sqlite3_stmt* s, int p) {
                 sqlite3_bind_int(s, 1, p * 10 + 1);
                 sqlite3_bind_int(s, 2, p * 10 + 1);
             });
    }
};

// One comparison of the two versions into a fresh result file; the number of object rows written.
std::int64_t CompareThroughTheObjects() {
    auto& du = DataUtility();
    TDeviceTypesColl deviceTypes;
    CompareServices().DeviceTypes = &deviceTypes;
    if (!du.CreateOutputDB() || !du.OpenOutputDB() || !du.ResetBaseDevRecID() || !deviceTypes.SetData() ||
        !CompareServices().CreateRuleDecompiler(Values().GlobalDir, "M", "M"))
        throw std::runtime_error("the comparison could not start");
    {
        TMekProject master, compare;
        master.Counterpart = &compare;
        compare.Counterpart = &master;
        if (!master.SetData(0) || !compare.SetData(1) || !master.Syncopate() || !du.BeginPass() ||
            !master.Compare() || !compare.Compare() || !du.EndPass())
            throw std::runtime_error("the comparison failed");
    }
    std::int64_t rows = 0;
    du.OutputDatabase()->ForEach(
        "SELECT (SELECT COUNT(*) FROM MekDevices) + (SELECT COUNT(*) FROM MekResponses) + "
        "(SELECT COUNT(*) FROM MekGroupMembers)",
        {}, [&](db::DatabaseFile::Statement& st) { rows = st.ColumnInt(0); });
    du.CloseOutputDB();
    CompareServices().FreeRuleDecompiler();
    CompareServices().DeviceTypes = nullptr;
    return rows;
}

std::int64_t ReadByHand(const fs::path& root) {
    std::int64_t sum = 0;
    for (const char* version : {"WORK", "CONVERT"})
        for (const char* file : {"OBJECT.DB", "LOGICDEV.DB", "RULE_IN.DB", "RO_DEV.DB", "RO_PATRN.DB"}) {
            sum += bench::ReadFileRaw(root / version / file);
        }
    return sum;
}

void BM_CompareLogic(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Installation inst(objects);
    Values() = MekValues{};
    Values().SetAppDir(inst.root);
    Values().CompareWithResponses = true;
    double compare = 0, raw = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
        const auto best = bench::BestInTurns({[&] { rows = CompareThroughTheObjects(); },
                                              [&] { benchmark::DoNotOptimize(ReadByHand(inst.root)); }});
        compare = best[0];
        raw = best[1];
    }
    state.counters["ratio"] = compare / raw;
    std::printf(
        "%d objects, %d groups, %d rules: comparison %.3f s (%lld rows written), one plain read of both "
        "versions %.3f s (ratio %.2f)\n",
        objects, objects / 50, objects / 10, compare, static_cast<long long>(rows), raw, compare / raw);
}

}  // namespace

BENCHMARK(BM_CompareLogic)->Arg(25000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
