// The poll() event loop with its timers and posted calls.
#include "platform/rpc/EventLoop.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace qor::rpc {

namespace {

std::atomic<SettledProbe> settledProbe{nullptr};

}  // namespace

void SetSettledProbe(SettledProbe probe) { settledProbe.store(probe); }

Millis SteadyClock::Now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

EventLoop::EventLoop(ClockSource* clock)
    : ownClock_(clock ? nullptr : std::make_unique<SteadyClock>()),
      clock_(clock ? clock : ownClock_.get()),
      manual_(dynamic_cast<ManualClock*>(clock_) != nullptr) {}

EventLoop::~EventLoop() = default;

EventLoop::TimerId EventLoop::AddTimer(Millis delay, std::function<void()> callback) {
    if (delay < Millis(0)) delay = Millis(0);
    const TimerId id = nextId_++;
    timers_.emplace(Now() + delay, id);
    timerCalls_.emplace(id, std::move(callback));
    return id;
}

void EventLoop::CancelTimer(TimerId id) { timerCalls_.erase(id); }

void EventLoop::WatchFd(int fd, short events, std::function<void(short)> callback) {
    watches_[fd] = Watch{events, std::make_shared<std::function<void(short)>>(std::move(callback))};
}

void EventLoop::UnwatchFd(int fd) { watches_.erase(fd); }

void EventLoop::Post(std::function<void()> call) { posted_.push_back(std::move(call)); }

bool EventLoop::RunPostedAndTimers() {
    bool ran = false;
    // Calls posted while these run wait for the next turn, so a handler that re-posts cannot starve I/O.
    std::vector<std::function<void()>> calls;
    calls.swap(posted_);
    for (auto& call : calls) {
        call();
        ran = true;
    }
    const Millis now = Now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        const TimerId id = timers_.begin()->second;
        timers_.erase(timers_.begin());
        auto it = timerCalls_.find(id);
        if (it == timerCalls_.end()) continue;
        auto call = std::move(it->second);
        timerCalls_.erase(it);
        call();
        ran = true;
    }
    // Drop the entries of cancelled timers at the front so HasTimers and the next delay stay true.
    while (!timers_.empty() && !timerCalls_.count(timers_.begin()->second)) timers_.erase(timers_.begin());
    return ran;
}

Millis EventLoop::NextTimerDelay(Millis cap) const {
    if (!posted_.empty()) return Millis(0);
    for (const auto& [due, id] : timers_) {
        if (!timerCalls_.count(id)) continue;
        const Millis delay = due - Now();
        if (delay < cap) return delay < Millis(0) ? Millis(0) : delay;
        break;
    }
    return cap;
}

bool EventLoop::RunOnce(Millis maxWait) {
    bool ran = RunPostedAndTimers();
    std::vector<pollfd> fds;
    fds.reserve(watches_.size());
    for (const auto& [fd, watch] : watches_) fds.push_back(pollfd{fd, watch.events, 0});
    Millis wait = ran ? Millis(0) : NextTimerDelay(maxWait);
    if (manual_ && wait > maxWait) wait = maxWait;
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    if (n < 0) {
        if (errno == EINTR) return ran;
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        auto it = watches_.find(p.fd);
        if (it == watches_.end()) continue;   // unwatched by an earlier handler of this turn
        auto callback = it->second.callback;  // keeps the handler alive while it replaces itself
        (*callback)(p.revents);
        ran = true;
    }
    return ran;
}

bool EventLoop::WatchedSettled() const {
    const SettledProbe probe = settledProbe.load();
    if (!probe || watches_.empty()) return false;
    std::vector<int> fds;
    fds.reserve(watches_.size());
    for (const auto& [fd, watch] : watches_) fds.push_back(fd);
    return probe(fds);
}

void EventLoop::JumpToNextTimer() {
    auto* clock = static_cast<ManualClock*>(clock_);
    for (const auto& [due, id] : timers_) {
        if (!timerCalls_.count(id)) continue;
        if (due > clock->Now()) clock->Set(due);
        break;
    }
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Millis watchdog, Millis quiet) {
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!manual_) {
            RunOnce(Millis(50));
            continue;
        }
        if (RunOnce(Millis(0)) || done()) continue;
        // Nothing is ready. When no byte can still be on its way, time may pass now; otherwise wait for
        // a sign of life, and let time pass only after a quiet spell of real time.
        if (!WatchedSettled() && (RunOnce(quiet) || done())) continue;
        JumpToNextTimer();
    }
    return true;
}

void EventLoop::Run() {
    stopped_ = false;
    while (!stopped_) RunOnce(Millis(1000));
}

Timer::Timer(EventLoop& loop, Millis interval, std::function<void()> onTimer)
    : loop_(loop), interval_(interval), onTimer_(std::move(onTimer)) {}

Timer::~Timer() { Stop(); }

void Timer::SetInterval(Millis interval) {
    interval_ = interval;
    if (Enabled()) {
        Stop();
        Start();
    }
}

void Timer::SetEnabled(bool enabled) {
    if (enabled == Enabled()) return;
    if (enabled) {
        Schedule();
    } else {
        loop_.CancelTimer(pending_);
        pending_ = 0;
    }
}

void Timer::Schedule() {
    pending_ = loop_.AddTimer(interval_, [this] {
        pending_ = 0;
        Schedule();  // stays enabled unless the handler stops it
        onTimer_();
    });
}

}  // namespace qor::rpc
