// Renders every pathological input at size n and 10n with the engine and, as anchors, with the
// other renderers that were found, and prints one CSV line per input and renderer: the sizes in
// bytes and the processor time of each in microseconds. scripts/bench-renderer-pathological
// turns it into a table of ratios; a linear parser stays near 10.
//
//   pendra_renderer_pathological [--inputs FOLDER] [--filter TEXT] [--only NAME] [--no-anchors]
//   pendra_renderer_pathological --list
// --inputs also writes each text to FOLDER/<name>.<size>.md, for the run through the loader;
// --filter keeps the inputs whose names hold TEXT, --only the one named NAME, and --list
// prints the names.
#include "pathological_inputs.hpp"
#include "pendra/renderer/markdown.hpp"
#include "reference_renderers.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Render = std::function<std::size_t(const std::string&)>;

// The processor time the process has used, in microseconds. On a machine shared with other
// work, time spent waiting for a processor would swamp the figures of the small inputs.
double cpu_microseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The processor time of `count` renders of `text` in a row, per render.
double time_each(const Render& render, const std::string& text, int count) {
    double start = cpu_microseconds();
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) {
        size += render(text);
    }
    double us = (cpu_microseconds() - start) / count;
    asm volatile("" : : "r"(size));
    return us;
}

struct Times {
    double small = 0;
    double large = -1; // not run
};

// The times of the median one of three to fifteen rounds, each rendering the large text once
// and then the small one ten times, no more once the large ones have taken half a second, after
// an uncounted run that pays for the fresh memory; the median is taken by the ratio of the two.
// A virtual machine's speed comes and goes by as much as half, for seconds at a time, so the
// best times of each size could come from different speeds. The two renders of one round,
// equally long and next to each other, mostly see the same speed, and the median round is one
// that did.
Times median_round(const Render& render, const std::string& small, const std::string& large) {
    time_each(render, small, 1);
    Times first{time_each(render, small, 1), -1};
    // A quadratic anchor would take minutes at 10n; its ratio is plain already at n.
    if (first.small > 1e5) {
        return first;
    }
    std::vector<Times> rounds;
    double total = 0;
    while (rounds.size() < 15 && (rounds.size() < 3 || total < 5e5)) {
        double us_large = time_each(render, large, 1);
        rounds.push_back({time_each(render, small, 10), us_large});
        total += us_large;
    }
    auto middle = rounds.begin() + static_cast<std::ptrdiff_t>((rounds.size() - 1) / 2);
    std::nth_element(rounds.begin(), middle, rounds.end(), [](const Times& a, const Times& b) {
        return a.large / a.small < b.large / b.small;
    });
    return *middle;
}

} // namespace

int main(int argc, char** argv) {
    // Keep every freed block in the heap rather than handing it back to the system: a render
    // that gets fresh pages pays for mapping them in, which on a virtual machine can cost more
    // than the render itself, and would then be timed instead of the parser.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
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
            Times times = median_round(render, small, large);
            std::printf("%s,%s,%zu,%zu,%.0f,%.0f\n", input.name, name, small.size(), large.size(),
                        times.small, times.large);
            std::fflush(stdout);
        }
    }
    return 0;
}
