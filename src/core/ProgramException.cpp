#include "core/ProgramException.h"

namespace qor::core {

EGeneralTavError::EGeneralTavError(const std::string& msg, const std::string& source,
                                   std::int32_t errorNumber, std::int32_t reportMode)
    : std::runtime_error(msg),
      source_(source.substr(0, kMaxSourceLength)),
      errorNumber_(errorNumber),
      reportMode_(reportMode) {}

}  // namespace qor::core
