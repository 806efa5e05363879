// The keyed collection filled and searched at project sizes: tens of thousands of keyed items must fill
// in linear time (each add checks its key), and the built-in walk must stay a pointer chase. Each against
// the hand-written alternative, the items in a vector in their order with a hash map from key to place:
// within three times it, the median of the rounds, each taking turns with its alternative.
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

void BM_KeyedAdd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    std::vector<TQorCollectionItem> items(n);
    for (auto _ : state)
        qor::bench::KeepBoundOfRepeated("Keyed add, " + std::to_string(n) + " items", 3.0,
                                        [&] {
                                            TQorCollection c;
                                            for (int i = 0; i < n; ++i) c.Add(&items[i], false, keys[i]);
                                            benchmark::DoNotOptimize(c.Count());
                                        },
                                        {[&] {
                                            PlainKeyed c;
                                            for (int i = 0; i < n; ++i) c.Add(&items[i], keys[i]);
                                            benchmark::DoNotOptimize(c.items.size());
                                        }});
}
BENCHMARK(BM_KeyedAdd)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A run: this many items found by key and by position, each with a stride through the list.
constexpr int kLookupsARun = 10000;

void BM_GetItemByKeyAndPosition(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> keys = Keys(n);
    std::vector<TQorCollectionItem> items(n);
    TQorCollection c;
    PlainKeyed plain;
    for (int i = 0; i < n; ++i) {
        c.Add(&items[i], false, keys[i]);
        plain.Add(&items[i], keys[i]);
    }
    for (auto _ : state)
        qor::bench::KeepBoundOfRepeated(
            "Item by key and by position, " + std::to_string(n) + " items", 3.0,
            [&] {
                for (int k = 0, i = 0; k < kLookupsARun; ++k, i = (i + 7919) % n) {
                    benchmark::DoNotOptimize(c.GetItem(keys[i]));
                    benchmark::DoNotOptimize(c.GetItem(static_cast<std::int32_t>(i + 1)));
                }
            },
            {[&] {
                for (int k = 0, i = 0; k < kLookupsARun; ++k, i = (i + 7919) % n) {
                    benchmark::DoNotOptimize(plain.items[plain.places.find(keys[i])->second]);
                    benchmark::DoNotOptimize(plain.items[static_cast<std::size_t>(i)]);
                }
            }});
}
BENCHMARK(BM_GetItemByKeyAndPosition)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Walk(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<TQorCollectionItem> items(n);
    TQorCollection c;
    std::vector<TQorCollectionItem*> list;
    for (int i = 0; i < n; ++i) {
        c.Add(&items[i], false, "");
        list.push_back(&items[i]);
    }
    for (auto _ : state)
        qor::bench::KeepBoundOfRepeated("Walk, " + std::to_string(n) + " items", 3.0,
                                        [&] {
                                            int seen = 0;
                                            for (c.First(); !c.Eof(); c.Next())
                                                seen += c.Current() != nullptr;
                                            benchmark::DoNotOptimize(seen);
                                        },
                                        {[&] {
                                            int seen = 0;
                                            for (TQorCollectionItem* item : list) seen += item != nullptr;
                                            benchmark::DoNotOptimize(seen);
                                        }});
}
BENCHMARK(BM_Walk)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qor::bench::RunBenchmarksWithBounds(argc, argv); }
