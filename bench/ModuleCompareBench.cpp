// The comparison of two project versions whose cabinets hold a dialer (8 receivers, 256 accounts), an
// access-control module (31 card readers with their two circuits, 31 keypads) and seven analog loop
// controllers (99 detectors and 99 modules each), against the best hand-written SQLite for reading the
// same tables, at three numbers of cabinets:
//
//   Comparison: load both versions, expand, pair and compare the cabinets one pair at a time, responses
//   on, into a fresh result file; per cabinet the compare version differs in one detector's
//   sensitivity per controller, one account's central-station number and one reader's egress time.
//   Read: one full read of every table the comparison reads (cabinets, rail modules, objects, loop
//   controllers, detectors, modules, the dialer's five tables, the access-control module's six, the
//   command lists) of both versions with plain SQLite (one read transaction per file, a sized cache, every
//   column of every row).
//
// Each side is the best of three runs, the two taking turns.
//   ./build/release/bench/qor_module_compare_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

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

constexpr int kAnalogControllers = 7;
constexpr int kFirstAnalogSlot = 3;  // slot 1 the dialer, slot 2 the access-control module
constexpr int kReceivers = 8;
constexpr int kAccounts = 256;
constexpr int kBusDevices = 62;
constexpr int kSeq = 1000;  // a module's sequence number: kSeq + cabinet

void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

using Cell = std::variant<std::monostate, int, std::string>;
using Row = std::vector<Cell>;

