// OK on an audio source unit with 255 messages in a project of 64 units and up to 100,000 objects: the
// first Evacuation channel inserts its default message at the top, so every message object, sound row and
// recording moves one number up. The baseline does the same reads and writes with plain SQLite (the
// files attached to one connection, one transaction, prepared statements, the label checks as one query
// each) and the same two-step renames of the recordings. Best of the runs at three sizes.
//   ./build/release/bench/qor_rail_modules_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "PlainSqlite.h"
#include "apps/ProductSubsystems.h"
#include "cabinet/modules/AudioUnitModule.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/helper/MessageList.h"

using namespace qor;
namespace fsys = std::filesystem;

namespace {

using bench::Stmt;

constexpr int kUnits = 64;
constexpr int kCab = 40;
constexpr int kSlot = 9;
constexpr int kMessages = 254;  // the default makes 255

std::string MessageLabel(int cabinet, int k) {
    return "Msg_" + std::to_string(cabinet) + "_" + std::to_string(k);
}

struct Project {
    bench::TempInstallation installation{apps::ProductTables(), {}};
    fsys::path sound;

    explicit Project(int objects) {
        auto& session = db::Session::Default();
        db::Transaction tx(session);
        const char* types[][2] = {
            {"0", "Not Used"}, {"1", "Evacuation"},       {"2", "Alert"}, {"3", "Page"}, {"4", "Auxiliary"},
            {"5", "General"},  {"8", "Mass Notification"}};
        db::Query ct(
            "TAV_GLOBAL",
            "INSERT OR IGNORE INTO \"CHANNELTYPES.DB\" (\"Channel Type\", \"Channel Type Description\") "
            "VALUES (?1, ?2)");
        ct.ExecSQLForEach(7, [&](std::size_t i, std::vector<db::Value>& v) {
            v = {std::stoi(types[i][0]), std::string(types[i][1])};
        });
        db::Query dov(
            "TAV_WORK",
            "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Rail Segment\", \"Function "
            "Flag\", \"DOV Type\") VALUES (?1, ?2, 1, 'L', 'Q-HEB')");
        dov.ExecSQLForEach(kUnits, [](std::size_t i, std::vector<db::Value>& v) { v = {int(i) + 1, kSlot}; });
        db::Query unit(
            "TAV_WORK",
            "INSERT INTO \"ASM.DB\" (\"Cabinet Number\", \"Slot Position\", \"ASM Class\", \"Memory\", "
            "\"PreAnnounce Tone Type\", \"Channel1 Type\", \"Channel1 Label\", \"Channel2 Type\", "
            "\"Channel2 Label\", \"Channel3 Type\", \"Channel3 Label\", \"Channel4 Type\", \"Channel4 "
            "Label\", \"Channel5 Type\", \"Channel5 Label\") VALUES (?1, ?2, 'B', 0, 0, 2, ?3, 3, ?4, 5, "
            "?5, 4, ?6, ?7, ?8)");
        unit.ExecSQLForEach(kUnits, [](std::size_t i, std::vector<db::Value>& v) {
            const std::string c = std::to_string(i + 1);
            const bool ours = int(i) + 1 == kCab;
            v = {int(i) + 1, kSlot,      "Alert_" + c, "Page_" + c,
                 "Gen_" + c, "Aux_" + c, ours ? 0 : 1, ours ? std::string() : "Evac_" + c};
        });
        // Every other unit has four messages; the rest of the objects are loop points.
        db::Query obj(
            "TAV_WORK",
            "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
            "\"Function Flag\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Label Edit\") VALUES "
            "(?1, ?2, ?3, 'L', ?4, ?5, ?6, 1)");
        const int unitMessages = (kUnits - 1) * 4;
        obj.ExecSQLForEach(static_cast<std::size_t>(std::max(objects - kMessages, 0)),
                           [&](std::size_t i, std::vector<db::Value>& v) {
                               if (int(i) < unitMessages) {
                                   int c = int(i) / 4 + 1;
                                   if (c >= kCab) ++c;
                                   v = {c, kSlot, int(i) % 4 + 1, 113, 74, MessageLabel(c, int(i) % 4 + 1)};
                                   return;
                               }
                               const int n = int(i) - unitMessages;
                               const int c = n % kUnits + 1;
                               const int slot = (n / kUnits) % 14 + 10;
                               const int address = n / (kUnits * 14) + 1;
                               v = {c, slot, address, 1, 1, "Device_" + std::to_string(n)};
                           });
        db::Query task(
            "TAV_WORK",
            "INSERT INTO \"ACTVERS.DB\" (\"Cabinet Number\", \"Slot Position\", \"DOV Type\", \"Function "
            "Flag\", \"Device Address\", \"Data Type\") VALUES (?1, ?2, 'Q-HEB', 'L', 0, 1)");
        task.ExecSQLForEach(1, [](std::size_t, std::vector<db::Value>& v) { v = {kCab, kSlot}; });
        tx.Commit();
        sound = installation.Work() / "SOUND";
        fsys::create_directories(sound);
        Reset();
    }

