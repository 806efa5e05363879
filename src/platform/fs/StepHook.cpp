// The process-wide observer of the file layer's steps.
#include "platform/fs/StepHook.h"

#include <utility>

namespace qor::fs {

namespace {

StepObserver& Observer() {
    static StepObserver observer;
    return observer;
}

}  // namespace

StepObserver SetStepObserver(StepObserver observer) { return std::exchange(Observer(), std::move(observer)); }

void StepDone(std::string_view step) {
    if (const StepObserver& observer = Observer()) observer(step);
}

}  // namespace qor::fs
