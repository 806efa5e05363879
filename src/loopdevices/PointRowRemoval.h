// The removal of the loop devices' own rows (SENSOR.DB, MODULE.DB) that go with a device, an address range
// or a slot core removes, and of those whose key starts empty. The loop devices' registration installs both
// as core's LoopPointRemoval, so core's removals take these rows along inside their own change.
#pragma once

#include <string_view>

#include "core/RowMaintenance.h"
#include "platform/db/Session.h"

namespace qor::loopdevices {

// Deletes the rows of the tables the selection names, each held by the change.
void DeletePointRows(core::RowChange& change, const core::LoopPointRows& rows);

// Deletes the rows whose first key field is NULL from the database's SENSOR.DB and MODULE.DB (a table the
// database lacks is skipped).
void DeleteBlankKeyPointRows(std::string_view databaseName, db::Session& session);

// What the registration installs.
core::LoopPointRemoval PointRowRemoval();

}  // namespace qor::loopdevices
