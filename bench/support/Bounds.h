// A bench's bounds: each figure of a user's command set against its hand-written floor, printed with its
// bound and whether it was kept. A timed figure is taken in several rounds, the command and its floor
// taking turns within each, and the line's median ratio is held against the bound with the spread of the
// rounds beside it; a line whose spread reaches across its bound is measured again in more rounds, and
// when the bound still lies within the spread the line says so instead of passing or failing by chance.
// Every bench ends through BenchExitStatus, so that a broken bound fails the bench (exit 1) as a failed
// run does (exit 2) and a line the rounds could not decide does (exit 3), whatever prints before it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Spread.h"

namespace qor::bench {

namespace bounds_detail {
struct Verdicts {
    bool broken = false, failed = false, inconclusive = false;
};
inline Verdicts& Current() {
    static Verdicts verdicts;
    return verdicts;
}
}  // namespace bounds_detail

// A figure that is no timing (a resident set's growth, taken where it peaks): `ratio` is the figure over
// its limit; kept when it is at most `bound`. Said on one line; a broken bound is remembered for the exit
// status. Returns whether it was kept.
inline bool KeepBound(const std::string& what, double ratio, double bound) {
    const bool kept = ratio <= bound;
    if (!kept) bounds_detail::Current().broken = true;
    std::printf("%s: %.2fx the floor, bound %.1fx %s\n", what.c_str(), ratio, bound,
                kept ? "kept" : "BROKEN");
    std::fflush(stdout);
    return kept;
}

// --- timed figures, in rounds ---

// How many rounds a run of bound lines takes: `rounds` first; then, when a line's middle half is not yet
// within its bound, twice as many more, and all of them decide. A line is looked at twice at most, so more
// rounds firm a figure up without letting a line be retried until it happens to pass.
struct RoundPlan {
    int rounds = 5;
};

// A line of a bench's table: a command's time (its index among the seconds a round gives) against its
// floor's, or against a fixed limit. The ratio is taken within each round, so that a burst of another
// process's work that slows a round weighs on the command and on its floor alike.
inline constexpr std::size_t kNoFloor = static_cast<std::size_t>(-1);
struct BoundLine {
    std::string what;
    std::size_t command = 0;
    std::size_t floor = kNoFloor;  // kNoFloor: the command's time is shown alone
    double bound = 0;              // the most the command may take, in floors; 0: shown without one
    double limitSeconds = 0;       // above 0: held against this many seconds instead of a floor
};

namespace bounds_detail {
inline std::vector<double> Column(const std::vector<std::vector<double>>& rounds, std::size_t at) {
    std::vector<double> column;
    for (const auto& round : rounds) column.push_back(round.at(at));
    return column;
}

inline std::vector<double> Ratios(const std::vector<std::vector<double>>& rounds, const BoundLine& line) {
    std::vector<double> ratios;
    for (const auto& round : rounds) {
        const double floor = line.limitSeconds > 0 ? line.limitSeconds : round.at(line.floor);
        if (floor <= 0) throw std::runtime_error(line.what + ": a floor took no time");
        ratios.push_back(round.at(line.command) / floor);
    }
    return ratios;
}

inline const char* VerdictWord(Verdict v) {
    return v == Verdict::Kept ? "kept" : v == Verdict::Broken ? "BROKEN" : "INCONCLUSIVE";
}
}  // namespace bounds_detail

// Runs `round` (which times every side once, in the order it chooses for that round, and gives their
// seconds) in the rounds of `plan`, then says each line: its median ratio, the middle half of the rounds'
// ratios, each side's median time and the verdict, remembered for the exit status. Returns whether every
// line kept its bound.
inline bool KeepBoundsInRounds(const std::vector<BoundLine>& lines,
                               const std::function<std::vector<double>(int round)>& round,
                               RoundPlan plan = {}) {
    std::vector<std::vector<double>> rounds;
    auto take = [&](int count) {
        for (int i = 0; i < count; ++i) rounds.push_back(round(static_cast<int>(rounds.size())));
    };
    auto verdict = [&](const BoundLine& line) {
        return VerdictOf(SpreadOf(bounds_detail::Ratios(rounds, line)), line.bound);
    };
    take(plan.rounds);
    bool settled = true;
    for (const BoundLine& line : lines)
        if (line.bound > 0 && verdict(line) != Verdict::Kept) settled = false;
    if (!settled) take(plan.rounds * 2);
    bool kept = true;
    for (const BoundLine& line : lines) {
        const Spread time = SpreadOf(bounds_detail::Column(rounds, line.command));
        if (line.floor == kNoFloor && line.limitSeconds <= 0) {
            std::printf("  %s: %.3f s (spread %.3f-%.3f s, %zu rounds)\n", line.what.c_str(), time.median,
                        time.low, time.high, time.rounds);
            continue;
        }
        const Spread ratio = SpreadOf(bounds_detail::Ratios(rounds, line));
        const std::string against =
            line.limitSeconds > 0 ? std::to_string(static_cast<long>(line.limitSeconds * 1000 + 0.5)) + " ms"
                                  : "the floor";
        std::printf("%s: %.2fx %s (spread %.2f-%.2fx, %zu rounds; %.3f s against %.3f s)", line.what.c_str(),
                    ratio.median, against.c_str(), ratio.low, ratio.high, ratio.rounds, time.median,
                    line.limitSeconds > 0 ? line.limitSeconds
                                          : SpreadOf(bounds_detail::Column(rounds, line.floor)).median);
        if (line.bound > 0) {
            const Verdict v = VerdictOf(ratio, line.bound);
            std::printf(", bound %.1fx %s", line.bound, bounds_detail::VerdictWord(v));
            if (v == Verdict::Broken) bounds_detail::Current().broken = true;
            if (v == Verdict::Inconclusive) {
                bounds_detail::Current().inconclusive = true;
                std::printf(" (the bound lies within the spread: the median is %s it)",
                            ratio.median > line.bound ? "above" : "within");
            }
            kept = kept && v == Verdict::Kept;
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return kept;
}

// A side of a round whose time is the whole call of `run`; `before`, when given, runs untimed just before.
inline std::function<double()> Timed(std::function<void()> run, std::function<void()> before = {}) {
    return [run = std::move(run), before = std::move(before)] {
        if (before) before();
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

// Times every side once and gives their seconds in the sides' order. The side that goes first moves on by
// one each round: the run after another finds the files it left attached and in the cache, and that must
// favour none.
inline std::vector<double> TakeTurns(const std::vector<std::function<double()>>& sides, int round) {
    std::vector<double> seconds(sides.size());
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::size_t at = (i + static_cast<std::size_t>(round)) % sides.size();
        seconds[at] = sides[at]();
    }
    return seconds;
}

// One command against its floor, each side a call that gives its own seconds (what it prepares outside its
// timing), taking turns.
inline bool KeepBoundInRounds(const std::string& what, double bound, const std::function<double()>& command,
                              const std::function<double()>& floor, RoundPlan plan = {}) {
    return KeepBoundsInRounds(
        {{what, 0, 1, bound}},
        [&](int round) {
            return TakeTurns({command, floor}, round);
        },
        plan);
}

// A side shorter than this is repeated within its round until its floor lasts about as long: one timing of
// a few milliseconds is mostly the scheduler's.
inline constexpr double kShortestFloor = 0.1;

// How many runs a round of a short side takes: as many as bring the fastest of `floors` (the best of three
// warm runs of each) to kShortestFloor. `after`, when given, runs untimed after every run.
inline int RepeatsFor(const std::vector<std::function<void()>>& floors,
                      const std::function<void()>& after = {}) {
    double fastest = 1e9;
    for (const auto& floor : floors)
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            floor();
            fastest = std::min(
                fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (after) after();
        }
    return fastest >= kShortestFloor ? 1 : static_cast<int>(kShortestFloor / std::max(fastest, 1e-7)) + 1;
}

// A side of a round that runs `run` `repeats` times, `after` untimed after each, and gives the sum of their
// times.
inline std::function<double()> Repeated(std::function<void()> run, int repeats,
                                        std::function<void()> after = {}) {
    return [run = std::move(run), after = std::move(after), repeats] {
        double seconds = 0;
        for (int i = 0; i < repeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            run();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (after) after();
        }
        return seconds;
    };
}

// A command against its floor where one run of either is short: each runs as many times a round as bring
// the floor to kShortestFloor, and a round's figure is the sum of its runs. Where several floors are given
// (ways of doing the same work by hand), the faster of the round is the floor. `after`, when given, runs
// untimed after every run of every side, to bring back what the run changed.
inline bool KeepBoundOfRepeated(const std::string& what, double bound, const std::function<void()>& command,
                                const std::vector<std::function<void()>>& floors,
                                const std::function<void()>& after = {}, RoundPlan plan = {}) {
    const int repeats = RepeatsFor(floors, after);
    std::vector<std::function<double()>> sides = {Repeated(command, repeats, after)};
    for (const auto& floor : floors) sides.push_back(Repeated(floor, repeats, after));
    return KeepBoundsInRounds(
        {{what + (repeats > 1 ? " (" + std::to_string(repeats) + " runs a round)" : ""), 0, 1, bound}},
        [&](int round) {
            const auto seconds = TakeTurns(sides, round);
            return std::vector<double>{seconds[0], *std::min_element(seconds.begin() + 1, seconds.end())};
        },
        plan);
}

// A run that could not give its figures (a set-up that failed, a command that did not finish): said on
// stderr, and the bench exits with 2.
inline void FailRun(const std::string& why) {
    bounds_detail::Current().failed = true;
    std::fprintf(stderr, "FAILED: %s\n", why.c_str());
}

// 2 when a run failed, 1 when a bound broke, 3 when a line could not be decided, else 0: what every
// bench's main returns.
inline int BenchExitStatus() {
    if (bounds_detail::Current().failed) return 2;
    if (bounds_detail::Current().broken) return 1;
    return bounds_detail::Current().inconclusive ? 3 : 0;
}

// The console report of google-benchmark, which also takes a benchmark that stopped with an error as a
// failed run.
class FailureSeeingReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) FailRun(run.benchmark_name() + ": " + run.error_message);
        ConsoleReporter::ReportRuns(runs);
    }
};

// The main of a google-benchmark bench: the benchmarks named on the command line (all by default), then
// the bench's exit status. A benchmark that throws (a command that failed in a round) ends the run as a
// failed one.
inline int RunBenchmarksWithBounds(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    FailureSeeingReporter reporter;
    try {
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } catch (const std::exception& e) {
        FailRun(e.what());
    }
    benchmark::Shutdown();
    return BenchExitStatus();
}

}  // namespace qor::bench
