// Renders every pathological input at size n and 10n with the engine and, as anchors, with the
// other renderers that were found, and prints one CSV line per input and renderer: the sizes in
// bytes and the best time of each in microseconds. scripts/bench-renderer-pathological turns
// it into a table of ratios; a linear parser stays near 10.
//
//   pendra_renderer_pathological [--inputs FOLDER] [--filter TEXT] [--only NAME] [--no-anchors]
//   pendra_renderer_pathological --list
// --inputs also writes each text to FOLDER/<name>.<size>.md, for the run through the loader;
// --filter keeps the inputs whose names hold TEXT, --only the one named NAME, and --list
// prints the names.
#include "pathological_inputs.hpp"
#include "pendra/renderer/markdown.hpp"
#include "reference_renderers.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Render = std::function<std::size_t(const std::string&)>;

// The best of two to five runs, no more once they have taken half a second: the first, cold one
// pays for the fresh memory, and on a machine shared with other work the fastest run is the one
// least disturbed by it.
double best_microseconds(const Render& render, const std::string& text) {
    double best = 0;
    double total = 0;
    for (int run = 0; run < 5 && (run < 2 || total < 5e5); ++run) {
        auto start = std::chrono::steady_clock::now();
        std::size_t size = render(text);
        auto end = std::chrono::steady_clock::now();
        asm volatile("" : : "r"(size));
        double us = std::chrono::duration<double, std::micro>(end - start).count();
        total += us;
        best = run == 0 || us < best ? us : best;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    std::string inputs_folder;
    std::string filter;
    std::string only;
    bool anchors = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inputs") == 0 && i + 1 < argc) {
            inputs_folder = argv[++i];
        } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            filter = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(argv[i], "--no-anchors") == 0) {
            anchors = false;
        } else if (std::strcmp(argv[i], "--list") == 0) {
            for (const auto& input : pendra::bench::pathological_inputs()) {
                std::printf("%s\n", input.name);
            }
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--inputs FOLDER] [--filter TEXT] [--only NAME] "
                         "[--no-anchors] | --list\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<std::pair<const char*, Render>> renderers;
    renderers.emplace_back("pendra", [](const std::string& text) {
        return pendra::renderer::to_html(text, pendra::renderer::Options::preview()).size();
    });
#ifdef PENDRA_HAVE_CMARK_GFM
    if (anchors) {
        renderers.emplace_back("cmark", [](const std::string& text) {
            return pendra::reference::render_cmark(text, false).size();
        });
        renderers.emplace_back("cmark-gfm", [](const std::string& text) {
            return pendra::reference::render_cmark(text, true).size();
        });
    }
#endif
#ifdef PENDRA_HAVE_MD4C
    if (anchors) {
        renderers.emplace_back("md4c", [](const std::string& text) {
            return pendra::reference::render_md4c(text, true).size();
        });
    }
#endif

    if (only.empty()) {
        std::printf("input,renderer,size_n,size_10n,us_n,us_10n\n");
    }
    for (const pendra::bench::PathologicalInput& input : pendra::bench::pathological_inputs()) {
        if ((!filter.empty() && std::strstr(input.name, filter.c_str()) == nullptr) ||
            (!only.empty() && only != input.name)) {
            continue;
        }
        std::string small = input.generate(input.n);
        std::string large = input.generate(input.n * 10);
        if (!inputs_folder.empty()) {
            std::ofstream(inputs_folder + "/" + input.name + ".n.md", std::ios::binary) << small;
            std::ofstream(inputs_folder + "/" + input.name + ".10n.md", std::ios::binary) << large;
        }
        for (const auto& [name, render] : renderers) {
            double us_small = best_microseconds(render, small);
            // A quadratic anchor would take minutes at 10n; its ratio is plain already at n.
            double us_large = us_small > 1e5 ? -1 : best_microseconds(render, large);
            std::printf("%s,%s,%zu,%zu,%.0f,%.0f\n", input.name, name, small.size(), large.size(),
                        us_small, us_large);
            std::fflush(stdout);
        }
    }
    return 0;
}
