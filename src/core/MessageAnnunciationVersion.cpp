// Whether cabinet 1's code knows message-annunciation routing.
#include "core/MessageAnnunciationVersion.h"

#include "core/CodeVersions.h"

namespace qor::core {

bool IsMsgAnnunciationVersion(std::string_view moduleType) {
    if (moduleType == "Q-CPU")
        return GetMVersionNumber(1, "TAV_WORK", "CCU", "Recommended", "Q-CPU") >= kMsgAnnunciationCpuRank;
    return GetMVersionNumber(1, "TAV_WORK", "PLAVEX", "Recommended", "PLAVEX") >= kMsgAnnunciationDisplayRank;
}

}  // namespace qor::core
