// OK on an audio source unit with 254 messages in a project of 64 units and up to 100,000 objects: a
// pre-announce tone chosen on a unit without one inserts its default message at the top, so every message
// object, sound row and recording moves one number up. The baseline does the same reads and writes with plain
// SQLite (the files attached to one connection, one transaction, prepared statements, the label checks as one
// query each) and the same two-step renames of the recordings. The median of the rounds at three sizes, OK
// and the baseline taking turns; OK must stay within its bound of the baseline.
// The project is the benches' installed one (the program's installer, the shipped library, the
// large-project generator); an audio source unit is placed in every cabinet through the cabinet's module
// routine, its channels set and saved through the unit's window routine, and its messages made and
// recorded through the audio recorder's routines.
//   ./build/release/bench/qor_rail_modules_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "InstalledProjectExtras.h"
#include "PlainSqlite.h"
#include "apps/ProductSubsystems.h"
#include "cabinet/modules/AudioUnitModule.h"
#include "core/ModuleTypes.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/helper/MessageList.h"

using namespace qor;
namespace fsys = std::filesystem;

namespace {

using bench::Stmt;

constexpr int kUnits = 64;
constexpr int kCab = 40;
constexpr int kSlot = 12;       // the first free slot after the generated loop controllers
constexpr int kMessages = 254;  // the default makes 255
constexpr int kOtherMessages = 4;
constexpr double kBound = 3.0;
// The tone chosen in the timed OK (a position of the window's list).
constexpr int kPreAnnounceTone = 2;

// The unit's rows, and its key as the first values of a row.
const std::string kUnit =
    "\"Cabinet Number\" = " + std::to_string(kCab) + " AND \"Slot Position\" = " + std::to_string(kSlot);
const std::string kUnitValues = std::to_string(kCab) + ", " + std::to_string(kSlot);
// The recording the last message has after OK.
const std::string kLastRecording = cabinet::SoundFileName(kCab, kSlot, kMessages + 1) + ".WAV";

std::string MessageLabel(int cabinet, int k) {
    return "Msg_" + std::to_string(cabinet) + "_" + std::to_string(k);
}

// A unit's channels as its window sets them: Evacuation, Alert, Page, General and Auxiliary, saved; the
// default messages the types bring are the unit's first messages. The unit whose OK is timed has no
// pre-announce tone, and so no default pre-announce message.
void SetChannels(int cabinet) {
    cabinet::AudioUnitModule unit(cabinet, kSlot);
    const std::string c = std::to_string(cabinet);
    const std::pair<const char*, std::string> channels[] = {{"Evacuation", "Evac_" + c},
                                                            {"Alert", "Alert_" + c},
                                                            {"Page", "Page_" + c},
                                                            {"General", "Gen_" + c},
                                                            {"Auxiliary", "Aux_" + c}};
    for (int k = 0; k < 5; ++k) {
        if (auto refused = unit.ChooseChannelType(k, channels[k].first))
            throw std::runtime_error(refused->text);
        unit.SetChannelLabel(k, channels[k].second);
    }
    if (cabinet == kCab) unit.ChangePreAnnounce(0, unit.Options().preAnnounce);
    if (auto refused = unit.Save()) throw std::runtime_error(refused->text);
}

struct Project {
    bench::InstalledLargeProject installation;
    bench::OpenProjectData opened{installation};
    fsys::path sound = installation.Work() / "SOUND";
    std::unique_ptr<bench::WorkSnapshot> snapshot;

    explicit Project(int objects)
        : installation(bench::ShapeOfObjects(objects - kMessages - (kUnits - 1) * kOtherMessages)) {
        for (int c = 1; c <= kUnits; ++c) {
            bench::PlaceModule(c, kSlot, core::moduletype::kAudioSource);
            SetChannels(c);
            const int messages = c == kCab ? kMessages : kOtherMessages;
            for (int n = cabinet::AudioUnitModule(c, kSlot).MessageCount(); n < messages; ++n)
                bench::RecordAudioMessage(c, kSlot, MessageLabel(c, n + 1));
        }
        if (cabinet::AudioUnitModule(kCab, kSlot).MessageCount() != kMessages)
            throw std::runtime_error("the unit has not its messages");
        snapshot = std::make_unique<bench::WorkSnapshot>(
            installation.Work(),
            std::vector<std::string>{"OBJECT.DB", "SOUNDMSG.DB", "ASM.DB", "ACTVERS.DB", "SOUND"});
    }

