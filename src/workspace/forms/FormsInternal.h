// Small helpers the workspace windows share.
#pragma once

#include <QString>
#include <string>

namespace qor::workspace {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace qor::workspace
