// The event loop: timers in order on an injected clock, repeating timers, posted calls after the
// current one, and the watchdog.
#include <gtest/gtest.h>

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
