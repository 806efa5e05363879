// The communications port a project is loaded through: the project's "Communications Port" (PV_PROJ.DB)
// and the user's default port (the preference "UserDefaultComPort").
//
// The project keeps a port under the name the system gives it ("Com3"), in a field of four characters. A
// device path (/dev/ttyUSB0) names a device of this computer rather than a setting of the project, and
// would not fit: it is kept as the user's default port and the project keeps no port of its own, so the
// user's port is the one every window and the communications use, here and in the next project that
// keeps none.
#pragma once

#include <cstddef>
#include <string>

#include "platform/db/Session.h"

namespace qor::core {

inline constexpr std::size_t kProjectPortLength = 4;
inline constexpr const char* kDefaultPortPreference = "UserDefaultComPort";

// The text the project's "Communications Port" keeps for a port the user chose: the name itself, or for a
// device path "" (the path is stored as the user's default port first).
std::string ProjectPortText(const std::string& port, db::Session& session = db::Session::Default());

// The port a project uses: its own, else the user's default.
std::string PortInUse(const std::string& projectPort, db::Session& session = db::Session::Default());

}  // namespace qor::core
