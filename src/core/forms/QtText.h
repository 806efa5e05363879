// The forms' one conversion of the logic's texts into Qt's.
#pragma once

#include <QString>
#include <string>

namespace qor::core {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace qor::core
