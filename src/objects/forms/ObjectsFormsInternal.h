// What the object windows' sources share at file level: text conversion between the logic and the
// widgets. Private to src/objects/forms.
#pragma once

#include <QString>
#include <string>

#include "platform/ui/QtText.h"

namespace qor::objects::detail {

using ui::Q;
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace qor::objects::detail
