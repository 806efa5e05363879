// Groups on projects of 25,000, 50,000 and 100,000 objects made by the program's installer and filled through
// the program's own routines: 10,000 picked objects added to an AND group
// against the same reads and inserts in plain SQLite, and the deletion of the first of 200 zone groups
// whose later groups hold all but 1/200 of one membership per smoke detector, against the same deletes and
// updates in plain SQLite. Command lists: the manager's list and the free address of "&New" with 8,192,
// 16,384 and 32,767 (every address) command lists in the project of 100,000 objects, against one read of
// the command lists' object and description rows in plain SQLite. Each baseline runs in one transaction
// with prepared statements, keyed look-ups and a page cache that holds the tables. The median of the rounds,
// each command taking turns with its baseline.
//   ./build/release/bench/objects/qor_groups_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "BenchSupport.h"
#include "Bounds.h"
#include "InstalledProject.h"
#include "apps/ProductSubsystems.h"
#include "core/market/MarketDefinition.h"
#include "objects/GroupMembers.h"
#include "objects/GroupPages.h"
#include "objects/ObjectTables.h"
#include "objects/SimpleGroups.h"
#include "platform/db/Installation.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"

namespace fsys = std::filesystem;
using namespace qor;

namespace {

constexpr int kPicks = 10000;
constexpr int kZoneGroups = 200;

// A project as the user has one: made by the program's installer with the shipped library, its objects
// made by the large-project generator (64 cabinets, smoke detectors and visible signals on Corvel loops),
// the AND group 1 and the zone groups 1 to 200 made and filled through the group pages' own routines, the
// zones with one membership per object.
struct Project {
    bench::InstalledLargeProject inst;
    fsys::path base = inst.Base(), root = inst.Root(), work = inst.Work();
    int objects;
    core::TMarketPlaceDefinition market{root.string()};

    explicit Project(int objectCount)
        : inst(bench::ShapeOfObjects(objectCount)), objects(inst.Made().points) {
        inst.Use();
        const objects::GroupKind& andKind = *objects::FindGroupKind(objects::kAndCode);
        objects::CreateGroup(andKind, 1, 70, 0);
        for (int g = 1; g <= kZoneGroups; ++g) AddZone(g, g - 1);
        db::Session::Default().ReleaseIdleFiles();
    }

    // Picks exactly the generated points that `where` selects (`?1` bound to `value`).
    void Pick(const std::string& where, int value) const {
        db::Query q("TAV_WORK", "UPDATE \"OBJECT.DB\" SET \"Is Selected Flag\" = CASE WHEN " + kPoints +
                                    " AND " + where + " THEN 1 ELSE 0 END");
        q.SetParam(1, value);
        q.ExecSQL();
    }

    // Zone group g with every generated smoke detector of rowid mod 200 = `residue`, added as picks by its
    // page.
    void AddZone(int g, int residue) {
        const objects::GroupKind& zone = *objects::FindGroupKind(objects::kZoneCode);
        objects::CreateGroup(zone, g, 75, 0);
        // A zone takes alarm devices only: the smoke detectors.
        Pick("\"Label Text\" GLOB 'SMK_*' AND rowid % " + std::to_string(kZoneGroups) + " = ?1", residue);
        zoneResidues.push_back(residue);
        objects::TGroupMembers members(zone, g, "ZONE_Group" + std::to_string(g), market);
        if (!members.ValidatePicks() || members.AddPickedObjects().added == 0)
            throw std::runtime_error("zone " + std::to_string(g) + " takes no member");
        Pick("0", 0);
    }

