// The pace of a long job's event passes.
#include "platform/ui/EventPace.h"

namespace qor::ui {

EventPace::EventPace(std::chrono::milliseconds interval)
    : interval_(interval), ticker_([this](std::stop_token stop) { Tick(stop); }) {}

// The jthread asks its ticker to stop, which wakes it at once, and joins it.
EventPace::~EventPace() = default;

void EventPace::Restart() {
    {
        const std::lock_guard lock(mutex_);
        ++restarts_;
        due_.store(false, std::memory_order_relaxed);
    }
    wake_.notify_one();
}

void EventPace::Tick(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const std::uint64_t seen = restarts_;
        // A restart during the wait begins the interval again.
        if (wake_.wait_for(lock, stop, interval_, [&] { return restarts_ != seen; })) continue;
        if (!stop.stop_requested()) due_.store(true, std::memory_order_relaxed);
    }
}

}  // namespace qor::ui
