#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/ui/EventPace.h"

namespace qor::ui {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Asks until the pace says due, as a job asking at every row does; the time it took, or nothing when the
// deadline passed first.
std::optional<Clock::duration> UntilDue(const EventPace& pace, Clock::time_point from) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!pace.Due()) {
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::yield();
    }
    return Clock::now() - from;
}

TEST(EventPaceTest, TheFirstAskIsDueAndEachNextOneAWholeIntervalAfterTheLastPass) {
    constexpr milliseconds kInterval(60);
    EventPace pace(kInterval);
    EXPECT_TRUE(pace.Due());
    EXPECT_TRUE(pace.Due()) << "an ask without a pass leaves the pass due";
    for (int pass = 0; pass < 3; ++pass) {
        auto restarted = Clock::now();
        pace.Restart();
        EXPECT_FALSE(pace.Due());
        if (pass == 1) {
            // A pass that ends halfway through the ticker's interval moves the next one a whole interval on.
            while (Clock::now() - restarted < kInterval / 2) ASSERT_FALSE(pace.Due());
            restarted = Clock::now();
            pace.Restart();
        }
        const auto took = UntilDue(pace, restarted);
        ASSERT_TRUE(took) << "never due again after pass " << pass;
        EXPECT_GE(*took, kInterval) << "pass " << pass;
    }
}

TEST(EventPaceTest, EndsAtOnceInTheMiddleOfItsInterval) {
    const auto start = Clock::now();
    {
        EventPace pace(std::chrono::hours(1));
        pace.Restart();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace qor::ui
