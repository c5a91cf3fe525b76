// Stable sort of sort entries: the merge sort against std::stable_sort on the same keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "framework/merge_sort.h"

namespace {
// Times two stable sorts over the same pseudo-random entries, so their rates can be compared size
// by size. Both benchmarks build the keys before timing starts and copy them afresh in each
// iteration, so both figures include that copy.
struct Entry {
    unsigned key;
    unsigned row;
};
}  // namespace

// A specialization must stand in a namespace enclosing its template, hence the break in the
// unnamed namespace.
template <>
struct SortOrder<Entry> {
    static bool NotAfter(const Entry& a, const Entry& b) { return a.key <= b.key; }
    static int Compare(const Entry& a, const Entry& b) {
        // Comparing avoids unsigned wraparound: 1 - 2 would give a huge positive value, not -1.
        return a.key < b.key ? -1 : a.key > b.key;
    }
};

namespace {

std::vector<Entry> Keys(size_t n) {
    std::mt19937 rng(1);
    // For n = 1024 the keys span 0..256, about four entries each, so ties are common.
    std::uniform_int_distribution<unsigned> key(0, static_cast<unsigned>(n / 4));
    std::vector<Entry> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = {key(rng), static_cast<unsigned>(i)};
    }
    return v;
}

void BM_MergeSort(benchmark::State& state) {
    const std::vector<Entry> keys = Keys(static_cast<size_t>(state.range(0)));
    std::vector<Entry> work(keys.size());
    for (auto _ : state) {
        // Without a fresh copy, later iterations would sort already sorted data.
        std::vector<Entry> v = keys;
        MergeSort(v.data(), static_cast<int>(v.size()), work.data());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MergeSort)->Range(1 << 10, 1 << 20);

void BM_StdStableSort(benchmark::State& state) {
    const std::vector<Entry> keys = Keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<Entry> v = keys;
        std::stable_sort(v.begin(), v.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdStableSort)->Range(1 << 10, 1 << 20);

}  // namespace

BENCHMARK_MAIN();
