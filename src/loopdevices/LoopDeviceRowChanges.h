// Changes that other folders make to the loop devices' rows (SENSOR.DB, MODULE.DB): renumbering the
// cabinets above a deleted one, and storing the serial numbers typed from the installer's worksheet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/Session.h"

namespace qor::loopdevices {

// The rows of the modules (MODULE.DB) and then the detectors (SENSOR.DB) of the cabinets above `cabinet`
// move down by one. The caller has already removed the rows of `cabinet`
// (RemoveCabinetLoopDeviceRows). A table the project lacks is left alone. Joins the session's running
// transaction. Returns the number of rows moved.
std::int64_t RenumberCabinetLoopDeviceRows(std::string_view databaseName, int cabinet,
                                           db::Session& session = db::Session::Default());

// The table that holds a device's serial number.
enum class SerialTable { Detectors, Modules };

// Stores `serial` as the serial number of the device at the cabinet, slot and address, whatever its
// function flag. With `takeFromOthers`, every other device in the same table that holds the number loses
// it first, so a serial number belongs to only one device. Joins the session's running transaction.
void StoreSerialNumber(std::string_view databaseName, SerialTable table, int cabinet, int slot, int address,
                       const std::string& serial, bool takeFromOthers,
                       db::Session& session = db::Session::Default());

}  // namespace qor::loopdevices
