// The poll() event loop with its timers and posted calls.
#include "platform/rpc/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <system_error>

namespace qor::rpc {

// A thread taking part in manual time. `parked` and `granted` are guarded by the share's mutex.
struct TimeParticipant {
    TimeParticipant() : nudge(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (nudge < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    ~TimeParticipant() { ::close(nudge); }
    TimeParticipant(const TimeParticipant&) = delete;
    TimeParticipant& operator=(const TimeParticipant&) = delete;

    bool parked = false;   // waits in a manual-clock loop, everything it watches vouched for
    bool granted = false;  // may jump: every participant was parked and quiet
    std::vector<pollfd> fds;
    int nudge;  // wakes it from its wait when it is granted a jump
};

namespace {

std::atomic<SettledProbe> settledProbe{nullptr};

// The participants, and the parked ones that wait for a turn to jump, in the order they came.
struct TimeShare {
    std::mutex mutex;
    std::vector<TimeParticipant*> all;
    std::deque<TimeParticipant*> turns;
};

TimeShare& Share() {
    static auto* share = new TimeShare;  // outlives every thread's last participant at exit
    return *share;
}

thread_local std::weak_ptr<TimeParticipant> current;

std::mutex channelsMutex;
std::map<int, const WakeChannel*>& Channels() {
    static auto* channels = new std::map<int, const WakeChannel*>;
    return *channels;
}

void Nudge(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

void Drain(int fd) {
    std::uint64_t value = 0;
    [[maybe_unused]] const auto n = ::read(fd, &value, sizeof value);
}

// True when every fd is either a wake channel no outsider signalled or vouched for by the settled
// probe; `channel` tells whether a wake channel was among them.
bool Vouched(std::span<const pollfd> fds, bool* channel) {
    std::vector<int> others;
    {
        std::lock_guard lock(channelsMutex);
        for (const pollfd& p : fds) {
            const auto it = Channels().find(p.fd);
            if (it == Channels().end()) {
                others.push_back(p.fd);
                continue;
            }
            if (!it->second->Foreseeable()) return false;
            *channel = true;
        }
    }
    if (others.empty()) return true;
    const SettledProbe probe = settledProbe.load();
    return probe && probe(others);
}

// Nothing ready and nothing in flight on what a parked participant watches.
bool StillQuiet(const std::vector<pollfd>& watched) {
    std::vector<pollfd> fds = watched;
    for (pollfd& p : fds) p.revents = 0;
    if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) != 0) return false;
    bool channel = false;
    return fds.empty() || Vouched(fds, &channel);
}

// Grants the next turn when every participant is parked and quiet. The share's mutex is held.
void GrantLocked(TimeShare& share) {
    if (share.turns.empty()) return;
    for (const TimeParticipant* p : share.all)
        if (!p->parked) return;
    for (const TimeParticipant* p : share.all)
        if (!StillQuiet(p->fds)) return;
    TimeParticipant* next = share.turns.front();
    share.turns.pop_front();
    next->parked = false;
    next->granted = true;
    Nudge(next->nudge);
}

std::shared_ptr<TimeParticipant> NewParticipant() {
    std::shared_ptr<TimeParticipant> participant(new TimeParticipant, [](TimeParticipant* p) {
        {
            TimeShare& share = Share();
            std::lock_guard lock(share.mutex);
            std::erase(share.all, p);
            std::erase(share.turns, p);
            // A busy participant that leaves may be the last thing time waited for.
            GrantLocked(share);
        }
        delete p;
    });
    TimeShare& share = Share();
    std::lock_guard lock(share.mutex);
    share.all.push_back(participant.get());
    return participant;
}

std::shared_ptr<TimeParticipant> ThisThreadsParticipant() {
    auto participant = current.lock();
    if (!participant) {
        participant = NewParticipant();
        current = participant;
    }
    return participant;
}

void Park(TimeParticipant& p, std::vector<pollfd> fds, bool wantsJump) {
    TimeShare& share = Share();
    std::lock_guard lock(share.mutex);
    p.parked = true;
    p.granted = false;
    p.fds = std::move(fds);
    const bool queued = std::find(share.turns.begin(), share.turns.end(), &p) != share.turns.end();
    if (wantsJump && !queued) share.turns.push_back(&p);
    if (!wantsJump && queued) std::erase(share.turns, &p);
    GrantLocked(share);
}

// Busy again; true when a jump was granted meanwhile. One woken by a sign of life keeps its place in
// the turns, so that a neighbour that keeps waking it cannot take every turn.
bool Unpark(TimeParticipant& p, bool keepTurn) {
    TimeShare& share = Share();
    std::lock_guard lock(share.mutex);
    const bool granted = p.granted;
    p.granted = false;
    p.parked = false;
    if (!keepTurn) std::erase(share.turns, &p);
    return granted;
}

bool Granted(TimeParticipant& p) {
    TimeShare& share = Share();
    std::lock_guard lock(share.mutex);
    return p.granted;
}

}  // namespace

void SetSettledProbe(SettledProbe probe) { settledProbe.store(probe); }

ThreadEnrolment::ThreadEnrolment() : participant_(NewParticipant()) {}

ThreadEnrolment::~ThreadEnrolment() { Leave(); }

void ThreadEnrolment::Adopt() { current = participant_; }

void ThreadEnrolment::Leave() {
    if (!participant_) return;
    if (current.lock() == participant_) current.reset();
    participant_.reset();
}

WakeChannel::WakeChannel() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    std::lock_guard lock(channelsMutex);
    Channels()[fd_] = this;
}

WakeChannel::~WakeChannel() {
    {
        std::lock_guard lock(channelsMutex);
        Channels().erase(fd_);
    }
    ::close(fd_);
}

void WakeChannel::Signal() {
    if (current.expired()) untrusted_ = true;
    Nudge(fd_);
}

void WakeChannel::Consume() { Drain(fd_); }

Millis SteadyClock::Now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

EventLoop::EventLoop(ClockSource* clock)
    : ownClock_(clock ? nullptr : std::make_unique<SteadyClock>()),
      clock_(clock ? clock : ownClock_.get()),
      manual_(dynamic_cast<ManualClock*>(clock_) != nullptr),
      participant_(manual_ ? ThisThreadsParticipant() : nullptr) {}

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

bool EventLoop::WatchedSettled(bool* wakeChannel) const {
    if (watches_.empty()) return false;
    std::vector<pollfd> fds;
    fds.reserve(watches_.size());
    for (const auto& [fd, watch] : watches_) fds.push_back(pollfd{fd, watch.events, 0});
    return Vouched(fds, wakeChannel);
}

bool EventLoop::HasPendingTimer() const {
    return std::any_of(timers_.begin(), timers_.end(),
                       [&](const auto& t) { return timerCalls_.count(t.second); });
}

bool EventLoop::WaitParked(Millis quiet) {
    const auto self = current.lock();
    std::vector<pollfd> fds;
    fds.reserve(watches_.size() + 1);
    for (const auto& [fd, watch] : watches_) fds.push_back(pollfd{fd, watch.events, 0});
    Park(*self, fds, HasPendingTimer());
    fds.push_back(pollfd{self->nudge, POLLIN, 0});
    const auto until = std::chrono::steady_clock::now() + quiet;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(until - std::chrono::steady_clock::now());
        for (pollfd& p : fds) p.revents = 0;
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max(left, Millis(0)).count()));
        if (n < 0 && errno != EINTR) {
            const int error = errno;
            Unpark(*self, false);
            throw std::system_error(error, std::generic_category(), "poll");
        }
        if (fds.back().revents) Drain(self->nudge);
        const bool activity =
            n > 0 && std::any_of(fds.begin(), fds.end() - 1, [](const pollfd& p) { return p.revents != 0; });
        // A sign of life goes first; a turn granted meanwhile lapses, the loop parks again later.
        if (activity) {
            Unpark(*self, true);
            return false;
        }
        if (Granted(*self)) {
            Unpark(*self, false);
            return true;
        }
        // The quiet spell is over without a turn: time passes as it would without the share.
        if (n == 0 && left <= Millis(0)) {
            Unpark(*self, false);
            return true;
        }
    }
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
        // Nothing is ready. When no byte can still be on its way and no other thread can still wake
        // this loop, time may pass now; otherwise wait for a sign of life, and let time pass only after
        // a quiet spell of real time.
        bool wakeChannel = false;
        const bool settled = WatchedSettled(&wakeChannel);
        if (settled && !current.expired()) {
            // Other threads in manual time hold the jump until each of them waits quietly as well.
            if (WaitParked(quiet)) JumpToNextTimer();
            continue;
        }
        if ((!settled || wakeChannel) && (RunOnce(quiet) || done())) continue;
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
