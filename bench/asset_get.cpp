// Serving the largest asset: one look-up and one decompression into a new buffer per request.
#include "pendra/manifest/asset_table.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Picks the asset whose get() result is largest before the timed loop, so each iteration times one
// get() of that key alone; sizes come from get(), not from the span the iteration passes in.
void AssetGetLargest(benchmark::State& state) {
    auto assets = pendra::manifest::embedded_assets();
    std::string largest;
    std::size_t largest_size = 0;
    assets->iterate([&](std::string_view key, std::span<const std::uint8_t>) {
        std::size_t size = assets->get(key)->size();
        // The first key seen starts the search, and a later key replaces it only when strictly
        // larger, so ties keep the earlier key.
        if (largest.empty() || size > largest_size) {
            largest = key;
            largest_size = size;
        }
    });
    if (largest.empty()) {
        state.SkipWithError("the asset table is empty");
        return;
    }
    for (auto _ : state) {
        auto bytes = assets->get(largest);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(largest);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largest_size));
}

BENCHMARK(AssetGetLargest)->Unit(benchmark::kMillisecond);

} // namespace
