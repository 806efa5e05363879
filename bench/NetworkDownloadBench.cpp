// Preparing the network packages of a session for every card reader and keypad display of 16, 32 and 64
// cabinets (one access controller of 62 devices each, every device's database marked for download):
// the work list from the task list, then one package per packet with the file's bytes in chunks. The
// baseline is the best plain read of what that needs: the task list, the access controllers and their
// devices with SQLite in one read transaction with a cache that holds them, and one read of each file.
// The preparation must stay within three times the baseline.
//   ./build/release/bench/comms/qor_network_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "PlainSqlite.h"
#include "apps/ProductSubsystems.h"
#include "comms/network/NetworkPackages.h"
#include "comms/network/PackageList.h"
#include "core/ProjectData.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kDevices = 62;
constexpr std::size_t kFileBytes = 4000;

struct Project {
    bench::TempInstallation inst{apps::ProductTables(), {QOR_DATA_SOURCE_DIR, QOR_GENERATED_DATA_DIR}};
    fsys::path root = inst.Root(), work = inst.Work();
    int cabinets;
    std::vector<fsys::path> files;

    explicit Project(int cabinetCount) : cabinets(cabinetCount) {
        Fill();
        db::Session::Default().ReleaseIdleFiles();
    }

    void Fill() {
        inst.Use();
        db::Transaction tx(db::Session::Default());
        const auto n = static_cast<std::size_t>(cabinets);
        bench::InsertRows(
            "INSERT INTO \"CABINET.DB\" (\"Cabinet Number\", \"Cabinet Label\", \"VYRO Code Version\", "
            "\"PLAVEX Code Version\") VALUES (?, ?, '02.00.00', '02.00.00')",
            n, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i + 1), "Cabinet " + std::to_string(i + 1)};
            });
        bench::InsertRows(
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", \"DOV Type\", "
            "\"DOV Label\", \"DOV Address\") VALUES (?, 12, 'L', 'Q-KEL', 'Access', 20)",
            n, [](std::size_t i, std::vector<db::Value>& v) { v = {static_cast<int>(i + 1)}; });
        bench::InsertRows("INSERT INTO \"KEL_3.DB\" (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (?, 12, ?)", n,
                          [](std::size_t i, std::vector<db::Value>& v) {
                              v = {static_cast<int>(i + 1), static_cast<int>(i + 1)};
                          });
        const std::size_t devices = n * kDevices;
        bench::InsertRows(
            "INSERT INTO \"KEL_DEVICE.DB\" (DOV_SEQ_NO, DEV_INDEX_NO, DEV_KEY_SIZE, DEV_MASTER_KEY, "
            "DEV_WORKING_KEY, DEV_SERIAL_NO) VALUES (?, ?, 8, '0011223344556677', '8899AABBCCDDEEFF', ?)",
            devices, [](std::size_t i, std::vector<db::Value>& v) {
                v = {static_cast<int>(i / kDevices + 1), static_cast<int>(i % kDevices + 1),
                     std::to_string(100000 + i)};
            });
        bench::InsertRows(
            "INSERT INTO \"ACTVERS.DB\" (\"Cabinet Number\", \"Slot Position\", \"DOV Type\", \"Function "
            "Flag\", "
            "\"Device Address\", \"Data Type\", \"Action\", \"Status\") VALUES (?, 12, ?, 'L', ?, ?, ?, 1)",
            devices * 2, [](std::size_t i, std::vector<db::Value>& v) {
                const std::size_t d = i / 2;
                const int dataType = static_cast<int>(i % 2);
                const int index = static_cast<int>(d % kDevices + 1);
                v = {static_cast<int>(d / kDevices + 1), index % 2 ? "VYRO" : "PLAVEX", index * 100, dataType,
                     dataType == 1 ? 1 : 0};
            });
        tx.Commit();
        std::vector<char> bytes(kFileBytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        for (int c = 1; c <= cabinets; ++c) {
            char dir[16];
            std::snprintf(dir, sizeof dir, "S%02d12", c);
            fsys::create_directories(work / dir);
            for (int d = 1; d <= kDevices; ++d) {
                char name[16];
                std::snprintf(name, sizeof name, "%s%04d.BIN", d % 2 ? "C" : "K", d * 100);
                files.push_back(work / dir / name);
                std::ofstream(files.back(), std::ios::binary)
                    .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
        }
    }
};

