// The project core's registration.
#include "core/Registration.h"

#include "core/CoreTables.h"
#include "core/FeatureRequirements.h"
#include "core/MsgAnnunciationRoutes.h"

namespace qor::core {

void RegisterCore(SubsystemRegistry& registry) {
    registry.AddTables(RegisterCoreTables);
    // Whatever changes cabinet 1's CPU code (the features dialog, the micro-code upgrade after opening),
    // the message-annunciation routing is checked and built or removed for the new version.
    SetCpuVersionChangeHook([](int cabinet, const std::string& oldVersion, const std::string& newVersion) {
        if (cabinet == 1) ConfirmMsgAnnunciationVersionChange("TAV_WORK", oldVersion, newVersion);
    });
}

}  // namespace qor::core