    void PickFirst(int count) const {
        Pick("rowid <= (SELECT MIN(rowid) FROM \"OBJECT.DB\" WHERE " + kPoints + ") + ?1 - 1", count);
    }
    // Exactly command lists 1 to n, as years of saves in the command-list manager leave them: each object
    // and description row written by the routines the manager's Save writes them with, all but the last
    // in one transaction (a save each would make the set-up quadratic, every save checking its label
    // against every list before it), the last saved through the manager itself.
    void SetCommandLists(int n) {
        const objects::SimpleGroupKind& kind = objects::CommandListKind();
        objects::TSimpleGroupStore store(kind);
        for (; commandLists > n; --commandLists) store.Delete(commandLists);
        if (commandLists < n - 1) {
            db::Table objectRows("TAV_WORK", "OBJECT.DB");
            db::Table descriptions("TAV_WORK", kind.memberTable);
            db::Transaction tx(db::Session::Default(), {objectRows.FilePath(), descriptions.FilePath()});
            objectRows.Open();
            descriptions.Open();
            for (; commandLists < n - 1; ++commandLists) {
                const int address = commandLists + 1;
                objects::AppendGroupObject(objectRows, address, kind.dovAddress, kind.tavIndex, kind.ccuIndex,
                                           CommandListLabel(address));
                objectRows.Post();
                descriptions.Append();
                descriptions.FieldByName(kind.keyField).SetAsInteger(address);
                descriptions.FieldByName(kind.descriptionField).SetAsString(CommandListDescription(address));
                descriptions.Post();
            }
            objectRows.Close();
            descriptions.Close();
            tx.Commit();
        }
        for (int held = 0; commandLists < n; ++commandLists, held = 0) {
            const int address = commandLists + 1;
            if (store.Save(held, address, false, CommandListDescription(address),
                           CommandListLabel(address)) != objects::SimpleGroupSave::Saved)
                throw std::runtime_error("command list " + std::to_string(address) + " was not saved");
        }
        db::Session::Default().ReleaseIdleFiles();
    }
    static std::string CommandListLabel(int address) { return "CmdList_" + std::to_string(address); }
    static std::string CommandListDescription(int address) {
        return "Command list number " + std::to_string(address);
    }
    int commandLists = 0;

    // The first zone deleted, its points given to a new last zone: the project as it was, one number on.
    void RenewFirstZone() {
        const int residue = zoneResidues.front();
        zoneResidues.pop_front();
        AddZone(kZoneGroups, residue);
    }
    std::deque<int> zoneResidues;  // the residue of each zone's points, zone 1 first

    void EmptyAndGroup() const {
        db::Query("TAV_WORK", "DELETE FROM \"LOGICDEV.DB\" WHERE \"Group DOV\" = 27").ExecSQL();
    }

