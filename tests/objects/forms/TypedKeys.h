// Typing into a widget as the user does, and two characters that tell a Western code page's limits.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace qor::objects::test {

inline constexpr const char* kE = "\xC3\xA9";          // é: a Western code page holds it in one byte
inline constexpr const char* kZhong = "\xE4\xB8\xAD";  // 中: it does not hold it

// One key press per character, so every keystroke passes the field's own checks; between two keys the
// program does what a key left for later, as it does between the user's keys (a refused key's message).
inline void Type(QWidget& edit, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &key);
        QApplication::processEvents();
    }
}

}  // namespace qor::objects::test
