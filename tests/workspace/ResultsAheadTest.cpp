// The results of a list worked out ahead on threads of their own, begun in the order asked for.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "workspace/ResultsAhead.h"

namespace qor::workspace {
namespace {

// Begun in the order given (on one thread, so the order is seen as it is), or in the list's own when none
// is given; either way each result is the one of its own index, taken in the list's order.
TEST(ResultsAheadTest, ItemsAreBegunInTheOrderGivenAndTakenInTheListsOrder) {
    const std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> cases = {
        {{}, {0, 1, 2, 3, 4}},
        {{3, 0, 4, 1, 2}, {3, 0, 4, 1, 2}},
    };
    for (const auto& [order, begun] : cases) {
        std::mutex m;
        std::vector<std::size_t> seen;
        {
            ResultsAhead<std::string> ahead(
                5, 1,
                [&](std::size_t i) {
                    std::lock_guard lock(m);
                    seen.push_back(i);
                    return "item " + std::to_string(i);
                },
                order);
            for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(ahead.Take(i), "item " + std::to_string(i));
        }
        EXPECT_EQ(seen, begun);
    }
}

}  // namespace
}  // namespace qor::workspace
