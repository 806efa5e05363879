// A multi-line box's own context menu as a right click opens it: the click reaches the box's viewport,
// which becomes the menu's parent.
#pragma once

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QString>

namespace qor::test {

// The menu shown, or null when none popped up.
inline QMenu* RightClickMenu(QAbstractScrollArea& box) {
    const QPoint at(5, 5);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, box.viewport()->mapToGlobal(at));
    QApplication::sendEvent(box.viewport(), &rightClick);
    QApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The menu's entry of that object name ("edit-paste"); null without one.
inline QAction* MenuEntry(const QMenu& menu, const QString& name) {
    for (QAction* action : menu.actions())
        if (action->objectName() == name) return action;
    return nullptr;
}

}  // namespace qor::test