Project& ProjectOf(int cabinets) {
    static std::map<int, std::unique_ptr<Project>> projects;
    auto& p = projects[cabinets];
    if (!p) p = std::make_unique<Project>(cabinets);
    p->inst.Use();
    return *p;
}

// The baseline: the three tables in one read transaction with a sized cache, then every file once.
// The rows read and the bytes seen.
std::pair<std::size_t, std::size_t> PlainRead(const Project& p) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "ACTVERS.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    sqlite3_exec(db, ("ATTACH '" + (p.work / "KEL_3.DB").string() + "' AS k").c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, ("ATTACH '" + (p.work / "KEL_DEVICE.DB").string() + "' AS d").c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::size_t bytes = 0, rows = 0;
    {
        bench::Stmt st(
            db,
            "SELECT AV.\"Cabinet Number\", AV.\"Slot Position\", AV.\"DOV Type\", AV.\"Device "
            "Address\", AV.\"Action\", AV.\"Data Type\", D.DEV_KEY_SIZE, D.DEV_MASTER_KEY, "
            "D.DEV_WORKING_KEY, D.DEV_SERIAL_NO FROM ACTVERS AV LEFT JOIN k.KEL_3 K ON K.CABINET_NO "
            "= AV.\"Cabinet Number\" AND K.SLOT_NO = AV.\"Slot Position\" LEFT JOIN d.KEL_DEVICE D "
            "ON D.DOV_SEQ_NO = K.DOV_SEQ_NO AND D.DEV_INDEX_NO = AV.\"Device Address\" / 100 "
            "WHERE AV.\"Action\" > 0 AND AV.\"Device Address\" > 0");
        for (; st.Step(); ++rows)
            for (int c = 0; c < sqlite3_column_count(st.s); ++c)
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(st.s, c));
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::vector<char> buffer(kFileBytes);
    for (const auto& f : p.files) {
        std::ifstream in(f, std::ios::binary);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        bytes += static_cast<std::size_t>(in.gcount());
    }
    return {rows, bytes};
}

void BM_PlainRead(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto [rows, bytes] = PlainRead(p);
        if (rows == 0) state.SkipWithError("no rows");
        benchmark::DoNotOptimize(bytes);
    }
}

// What a session sets up before it prepares: a user who answers nothing and the project's settings.
struct Session {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    Session() {
        if (!core::ProjectDataExists()) core::CreateProjectData();
    }
};

comms::network::TNLPDataPackets BuildWorkList(const Project& p) {
    comms::network::TNLPDataPackets packets;
    comms::network::BuildOptions o;
    o.portName = "Com1";
    o.installationRoot = p.root;
    o.workDir = p.work;
    comms::network::BuildNLPPackages(packets, o);
    return packets;
}

// The session's preparation: the work list, then a package per packet as the front object builds them.
// The number of packages.
std::size_t Prepare(const Project& p) {
    comms::network::TNLPDataPackets packets = BuildWorkList(p);
    comms::network::TACPackageList list;
    while (!packets.Empty()) {
        comms::network::TDataPacket packet = packets.TakeFirst();
        if (!comms::network::BuildPacketPackage(list, packets.Connections(), packet).empty()) return 0;
    }
    return list.Count();
}

void BM_PreparePackages(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    Session session;
    for (auto _ : state)
        if (Prepare(p) != static_cast<std::size_t>(p.cabinets) * kDevices * 2)
            state.SkipWithError("packages missing");
}

// Both in turns within one run, so that the load of a shared machine weighs on both alike: the best
// time of each and their ratio.
void BM_PrepareOverPlainRead(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    Session session;
    using Clock = std::chrono::steady_clock;
    double plain = 1e30, prepare = 1e30;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(PlainRead(p));
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(Prepare(p));
        auto t2 = Clock::now();
        plain = std::min(plain, std::chrono::duration<double, std::milli>(t1 - t0).count());
        prepare = std::min(prepare, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["plain_ms"] = plain;
    state.counters["prepare_ms"] = prepare;
    state.counters["ratio"] = prepare / plain;
}

// The work list alone: the task list's rows with their lookups and each file read and checked once.
void BM_BuildWorkList(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(BuildWorkList(p).Packets().size());
}

}  // namespace

BENCHMARK(BM_BuildWorkList)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparePackages)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareOverPlainRead)->Arg(16)->Arg(32)->Arg(64)->Iterations(15)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
