// The group pages' table work: new addresses, deletion, guard routes, queue bits and allowed queues.
#include "objects/GroupPages.h"

#include <cstdio>
#include <map>
#include <vector>

#include "core/CorvelLoopGroups.h"
#include "core/GroupMemberships.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/RenumberedRows.h"
#include "core/SharedTableFields.h"
#include "core/market/MarketDefinition.h"
#include "objects/GroupMembers.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace logicdevfield = core::logicdevfield;

namespace {

using detail::Ref;

using detail::MarkModified;

}  // namespace

// Walks the used addresses in ascending order and stops counting at the first gap. With 1, 2 and 4
// taken, `last` stays at 2 and the result is 3; with no group at all `last` is 0 and the result is
// 1.
std::optional<int> DetermineNewGroupAddress(const GroupKind& kind, std::string_view database,
                                            db::Session& session) {
    db::Query q(database,
                "SELECT \"Group Address\" FROM " + Ref(kind.kindTable) +
                    " WHERE \"Group Address\" >= 1 ORDER BY \"Group Address\"",
                session);
    int last = 0;
    bool broken = false;
    // The callback cannot end the scan, so `broken` makes it ignore the rows behind the gap. A
    // repeated address equals `last`, matches neither branch and does no harm.
    q.OpenForEach([&] {
        if (broken) return;
        const auto a = q.Fields(0).AsInteger();
        if (a == last + 1)
            last = static_cast<int>(a);
        else if (a > last + 1)
            broken = true;
    });
    // `last` is the end of the unbroken run from 1, not the highest address in use, so a kind
    // whose top address is taken still gets a number while a lower one is free.
    if (last >= kind.maxAddress) return std::nullopt;
    return last + 1;
}

std::string MaximumGroupsMessage(int maximum) {
    return "You cannot add a new group of this type!  \r\nThe maximum number (" + std::to_string(maximum) +
           ") already exist!";
}

// The order matters: partition links are cleared while the member rows can still be read, then the
// kind row, the object and the members go, and only then do later groups move down into the freed
// address. Leaving before the commit undoes all of it.
void DeleteGroup(const GroupKind& kind, int groupAddress, std::string_view database, db::Session& session) {
    const bool partition = kind.code == kPartitionCode;
    const bool logic = kind.memberTable == "LOGICDEV.DB";
    // Each table that this function or its helpers change has to be named here, because the
    // transaction is opened on exactly these files.
    std::vector<std::filesystem::path> files;
    for (std::string_view t : {std::string_view("OBJECT.DB"), kind.kindTable, kind.memberTable})
        files.push_back(session.ResolveTablePath(database, t));
    if (partition)
        for (const char* t : {"KEL_3.DB", "KEL_DEVICE.DB", "KEL_VYRO_LOOP_DTL.DB"})
            files.push_back(session.ResolveTablePath(database, t));
    db::Transaction tx(session, files);

    const std::string members = Ref(kind.memberTable);
    if (partition) {
        struct Member {
            int cabinet, slot, address, tav;
        };
        // The members are gathered first and their links cleared after the scan, so no table is
        // changed from inside the running read.
        std::vector<Member> list;
        // The left join keeps members whose object row is gone; their Tav Index then comes out as
        // 0 instead of the member being skipped. All five key fields are compared, so a member
        // cannot pick up the Tav Index of another object at the same device address.
        db::Query q(database,
                    "SELECT m." + logicdevfield::kCabinetNumber + ", m." + logicdevfield::kSlotPosition +
                        ", m." + logicdevfield::kDeviceAddress + ", COALESCE(o." + ofield::kTavIndex +
                        ", 0) FROM \"LOGICDEV.DB\" m LEFT JOIN \"OBJECT.DB\" o ON o." +
                        ofield::kCabinetNumber + " = m." + logicdevfield::kCabinetNumber + " AND o." +
                        ofield::kSlotPosition + " = m." + logicdevfield::kSlotPosition + " AND o." +
                        ofield::kDeviceAddress + " = m." + logicdevfield::kDeviceAddress + " AND o." +
                        ofield::kFunctionFlag + " = m." + logicdevfield::kFunctionFlag + " AND o." +
                        ofield::kDovAddress + " = m." + logicdevfield::kDovAddress + " WHERE m." +
                        logicdevfield::kGroupAddress + " = ?1 AND m." + logicdevfield::kGroupDov + " = ?2",
                    session);
        // The second value limits the rows to this kind, since LOGICDEV.DB holds members of
        // several kinds and their group addresses overlap.
        db::BindValues(q, {groupAddress, kind.code});
        q.OpenForEach([&] {
            list.push_back(
                {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                 static_cast<int>(q.Fields(2).AsInteger()), static_cast<int>(q.Fields(3).AsInteger())});
        });
        for (const Member& m : list)
            ClearKelPartitionIndex(m.cabinet, m.slot, groupAddress, m.address, m.tav, database, session);
    }

    db::Query q(database, "", session);
    // The one query object serves several statements, so the parameters are cleared and the group
    // address is bound again each time. A statement passed here may use ?1 only.
    auto run = [&](const std::string& sql) {
        q.SetSQL(sql);
        q.ClearParams();
        q.SetParam(1, groupAddress);
        q.ExecSQL();
    };
    // Each table is opened before it is changed, so a window that holds one for itself stops the
    // deletion (and the transaction undoes what went before).
    auto use = [&](std::string_view table) {
        db::Table t(database, table, session);
        t.Open();
    };
    use(kind.kindTable);
    run("DELETE FROM " + Ref(kind.kindTable) + " WHERE \"Group Address\" = ?1");
    use("OBJECT.DB");
    // A group's own object sits at cabinet 0, slot 0 with function flag "G". The kind code goes in
    // as the DOV address, which keeps apart groups of different kinds that have the same address.
    core::RemoveObjects(
        database,
        {.cabinet = 0, .slot = 0, .address = groupAddress, .functionFlag = "G", .dovAddress = kind.code},
        session);
    use(kind.memberTable);
    // The memberships of the logic groups are core's rows.
    if (logic)
        core::RemoveGroupMemberships(database, kind.code, groupAddress, std::nullopt, session);
    else
        run("DELETE FROM " + members + " WHERE \"Group Address\" = ?1");
    // Partitions keep their numbers, so deleting partition 2 of 1 to 3 leaves 1 and 3, and
    // DetermineNewGroupAddress hands out 2 next. For other kinds 3 becomes 2 in the object, kind
    // and member tables alike; leaving one of them out would tie members to the wrong group.
    if (!partition) {
        core::CloseUpGroupObjects(database, kind.code, groupAddress, session);
        // The "1 = 1" condition lets the renumbering take in every row of the table, which fits
        // because a kind table holds one kind only. The shared LOGICDEV.DB goes through the core
        // call with the kind code instead.
        core::CloseUpNumbers(database, kind.kindTable, "Group Address", "1 = 1", groupAddress, db::Value(),
                             session);
        if (logic)
            core::CloseUpGroupMemberships(database, kind.code, groupAddress, session);
        else
            core::CloseUpNumbers(database, kind.memberTable, "Group Address", "1 = 1", groupAddress,
                                 db::Value(), session);
    }
    tx.Commit();
    MarkModified();
}

