// What the object windows' sources share at file level: text conversion between the logic and the
// widgets. Private to src/objects/forms.
#pragma once

#include <QString>
#include <string>

#include "core/forms/QtText.h"

namespace qor::objects::detail {

using core::Q;
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace qor::objects::detail
