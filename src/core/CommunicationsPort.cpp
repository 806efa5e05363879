// The project's communications port and the user's default port.
#include "core/CommunicationsPort.h"

#include "core/Preferences.h"

namespace qor::core {

std::string ProjectPortText(const std::string& port, db::Session& session) {
    if (port.size() <= kProjectPortLength) return port;
    TPreference(session).SetPreference(kDefaultPortPreference, port);
    return {};
}

std::string PortInUse(const std::string& projectPort, db::Session& session) {
    return projectPort.empty() ? TPreference(session).GetPreference(kDefaultPortPreference) : projectPort;
}

}  // namespace qor::core
