// The keyed collection filled and searched at project sizes: tens of thousands of keyed items must fill
// in linear time (each add checks its key), and the built-in walk must stay a pointer chase.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/QorCollection.h"

using namespace qor::core;

namespace {

std::vector<std::string> Keys(int n) {
    std::vector<std::string> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) keys.push_back("Cab " + std::to_string(i % 64) + " Dev " + std::to_string(i));
    return keys;
}

void BM_KeyedAdd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    std::vector<TQorCollectionItem> items(n);
    for (auto _ : state) {
        TQorCollection c;
        for (int i = 0; i < n; ++i) c.Add(&items[i], false, keys[i]);
        benchmark::DoNotOptimize(c.Count());
    }
    state.SetComplexityN(n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_KeyedAdd)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void BM_GetItemByKeyAndPosition(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    std::vector<TQorCollectionItem> items(n);
    TQorCollection c;
    for (int i = 0; i < n; ++i) c.Add(&items[i], false, keys[i]);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.GetItem(keys[i]));
        benchmark::DoNotOptimize(c.GetItem(static_cast<std::int32_t>(i + 1)));
        i = (i + 7919) % n;
    }
}
BENCHMARK(BM_GetItemByKeyAndPosition)->Arg(100000);

void BM_Walk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<TQorCollectionItem> items(n);
    TQorCollection c;
    for (int i = 0; i < n; ++i) c.Add(&items[i], false, "");
    for (auto _ : state) {
        int seen = 0;
        for (c.First(); !c.Eof(); c.Next()) seen += c.Current() != nullptr;
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_Walk)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
