// An event filter of the application for the whole run, installed once however often it is asked for.
#pragma once

#include <QCoreApplication>
#include <QVariant>

namespace qor::core {

// A `Filter` (made with the application as its parent) installed on the application, unless one was
// installed under `key` before or there is no application yet.
template <class Filter>
void InstallApplicationFilterOnce(const char* key) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->property(key).toBool()) return;
    app->setProperty(key, true);
    app->installEventFilter(new Filter(app));
}

}  // namespace qor::core
