// What the object windows' sources share at file level: text conversion between the logic and the
// widgets. Private to src/objects/forms.
#pragma once

#include <QString>
#include <string>

namespace qor::objects::detail {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace qor::objects::detail
