// The keyed collection filled and searched at project sizes: tens of thousands of keyed items must fill
// in linear time (each add checks its key), and the built-in walk must stay a pointer chase. Each against
// the hand-written alternative, the items in a vector in their order with a hash map from key to place:
// within three times it.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Bounds.h"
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

// The hand-written keyed list: the items in order, and a hash map from key to place.
struct PlainKeyed {
    std::vector<TQorCollectionItem*> items;
    std::unordered_map<std::string, std::size_t> places;
    bool Add(TQorCollectionItem* item, const std::string& key) {
        if (!places.emplace(key, items.size()).second) return false;
        items.push_back(item);
        return true;
    }
};

void BM_PlainKeyedAdd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    std::vector<TQorCollectionItem> items(n);
    for (auto _ : state) {
        PlainKeyed c;
        for (int i = 0; i < n; ++i) c.Add(&items[i], keys[i]);
        benchmark::DoNotOptimize(c.items.size());
    }
}
BENCHMARK(BM_PlainKeyedAdd)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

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

void BM_PlainGetItemByKeyAndPosition(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    std::vector<TQorCollectionItem> items(n);
    PlainKeyed c;
    for (int i = 0; i < n; ++i) c.Add(&items[i], keys[i]);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.items[c.places.find(keys[i])->second]);
        benchmark::DoNotOptimize(c.items[static_cast<std::size_t>(i)]);
        i = (i + 7919) % n;
    }
}
BENCHMARK(BM_PlainGetItemByKeyAndPosition)->Arg(100000);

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

void BM_PlainWalk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<TQorCollectionItem> items(n);
    std::vector<TQorCollectionItem*> list;
    for (int i = 0; i < n; ++i) list.push_back(&items[i]);
    for (auto _ : state) {
        int seen = 0;
        for (TQorCollectionItem* item : list) seen += item != nullptr;
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(BM_PlainWalk)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return qor::bench::RunBenchmarksAgainstFloors(
        argc, argv,
        {
            {"BM_KeyedAdd", "BM_PlainKeyedAdd", 3.0},
            {"BM_GetItemByKeyAndPosition", "BM_PlainGetItemByKeyAndPosition", 3.0},
            {"BM_Walk", "BM_PlainWalk", 3.0},
        });
}
