// Preparing the network packages of a session for every card reader and keypad display of 16, 32 and 64
// cabinets (one access controller of 62 devices each, every device's database marked for download): the
// work list from the task list, then one package per packet with the file's bytes in chunks. The baseline is
// the best plain read of what that needs: the task list, the access controllers and their devices with SQLite
// in one read transaction with a cache that holds them, and one read of each file the packages take. The
// preparation must stay within three times the baseline. The project is the benches' installed one (the
// program's installer, the shipped library, the large-project generator); the access controllers are placed
// through the cabinet's module routine and their devices typed, labelled, given serial numbers and the
// factory keys through the module window's routines, their database files written by the database build's
// card-reader and keypad-display builders, and every device's tasks marked for download through the task
// list's bulk action.
//   ./build/release/bench/comms/qor_network_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "OpenedProjects.h"
#include "PlainSqlite.h"
#include "cabinet/modules/AccessControlModule.h"
#include "comms/network/NetworkPackages.h"
#include "comms/network/PackageList.h"
#include "comms/tasklist/TaskList.h"
#include "core/ProjectData.h"
#include "paneldb/access/CardReaderDatabase.h"
#include "paneldb/access/KeypadDisplayDatabase.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/ui/ScriptedPrompt.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kDevices = 62;
// The first free slot after the generated loop controllers.
constexpr int kSlot = 12;
constexpr double kBound = 3.0;

comms::network::TNLPDataPackets BuildWorkList(const fsys::path& root, const fsys::path& work);

struct Project {
    bench::InstalledLargeProject inst;
    // The project's data while the project is the one in use (the program holds one project's at a time).
    std::unique_ptr<bench::OpenProjectData> opened;
    fsys::path root = inst.Root(), work = inst.Work();
    int cabinets;
    std::vector<fsys::path> files;  // every file the packages take, once
    std::size_t marked = 0;         // the device tasks marked for download

    explicit Project(int cabinetCount)
        : inst(bench::ShapeOfObjects(cabinetCount * 100000 / 64, cabinetCount)), cabinets(cabinetCount) {
        inst.Use();
        opened = std::make_unique<bench::OpenProjectData>(inst);
        paneldb::TKeypadDisplayDatabases keypads;
        for (int c = 1; c <= cabinets; ++c) MakeModule(c, keypads);
        {
            comms::TfmXCPUILogic tasks;
            tasks.Open();
            comms::TaskFilter filter;
            // The databases: the installation brings no code files of these devices.
            filter.applicationCode = filter.bootloaderCode = false;
            filter.types.fill(false);
            filter.types[comms::kBoxVyro] = filter.types[comms::kBoxPlavex] = true;
            tasks.SetFilter(filter);
            marked = static_cast<std::size_t>(tasks.ApplyBulkAction(comms::BulkAction::AllDownload));
        }
        bench::GoOnPrompt goOn;
        ui::ScopedPrompt scoped(goOn);
        std::set<fsys::path> taken;
        const auto workList = BuildWorkList(root, work);
        for (const auto& packet : workList.Packets())
            if (!packet.FileName.empty() && taken.insert(packet.FileName).second)
                files.push_back(packet.FileName);
        bench::ReleaseWorkFiles();
    }

    static void MakeModule(int cabinet, paneldb::TKeypadDisplayDatabases& keypads) {
        bench::PlaceModule(cabinet, kSlot, "Q-KEL");
        int dovAddress = 0;
        {
            db::Query q("TAV_WORK",
                        "SELECT \"DOV Address\" FROM \"DOV.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot "
                        "Position\" = ?2 AND \"Function Flag\" = 'L'");
            q.SetParam(1, cabinet);
            q.SetParam(2, kSlot);
            q.Open();
            dovAddress = static_cast<int>(q.Fields(0).AsInteger());
        }
        cabinet::AccessControlModule module(cabinet, kSlot, dovAddress);
        if (module.Limit() < kDevices) throw std::runtime_error("the module's class takes fewer devices");
        for (int n = 1; n <= kDevices; ++n) {
            module.ChangeDeviceType(n, n % 2 ? cabinet::kKelVyro : cabinet::kKelPlavex);
            module.SetDeviceLabel(n, "Door_" + std::to_string(n));
            module.StoreSerial(n, std::to_string(100000 + cabinet * 100 + n));
        }
        module.SetEncryptionKeys({"0011223344556677", "8899AABBCCDDEEFF"});
        module.UpdateObjectsOnClose(false);
        paneldb::TCardReaderDatabases().Build(module.DovSeqNo());
        keypads.PreparePlxBuild();
        keypads.BuildPlxDatabases(module.DovSeqNo(), cabinet == 1);
    }
};

Project& ProjectOf(int cabinets) { return bench::OpenedProjectOf<Project>(cabinets); }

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
    std::vector<char> buffer;
    for (const auto& f : p.files) {
        std::ifstream in(f, std::ios::binary);
        buffer.resize(static_cast<std::size_t>(fsys::file_size(f)));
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

comms::network::TNLPDataPackets BuildWorkList(const fsys::path& root, const fsys::path& work) {
    comms::network::TNLPDataPackets packets;
    comms::network::BuildOptions o;
    o.portName = "Com1";
    o.installationRoot = root;
    o.workDir = work;
    comms::network::BuildNLPPackages(packets, o);
    return packets;
}

// The session's preparation: the work list, then a package per packet as the front object builds them.
// The number of packages.
std::size_t Prepare(const Project& p) {
    comms::network::TNLPDataPackets packets = BuildWorkList(p.root, p.work);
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
        if (Prepare(p) != 2 * p.marked) state.SkipWithError("packages missing");
}

// Both in turns in rounds, so that the load of a shared machine weighs on both alike.
void BM_PrepareOverPlainRead(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    Session session;
    for (auto _ : state)
        bench::KeepBoundOfRepeated("Network packages, " + std::to_string(state.range(0)) + " cabinets",
                                   kBound,
                                   [&] {
                                       if (Prepare(p) != 2 * p.marked)
                                           throw std::runtime_error("packages missing");
                                   },
                                   {[&] { benchmark::DoNotOptimize(PlainRead(p)); }});
}

// The work list alone: the task list's rows with their lookups and each file read and checked once.
void BM_BuildWorkList(benchmark::State& state) {
    const Project& p = ProjectOf(static_cast<int>(state.range(0)));
    Session session;
    for (auto _ : state) benchmark::DoNotOptimize(BuildWorkList(p.root, p.work).Packets().size());
}

}  // namespace

BENCHMARK(BM_BuildWorkList)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparePackages)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareOverPlainRead)->Arg(16)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
