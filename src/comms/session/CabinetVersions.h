// The code and boot versions CABINET.DB records for each cabinet's module families ("CCU Code Version",
// "LPC Boot Version", ...), read once into a map by cabinet number and field name.
#pragma once

#include <map>
#include <string>

#include "platform/db/Session.h"

namespace qor::comms {

using CabinetVersions = std::map<int, std::map<std::string, std::string>>;

CabinetVersions ReadCabinetVersions(db::Session& session = db::Session::Default());

// The field of a cabinet; empty when the cabinet or the field is missing.
std::string CabinetVersion(const CabinetVersions& versions, int cabinet, const std::string& field);

}  // namespace qor::comms
