// The failure of a dialer or company operation, its text shown to the user as it is.
#pragma once

#include <stdexcept>

namespace qor::cabinet {

class EParlonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace qor::cabinet