// Both tables change in one transaction, so the route count and the rows of the new route cannot
// drift apart. The early returns come before the first write and leave nothing to undo.
std::optional<int> AddGuardRoute(int groupAddress, int copyRoute, std::string_view database,
                                 db::Session& session) {
    db::Transaction tx(session, {session.ResolveTablePath(database, "GUARD.DB"),
                                 session.ResolveTablePath(database, "GUARDDEV.DB")});
    db::Query q(database, "SELECT \"Number of Routes\" FROM \"GUARD.DB\" WHERE \"Group Address\" = ?1",
                session);
    q.SetParam(1, groupAddress);
    q.Open();
    if (q.IsEmpty()) return std::nullopt;
    const int routes = static_cast<int>(q.Fields(0).AsInteger());
    q.Close();
    if (routes >= kMaxGuardRoutes) return std::nullopt;
    // Routes are numbered without gaps from 1, so the count is also the highest route: a patrol
    // with 3 routes gets route 4.
    const int route = routes + 1;
    q.SetSQL("UPDATE \"GUARD.DB\" SET \"Number of Routes\" = ?2 WHERE \"Group Address\" = ?1");
    // Parameter 1 is still bound from the first query, and the new route number set here is used
    // again as ?2 by the insert below. Renumbering the placeholders in one statement affects the
    // others.
    q.SetParam(2, route);
    q.ExecSQL();
    // The zeros fill Station Number, Min Time and Max Time in the order of the column list. When
    // `copyRoute` has no members, no row is inserted but the route is still added.
    q.SetSQL(
        "INSERT INTO \"GUARDDEV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
        "Flag\", \"DOV Address\", \"Group Address\", \"Route ID\", \"Station Number\", \"Min Time\", \"Max "
        "Time\") SELECT \"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function Flag\", \"DOV "
        "Address\", \"Group Address\", ?2, 0, 0, 0 FROM \"GUARDDEV.DB\" WHERE \"Group Address\" = ?1 AND "
        "\"Route ID\" = ?3");
    q.SetParam(3, copyRoute);
    q.ExecSQL();
    tx.Commit();
    MarkModified();
    return route;
}

