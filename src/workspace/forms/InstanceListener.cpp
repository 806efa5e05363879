/*
 * Turns activity on the single-instance socket into a Qt signal, emitted only when AcceptHandOvers
 * answers true.
 */
#include "workspace/forms/InstanceListener.h"

namespace qor::workspace {

InstanceListener::InstanceListener(SingleInstance& instance, QObject* parent)
    : QObject(parent), instance_(instance), notifier_(instance.ListenDescriptor(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] {
        if (instance_.AcceptHandOvers()) emit handOverRequested();
    });
}

}  // namespace qor::workspace
