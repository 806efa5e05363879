// What the loop-device windows' sources share at file level: text conversion for the widgets and the
// named buttons the tests find them by. Private to src/loopdevices/forms.
#pragma once

#include <QPushButton>
#include <QString>
#include <string>

#include "core/forms/QtText.h"

namespace qor::loopdevices::detail {

using core::Q;

inline QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace qor::loopdevices::detail
