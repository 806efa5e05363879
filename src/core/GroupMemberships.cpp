// The memberships of devices in the logic groups.
#include "core/GroupMemberships.h"

#include "core/CabinetSlotRange.h"
#include "platform/db/BoundStatements.h"

namespace qor::core {

void SetPartitionMembership(std::string_view databaseName, int cabinet, int slot, int address, int dovAddress,
                            int group, int partitionClass, db::Session& session) {
    const std::string where =
        " WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND \"Device Address\" = ?3 AND "
        "\"Function "
        "Flag\" = 'L' AND \"Group DOV\" = ?4";
    const db::Value queue(db::Bytes{static_cast<std::uint8_t>(partitionClass)});
    if (group == 0) {
        db::ExecBound(databaseName, "DELETE FROM \"LOGICDEV.DB\"" + where,
                      {cabinet, slot, address, kPartitionGroupDov}, session);
        return;
    }
    if (db::ExecBound(databaseName,
                      "UPDATE \"LOGICDEV.DB\" SET \"Group Address\" = ?5, \"Queue Type\" = ?6" + where,
                      {cabinet, slot, address, kPartitionGroupDov, group, queue}, session) > 0)
        return;
    db::ExecBound(
        databaseName,
        "INSERT INTO \"LOGICDEV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
        "Flag\", \"DOV Address\", \"Group Address\", \"Group DOV\", \"Queue Type\") VALUES (?1, ?2, ?3, "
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
