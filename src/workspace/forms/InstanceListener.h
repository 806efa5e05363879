// Watches the single-instance socket from the event loop and reports a hand-over from a later start.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "workspace/SingleInstance.h"

namespace qor::workspace {

class InstanceListener : public QObject {
    Q_OBJECT

  public:
    // `instance` must be the first instance and outlive the listener.
    explicit InstanceListener(SingleInstance& instance, QObject* parent = nullptr);

  signals:
    void handOverRequested();

  private:
    SingleInstance& instance_;
    QSocketNotifier notifier_;
};

}  // namespace qor::workspace
