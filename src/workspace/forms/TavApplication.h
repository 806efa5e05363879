// The application object: every exception that an event handler lets through ends in the application's
// exception handler instead of ending the program.
#pragma once

#include <QApplication>

#include "workspace/EventLog.h"

namespace qor::workspace {

class TavApplication : public QApplication {
    Q_OBJECT

  public:
    TavApplication(int& argc, char** argv);
    // nullptr: exceptions are only written to the system log.
    void SetExceptionHandler(ApplicationExceptionHandler* handler) { handler_ = handler; }
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    ApplicationExceptionHandler* handler_ = nullptr;
};

}  // namespace qor::workspace
