// The over-allocation checks of a mass assignment, worked out from the door rows Apply already holds
// (with its own changes made) instead of reading the door table again after each step. They give the
// same list and the same primary companies as the table routines (CheckDoorAllocations,
// FillOverAllocations, AssignPrimaryCompanies and CheckPrimaryCompanies), which stay for the other callers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/db/Session.h"
#include "platform/db/Value.h"
#include "resources/UloTables.h"

namespace qor::resources {

// The door columns the checks look at, in the order of CheckedDoor::v.
enum CheckedDoorColumn {
    kDoorCompany,
    kDoorBuilding,
    kDoorPartition,
    kDoorDov,
    kDoorIndex,
    kDoorType,
    kDoorCardholders,
    kDoorSchedules,
    kDoorHolidays,
    kDoorAccess,
    kDoorPrimary,
    kDoorManual,
    kDoorPrivileges,
    kDoorPrimaryPartition,
    kCheckedDoorColumns
};

struct CheckedDoor {
    std::int64_t rowid = 0;
    std::array<db::Value, kCheckedDoorColumns> v;
    // Quantities or the primary company changed: the row is written back.
    bool write = false;
};

// Every door row in rowid order.
std::vector<CheckedDoor> ReadCheckedDoors(db::Session& session);

// Refills ULO_OVER.DB as the door check and the list's fill leave it, then (with `readers`, when the
// project has card readers) gives readers without a primary company their first door row at the threshold
// and lists the readers still without one, setting the context's flag. Primary companies are set in
// `doors` (marked to be written): the caller writes them. Runs inside the caller's transaction. The number
// of rows the list got.
std::size_t CheckDoorsInMemory(TdmULOTables& tables, std::vector<CheckedDoor>& doors, bool readers);

}  // namespace qor::resources
