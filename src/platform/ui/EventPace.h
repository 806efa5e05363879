// When a window whose long job runs on the window's own thread lets its events run again. The job asks at
// every object and every row written, hundreds of thousands of times a run; reading a clock each time
// costs it more than the window's repaints do, so a thread of the pace's own raises a flag a few times a
// second and an ask is one load of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qor::ui {

class EventPace {
  public:
    explicit EventPace(std::chrono::milliseconds interval);
    ~EventPace();
    EventPace(const EventPace&) = delete;
    EventPace& operator=(const EventPace&) = delete;

    // True at the first ask, and then once the interval has passed since the last Restart.
    bool Due() const noexcept { return due_.load(std::memory_order_relaxed); }
    // After the window's events ran: the next pass is a whole interval away, however long this one took,
    // so a slow display cannot take the job's time from it.
    void Restart();

  private:
    void Tick(std::stop_token stop);

    const std::chrono::milliseconds interval_;
    std::atomic<bool> due_{true};
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::uint64_t restarts_ = 0;
    std::jthread ticker_;  // last: it reads the members above
};

}  // namespace qor::ui
