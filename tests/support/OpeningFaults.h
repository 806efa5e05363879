// What a new user would trip over in a window as it opens, for the tests of every subsystem's windows.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "core/forms/WindowHabits.h"

namespace qor::test {

// Larger than the smallest screen, the keyboard not in a field although the window has some, a caption
// showing a literal "&". `name` heads each fault.
inline std::vector<std::string> OpeningFaults(QWidget& window, const std::string& name) {
    std::vector<std::string> faults;
    const QSize size = window.frameGeometry().size();
    if (size.width() > core::kSmallestScreen.width() || size.height() > core::kSmallestScreen.height())
        faults.push_back(name + " opens " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()));
    bool focused = false;
    for (QWidget* w = window.focusWidget(); w && !focused; w = w == &window ? nullptr : w->parentWidget())
        focused = core::IsField(*w);
    if (core::FirstField(window) && !focused) {
        const QWidget* at = window.focusWidget();
        faults.push_back(
            name + " opens without the keyboard in a field (it is in " +
            (at ? std::string(at->metaObject()->className()) + " " + at->objectName().toStdString()
                : std::string("nothing")) +
            ")");
    }
    for (const QString& caption : core::LiteralAmpersandCaptions(window))
        faults.push_back(name + " shows \"" + caption.toStdString() + "\"");
    return faults;
}

// The window prepared as the program's show filter prepares a modal window, at the size it would open
// with, and looked at.
inline std::vector<std::string> OpenedWindowFaults(QWidget& window, const std::string& name) {
    if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
    core::PrepareWindow(window);
    return OpeningFaults(window, name);
}

}  // namespace qor::test