    // The unit back to 254 messages with their recordings and no Evacuation channel.
    void Reset() {
        auto& session = db::Session::Default();
        {
            db::Transaction tx(session);
            db::Query(
                "TAV_WORK",
                "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = 40 AND \"Slot Position\" = 9; DELETE "
                "FROM \"SOUNDMSG.DB\" WHERE \"Cabinet Number\" = 40 AND \"Slot Position\" = 9; UPDATE "
                "\"ASM.DB\" SET \"Channel5 Type\" = 0, \"Channel5 Label\" = '' WHERE \"Cabinet Number\" = 40")
                .ExecSQL();
            db::Query obj(
                "TAV_WORK",
                "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
                "\"Function Flag\", \"Tav Index\", \"CCU Index\", \"Label Text\", \"Label Edit\") VALUES "
                "(?1, ?2, ?3, 'L', 113, 74, ?4, ?5)");
            obj.ExecSQLForEach(kMessages, [](std::size_t i, std::vector<db::Value>& v) {
                const int k = int(i) + 1;
                v = {kCab, kSlot, k, k == 1 ? std::string("Default_Alert_40_09") : MessageLabel(kCab, k),
                     k != 1};
            });
            db::Query snd(
                "TAV_WORK",
                "INSERT INTO \"SOUNDMSG.DB\" (\"Cabinet Number\", \"Slot Position\", \"MSG Number\", "
                "\"FileName\", \"Size WAV\") VALUES (?1, ?2, ?3, ?4, 1024)");
            snd.ExecSQLForEach(kMessages, [](std::size_t i, std::vector<db::Value>& v) {
                v = {kCab, kSlot, int(i) + 1, cabinet::SoundFileName(kCab, kSlot, int(i) + 1)};
            });
            tx.Commit();
        }
        for (const auto& e : fsys::directory_iterator(sound)) fsys::remove(e.path());
        const std::string bytes(1024, 'w');
        for (int k = 1; k <= kMessages; ++k)
            std::ofstream(sound / (cabinet::SoundFileName(kCab, kSlot, k) + ".WAV"), std::ios::binary)
                << bytes;
        session.ReleaseIdleFiles();
    }
};

// --- the plain-SQLite baseline ---

double PlainOk(const fsys::path& work, const fsys::path& global, const fsys::path& sound) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    bench::Check(sqlite3_open((work / "OBJECT.DB").c_str(), &db), db);
    sqlite3_exec(db, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
    for (const char* t : {"SOUNDMSG", "ASM", "ACTVERS"})
        bench::Check(
            sqlite3_exec(db, ("ATTACH '" + (work / (std::string(t) + ".DB")).string() + "' AS " + t).c_str(),
                         nullptr, nullptr, nullptr),
            db);
    for (const char* t : {"CHANNELTYPES", "DEV_TYPE"})
        bench::Check(
            sqlite3_exec(db,
                         ("ATTACH '" + (global / (std::string(t) + ".DB")).string() + "' AS " + t).c_str(),
                         nullptr, nullptr, nullptr),
            db);
    bench::Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    std::map<std::string, int> codes;
    {
        Stmt q(db, "SELECT \"Channel Type\", \"Channel Type Description\" FROM CHANNELTYPES.CHANNELTYPES");
        while (q.Step()) codes[q.Text(1)] = sqlite3_column_int(q.s, 0);
        Stmt t(db, "SELECT \"Tav Index\" FROM DEV_TYPE.DEV_TYPE WHERE \"Device Type\" = 'MSG'");
        t.Step();
    }
    // The messages as the window holds them: the default on top of the 254.
    std::vector<std::string> labels = {"Default_Evac_40_09"};
    {
        Stmt q(db,
               "SELECT \"Label Text\" FROM main.OBJECT WHERE \"Cabinet Number\" = 40 AND \"Slot Position\" = "
               "9 AND "
               "\"Tav Index\" = 113 AND \"Device Address\" > 0 ORDER BY \"Device Address\"");
        while (q.Step()) labels.push_back(q.Text(0));
    }
    {
        Stmt q(db, "SELECT * FROM ASM.ASM WHERE NOT (\"Cabinet Number\" = 40 AND \"Slot Position\" = 9)");
        std::set<std::string> others;
        while (q.Step())
            for (int i = 0; i < sqlite3_column_count(q.s); ++i) others.insert(q.Text(i));
        if (others.contains("Evac_40")) throw std::runtime_error("clash");
    }
    {
        std::string marks;
        for (std::size_t i = 0; i < labels.size(); ++i) marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        Stmt q(db,
               "SELECT \"Label Text\" FROM main.OBJECT WHERE \"Tav Index\" = 113 AND NOT (\"Cabinet Number\" "
               "= 40 "
               "AND \"Slot Position\" = 9) AND \"Label Text\" IN (" +
                   marks + ")");
        for (std::size_t i = 0; i < labels.size(); ++i) q.Bind(int(i) + 1, labels[i]);
        if (q.Step()) throw std::runtime_error("clash");
    }
    {
        Stmt park(
            db,
            "UPDATE main.OBJECT SET \"Device Address\" = ?2, \"Label Text\" = ?3, \"Cabinet Number\" = 200 "
            "WHERE \"Cabinet Number\" = 40 AND \"Slot Position\" = 9 AND \"Function Flag\" = 'L' AND \"Tav "
            "Index\" = 113 AND \"Device Address\" = ?1");
        for (int old = 1; old <= kMessages; ++old) {
            park.Bind(1, old).Bind(2, old + 1).Bind(3, labels[static_cast<std::size_t>(old)]);
            park.Step();
            park.Done();
        }
        std::vector<std::uint8_t> blob;
        helper::SaveQTavMsgStringList({"", labels[0], "", ""}, blob);
        Stmt add(
            db,
            "INSERT INTO main.OBJECT (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
            "Flag\", \"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Text "
            "Edited\", \"Message\", \"Routing Index\", \"Alt Routing Index\", \"AnnunciationRouteID\", "
            "\"AltAnnunciationRouteID\", \"Is Selected Flag\") VALUES (40, 9, 1, 'L', 0, 74, 113, ?1, 0, 0, "
            "?2, "
            "0, 0, 0, 0, 0)");
        add.Bind(1, labels[0]).Bind(2, blob);
        add.Step();
        bench::Check(
            sqlite3_exec(
                db,
                "UPDATE main.OBJECT SET \"Cabinet Number\" = 40 WHERE \"Cabinet Number\" = 200 AND \"Slot "
                "Position\" = 9",
                nullptr, nullptr, nullptr),
            db);
    }
    std::vector<std::pair<std::string, std::string>> moves;
    {
        Stmt rows(db,
                  "SELECT \"MSG Number\", \"FileName\" FROM SOUNDMSG.SOUNDMSG WHERE \"Cabinet Number\" = 40 "
                  "AND \"Slot "
                  "Position\" = 9 ORDER BY \"MSG Number\"");
        Stmt park(
            db,
            "UPDATE SOUNDMSG.SOUNDMSG SET \"MSG Number\" = ?2, \"FileName\" = ?3, \"Cabinet Number\" = 200 "
            "WHERE \"Cabinet Number\" = 40 AND \"Slot Position\" = 9 AND \"MSG Number\" = ?1");
        std::vector<std::pair<int, std::string>> old;
        while (rows.Step()) old.emplace_back(sqlite3_column_int(rows.s, 0), rows.Text(1));
        for (const auto& [n, name] : old) {
            const std::string next = cabinet::SoundFileName(kCab, kSlot, n + 1);
            park.Bind(1, n).Bind(2, n + 1).Bind(3, next);
            park.Step();
            park.Done();
            moves.emplace_back(name, next);
        }
        bench::Check(
            sqlite3_exec(
                db,
                "INSERT INTO SOUNDMSG.SOUNDMSG (\"Cabinet Number\", \"Slot Position\", \"MSG Number\", "
                "\"FileName\", \"Size WAV\", \"Size ADPCM\", \"Convert WAV\") VALUES (40, 9, 1, '40_09001', "
                "0, 0, 0); UPDATE SOUNDMSG.SOUNDMSG SET \"Cabinet Number\" = 40 WHERE \"Cabinet Number\" = "
                "200",
                nullptr, nullptr, nullptr),
            db);
    }
    {
        Stmt unit(
            db,
            "UPDATE ASM.ASM SET \"Channel5 Type\" = ?1, \"Channel5 Label\" = 'Evac_40', \"Default Evac Msg\" "
            "= "
            "1, \"Default Alert Msg\" = 2, \"Default Quiescent Msg\" = 0, \"Default PreAnnounce Msg\" = 0, "
            "\"Page Deactivation Timer\" = 9, \"Page Cancel Timer\" = 120, \"Page Trouble Timer\" = 2 WHERE "
            "\"Cabinet Number\" = 40 AND \"Slot Position\" = 9");
        unit.Bind(1, codes["Evacuation"]);
        unit.Step();
        Stmt task(
            db,
            "UPDATE ACTVERS.ACTVERS SET \"Data Type\" = 1 WHERE \"Cabinet Number\" = 40 AND \"Slot "
            "Position\" = "
            "9 AND \"DOV Type\" = 'Q-HEB' AND \"Function Flag\" = 'L' AND \"Device Address\" = 0 AND \"Data "
            "Type\" IN (1, 3)");
        task.Step();
    }
    bench::Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    for (const auto& [from, to] : moves) fsys::rename(sound / (from + ".WAV"), sound / (to + ".NEW"));
    for (const auto& m : moves) fsys::rename(sound / (m.second + ".NEW"), sound / (m.second + ".WAV"));
    return bench::SecondsSince(start);
}

// arg: thousands of objects in the project.
void BM_AudioUnitOk(benchmark::State& state) {
    Project& p = bench::ProjectOfSize<Project>(static_cast<int>(state.range(0)) * 1000);
    double best = 1e9, baseline = 1e9;
    for (auto _ : state) {
        state.PauseTiming();
        p.Reset();
        cabinet::AudioUnitModule m(kCab, kSlot);
        m.ChooseChannelType(4, "Evacuation");
        m.SetChannelLabel(4, "Evac_40");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (auto refusal = m.Save()) throw std::runtime_error(refusal->text);
        best = std::min(best, bench::SecondsSince(start));
        state.PauseTiming();
        if (!fsys::exists(p.sound / "40_09255.WAV")) throw std::runtime_error("recordings not moved");
        p.Reset();
        db::Session::Default().ReleaseIdleFiles();
        baseline =
            std::min(baseline, PlainOk(p.installation.Work(), p.installation.Root() / "GLOBAL", p.sound));
        if (!fsys::exists(p.sound / "40_09255.WAV")) throw std::runtime_error("baseline moved nothing");
        state.ResumeTiming();
    }
    state.counters["ours_ms"] = best * 1000;
    state.counters["plain_ms"] = baseline * 1000;
    state.counters["ratio"] = best / baseline;
}
BENCHMARK(BM_AudioUnitOk)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
