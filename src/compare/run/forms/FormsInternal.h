// Small helpers the comparison windows share.
#pragma once

#include <QLabel>
#include <QString>
#include <string>

namespace qor::compare {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// The label under the object name the tests find it by.
inline QLabel* Named(QLabel* label, const char* name) {
    label->setObjectName(name);
    return label;
}

}  // namespace qor::compare