    // The generated points: the rules' smoke detectors and visible signals on the loop controllers.
    inline static const std::string kPoints = "(\"Label Text\" GLOB 'SMK_*' OR \"Label Text\" GLOB 'VIS_*')";
};

Project& ProjectOf(int objects) {
    static std::map<int, std::unique_ptr<Project>> projects;
    auto& p = projects[objects];
    if (!p) p = std::make_unique<Project>(objects);
    p->inst.Use();
    return *p;
}

sqlite3* OpenPlain(const Project& p) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((p.work / "OBJECT.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size = -131072", nullptr, nullptr, nullptr);
    for (const char* t : {"LOGICDEV", "ZONE", "CL_CMDLIST"}) {
        const std::string sql =
            "ATTACH '" + (p.work / (std::string(t) + ".DB")).string() + "' AS " + t + "_f";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    return db;
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
}

// What Add Picked runs: the picks checked, then added.
void AddPickedToAndGroup(Project& p) {
    objects::TGroupMembers members(*objects::FindGroupKind(objects::kAndCode), 1, "AND_Group1", p.market);
    if (!members.ValidatePicks()) throw std::runtime_error("the picks were refused");
    const auto result = members.AddPickedObjects();
    if (result.added != kPicks) throw std::runtime_error("not every pick was added");
}

// The picks read with their types and labels, the kind's memberships counted per device in one keyed
// map, the group's members as a set, and one prepared INSERT per new member.
void PlainAddPickedToAndGroup(sqlite3* db) {
    using Key = std::tuple<int, int, int, std::string>;
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
        "\"DOV Address\", \"Tav Index\", \"Label Text\" FROM OBJECT WHERE \"Is Selected Flag\" = 1 "
        "ORDER BY 1, 2, 3, 4, 5",
        -1, &st, nullptr);
    std::vector<std::pair<Key, int>> picks;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* label = sqlite3_column_text(st, 6);
        benchmark::DoNotOptimize(label);
        picks.push_back({{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2),
                          reinterpret_cast<const char*>(sqlite3_column_text(st, 3))},
                         sqlite3_column_int(st, 4)});
    }
    sqlite3_finalize(st);
    std::map<Key, int> counts;
    std::set<Key> inGroup;
    sqlite3_prepare_v2(db,
                       "SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", "
                       "\"Group Address\" FROM LOGICDEV WHERE \"Group DOV\" = 27",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        Key k{sqlite3_column_int(st, 0), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2),
              reinterpret_cast<const char*>(sqlite3_column_text(st, 3))};
        ++counts[k];
        if (sqlite3_column_int(st, 4) == 1) inGroup.insert(k);
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(
        db,
        "INSERT INTO LOGICDEV (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
        "\"Function Flag\", \"DOV Address\", \"Group Address\", \"Group DOV\", \"Queue Type\") "
        "VALUES (?, ?, ?, ?, ?, 1, 27, ?)",
        -1, &st, nullptr);
    const std::uint8_t mask = 8;
    for (const auto& [k, dov] : picks) {
        if (inGroup.count(k) || counts[k] >= 100) continue;
        sqlite3_bind_int(st, 1, std::get<0>(k));
        sqlite3_bind_int(st, 2, std::get<1>(k));
        sqlite3_bind_int(st, 3, std::get<2>(k));
        sqlite3_bind_text(st, 4, std::get<3>(k).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 5, dov);
        sqlite3_bind_blob(st, 6, &mask, 1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
}

void BM_AddPickedToAndGroup(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    p.PickFirst(kPicks);
    sqlite3* db = OpenPlain(p);
    for (auto _ : state)
        qor::bench::KeepBoundOfRepeated(
            "Add Picked, 10000 picks to an AND group, " + std::to_string(state.range(0)) + " objects", 3.0,
            [&] { AddPickedToAndGroup(p); }, {[&] { PlainAddPickedToAndGroup(db); }},
            [&] {
                p.EmptyAndGroup();
                db::Session::Default().ReleaseIdleFiles();
            });
    sqlite3_close(db);
}
BENCHMARK(BM_AddPickedToAndGroup)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void PlainDeleteFirstZoneGroup(sqlite3* db) {
    Exec(db, "BEGIN");
    Exec(db, "DELETE FROM ZONE WHERE \"Group Address\" = 1");
    Exec(db,
         "DELETE FROM OBJECT WHERE \"Cabinet Number\" = 0 AND \"Slot Position\" = 0 AND \"Function "
         "Flag\" = 'G' "
         "AND \"DOV Address\" = 25 AND \"Device Address\" = 1");
    Exec(db, "DELETE FROM LOGICDEV WHERE \"Group Address\" = 1 AND \"Group DOV\" = 25");
    Exec(db,
         "UPDATE OBJECT SET \"Device Address\" = -(\"Device Address\" - 1) WHERE \"Cabinet Number\" = 0 "
         "AND "
         "\"Slot Position\" = 0 AND \"Function Flag\" = 'G' AND \"DOV Address\" = 25 AND \"Device "
         "Address\" > 1");
    Exec(db,
         "UPDATE OBJECT SET \"Device Address\" = -\"Device Address\" WHERE \"Cabinet Number\" = 0 AND "
         "\"Slot "
         "Position\" = 0 AND \"Function Flag\" = 'G' AND \"DOV Address\" = 25 AND \"Device Address\" < 0");
    Exec(db, "UPDATE ZONE SET \"Group Address\" = -(\"Group Address\" - 1) WHERE \"Group Address\" > 1");
    Exec(db, "UPDATE ZONE SET \"Group Address\" = -\"Group Address\" WHERE \"Group Address\" < 0");
    Exec(db,
         "UPDATE LOGICDEV SET \"Group Address\" = -(\"Group Address\" - 1) WHERE \"Group DOV\" = 25 AND "
         "\"Group "
         "Address\" > 1");
    Exec(db,
         "UPDATE LOGICDEV SET \"Group Address\" = -\"Group Address\" WHERE \"Group DOV\" = 25 AND \"Group "
         "Address\" < 0");
    Exec(db, "COMMIT");
}

void BM_DeleteFirstZoneGroup(benchmark::State& state) {
    Project& p = ProjectOf(static_cast<int>(state.range(0)));
    sqlite3* db = OpenPlain(p);
    for (auto _ : state)
        qor::bench::KeepBoundOfRepeated(
            "Delete the first of 200 zone groups, " + std::to_string(state.range(0)) + " objects", 3.0,
            [] { objects::DeleteGroup(*objects::FindGroupKind(objects::kZoneCode), 1); },
            {[&] { PlainDeleteFirstZoneGroup(db); }},
            [&] {
                p.RenewFirstZone();
                db::Session::Default().ReleaseIdleFiles();
            });
    sqlite3_close(db);
}
BENCHMARK(BM_DeleteFirstZoneGroup)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The manager opened and "&New" pressed: the kind's items read with their descriptions, and the lowest
// free address taken from them.
void CommandListManagerAndNew(int lists) {
    const objects::SimpleGroupKind& kind = objects::CommandListKind();
    objects::TSimpleGroupStore store(kind);
    const auto items = store.Items();
    std::vector<int> addresses;
    addresses.reserve(items.size());
    for (const auto& item : items) addresses.push_back(item.address);
    const auto free = objects::LowestFreeAddress(addresses, kind.maxAddress);
    benchmark::DoNotOptimize(free);
    if (static_cast<int>(items.size()) != lists) throw std::runtime_error("items missing");
}

// One read of the command lists' object rows and description rows, joined by the planner.
void PlainCommandListRead(sqlite3* db, int lists) {
    struct Item {
        int address;
        std::string label, description;
    };
    Exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT a.\"Device Address\", a.\"Label Text\", b.\"CL_DESC_STR\" FROM OBJECT a "
                       "LEFT JOIN CL_CMDLIST b ON b.\"CL_INDEX_NO\" = a.\"Device Address\" WHERE "
                       "a.\"Tav Index\" = 98 AND a.\"Function Flag\" = 'G'",
                       -1, &st, nullptr);
    std::vector<Item> items;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* label = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const auto* desc = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        items.push_back({sqlite3_column_int(st, 0), label ? label : "", desc ? desc : ""});
    }
    sqlite3_finalize(st);
    Exec(db, "COMMIT");
    benchmark::DoNotOptimize(items.data());
    if (static_cast<int>(items.size()) != lists) throw std::runtime_error("items missing");
}

// The numbers of command lists in turn, so the project's lists only grow.
void BM_CommandListManagerAndNew(benchmark::State& state) {
    Project& p = ProjectOf(100000);
    const int lists = static_cast<int>(state.range(0));
    p.SetCommandLists(lists);
    sqlite3* db = OpenPlain(p);
    for (auto _ : state)
        qor::bench::KeepBoundOfRepeated("Command-list manager and &New, " + std::to_string(lists) + " lists",
                                        3.0, [&] { CommandListManagerAndNew(lists); },
                                        {[&] { PlainCommandListRead(db, lists); }});
    sqlite3_close(db);
}
BENCHMARK(BM_CommandListManagerAndNew)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
