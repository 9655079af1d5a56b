// Throughput of the Markdown engine against two C renderers on one corpus of real-world
// Markdown (scripts/bench-renderer gathers it and names it in PENDRA_BENCH_CORPUS). Each library
// runs with the extensions closest to the preview's set, and every run makes a fresh output, as
// a render of the preview does. The comparisons are compiled in only where their libraries are.
#include "pendra/renderer/markdown.hpp"

#include <benchmark/benchmark.h>

#ifdef PENDRA_HAVE_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#endif
#ifdef PENDRA_HAVE_MD4C
#include <md4c-html.h>
#endif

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
// Tables, strikethrough, task lists, footnotes and smart punctuation, raw HTML passed through.
void RenderCmarkGfm(benchmark::State& state) {
    cmark_gfm_core_extensions_ensure_registered();
    const int options = CMARK_OPT_UNSAFE | CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES;
    run(state, [options](const std::string& text) {
        cmark_parser* parser = cmark_parser_new(options);
        for (const char* name : {"table", "strikethrough", "tasklist"}) {
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
        }
        cmark_parser_feed(parser, text.data(), text.size());
        cmark_node* document = cmark_parser_finish(parser);
        char* html =
            cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
        std::size_t size = std::char_traits<char>::length(html);
        std::free(html);
        cmark_node_free(document);
        cmark_parser_free(parser);
        return size;
    });
}
BENCHMARK(RenderCmarkGfm)->Unit(benchmark::kMillisecond);
#endif

#ifdef PENDRA_HAVE_MD4C
void append_output_cb(const MD_CHAR* text, MD_SIZE size, void* data) {
    static_cast<std::string*>(data)->append(text, size);
}

// Tables, strikethrough and task lists (it has neither footnotes nor smart punctuation).
void RenderMd4c(benchmark::State& state) {
    run(state, [](const std::string& text) {
        std::string html;
        md_html(text.data(), static_cast<MD_SIZE>(text.size()), append_output_cb, &html,
                MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS, 0);
        return html.size();
    });
}
BENCHMARK(RenderMd4c)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
