// The event loop: timers in order on an injected clock, repeating timers, posted calls after the
// current one, the watchdog, and the idle advance of a manual clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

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
