// Inputs built to make a Markdown parser quadratic, each rendered at size n and 10n. The time
// per input should grow about tenfold; scripts/bench-renderer-pathological prints the ratios.
#include "pendra/renderer/markdown.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Generator = std::string (*)(int n);

std::string repeat(std::string_view piece, int n) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

std::string nested_brackets(int n) {
    return repeat("[", n) + "a" + repeat("]", n);
}
std::string nested_images(int n) {
    return repeat("![", n) + "a" + repeat("](b)", n);
}
std::string nested_block_quotes(int n) {
    return repeat(">", n) + " a\n";
}
std::string nested_lists(int n) {
    return repeat("- ", n) + "a\n" + repeat("\n", n);
}
std::string nested_ordered_lists(int n) {
    return repeat("1. ", n) + "a\n" + repeat("  \n", n);
}
std::string nested_quotes_and_lists(int n) {
    return repeat("> - ", n) + "a\n" + repeat(">\n", n);
}
// Each line reopens the nesting that the line before closed again.
std::string list_nesting_lines(int n) {
    return repeat("- - - - - - - - - - a\nb\n", n);
}
std::string emphasis_openers(int n) {
    return repeat("*a ", n) + repeat("_b ", n);
}
// Built by appending: prepending a literal (operator+(const char*, std::string&&)) makes g++ 12
// at -O3 report a false -Wrestrict inside std::string::insert (GCC bug 105651).
std::string emphasis_closers(int n) {
    std::string out = "a";
    out += repeat(" a**", n);
    return out;
}
std::string emphasis_alternating(int n) {
    return repeat("*a_", n) + repeat("b_*", n);
}
std::string mismatched_strong(int n) {
    return repeat("**a *", n) + repeat("b** ", n);
}
std::string unclosed_links(int n) {
    return repeat("[a](b ", n);
}
std::string unclosed_link_parens(int n) {
    return repeat("[](", n);
}
std::string unclosed_titles(int n) {
    return repeat("[a](b \"c ", n);
}
std::string nested_link_texts(int n) {
    return repeat("[a", n) + repeat("](b)", n);
}
std::string reference_definitions(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "[r" + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
    }
    for (int i = 0; i < n; ++i) {
        out += "[r" + std::to_string(i) + "] ";
    }
    return out;
}
std::string reference_expansion(int n) {
    return "[a]: /" + std::string(static_cast<std::size_t>(n), 'x') + "\n\n" + repeat("[a]", n);
}
std::string backtick_runs(int n) {
    std::string out;
    for (int length = 1; static_cast<int>(out.size()) < n; ++length) {
        out.append(static_cast<std::size_t>(length), '`');
        out += " a ";
    }
    return out;
}
std::string unclosed_comments(int n) {
    return repeat("<!-- a ", n);
}
std::string unclosed_tags(int n) {
    return repeat("<a b=\"c ", n);
}
std::string many_entities(int n) {
    return repeat("&amp;&#123;&nope ", n);
}
std::string wide_table(int n) {
    return repeat("|a", n) + "|\n" + repeat("|-", n) + "|\n" + repeat("|b", n) + "|\n";
}
std::string wide_header_short_rows(int n) {
    return repeat("|a", n) + "|\n" + repeat("|-", n) + "|\n" + repeat("x\n", n);
}
std::string deep_footnotes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += "[^" + std::to_string(i) + "]: see [^" + std::to_string(i + 1) + "]\n\n";
    }
    return out + "start [^0]\n";
}

void render(benchmark::State& state, Generator generate) {
    std::string input = generate(static_cast<int>(state.range(0)));
    std::string out;
    for (auto _ : state) {
        out.clear();
        pendra::renderer::write_html(input, pendra::renderer::Options::preview(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// n is chosen per input so that the small size already takes measurable time.
#define PATHOLOGICAL(name, n)                                                                      \
    BENCHMARK_CAPTURE(render, name, name)->Arg(n)->Arg((n)*10)->Unit(benchmark::kMicrosecond)

PATHOLOGICAL(nested_brackets, 10000);
PATHOLOGICAL(nested_images, 10000);
PATHOLOGICAL(nested_block_quotes, 10000);
PATHOLOGICAL(nested_lists, 10000);
PATHOLOGICAL(nested_ordered_lists, 10000);
PATHOLOGICAL(nested_quotes_and_lists, 10000);
PATHOLOGICAL(list_nesting_lines, 3000);
PATHOLOGICAL(emphasis_openers, 10000);
PATHOLOGICAL(emphasis_closers, 10000);
PATHOLOGICAL(emphasis_alternating, 10000);
PATHOLOGICAL(mismatched_strong, 10000);
PATHOLOGICAL(unclosed_links, 10000);
PATHOLOGICAL(unclosed_link_parens, 10000);
PATHOLOGICAL(unclosed_titles, 10000);
PATHOLOGICAL(nested_link_texts, 10000);
PATHOLOGICAL(reference_definitions, 10000);
PATHOLOGICAL(reference_expansion, 3000);
PATHOLOGICAL(backtick_runs, 10000);
PATHOLOGICAL(unclosed_comments, 10000);
PATHOLOGICAL(unclosed_tags, 10000);
PATHOLOGICAL(many_entities, 10000);
PATHOLOGICAL(wide_table, 10000);
PATHOLOGICAL(wide_header_short_rows, 3000);
PATHOLOGICAL(deep_footnotes, 3000);

} // namespace
