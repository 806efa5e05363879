// A bench's bound on its ratio to the hand-written floor: the ratio and the bound shown as counters, a
// line saying whether it was kept, and the bench's exit status 1 when any was broken.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace qor::bench {

inline bool& AnyBoundBroken() {
    static bool broken = false;
    return broken;
}

inline void KeepBound(benchmark::State& state, const std::string& what, double ratio, double bound) {
    state.counters["ratio"] = ratio;
    state.counters["bound"] = bound;
    const bool kept = ratio <= bound;
    if (!kept) AnyBoundBroken() = true;
    std::printf("%s: %.2fx the floor, bound %.1fx %s\n", what.c_str(), ratio, bound,
                kept ? "kept" : "BROKEN");
}

// The main of a bench with bounds.
inline int RunBenchmarksWithBounds(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return AnyBoundBroken() ? 1 : 0;
}

}  // namespace qor::bench
