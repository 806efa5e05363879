// The one error type of the helper library. Routines that can meet bad input either report it in their
// result (decoders of stored bytes) or throw this, with a text that names what was wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace qor::helper {

class HelperError : public std::runtime_error {
  public:
    explicit HelperError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace qor::helper
