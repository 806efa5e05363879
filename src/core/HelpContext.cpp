// The help topic of the window in use.
#include "core/HelpContext.h"

namespace qor::core {

int CurrentHelpContext = kNoHelpContext;

}  // namespace qor::core
