// The library's table of short substitution texts per device type (PREFABDEVICETYPES.DB), which label
// patterns put in for "<", and its upkeep against the device-type catalogue.
#pragma once

#include <filesystem>

#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"

namespace qor::core {

inline constexpr int kPrefabDeviceLength = 8;

db::TableDef PrefabDeviceTypesTableDef();

// Rebuilds the table in `globalDirectory` with one row per DEV_TYPE.DB row, in the order of their
// "Device Type": a row keeps the text the user gave its (Tav Index, CCU Index), or its Tav Index alone
// when the old table has no CCU_Index, else takes the catalogue's "Abbr". The new table is built aside and
// takes the old one's place only when complete; a failure is logged and leaves the old table as it was.
// False on a failure.
bool RefreshPrefabDeviceTypes(const std::filesystem::path& globalDirectory,
                              db::Session& session = db::Session::Default());

}  // namespace qor::core
