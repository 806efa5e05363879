// The installed main-window host.
#include "platform/ui/MdiHost.h"

namespace qor::ui {

namespace {
IMdiHost* installedHost = nullptr;
}

IMdiHost* MdiHost() { return installedHost; }

IMdiHost* SetMdiHost(IMdiHost* host) {
    IMdiHost* previous = installedHost;
    installedHost = host;
    return previous;
}

}  // namespace qor::ui