// Inserts the rows `make` gives (one call per row until it answers false) into the table of `file`.
void Fill(const fs::path& dir, const char* file, const std::string& sql,
          const std::function<bool(int, Row&)>& make) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2((dir / file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db);
    Row row;
    for (int i = 0;; ++i) {
        row.clear();
        if (!make(i, row)) break;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const int p = static_cast<int>(c) + 1;
            if (const int* n = std::get_if<int>(&row[c]))
                sqlite3_bind_int(s, p, *n);
            else if (const std::string* t = std::get_if<std::string>(&row[c]))
                sqlite3_bind_text(s, p, t->c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(s, p);
        }
        Check(sqlite3_step(s), db);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Detector d (0-98) and module m (0-98) of controller `loop` of a cabinet.
int DetectorAddress(int d) { return d + 1; }
int ModuleAddress(int m) { return m + 101; }

void MakeProject(const fs::path& dir, int cabinets, bool older) {
    Fill(
        dir, "CABINET.DB",
        "INSERT INTO CABINET (\"Cabinet Number\", \"Cabinet Label\", \"Cabinet Type\", \"Rail Baud\") VALUES "
        "(?, ?, 'Q-CAB21', 1)",
        [&](int c, Row& r) {
            if (c >= cabinets) return false;
            r = {c + 1, "Cabinet " + std::to_string(c + 1)};
            return true;
        });
    const int modulesPerCabinet = 2 + kAnalogControllers;
    auto slotTav = [](int m, int& slot, int& tav, std::string& type) {
        if (m == 0) {
            slot = 1, tav = 83, type = "Q-PARLON";
        } else if (m == 1) {
            slot = 2, tav = 94, type = "Q-KEL";
        } else {
            slot = kFirstAnalogSlot + m - 2, tav = 79, type = "Q-AALC";
        }
    };
    Fill(dir, "DOV.DB",
         "INSERT INTO DOV (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"Rail Segment\", \"DOV "
         "Type\", \"Param 1\", \"Param 2\") VALUES (?, ?, 'L', 1, ?, 0, 0)",
         [&](int i, Row& r) {
             if (i >= cabinets * modulesPerCabinet) return false;
             int slot, tav;
             std::string type;
             slotTav(i % modulesPerCabinet, slot, tav, type);
             r = {i / modulesPerCabinet + 1, slot, type};
             return true;
         });
    // The objects: the modules' own rows, the accounts, the bus devices with their circuits, the analog
    // devices, cabinet by cabinet.
    struct Obj {
        int cab, slot, addr, tav;
    };
    std::vector<Obj> objects;
    for (int c = 1; c <= cabinets; ++c) {
        for (int m = 0; m < modulesPerCabinet; ++m) {
            int slot, tav;
            std::string type;
            slotTav(m, slot, tav, type);
            objects.push_back({c, slot, 0, tav});
        }
        for (int a = 1; a <= kAccounts; ++a) objects.push_back({c, 1, a, 96});
        for (int d = 1; d <= kBusDevices; ++d) {
            const bool reader = d % 2 == 1;
            objects.push_back({c, 2, d * 100, reader ? 95 : 99});
            if (reader) {
                objects.push_back({c, 2, d * 100 + 10, 1});
                objects.push_back({c, 2, d * 100 + 11, 1});
            }
        }
        for (int l = 0; l < kAnalogControllers; ++l) {
            for (int d = 0; d < 99; ++d) objects.push_back({c, kFirstAnalogSlot + l, DetectorAddress(d), 3});
            for (int m = 0; m < 99; ++m) objects.push_back({c, kFirstAnalogSlot + l, ModuleAddress(m), 8});
        }
    }
    Fill(dir, "OBJECT.DB",
         "INSERT INTO OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
         "\"DOV "
         "Address\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Routing Index\") VALUES (?, ?, ?, 'L', "
         "0, ?, "
         "?, 1, 0)",
         [&](int i, Row& r) {
             if (i >= static_cast<int>(objects.size())) return false;
             const Obj& o = objects[static_cast<std::size_t>(i)];
             r = {o.cab, o.slot, o.addr, o.tav, "Point " + std::to_string(i)};
             return true;
         });
    const int loops = cabinets * kAnalogControllers;
    Fill(dir, "LPC.DB",
         "INSERT INTO LPC (\"Cabinet Number\", \"Slot Position\", \"Loop1 Class\", \"Loop2 Class\", "
         "\"Version\") "
         "VALUES (?, ?, 'A', 'B', 'V1')",
         [&](int l, Row& r) {
             if (l >= loops) return false;
             r = {l / kAnalogControllers + 1, kFirstAnalogSlot + l % kAnalogControllers};
             return true;
         });
    Fill(dir, "SENSOR.DB",
         "INSERT INTO SENSOR (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
         "\"Function Flag\", \"Model\", \"Sensitivity\", \"Alarm Verification\", \"Pre Alarm\") VALUES (?, "
         "?, ?, 1, "
         "'L', 'PHOTO', ?, 1, 2)",
         [&](int i, Row& r) {
             if (i >= loops * 99) return false;
             const int loop = i / 99;
             r = {loop / kAnalogControllers + 1, kFirstAnalogSlot + loop % kAnalogControllers,
                  DetectorAddress(i % 99), older && i % 99 == 50 ? 4 : 3};
             return true;
         });
    Fill(dir, "MODULE.DB",
         "INSERT INTO MODULE (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Loop Number\", "
         "\"Function Flag\", \"Model\", \"Max Delta Count\", \"Delays\", \"Personality Code\") VALUES (?, ?, "
         "?, 1, "
         "'L', 'MON', 4, 1, 1)",
         [&](int i, Row& r) {
             if (i >= loops * 99) return false;
             const int loop = i / 99;
             r = {loop / kAnalogControllers + 1, kFirstAnalogSlot + loop % kAnalogControllers,
                  ModuleAddress(i % 99)};
             return true;
         });
    // The dialers.
    Fill(dir, "MC_DOV_SEQ.DB", "INSERT INTO MC_DOV_SEQ (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (?, 1, ?)",
         [&](int c, Row& r) {
             if (c >= cabinets) return false;
             r = {c + 1, kSeq + c + 1};
             return true;
         });
    Fill(dir, "MC_OPTIONS.DB",
         "INSERT INTO MC_OPTIONS (DOV_SEQ_NO, PSTN_1_PRESENT, DIALTONE_WAIT_SECS, RING_CYCLE_TYPE, "
         "ANSW_RING_COUNT, "
         "NFPA_COMPLIANCE_CD, DIALIN_PHONE_NO) VALUES (?, 1, 30, 1, 3, 1, '5550100')",
         [&](int c, Row& r) {
             if (c >= cabinets) return false;
             r = {kSeq + c + 1};
             return true;
         });
    Fill(dir, "MC_RECEIVER.DB",
         "INSERT INTO MC_RECEIVER (DOV_SEQ_NO, MC_RECVR_SEQ_NO, RECVR_LABEL_STR, PHONE_NUM_1_STR, "
         "MC_RECVR_PROTOCOL, "
         "MAX_DIAL_COUNT) VALUES (?, ?, ?, '5550111', 1, 5)",
         [&](int i, Row& r) {
             if (i >= cabinets * kReceivers) return false;
             r = {kSeq + i / kReceivers + 1, i % kReceivers + 1,
                  "Station " + std::to_string(i % kReceivers + 1)};
             return true;
         });
    Fill(dir, "MC_DEF_MSG.DB",
         "INSERT INTO MC_DEF_MSG (DOV_SEQ_NO, MC_RECVR_SEQ_NO, DEF_MSG_TYPE, DEF_MSG_TEXT) VALUES (?, ?, ?, "
         "'Msg')",
         [&](int i, Row& r) {
             if (i >= cabinets * kReceivers * 6) return false;
             const int receiver = i / 6;
             r = {kSeq + receiver / kReceivers + 1, receiver % kReceivers + 1, i % 6 + 1};
             return true;
         });
    Fill(dir, "MC_ACCOUNT.DB",
         "INSERT INTO MC_ACCOUNT (DOV_SEQ_NO, MC_ACCT_SEQ_NO, MC_RECVR_SEQ_NO, CMS_ACCT_NUM_STR, "
         "DIALTEST_TIMER_ENABLED, DIALTEST_WAIT_HRS, USE_DIALTEST_TIME, ACCT_LABEL_STR) VALUES (?, ?, ?, ?, "
         "1, 24, "
         "0, 'Account')",
         [&](int i, Row& r) {
             if (i >= cabinets * kAccounts) return false;
             const int a = i % kAccounts + 1;
             r = {kSeq + i / kAccounts + 1, a, a % kReceivers + 1,
                  older && a == 17 ? std::string("9999") : std::to_string(1000 + a)};
             return true;
         });
    // The access-control modules.
    Fill(dir, "KEL_3.DB",
         "INSERT INTO KEL_3 (CABINET_NO, SLOT_NO, DOV_SEQ_NO, COMM_CLASS_CD, BAUD_RATE_CD, VERSION) VALUES "
         "(?, 2, "
         "?, 0, 1, 'K1')",
         [&](int c, Row& r) {
             if (c >= cabinets) return false;
             r = {c + 1, kSeq + c + 1};
             return true;
         });
    Fill(dir, "KEL_DEVICE.DB",
         "INSERT INTO KEL_DEVICE (DOV_SEQ_NO, DEV_INDEX_NO, DEV_TYPE_CD, DEV_DESC_STR, DEV_SERIAL_NO, "
         "DEV_FIRMWARE_VERS_STR, DEV_KEY_SIZE, DEV_PARTITION_INDEX_NO, DEV_MASTER_KEY, DEV_WORKING_KEY) "
         "VALUES (?, ?, "
         "?, 'Device', 'S1', '1.0', 128, 0, 'MKEY0000', 'WKEY0000')",
         [&](int i, Row& r) {
             if (i >= cabinets * kBusDevices) return false;
             const int d = i % kBusDevices + 1;
             r = {kSeq + i / kBusDevices + 1, d, d % 2 == 1 ? 4 : 6};
             return true;
         });
    const int readersPerModule = kBusDevices / 2;
    auto reader = [&](int i, Row& r, Row extra) {
        if (i >= cabinets * readersPerModule) return false;
        r = {kSeq + i / readersPerModule + 1, (i % readersPerModule) * 2 + 1};
        r.insert(r.end(), extra.begin(), extra.end());
        return true;
    };
    Fill(dir, "KEL_VYRO_DTL.DB",
         "INSERT INTO KEL_VYRO_DTL (DOV_SEQ_NO, DEV_INDEX_NO, VYRO_DELAYED_EGRESS_SECS, VYRO_LOCK_TYPE, "
         "VYRO_OUTPUT_CIRCUIT, VYRO_ANTI_PASSBACK, VYRO_RELAY_OPEN_SECS) VALUES (?, ?, ?, 0, 2, 1, 3)",
         [&](int i, Row& r) { return reader(i, r, {older && i % readersPerModule == 7 ? 9 : 5}); });
    Fill(dir, "KEL_VYRO_CMDLIST.DB",
         "INSERT INTO KEL_VYRO_CMDLIST (DOV_SEQ_NO, DEV_INDEX_NO, ACC_GRANT_CL_INDEX_NO, "
         "ACC_DENY_CL_INDEX_NO) VALUES "
         "(?, ?, 1, 2)",
         [&](int i, Row& r) { return reader(i, r, {}); });
    Fill(dir, "KEL_VYRO_LOOP_DTL.DB",
         "INSERT INTO KEL_VYRO_LOOP_DTL (DOV_SEQ_NO, DEV_INDEX_NO, LOOP_1_TYPE, LOOP_1_PARTITION_INDEX_NO, "
         "LOOP_2_TYPE) VALUES (?, ?, 3, 0, 2)",
         [&](int i, Row& r) { return reader(i, r, {}); });
    Fill(dir, "KEL_PLX_DTL.DB",
         "INSERT INTO KEL_PLX_DTL (DOV_SEQ_NO, DEV_INDEX_NO, PLX_DEBOUNCE_TIME, PLX_USER_TIMEOUT_PERIOD, "
         "PLX_KEYPAD_LBL1, PLX_ROUTE_PRIORITY_MASK, PLX_BELL_INSTRUCTION_NUM) VALUES (?, ?, 2, 30, 'Main', "
         "5, 1)",
         [&](int i, Row& r) {
             if (i >= cabinets * readersPerModule) return false;
             r = {kSeq + i / readersPerModule + 1, (i % readersPerModule) * 2 + 2};
             return true;
         });
    Fill(dir, "CL_CMDLIST.DB", "INSERT INTO CL_CMDLIST (CL_INDEX_NO, CL_LABEL_STR) VALUES (?, ?)",
         [](int i, Row& r) {
             if (i >= 2) return false;
             r = {i + 1, i == 0 ? "Unlock" : "Alarm"};
             return true;
         });
}

struct Installation {
    fs::path root = fs::temp_directory_path() / ("qor_module_compare_bench_" + std::to_string(::getpid()));

    explicit Installation(int cabinets) {
        db::TableRegistry registry;
        apps::RegisterProductTables(registry);
        for (const fs::path& dir : {root / "GLOBAL", root / "WORK", root / "CONVERT", root / "TEMP"})
            fs::create_directories(dir);
        for (const auto& e : registry) {
            if (e.home == db::TableHome::Skeleton) {
                db::CreateTable(root / "WORK", e.def);
                db::CreateTable(root / "CONVERT", e.def);
            } else if (e.home == db::TableHome::Global) {
                db::CreateTable(root / "GLOBAL", e.def);
            }
        }
        MakeProject(root / "WORK", cabinets, false);
        MakeProject(root / "CONVERT", cabinets, true);
    }
    ~Installation() {
        db::Session::Default().ReleaseIdleFiles();
        fs::remove_all(root);
    }
};

std::int64_t CompareThroughTheObjects() {
    auto& du = DataUtility();
    TDeviceTypesColl deviceTypes;
    CompareServices().DeviceTypes = &deviceTypes;
    if (!du.CreateOutputDB() || !du.OpenOutputDB() || !du.ResetBaseDevRecID() || !deviceTypes.SetData() ||
        !CompareServices().LoadCatalogues(Values().GlobalDir) ||
        !CompareServices().CreateRuleDecompiler(Values().GlobalDir, "M", "M"))
        throw std::runtime_error("the comparison could not start");
    {
        // The compare dialog loads the analog family's models around a run.
        TAnalogModelsScope models(Values().ConvertDir, 0);
        TMekProject master, compare;
        master.Counterpart = &compare;
        compare.Counterpart = &master;
        Values().ComparingComparePass = false;
        if (!master.SetData(0) || !compare.SetData(1) || !master.Syncopate() || !du.BeginPass() ||
            !master.Compare() || !(Values().ComparingComparePass = true, compare.Compare()) || !du.EndPass())
            throw std::runtime_error("the comparison failed");
    }
    std::int64_t rows = 0;
    du.OutputDatabase()->ForEach("SELECT COUNT(*) FROM MekChanges", {},
                                 [&](db::DatabaseFile::Statement& st) { rows = st.ColumnInt(0); });
    du.CloseOutputDB();
    CompareServices().FreeRuleDecompiler();
    CompareServices().FreeCatalogues();
    CompareServices().DeviceTypes = nullptr;
    return rows;
}

std::int64_t ReadByHand(const fs::path& root) {
    std::int64_t sum = 0;
    for (const char* version : {"WORK", "CONVERT"})
        for (const char* file :
             {"CABINET.DB", "DOV.DB", "OBJECT.DB", "LPC.DB", "SENSOR.DB", "MODULE.DB", "MC_DOV_SEQ.DB",
              "MC_OPTIONS.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB", "MC_ACCOUNT.DB", "KEL_3.DB",
              "KEL_DEVICE.DB", "KEL_VYRO_DTL.DB", "KEL_VYRO_CMDLIST.DB", "KEL_VYRO_LOOP_DTL.DB",
              "KEL_PLX_DTL.DB", "CL_CMDLIST.DB"}) {
            sum += bench::ReadFileRaw(root / version / file);
        }
    return sum;
}

void BM_CompareModules(benchmark::State& state) {
    const int cabinets = static_cast<int>(state.range(0));
    Installation inst(cabinets);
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
    const int points = cabinets * (kAccounts + kBusDevices + kAnalogControllers * 198);
    std::printf(
        "%d cabinets, %d points: comparison %.3f s (%lld change rows), one plain read of both versions "
        "%.3f s (ratio %.2f)\n",
        cabinets, points, compare, static_cast<long long>(rows), raw, compare / raw);
}

}  // namespace

BENCHMARK(BM_CompareModules)->Arg(4)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
