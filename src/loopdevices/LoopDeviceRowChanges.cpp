// The loop devices' rows as other folders change them.
#include "loopdevices/LoopDeviceRowChanges.h"

#include <filesystem>

#include "core/LoopDeviceFields.h"
#include "core/RenumberedRows.h"
#include "platform/db/BoundStatements.h"

namespace qor::loopdevices {

std::int64_t RenumberCabinetLoopDeviceRows(std::string_view databaseName, int cabinet, db::Session& session) {
    std::int64_t moved = 0;
    for (const char* table : {"MODULE.DB", "SENSOR.DB"})
        if (std::filesystem::exists(session.ResolveTablePath(databaseName, table)))
            moved += core::RenumberCabinetsAbove(databaseName, table, core::loopfield::kCabinetNumber,
                                                 cabinet, session);
    return moved;
}

void StoreSerialNumber(std::string_view databaseName, SerialTable table, int cabinet, int slot, int address,
                       const std::string& serial, bool takeFromOthers, db::Session& session) {
    namespace lf = core::loopfield;
    const std::string name = table == SerialTable::Modules ? "\"MODULE.DB\"" : "\"SENSOR.DB\"";
    constexpr auto device =
        lf::kCabinetNumber + " = ?2 AND " + lf::kSlotPosition + " = ?3 AND " + lf::kDeviceAddress + " = ?4";
    if (takeFromOthers)
        db::ExecBound(databaseName,
                      "UPDATE " + name + " SET " + lf::kSerialNumber + " = NULL WHERE " + lf::kSerialNumber +
                          " = ?1 AND NOT (" + device + ")",
                      {serial, cabinet, slot, address}, session);
    db::ExecBound(databaseName, "UPDATE " + name + " SET " + lf::kSerialNumber + " = ?1 WHERE " + device,
                  {serial, cabinet, slot, address}, session);
}

}  // namespace qor::loopdevices
