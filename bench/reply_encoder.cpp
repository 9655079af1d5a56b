// Encoding speed of a reply's text: a large, mostly plain text file.
#include "reply_encoder.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace {

// Prose-like lines of about 80 characters with an occasional quote or tab, as source files and
// notes have them.
std::string mostly_ascii_text(std::size_t size) {
    // Twelve words used in turn by index, so the text repeats every twelve words apart from the
    // quote and tab marks.
    static const std::string words[] = {"lorem", "ipsum",       "dolor",      "sit",
                                        "amet",  "consectetur", "adipiscing", "elit",
                                        "sed",   "do",          "eiusmod",    "tempor"};
    std::string text;
    text.reserve(size + 100);
    std::size_t word = 0;
    std::size_t line_length = 0;
    while (text.size() < size) {
        const std::string& next = words[word % std::size(words)];
        // Word 0 is quoted, then every 37th word; a word at a multiple of 53 gets a leading tab
        // instead, unless it is also a multiple of 37 (e.g. 1961 is only quoted).
        if (word % 37 == 0) {
            text += "\"" + next + "\"";
        } else if (word % 53 == 0) {
            text += "\t" + next;
        } else {
            text += next;
        }
        ++word;
        // Counts the word and one separator but not its quote or tab marks, so a line breaks once
        // this reaches 80.
        line_length += next.size() + 1;
        if (line_length >= 80) {
            text += '\n';
            line_length = 0;
        } else {
            text += ' ';
        }
    }
    // The loop can overshoot by one word and its marks, which the extra 100 reserved bytes cover;
    // cutting back may end mid-word.
    text.resize(size);
    return text;
}

void BM_EncodeReplyText(benchmark::State& state) {
    const std::string content = mostly_ascii_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // A fresh reply each pass, so every timed run includes growing the output from empty.
        std::string reply;
        pendra::host::append_json_string(reply, content);
        benchmark::DoNotOptimize(reply.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts input bytes per pass, not the encoded output's length.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// 50 << 20 is 52,428,800 bytes of input.
BENCHMARK(BM_EncodeReplyText)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

} // namespace
