// The event loop the communication servers run on: file descriptors watched with poll(), one-shot and
// repeating timers, and posted calls, all run in the thread that drives the loop.
//
// Time comes from a ClockSource. Production code uses the steady clock; tests hand in a ManualClock and
// let the loop move it on to the next timer only when nothing else is left to do, so a time-out in a test
// happens because the protocol waited for it, never because a machine was slow.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace qor::rpc {

using Millis = std::chrono::milliseconds;

class ClockSource {
  public:
    virtual ~ClockSource() = default;
    virtual Millis Now() const = 0;
};

class SteadyClock final : public ClockSource {
  public:
    Millis Now() const override;
};

// Time that moves only when told to.
class ManualClock final : public ClockSource {
  public:
    Millis Now() const override { return now_; }
    void Advance(Millis by) { now_ += by; }
    void Set(Millis to) { now_ = to; }

  private:
    Millis now_{0};
};

// Answers true only when it knows that no byte written in this process is still on its way to any of
// `fds` (a pseudo-terminal delivers written bytes to its far end a moment later, unseen by poll()).
// False whenever it cannot tell, e.g. for a socket to another process.
using SettledProbe = bool (*)(std::span<const int> fds);

// Installs the process-wide probe the idle advance asks; null removes it.
void SetSettledProbe(SettledProbe probe);

struct TimeParticipant;

// Manual time across threads. Every thread that drives a manual-clock loop takes part, and so does a
// thread enrolled through ThreadEnrolment. A participant counts as busy unless it waits in a manual-clock
// loop with nothing ready and everything it watches vouched for; a loop whose watched fds include a
// wake channel (below) lets time pass at once only when every participant waits so, and the waiting
// loops take turns at their jumps. Whatever cannot be proven quiet keeps the quiet spell.

// Enrols the thread about to be started, from the thread that starts it, so that it counts as busy from
// its creation on. The new thread calls Adopt() first; Leave() (or the destructor) ends the enrolment
// once the thread will signal nothing more.
class ThreadEnrolment {
  public:
    ThreadEnrolment();
    ~ThreadEnrolment();
    ThreadEnrolment(const ThreadEnrolment&) = delete;
    ThreadEnrolment& operator=(const ThreadEnrolment&) = delete;
    void Adopt();
    void Leave();

  private:
    std::shared_ptr<TimeParticipant> participant_;
};

// A wake-up descriptor (an eventfd) through which other threads hand work to the loop that watches it.
// A signal is seen by poll() at once, so a manual-clock loop may vouch for the channel when no
// participant can still be about to signal it. A signal from a thread that takes no part in manual time
// (see ThreadEnrolment) cannot be foreseen: the channel is never vouched for again.
class WakeChannel {
  public:
    WakeChannel();
    ~WakeChannel();
    WakeChannel(const WakeChannel&) = delete;
    WakeChannel& operator=(const WakeChannel&) = delete;
    int Fd() const { return fd_; }
    void Signal();   // any thread
    void Consume();  // the watching loop
    // False once a thread outside manual time signalled it.
    bool Foreseeable() const { return !untrusted_.load(); }

  private:
    int fd_;
    std::atomic<bool> untrusted_{false};
};

class EventLoop {
  public:
    using TimerId = std::uint64_t;

    // Without a clock the loop uses the steady clock. A ManualClock switches on the idle advance (below).
    explicit EventLoop(ClockSource* clock = nullptr);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    Millis Now() const { return clock_->Now(); }

    // A call `delay` from now; returns an id for CancelTimer. Ids are never reused.
    TimerId AddTimer(Millis delay, std::function<void()> callback);
    void CancelTimer(TimerId id);

    // Watches `fd` for `events` (POLLIN, POLLOUT); a second call for the same fd replaces the first.
    void WatchFd(int fd, short events, std::function<void(short revents)> callback);
    void UnwatchFd(int fd);

    // Runs `call` on the next turn of the loop, after what is being handled now.
    void Post(std::function<void()> call);

    // One turn: posted calls, due timers, then poll() for at most `maxWait` (less when a timer is due
    // sooner). True when anything ran.
    bool RunOnce(Millis maxWait);

    // Turns the loop until `done` answers true (checked after every turn) or `watchdog` of real time has
    // passed; false on the watchdog. With a ManualClock, when a turn finds nothing to do, the clock jumps
    // to the next timer: at once when every watched fd is vouched for (the settled probe or a wake
    // channel) and, when a wake channel is among them, every participant in manual time waits likewise;
    // otherwise after `quiet` of real time without a sign of life.
    bool RunUntil(const std::function<bool()>& done, Millis watchdog, Millis quiet = Millis(150));

    // Runs until Stop() is called (the server programs).
    void Run();
    void Stop() { stopped_ = true; }

    bool HasTimers() const { return !timerCalls_.empty(); }

  private:
    struct Watch {
        short events;
        std::shared_ptr<std::function<void(short)>> callback;
    };
    bool RunPostedAndTimers();
    Millis NextTimerDelay(Millis cap) const;
    bool WatchedSettled(bool* wakeChannel) const;
    bool HasPendingTimer() const;
    void JumpToNextTimer();
    // Waits as a parked participant; true when the clock may jump now.
    bool WaitParked(Millis quiet);

    std::unique_ptr<ClockSource> ownClock_;
    ClockSource* clock_;
    bool manual_;
    std::shared_ptr<TimeParticipant> participant_;  // the constructing thread's, for a manual clock
    bool stopped_ = false;
    TimerId nextId_ = 1;
    // Due time -> id; the id map holds the callbacks, so a cancelled timer simply has no callback.
    std::multimap<Millis, TimerId> timers_;
    std::map<TimerId, std::function<void()>> timerCalls_;
    std::map<int, Watch> watches_;
    std::vector<std::function<void()>> posted_;
};

// A timer in the manner of a GUI timer: an interval, enabled or not, firing again and again while enabled.
class Timer {
  public:
    Timer(EventLoop& loop, Millis interval, std::function<void()> onTimer);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void SetInterval(Millis interval);  // restarts the count when enabled
    Millis Interval() const { return interval_; }
    void SetEnabled(bool enabled);
    bool Enabled() const { return pending_ != 0; }
    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    void Restart() {
        Stop();
        Start();
    }

  private:
    void Schedule();

    EventLoop& loop_;
    Millis interval_;
    std::function<void()> onTimer_;
    EventLoop::TimerId pending_ = 0;
};

}  // namespace qor::rpc
