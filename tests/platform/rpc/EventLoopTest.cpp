// The event loop: timers in order on an injected clock, repeating timers, posted calls after the
// current one, the watchdog, and the idle advance of a manual clock, alone and across threads.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/rpc/EventLoop.h"

using namespace qor::rpc;

TEST(EventLoop, ManualClockRunsTimersInOrderWhenIdle) {
    ManualClock clock;
    EventLoop loop(&clock);
    std::vector<std::pair<int, long>> fired;
    loop.AddTimer(Millis(300), [&] { fired.emplace_back(3, clock.Now().count()); });
    loop.AddTimer(Millis(100), [&] { fired.emplace_back(1, clock.Now().count()); });
    const auto cancelled = loop.AddTimer(Millis(200), [&] { fired.emplace_back(2, clock.Now().count()); });
    loop.CancelTimer(cancelled);
    ASSERT_TRUE(loop.RunUntil([&] { return fired.size() == 2; }, Millis(5000), Millis(1)));
    EXPECT_EQ(fired, (std::vector<std::pair<int, long>>{{1, 100}, {3, 300}}));
    EXPECT_FALSE(loop.HasTimers());
}

TEST(EventLoop, RepeatingTimerFiresUntilStoppedAndPostsComeNextTurn) {
    ManualClock clock;
    EventLoop loop(&clock);
    int ticks = 0;
    Timer timer(loop, Millis(1000), [&] {
        if (++ticks == 3) timer.Stop();
    });
    timer.Start();
    std::vector<int> order;
    loop.Post([&] {
        order.push_back(1);
        loop.Post([&] { order.push_back(3); });
    });
    loop.Post([&] { order.push_back(2); });
    ASSERT_TRUE(loop.RunUntil([&] { return ticks == 3 && order.size() == 3; }, Millis(5000), Millis(1)));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(clock.Now(), Millis(3000));
    EXPECT_FALSE(timer.Enabled());
}

TEST(EventLoop, WatchdogEndsAWaitThatNeverCompletes) {
    EventLoop loop;
    EXPECT_FALSE(loop.RunUntil([] { return false; }, Millis(100)));
}

namespace {

std::vector<int> askedFds;
bool settledAnswer = false;

bool FakeProbe(std::span<const int> fds) {
    askedFds.assign(fds.begin(), fds.end());
    return settledAnswer;
}

}  // namespace

// The idle advance jumps at once only on the probe's word (fifty one-second jumps would otherwise take
// fifty seconds of real time); without it, a watched fd holds time back for the whole quiet spell.
TEST(EventLoop, IdleAdvanceJumpsAtOnceOnlyWhenTheProbeVouchesForTheWatchedFds) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ManualClock clock;
    EventLoop loop(&clock);
    loop.WatchFd(pipeFds[0], POLLIN, [](short) {});
    int ticks = 0;
    Timer timer(loop, Millis(1000), [&] { ++ticks; });
    timer.Start();
    SetSettledProbe(&FakeProbe);

    settledAnswer = true;
    EXPECT_TRUE(loop.RunUntil([&] { return ticks == 50; }, Millis(5000), std::chrono::hours(1)));
    EXPECT_EQ(askedFds, std::vector<int>{pipeFds[0]});
    EXPECT_EQ(clock.Now(), Millis(50000));

    settledAnswer = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.RunUntil([&] { return ticks == 51; }, Millis(5000), Millis(200)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(200));

    SetSettledProbe(nullptr);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

namespace {

// A manual-clock loop on a thread of its own, enrolled before it starts as the route threads are.
struct Neighbour {
    explicit Neighbour(std::function<void(EventLoop&)> body) {
        thread = std::thread([this, body = std::move(body)] {
            enrolment.Adopt();
            ManualClock clock;
            EventLoop loop(&clock);
            body(loop);
            enrolment.Leave();
        });
    }
    ~Neighbour() { thread.join(); }
    ThreadEnrolment enrolment;
    std::thread thread;
};

}  // namespace

// Two threads that wake each other through wake channels, both waiting on timers: time passes at once
// (a fallback jump after the hour-long quiet spell would trip the watchdog), the two take turns, and
// every ping sent before a jump is seen before the jump.
TEST(EventLoop, LoopsThatWakeEachOtherTakeTurnsAtTheirJumpsWithoutWaiting) {
    WakeChannel toMain, toNeighbour;
    std::atomic<bool> stop{false};
    std::atomic<int> neighbourTicks{0};
    ManualClock clock;
    EventLoop loop(&clock);
    int pings = 0;
    std::vector<int> pingsAtTick;
    loop.WatchFd(toMain.Fd(), POLLIN, [&](short) {
        toMain.Consume();
        ++pings;
    });
    Timer tick(loop, Millis(1000), [&] { pingsAtTick.push_back(neighbourTicks.load()); });
    tick.Start();
    {
        Neighbour neighbour([&](EventLoop& own) {
            own.WatchFd(toNeighbour.Fd(), POLLIN, [&](short) { toNeighbour.Consume(); });
            Timer ping(own, Millis(700), [&] {
                ++neighbourTicks;
                toMain.Signal();
            });
            ping.Start();
            own.RunUntil([&] { return stop.load(); }, Millis(20000), std::chrono::hours(1));
        });
        EXPECT_TRUE(
            loop.RunUntil([&] { return pingsAtTick.size() == 20; }, Millis(20000), std::chrono::hours(1)));
        stop = true;
        toNeighbour.Signal();
    }
    // Turns alternate, so neither clock ran far ahead of the other.
    EXPECT_GE(neighbourTicks.load(), 19);
    EXPECT_LE(neighbourTicks.load(), 22);
    for (std::size_t i = 1; i < pingsAtTick.size(); ++i) EXPECT_GT(pingsAtTick[i], pingsAtTick[i - 1]);
}

// A thread still running may be about to wake the loop: the loop's timer waits for its signal, and once
// the thread has left time passes at once. A channel a thread outside manual time signalled cannot be
// vouched for again and keeps the quiet spell.
TEST(EventLoop, AThreadStillRunningHoldsTheJumpAndAnOutsidersSignalKeepsTheQuietSpell) {
    WakeChannel channel;
    ManualClock clock;
    EventLoop loop(&clock);
    std::vector<std::string> order;
    loop.WatchFd(channel.Fd(), POLLIN, [&](short) {
        channel.Consume();
        order.push_back("signal");
    });
    loop.AddTimer(Millis(1000), [&] { order.push_back("timer"); });
    {
        ThreadEnrolment enrolment;
        std::thread busy([&] {
            enrolment.Adopt();
            std::this_thread::sleep_for(Millis(50));  // busy: it counts until it leaves
            channel.Signal();
            enrolment.Leave();
        });
        EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 2; }, Millis(20000), std::chrono::hours(1)));
        busy.join();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"signal", "timer"}));

    std::thread outsider([&] { channel.Signal(); });
    outsider.join();
    EXPECT_FALSE(channel.Foreseeable());
    loop.AddTimer(Millis(1000), [&] { order.push_back("timer"); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.RunUntil([&] { return order.size() == 4; }, Millis(20000), Millis(300)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(300));
    EXPECT_EQ(order.back(), "timer");
}
