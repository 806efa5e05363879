// What a new user would trip over in a window as it opens, for the tests of every subsystem's windows.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "core/forms/WindowHabits.h"

namespace qor::test {

// The letter a caption's mnemonic gives ("&Save" gives s), or 0 without one.
inline QChar MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1].isLetterOrNumber()) return text[i + 1].toLower();
        ++i;
    }
    return QChar();
}

// Captions shown together in the window that give the same Alt key: the second cannot be reached with it.
// Captions on a page not shown (another tab) do not count; tabs of one tab bar do.
inline std::vector<std::string> MnemonicClashes(QWidget& window, const std::string& name) {
    std::map<QChar, std::vector<QString>> byKey;
    auto note = [&byKey](const QString& text) {
        if (const QChar key = MnemonicOf(text); !key.isNull()) byKey[key].push_back(text);
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            note(button->text());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->buddy()) note(label->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            note(box->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i)) note(tabs->tabText(i));
        }
    }
    std::vector<std::string> faults;
    for (const auto& [key, texts] : byKey) {
        if (texts.size() < 2) continue;
        std::string all;
        for (const QString& t : texts) all += (all.empty() ? "\"" : ", \"") + t.toStdString() + "\"";
        faults.push_back(name + " gives Alt+" + QString(key).toUpper().toStdString() + " to " + all);
    }
    return faults;
}

// Larger than the screen (the smallest one where there is no real screen), the keyboard not in a field
// although the window has some, a caption showing a literal "&", two captions shown together with one Alt
// key. `name` heads each fault.
inline std::vector<std::string> OpeningFaults(QWidget& window, const std::string& name) {
    std::vector<std::string> faults;
    const QSize size = window.frameGeometry().size();
    const QSize room = core::ScreenRoom(window);
    if (size.width() > room.width() || size.height() > room.height())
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
    for (std::string& clash : MnemonicClashes(window, name)) faults.push_back(std::move(clash));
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
