// Throughput of the Markdown engine against two C renderers on one corpus of real-world
// Markdown (scripts/bench-renderer gathers it and names it in PENDRA_BENCH_CORPUS). Each library
// runs with the extensions closest to the preview's set, and every run makes a fresh output, as
// a render of the preview does. The comparisons are compiled in only where their libraries are.
#include "pendra/renderer/markdown.hpp"
#include "reference_renderers.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string& corpus() {
    static const std::string text = [] {
        const char* path = std::getenv("PENDRA_BENCH_CORPUS");
        if (path == nullptr) {
            return std::string();
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return text;
}

// Runs `render` over the corpus once per iteration and reports the input bytes per second.
template <typename Render> void run(benchmark::State& state, Render render) {
    const std::string& text = corpus();
    if (text.empty()) {
        state.SkipWithError("set PENDRA_BENCH_CORPUS to a Markdown file (scripts/bench-renderer)");
        return;
    }
    std::size_t output = 0;
    for (auto _ : state) {
        output = render(text);
        benchmark::DoNotOptimize(output);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["output_bytes"] = static_cast<double>(output);
}

void RenderPendra(benchmark::State& state) {
    run(state, [](const std::string& text) {
        std::string html;
        pendra::renderer::write_html(text, pendra::renderer::Options::preview(), html);
        return html.size();
    });
}
BENCHMARK(RenderPendra)->Unit(benchmark::kMillisecond);

#ifdef PENDRA_HAVE_CMARK_GFM
void RenderCmarkGfm(benchmark::State& state) {
    run(state,
        [](const std::string& text) { return pendra::reference::render_cmark(text, true).size(); });
}
BENCHMARK(RenderCmarkGfm)->Unit(benchmark::kMillisecond);
#endif

#ifdef PENDRA_HAVE_MD4C
void RenderMd4c(benchmark::State& state) {
    run(state,
        [](const std::string& text) { return pendra::reference::render_md4c(text, true).size(); });
}
BENCHMARK(RenderMd4c)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
