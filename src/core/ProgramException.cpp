/*
 * Builds the exception, fitting the source to its 20-character limit at construction, so GetSource
 * already returns the shortened text; the message stays whole.
 */
#include "core/ProgramException.h"

#include "platform/helper/TextFit.h"

namespace qor::core {

EGeneralTavError::EGeneralTavError(const std::string& msg, const std::string& source,
                                   std::int32_t errorNumber, std::int32_t reportMode)
    : std::runtime_error(msg),
      source_(helper::FitText(source, kMaxSourceLength)),
      errorNumber_(errorNumber),
      reportMode_(reportMode) {}

}  // namespace qor::core
