// The user's choice of link traces.
#include "comms/LinkTrace.h"

#include <exception>
#include <string>

#include "core/Preferences.h"
#include "platform/db/Session.h"
#include "platform/log/Log.h"

namespace qor::comms {

std::filesystem::path LinkTraceDirectory(db::Session& session) {
    try {
        if (!core::TPreference(session).GetBoolPreference(kTraceOnPreference)) return {};
        return session.ResolveDirectory("TAV_WORK");
    } catch (const std::exception& e) {
        // The link works without its trace; the reason stays in the log.
        log::Warning(std::string("Whether the link is traced cannot be read: ") + e.what());
        return {};
    }
}

}  // namespace qor::comms
