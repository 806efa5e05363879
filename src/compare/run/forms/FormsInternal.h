// Small helpers the comparison windows share.
#pragma once

#include <QLabel>

#include "core/forms/QtText.h"

namespace qor::compare {

using core::Q;

// The label under the object name the tests find it by.
inline QLabel* Named(QLabel* label, const char* name) {
    label->setObjectName(name);
    return label;
}

}  // namespace qor::compare
