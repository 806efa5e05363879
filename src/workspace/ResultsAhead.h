// The results of a list worked out on a few threads of their own, taken in the list's order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace qor::workspace {

// The results of a list worked out on a few threads of their own, ahead of the pass, which takes them in
// the list's order: the work only reads, each item its own file, so the list costs about the time of its
// largest items instead of the sum of all, and the pass meets a result no later than it needs it. Items not
// begun when the object goes are never worked out.
template <class Result>
class ResultsAhead {
  public:
    // `firstBegun`, when given, is the order in which the items are begun (every index once): the largest
    // first, so that the list is not left waiting for one begun last.
    ResultsAhead(std::size_t count, std::size_t mostThreads, std::function<Result(std::size_t)> work,
                 std::vector<std::size_t> firstBegun = {})
        : count_(count), work_(std::move(work)), order_(std::move(firstBegun)) {
        for (std::size_t i = 0; i < count_; ++i) {
            promises_.push_back(std::make_shared<std::promise<Result>>());
            results_.push_back(promises_.back()->get_future());
        }
        const std::size_t threads =
            std::min<std::size_t>({count_, std::max(1u, std::thread::hardware_concurrency()), mostThreads});
        for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
    }
    ~ResultsAhead() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    ResultsAhead(const ResultsAhead&) = delete;
    ResultsAhead& operator=(const ResultsAhead&) = delete;

    Result Take(std::size_t i) { return results_[i].get(); }

  private:
    void Work() {
        for (std::size_t k = next_++; k < count_ && !stop_; k = next_++) {
            const std::size_t i = order_.empty() ? k : order_[k];
            promises_[i]->set_value(work_(i));
        }
    }

    std::size_t count_;
    std::function<Result(std::size_t)> work_;
    std::vector<std::size_t> order_;
    std::vector<std::shared_ptr<std::promise<Result>>> promises_;
    std::vector<std::future<Result>> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace qor::workspace
