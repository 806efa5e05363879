// The memberships of devices in the logic groups.
#include "core/GroupMemberships.h"

#include "core/CabinetSlotRange.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Table.h"

namespace qor::core {

// Group 0 deletes; another group first tries an update and inserts only when no row was there to
// change, so repeating a call does not add a second row.
void SetPartitionMembership(std::string_view databaseName, int cabinet, int slot, int address, int dovAddress,
                            int group, int partitionClass, db::Session& session) {
    // The delete and the update share ?1 to ?4, which is why the update's new values start at ?5.
    // The group address is left out of the condition, so the row is found whichever partition it
    // names now.
    const std::string where = " WHERE " + logicdevfield::kCabinetNumber + " = ?1 AND " +
                              logicdevfield::kSlotPosition + " = ?2 AND " + logicdevfield::kDeviceAddress +
                              " = ?3 AND "
                              "" +
                              logicdevfield::kFunctionFlag + " = 'L' AND " + logicdevfield::kGroupDov +
                              " = ?4";
    // For a partition the queue type column holds the partition class, as one byte.
    const db::Value queue(db::Bytes{static_cast<std::uint8_t>(partitionClass)});
    if (group == 0) {
        db::ExecBound(databaseName, "DELETE FROM \"LOGICDEV.DB\"" + where,
                      {cabinet, slot, address, kPartitionGroupDov}, session);
        return;
    }
    // The count of changed rows decides whether an insert is needed. An update leaves the stored
    // DOV address alone; `dovAddress` is used by the insert only.
    if (db::ExecBound(databaseName,
                      "UPDATE \"LOGICDEV.DB\" SET " + logicdevfield::kGroupAddress + " = ?5, " +
                          logicdevfield::kQueueType + " = ?6" + where,
                      {cabinet, slot, address, kPartitionGroupDov, group, queue}, session) > 0)
        return;
    // The numbering differs from the condition above: here ?4 is the DOV address and the group
    // kind is ?6.
    db::ExecBound(databaseName,
                  "INSERT INTO \"LOGICDEV.DB\" (" + logicdevfield::kCabinetNumber + ", " +
                      logicdevfield::kSlotPosition + ", " + logicdevfield::kDeviceAddress + ", " +
                      logicdevfield::kFunctionFlag + ", " + logicdevfield::kDovAddress + ", " +
                      logicdevfield::kGroupAddress + ", " + logicdevfield::kGroupDov + ", " +
                      logicdevfield::kQueueType +
                      ") VALUES (?1, ?2, ?3, "
                      "'L', ?4, ?5, ?6, ?7)",
                  {cabinet, slot, address, dovAddress, group, kPartitionGroupDov, queue}, session);
}

std::int64_t DeleteCabinetMemberships(std::string_view databaseName, int cabinet,
                                      std::optional<int> firstSlot, std::optional<int> lastSlot,
                                      db::Session& session) {
    // The condition and its values come from two helpers that must agree on the parameter numbers
    // for each mix of open and given ends.
    return db::ExecBound(databaseName, "DELETE FROM \"LOGICDEV.DB\" WHERE " + CabinetSlotRangeWhere(),
                         CabinetSlotRangeValues(cabinet, firstSlot, lastSlot), session);
}

// A swap needs a spare address in between. Moving 5 to 7 while 7 still has rows leaves both
// devices' rows under 7, and a following move from 7 to 5 would take them all.
std::int64_t MoveDeviceMemberships(std::string_view databaseName, int cabinet, int slot, int from, int to,
                                   db::Session& session) {
    return db::ExecBound(databaseName,
                         "UPDATE \"LOGICDEV.DB\" SET " + logicdevfield::kDeviceAddress + " = ?1 WHERE " +
                             logicdevfield::kCabinetNumber + " = ?2 AND " + logicdevfield::kSlotPosition +
                             " = ?3 AND " + logicdevfield::kDeviceAddress + " = ?4 AND " +
                             logicdevfield::kFunctionFlag + " = 'L'",
                         {to, cabinet, slot, from}, session);
}

void SetMembershipQueueTypes(std::string_view databaseName,
                             const std::function<std::uint8_t(int, int, int, const std::string&)>& queueOf,
                             db::Session& session) {
    db::Table members(databaseName, "LOGICDEV.DB", session);
    if (!members.Exists()) return;
    members.Open();
    // A null number reads as 0, so a row with no group kind counts as a non-partition row and gets
    // a queue.
    auto number = [&](std::string_view field) {
        const db::Field& f = members.FieldByName(field);
        return f.IsNull() ? 0 : static_cast<int>(f.AsInteger());
    };
    for (members.First(); !members.Eof(); members.Next()) {
        // In these rows the column is the partition class, which a queue would overwrite.
        if (number(logicdevfield::kGroupDov) == kPartitionGroupDov) continue;  // partitions keep theirs
        // The queue is worked out before the row enters editing, so a `queueOf` that throws does
        // not leave a row half edited.
        const std::uint8_t queue =
            queueOf(number(logicdevfield::kCabinetNumber), number(logicdevfield::kSlotPosition),
                    number(logicdevfield::kDeviceAddress),
                    members.FieldByName(logicdevfield::kFunctionFlag).AsString());
        members.Edit();
        members.FieldByName(logicdevfield::kQueueType).SetAsBytes({queue});
        members.Post();
    }
    members.Close();
}

}  // namespace qor::core
