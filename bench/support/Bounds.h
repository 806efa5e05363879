// A bench's bounds: each figure of a user's command set against its hand-written floor, printed with its
// bound and whether it was kept. Every bench ends through BenchExitStatus, so that a broken bound fails
// the bench (exit 1) as a failed run does (exit 2), whatever prints before it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qor::bench {

namespace bounds_detail {
struct Verdicts {
    bool broken = false, failed = false;
};
inline Verdicts& Current() {
    static Verdicts verdicts;
    return verdicts;
}
}  // namespace bounds_detail

// `ratio` is the figure over its floor; kept when it is at most `bound`. Said on one line; a broken bound
// is remembered for the exit status. Returns whether it was kept.
inline bool KeepBound(const std::string& what, double ratio, double bound) {
    const bool kept = ratio <= bound;
    if (!kept) bounds_detail::Current().broken = true;
    std::printf("%s: %.2fx the floor, bound %.1fx %s\n", what.c_str(), ratio, bound,
                kept ? "kept" : "BROKEN");
    std::fflush(stdout);
    return kept;
}

// A step of a command as a row of a bench's table: its time, its floor and their ratio (a floor of 0:
// none), and with a bound above 0 whether the bound was kept, remembered as above. Returns whether it was.
inline bool KeepBound(const std::string& step, double time, double floor, double bound) {
    std::printf("  %-58s %9.3f s", step.c_str(), time);
    if (floor > 0) std::printf("  floor %9.3f s  ratio %6.2f", floor, time / floor);
    const bool kept = bound <= 0 || (floor > 0 && time <= bound * floor);
    if (bound > 0) {
        if (!kept) bounds_detail::Current().broken = true;
        std::printf("  bound %.1fx %s", bound, kept ? "kept" : "BROKEN");
    }
    std::printf("\n");
    std::fflush(stdout);
    return kept;
}

// A step shown with its floor, without a bound of its own.
inline void ShowStep(const std::string& step, double time, double floor = 0) {
    KeepBound(step, time, floor, 0);
}

// The same for a google-benchmark figure, with the ratio and the bound among its counters.
inline bool KeepBound(benchmark::State& state, const std::string& what, double ratio, double bound) {
    state.counters["ratio"] = ratio;
    state.counters["bound"] = bound;
    return KeepBound(what, ratio, bound);
}

// A run that could not give its figures (a set-up that failed, a command that did not finish): said on
// stderr, and the bench exits with 2.
inline void FailRun(const std::string& why) {
    bounds_detail::Current().failed = true;
    std::fprintf(stderr, "FAILED: %s\n", why.c_str());
}

// 2 when a run failed, 1 when a bound broke, else 0: what every bench's main returns.
inline int BenchExitStatus() {
    if (bounds_detail::Current().failed) return 2;
    return bounds_detail::Current().broken ? 1 : 0;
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
// the bench's exit status.
inline int RunBenchmarksWithBounds(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    FailureSeeingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitStatus();
}

// A command's benchmark set against its floor's benchmark, run with the same arguments: the first's real
// time (the median of repetitions, when repeated) within `bound` times the second's.
struct FloorPair {
    std::string command, floor;
    double bound;
};

// The console report of google-benchmark that also keeps the time of every run, by benchmark and
// arguments, and sets each pair's against its floor once the runs have ended.
class FloorPairReporter final : public benchmark::ConsoleReporter {
  public:
    explicit FloorPairReporter(std::vector<FloorPair> pairs) : pairs_(std::move(pairs)) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) FailRun(run.benchmark_name() + ": " + run.error_message);
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Time& t = times_[{run.run_name.function_name, run.run_name.args}];
            if (median || !t.median) t = {run.GetAdjustedRealTime(), median};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const FloorPair& pair : pairs_)
            for (const auto& [key, command] : times_) {
                if (key.first != pair.command) continue;
                const auto floor = times_.find({pair.floor, key.second});
                if (floor == times_.end() || floor->second.value <= 0) continue;
                const std::string args = key.second.empty() ? "" : "/" + key.second;
                KeepBound(pair.command + args + " against " + pair.floor + args,
                          command.value / floor->second.value, pair.bound);
            }
    }

  private:
    struct Time {
        double value = 0;
        bool median = false;
    };
    std::vector<FloorPair> pairs_;
    std::map<std::pair<std::string, std::string>, Time> times_;
};

// The main of a google-benchmark bench whose floors are benchmarks of their own: the benchmarks named on
// the command line (all by default), each pair set against its floor, then the bench's exit status.
inline int RunBenchmarksAgainstFloors(int argc, char** argv, std::vector<FloorPair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    FloorPairReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return BenchExitStatus();
}

}  // namespace qor::bench
