/*
 * Delivers events inside a catch-all, so what a handler throws clears all override cursors, goes
 * to the handler set on the application, or to the log while none is set, and the event then
 * counts as not handled. The constructor also installs an application-wide event filter for help,
 * owned by the application.
 */
#include "workspace/forms/TavApplication.h"

#include <QGuiApplication>

#include "platform/db/Session.h"
#include "platform/log/Log.h"
#include "workspace/forms/HelpHook.h"

namespace qor::workspace {

TavApplication::TavApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // F1 and the hint markers are served for every window of the program.
    installEventFilter(new HelpHook(
        [] { return db::Session::Default().AliasPath("TAV").value_or(std::filesystem::path()); }, this));
}

bool TavApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
        if (handler_) {
            handler_->Handle(std::current_exception());
        } else {
            // Rethrown to learn its type: a std::exception has a text to log, anything else gets
            // the fixed line.
            try {
                throw;
            } catch (const std::exception& e) {
                log::Error(std::string("Unhandled exception: ") + e.what());
            } catch (...) {
                log::Error("Unhandled exception");
            }
        }
        return false;
    }
}

}  // namespace qor::workspace