// Keeps the rule that NotActive stands beside one queue at most. A set bit is simply cleared, so 8
// clicked with 8 gives 0, and the caller has to deal with a mask without a queue. Bits above the
// low five are dropped.
std::uint8_t ToggleQueueBit(std::uint8_t old, std::uint8_t bit) {
    const std::uint8_t value = old & 0x1F;
    if (value & bit) return static_cast<std::uint8_t>(value & ~bit);
    const std::uint8_t queues = value & 0x0F;
    if (bit == kQueueNotActive) {
        // `queues & (queues - 1)` removes the lowest set bit, so zero means a single queue. Mask 8
        // becomes 24, while 12 has two queues and comes back unchanged, which refuses the click.
        const bool atMostOne = queues == 0 || (queues & (queues - 1)) == 0;
        return atMostOne ? static_cast<std::uint8_t>(value | kQueueNotActive) : value;
    }
    // With NotActive on, a new queue replaces the old one instead of joining it: 24 clicked with 4
    // gives 20. Without it the queues add up, so 8 clicked with 4 gives 12.
    if (value & kQueueNotActive) return static_cast<std::uint8_t>(bit | kQueueNotActive);
    return static_cast<std::uint8_t>(value | bit);
}

TAllowedQueues::TAllowedQueues(core::TMarketPlaceDefinition& market, std::string_view workDatabase,
                               std::string_view globalDatabase, db::Session& session)
    : market_(market), work_(workDatabase), global_(globalDatabase), session_(session) {}

// Collects the queues of all input states listed for the device's Tav Index; a restricted state
// counts only if the device meets one of its conditions. The set removes duplicates when several
// states lead to the same queue.
std::set<int> TAllowedQueues::Get(int cabinet, int slot, int address, std::string_view functionFlag) {
    std::set<int> allowed;
    if (cabinet == 0 || slot == 0 || address == 0) return allowed;
    const int tav = market_.LookupTavIndex(cabinet, slot, address, functionFlag);
    db::Query q(global_,
                "SELECT \"Type2Bin\", \"Restrictions\" FROM \"INPSTATE.DB\" WHERE \"Tav Index\" = ?1 AND "
                "\"Type2Bin\" <> -1 AND \"Type2Bin\" <> 46",
                session_);
    q.SetParam(1, tav);
    q.Open();
    // The checks depend on the device and not on the row, so each is made at most once, when the
    // first restricted row needs it.
    std::optional<bool> ioModule, ioModel, grouped;
    for (q.First(); !q.Eof(); q.Next()) {
        const int queue = market_.GetTypeEntry(static_cast<int>(q.Fields(0).AsInteger()) + 1);
        const auto restriction = q.Fields(1).AsInteger();
        bool contributes = true;
        // Restriction 7 asks for an I/O module address or a fitting group code; 17 also accepts an
        // I/O model loop device. The tests run in turn and stop at the first that holds. Rows with
        // other restriction values contribute without a check.
        if (restriction == 7 || restriction == 17) {
            if (!ioModule)
                ioModule =
                    core::IsCrvaIOModuleAddress(cabinet, slot, address, nullptr, functionFlag, session_);
            contributes = *ioModule;
            if (!contributes && restriction == 17) {
                if (!ioModel) ioModel = core::IsLoopDeviceIOModel(cabinet, slot, address, nullptr, session_);
                contributes = *ioModel;
            }
            if (!contributes) {
                if (!grouped) {
                    const auto code =
                        core::GetCorvelGroupCode(cabinet, slot, address, functionFlag, work_, session_);
                    grouped = (code & 0x0001) != 0 || (code & 0x0100) != 0;
                }
                contributes = *grouped;
            }
        }
        // Type entries outside 1 to 4 are no queue of the member grid and are left out, so the
        // result can be empty even for a valid device.
        if (contributes && queue >= 1 && queue <= 4) allowed.insert(queue);
    }
    return allowed;
}

// Minutes are not carried into hours: 125 gives "02:05" and 3600 gives "60:00".
std::string GuardTimeText(int seconds) {
    if (seconds == 0) return "Unassigned";
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

std::string GroupLabelCaption(int kindCode, int groupAddress) {
    static const std::map<int, const char*> captions = {{kAndCode, "Label for AND Group "},
                                                        {kCheckInCode, "Label for Check In Group "},
                                                        {kGuardPatrolCode, "Label for Guard Patrol Group "},
                                                        {kTextCode, "Label for Instruction Text Group "},
                                                        {kMatrixCode, "Label for Matrix Group "},
                                                        {kPartitionCode, "Label for Partition "},
                                                        {kServiceCode, "Label for SERVICE Group "},
                                                        {kZoneCode, "Label for Zone Group "}};
    const auto it = captions.find(kindCode);
    // An unknown kind code gives only the number and the colon, such as "3:", rather than an
    // error.
    return std::string(it == captions.end() ? "" : it->second) + std::to_string(groupAddress) + ":";
}

}  // namespace qor::objects
