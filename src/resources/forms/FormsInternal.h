// Small helpers the allocation windows share.
#pragma once

#include <QString>
#include <string>

namespace qor::resources {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace qor::resources
