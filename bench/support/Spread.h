// The figures of a bound line over the rounds of a run, and what they say about the bound: one timing of
// a command against one of its floor decides nothing on a machine that does other work, so each side is
// timed in several rounds and the line's ratio is read from all of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qor::bench {

// The median of a line's ratios and their middle half, from the lower to the upper quartile (linear
// between the nearest ranks): a burst of another process's work that lands in one round of five moves
// neither.
struct Spread {
    double median = 0, low = 0, high = 0;
    std::size_t rounds = 0;
};

namespace spread_detail {
// The value at rank `at` (0 to size - 1, between ranks linear) of sorted values.
inline double AtRank(const std::vector<double>& sorted, double at) {
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double part = at - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * part;
}
}  // namespace spread_detail

// No values: an empty spread of no rounds.
inline Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const double last = static_cast<double>(values.size() - 1);
    return {spread_detail::AtRank(values, last / 2), spread_detail::AtRank(values, last / 4),
            spread_detail::AtRank(values, last * 3 / 4), values.size()};
}

enum class Verdict { Kept, Broken, Inconclusive };

// Kept when the middle half of the rounds lies within the bound, broken when it lies above it; when the
// bound falls within it, the spread is larger than the median's margin to the bound and the rounds cannot
// tell which side the line is on: a verdict then would be chance.
inline Verdict VerdictOf(const Spread& s, double bound) {
    if (s.high <= bound) return Verdict::Kept;
    if (s.low > bound) return Verdict::Broken;
    return Verdict::Inconclusive;
}

}  // namespace qor::bench
