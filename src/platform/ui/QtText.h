// The forms' one conversion of the logic's texts into Qt's.
#pragma once

#include <QString>
#include <string>

namespace qor::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace qor::ui