    // The unit back to its 254 messages with their recordings and no Evacuation channel.
    void Reset() { snapshot->Restore(); }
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
    std::vector<std::string> labels = {cabinet::DefaultMessageLabel(cabinet::kDefaultPre, kCab, kSlot)};
    {
        Stmt q(db, "SELECT \"Label Text\" FROM main.OBJECT WHERE " + kUnit +
                       " AND \"Tav Index\" = 113 AND \"Device Address\" > 0 ORDER BY \"Device Address\"");
        while (q.Step()) labels.push_back(q.Text(0));
    }
    {
        Stmt q(db, "SELECT * FROM ASM.ASM WHERE NOT (" + kUnit + ")");
        std::set<std::string> others;
        while (q.Step())
            for (int i = 0; i < sqlite3_column_count(q.s); ++i) others.insert(q.Text(i));
        for (const char* prefix : {"Evac_", "Alert_", "Page_", "Gen_", "Aux_"})
            if (others.contains(prefix + std::to_string(kCab))) throw std::runtime_error("clash");
    }
    {
        std::string marks;
        for (std::size_t i = 0; i < labels.size(); ++i) marks += (i ? ", ?" : "?") + std::to_string(i + 1);
        Stmt q(db, "SELECT \"Label Text\" FROM main.OBJECT WHERE \"Tav Index\" = 113 AND NOT (" + kUnit +
                       ") AND \"Label Text\" IN (" + marks + ")");
        for (std::size_t i = 0; i < labels.size(); ++i) q.Bind(int(i) + 1, labels[i]);
        if (q.Step()) throw std::runtime_error("clash");
    }
    {
        Stmt park(
            db,
            "UPDATE main.OBJECT SET \"Device Address\" = ?2, \"Label Text\" = ?3, \"Cabinet Number\" = 200 "
            "WHERE " +
                kUnit +
                " AND \"Function Flag\" = 'L' AND \"Tav "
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
            "\"AltAnnunciationRouteID\", \"Is Selected Flag\") VALUES (" +
                kUnitValues +
                ", 1, 'L', 0, 74, 113, ?1, 0, 0, "
                "?2, "
                "0, 0, 0, 0, 0)");
        add.Bind(1, labels[0]).Bind(2, blob);
        add.Step();
        bench::Check(
            sqlite3_exec(db,
                         ("UPDATE main.OBJECT SET \"Cabinet Number\" = " + std::to_string(kCab) +
                          " WHERE \"Cabinet Number\" = 200 AND \"Slot Position\" = " + std::to_string(kSlot))
                             .c_str(),
                         nullptr, nullptr, nullptr),
            db);
    }
    std::vector<std::pair<std::string, std::string>> moves;
    {
        Stmt rows(db, "SELECT \"MSG Number\", \"FileName\" FROM SOUNDMSG.SOUNDMSG WHERE " + kUnit +
                          " ORDER BY \"MSG Number\"");
        Stmt park(
            db,
            "UPDATE SOUNDMSG.SOUNDMSG SET \"MSG Number\" = ?2, \"FileName\" = ?3, \"Cabinet Number\" = 200 "
            "WHERE " +
                kUnit + " AND \"MSG Number\" = ?1");
        std::vector<std::pair<int, std::string>> old;
        while (rows.Step()) old.emplace_back(sqlite3_column_int(rows.s, 0), rows.Text(1));
        for (const auto& [n, name] : old) {
            const std::string next = cabinet::SoundFileName(kCab, kSlot, n + 1);
            park.Bind(1, n).Bind(2, n + 1).Bind(3, next);
            park.Step();
            park.Done();
            // A message without a recording (a default one not recorded yet) has no file to move.
            if (fsys::exists(sound / (name + ".WAV"))) moves.emplace_back(name, next);
        }
        bench::Check(
            sqlite3_exec(
                db,
                ("INSERT INTO SOUNDMSG.SOUNDMSG (\"Cabinet Number\", \"Slot Position\", \"MSG Number\", "
                 "\"FileName\", \"Size WAV\", \"Size ADPCM\", \"Convert WAV\") VALUES (" +
                 kUnitValues + ", 1, '" + cabinet::SoundFileName(kCab, kSlot, 1) +
                 "', 0, 0, 0); UPDATE SOUNDMSG.SOUNDMSG SET \"Cabinet Number\" = " + std::to_string(kCab) +
                 " WHERE \"Cabinet Number\" = 200")
                    .c_str(),
                nullptr, nullptr, nullptr),
            db);
    }
    {
        Stmt unit(db,
                  "UPDATE ASM.ASM SET \"PreAnnounce Tone Type\" = ?1, \"Default PreAnnounce Msg\" = 1, "
                  "\"Default Evac Msg\" = 2, \"Default Alert Msg\" = 3, \"Default Quiescent Msg\" = 4, "
                  "\"Page Deactivation Timer\" = 9, \"Page Cancel Timer\" = 120, \"Page Trouble Timer\" = 2 "
                  "WHERE " +
                      kUnit);
        unit.Bind(1, kPreAnnounceTone);
        unit.Step();
        Stmt task(db, "UPDATE ACTVERS.ACTVERS SET \"Data Type\" = 1 WHERE " + kUnit +
                          " AND \"DOV Type\" = 'Q-HEB' AND \"Function Flag\" = 'L' AND \"Device Address\" = "
                          "0 AND \"Data "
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
    auto ok = [&] {
        p.Reset();
        cabinet::AudioUnitModule m(kCab, kSlot);
        if (!m.ChangePreAnnounce(kPreAnnounceTone, 0).empty())
            throw std::runtime_error("the tone was refused");
        const auto start = std::chrono::steady_clock::now();
        if (auto refusal = m.Save()) throw std::runtime_error(refusal->text);
        const double seconds = bench::SecondsSince(start);
        if (!fsys::exists(p.sound / kLastRecording)) throw std::runtime_error("recordings not moved");
        return seconds;
    };
    auto floor = [&] {
        p.Reset();
        const double seconds = PlainOk(p.installation.Work(), p.installation.Root() / "GLOBAL", p.sound);
        if (!fsys::exists(p.sound / kLastRecording)) throw std::runtime_error("baseline moved nothing");
        return seconds;
    };
    for (auto _ : state)
        bench::KeepBoundInRounds("OK on the audio unit, " + std::to_string(state.range(0)) + ",000 objects",
                                 kBound, ok, floor);
}
BENCHMARK(BM_AudioUnitOk)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return bench::RunBenchmarksWithBounds(argc, argv); }
