// The benches' verdicts: a line's median and spread over its rounds, when a line is kept, broken or left
// undecided, and that a line the first rounds cannot decide is measured again before it is said.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Bounds.h"
#include "Spread.h"

namespace qor::bench {
namespace {

TEST(BenchSpreadTest, MedianAndMiddleHalfOfTheRounds) {
    struct Case {
        const char* what;
        std::vector<double> values;
        double median, low, high;
    };
    const Case cases[] = {
        {"one round", {2.0}, 2.0, 2.0, 2.0},
        {"five rounds, unsorted", {1.5, 1.1, 1.3, 1.2, 1.4}, 1.3, 1.2, 1.4},
        {"an even count: between the ranks", {1.0, 2.0, 3.0, 4.0}, 2.5, 1.75, 3.25},
        {"a burst in one round of five moves neither", {1.0, 1.1, 1.2, 1.3, 9.0}, 1.2, 1.1, 1.3},
        {"fifteen rounds", {5, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 8.0, 4.5, 11.5},
    };
    for (const Case& c : cases) {
        const Spread s = SpreadOf(c.values);
        EXPECT_DOUBLE_EQ(s.median, c.median) << c.what;
        EXPECT_DOUBLE_EQ(s.low, c.low) << c.what;
        EXPECT_DOUBLE_EQ(s.high, c.high) << c.what;
        EXPECT_EQ(s.rounds, c.values.size()) << c.what;
    }
    EXPECT_EQ(SpreadOf({}).rounds, 0u);
}

TEST(BenchSpreadTest, TheBoundWithinTheSpreadDecidesNothing) {
    struct Case {
        Spread spread;
        double bound;
        Verdict verdict;
    };
    const Case cases[] = {
        {{1.0, 0.9, 1.1, 5}, 1.2, Verdict::Kept},
        {{1.0, 0.9, 1.2, 5}, 1.2, Verdict::Kept},  // at the bound is within it
        {{1.3, 1.25, 1.4, 5}, 1.2, Verdict::Broken},
        {{1.1, 1.0, 1.3, 5}, 1.2, Verdict::Inconclusive},   // median within, spread across
        {{1.25, 1.1, 1.3, 5}, 1.2, Verdict::Inconclusive},  // median above, spread across
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerdictOf(c.spread, c.bound), c.verdict)
            << c.spread.median << " " << c.spread.low << "-" << c.spread.high << " against " << c.bound;
}

// A command and its floor whose times follow a script of ratios, one a round (the floor a constant second).
struct Scripted {
    std::vector<double> ratios;
    int rounds = 0;
    std::vector<double> Round(int round) {
        EXPECT_EQ(round, rounds);  // rounds are numbered from 0 in the order taken
        const double ratio = ratios.at(static_cast<std::size_t>(rounds) % ratios.size());
        ++rounds;
        return {ratio, 1.0};
    }
};

TEST(BenchRoundsTest, ALineIsMeasuredAgainUntilItsRoundsDecideAndSaysWhenTheyCannot) {
    struct Case {
        const char* what;
        std::vector<double> ratios;  // repeated for as many rounds as are taken
        int rounds;                  // the rounds the line took
        bool kept;
        int exitStatus;
    };
    const Case cases[] = {
        {"well within: five rounds", {1.0, 1.1, 0.9, 1.05, 0.95}, 5, true, 0},
        {"one slow round of five changes nothing", {1.0, 1.1, 0.9, 1.05, 4.0}, 5, true, 0},
        {"above in every round: measured again, then broken", {1.5, 1.6, 1.4, 1.55, 1.45}, 15, false, 1},
        {"the spread across the bound: measured again, then inconclusive",
         {1.0, 1.4, 1.1, 1.3, 1.2},
         15,
         false,
         3},
        // The first five rounds straddle the bound; the ten more, taken with them, put its middle half
        // within it.
        {"undecided at first, kept with the rounds taken again",
         {1.3, 1.3, 1.3, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
         15,
         true,
         0},
    };
    for (const Case& c : cases) {
        bounds_detail::Current() = {};
        Scripted script{c.ratios};
        const bool kept = KeepBoundsInRounds({{std::string("a command, ") + c.what, 0, 1, 1.2}},
                                             [&](int round) { return script.Round(round); });
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(script.rounds, c.rounds) << c.what;
        EXPECT_EQ(BenchExitStatus(), c.exitStatus) << c.what;
    }
    bounds_detail::Current() = {};
}

TEST(BenchRoundsTest, OneLineAboveItsBoundFailsTheBenchWhateverTheOthersSay) {
    bounds_detail::Current() = {};
    Scripted script{{1.5, 1.6, 1.4}};
    // The kept line and the shown one come from the same rounds as the broken one.
    const bool kept = KeepBoundsInRounds(
        {{"kept", 1, 1, 2.0}, {"shown", 1}, {"broken", 0, 1, 1.2}, {"within a second", 1, 0, 1.0, 1.0}},
        [&](int round) { return script.Round(round); });
    EXPECT_FALSE(kept);
    EXPECT_EQ(BenchExitStatus(), 1);
    // An undecided line does not hide a broken one, nor a failed run a broken line.
    bounds_detail::Current().inconclusive = true;
    EXPECT_EQ(BenchExitStatus(), 1);
    FailRun("a run that did not finish");
    EXPECT_EQ(BenchExitStatus(), 2);
    bounds_detail::Current() = {};
}

TEST(BenchRoundsTest, EachSideGoesFirstInTurn) {
    std::string order;
    auto side = [&](char name) {
        return [&order, name] {
            order += name;
            return 1.0;
        };
    };
    for (int round = 0; round < 4; ++round) {
        const auto seconds = TakeTurns({side('a'), side('b'), side('c')}, round);
        EXPECT_EQ(seconds.size(), 3u);
        order += ' ';
    }
    EXPECT_EQ(order, "abc bca cab abc ");
}

}  // namespace
}  // namespace qor::bench
