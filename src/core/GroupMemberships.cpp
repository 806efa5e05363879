// The memberships of devices in the logic groups.
#include "core/GroupMemberships.h"

#include "core/CabinetSlotRange.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"

namespace qor::core {

void SetPartitionMembership(std::string_view databaseName, int cabinet, int slot, int address, int dovAddress,
                            int group, int partitionClass, db::Session& session) {
    const std::string where = " WHERE " + logicdevfield::kCabinetNumber + " = ?1 AND " +
                              logicdevfield::kSlotPosition + " = ?2 AND " + logicdevfield::kDeviceAddress +
                              " = ?3 AND "
                              "\"Function "
                              "Flag\" = 'L' AND " +
                              logicdevfield::kGroupDov + " = ?4";
    const db::Value queue(db::Bytes{static_cast<std::uint8_t>(partitionClass)});
    if (group == 0) {
        db::ExecBound(databaseName, "DELETE FROM \"LOGICDEV.DB\"" + where,
                      {cabinet, slot, address, kPartitionGroupDov}, session);
        return;
    }
    if (db::ExecBound(databaseName,
                      "UPDATE \"LOGICDEV.DB\" SET " + logicdevfield::kGroupAddress + " = ?5, " +
                          logicdevfield::kQueueType + " = ?6" + where,
                      {cabinet, slot, address, kPartitionGroupDov, group, queue}, session) > 0)
        return;
    db::ExecBound(databaseName,
                  "INSERT INTO \"LOGICDEV.DB\" (" + logicdevfield::kCabinetNumber + ", " +
                      logicdevfield::kSlotPosition + ", " + logicdevfield::kDeviceAddress +
                      ", \"Function "
                      "Flag\", " +
                      logicdevfield::kDovAddress + ", " + logicdevfield::kGroupAddress + ", " +
                      logicdevfield::kGroupDov + ", " + logicdevfield::kQueueType +
                      ") VALUES (?1, ?2, ?3, "
                      "'L', ?4, ?5, ?6, ?7)",
                  {cabinet, slot, address, dovAddress, group, kPartitionGroupDov, queue}, session);
}

std::int64_t DeleteCabinetMemberships(std::string_view databaseName, int cabinet,
                                      std::optional<int> firstSlot, std::optional<int> lastSlot,
                                      db::Session& session) {
    return db::ExecBound(databaseName, "DELETE FROM \"LOGICDEV.DB\" WHERE " + CabinetSlotRangeWhere(),
                         CabinetSlotRangeValues(cabinet, firstSlot, lastSlot), session);
}

}  // namespace qor::core
