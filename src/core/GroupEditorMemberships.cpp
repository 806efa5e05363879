// The memberships of one group as the group editor changes them.
#include <string>

#include "core/GroupMemberships.h"
#include "core/RenumberedRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"

namespace qor::core {

namespace {

// One group's membership of a device: ?1 the group's address, ?2 its kind, ?3 to ?6 the device.
constexpr auto kGroupMembershipWhere =
    logicdevfield::kGroupAddress + " = ?1 AND " + logicdevfield::kGroupDov + " = ?2 AND " +
    logicdevfield::kCabinetNumber + " = ?3 AND " + logicdevfield::kSlotPosition + " = ?4 AND " +
    logicdevfield::kDeviceAddress + " = ?5 AND " + logicdevfield::kFunctionFlag + " = ?6";

}  // namespace

// Puts one row into LOGICDEV.DB for each entry; the group and its kind are the same for the whole
// call, while the device, DOV address and queue come from the entry.
void AddGroupMemberships(std::string_view databaseName, int groupDov, int groupAddress,
                         const std::vector<NewMembership>& memberships, db::Session& session) {
    if (memberships.empty()) return;
    db::Query insert(databaseName,
                     "INSERT INTO \"LOGICDEV.DB\" (" + logicdevfield::kCabinetNumber + ", " +
                         logicdevfield::kSlotPosition + ", " + logicdevfield::kDeviceAddress + ", " +
                         logicdevfield::kFunctionFlag + ", " + logicdevfield::kDovAddress + ", " +
                         logicdevfield::kGroupAddress + ", " + logicdevfield::kGroupDov + ", " +
                         logicdevfield::kQueueType + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     session);
    insert.ExecSQLForEach(memberships.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        const NewMembership& m = memberships[i];
        // Values are matched to the column list by position: the device is ?1 to ?4, then come the
        // DOV address, the group address, the group kind and the queue. The address stands before
        // the kind here, although the function takes the kind first; both are ints, so a swap
        // would compile and file the device under the wrong group.
        v = {m.device.cabinet, m.device.slot, m.device.address, m.device.functionFlag,
             m.dovAddress,     groupAddress,  groupDov,         m.queueType};
    });
}

// Only the group address of a row changes; its DOV address and queue type go along as they are.
// Each move names its own old group, so one call can gather devices from several groups.
void MoveGroupMemberships(std::string_view databaseName, int groupDov, int groupAddress,
                          const std::vector<MovedMembership>& moves, db::Session& session) {
    if (moves.empty()) return;
    // The membership is found under its old group (?1) and takes the new one (?7).
    db::Query move(
        databaseName,
        "UPDATE \"LOGICDEV.DB\" SET " + logicdevfield::kGroupAddress + " = ?7 WHERE " + kGroupMembershipWhere,
        session);
    move.ExecSQLForEach(moves.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        const MovedMembership& m = moves[i];
        // ?1 is the group being left, not `groupAddress`, which comes last as ?7. With `fromGroup`
        // 3 and `groupAddress` 5, the row is looked up under 3 and then set to 5.
        v = {m.fromGroup,           groupDov,    m.device.cabinet, m.device.slot, m.device.address,
             m.device.functionFlag, groupAddress};
    });
}

std::int64_t RemoveGroupMemberships(std::string_view databaseName, int groupDov, int groupAddress,
                                    const std::optional<MembershipKey>& device, db::Session& session) {
    // Without a device, the address and kind together pick the rows; the address alone would also
    // take the members of a group of another kind with the same number.
    if (!device)
        return db::ExecBound(databaseName,
                             "DELETE FROM \"LOGICDEV.DB\" WHERE " + logicdevfield::kGroupAddress +
                                 " = ?1 AND " + logicdevfield::kGroupDov + " = ?2",
                             {groupAddress, groupDov}, session);
    return db::ExecBound(
        databaseName, "DELETE FROM \"LOGICDEV.DB\" WHERE " + kGroupMembershipWhere,
        {groupAddress, groupDov, device->cabinet, device->slot, device->address, device->functionFlag},
        session);
}

// Writes the queue type alone, and only in rows that exist: a device that is not in the group
// matches nothing and is not added.
void SetGroupMembershipQueueTypes(std::string_view databaseName, int groupDov, int groupAddress,
                                  const std::vector<std::pair<MembershipKey, std::uint8_t>>& queueTypes,
                                  db::Session& session) {
    if (queueTypes.empty()) return;
    db::Query q(
        databaseName,
        "UPDATE \"LOGICDEV.DB\" SET " + logicdevfield::kQueueType + " = ?7 WHERE " + kGroupMembershipWhere,
        session);
    q.ExecSQLForEach(queueTypes.size(), [&](std::size_t i, std::vector<db::Value>& v) {
        const auto& [k, value] = queueTypes[i];
        // The queue is bound as a single binary byte, the form the other writers of this column
        // use, and not as a number.
        v = {groupAddress, groupDov, k.cabinet, k.slot, k.address, k.functionFlag, db::Bytes{value}};
    });
}

// Must run after the memberships of `deletedAddress` are removed, or they would mix with those
// coming down from the next address. When group 4 goes, members of 5 and 6 become members of 4 and
// 5. The condition on the kind keeps groups of other kinds at their addresses.
void CloseUpGroupMemberships(std::string_view databaseName, int groupDov, int deletedAddress,
                             db::Session& session) {
    CloseUpNumbers(databaseName, "LOGICDEV.DB", logicdevfield::kGroupAddress,
                   logicdevfield::kGroupDov + " = ?2", deletedAddress, groupDov, session);
}

}  // namespace qor::core
