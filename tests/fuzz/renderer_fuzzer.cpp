// libFuzzer target for the Markdown renderer: any input must render without a fault, give valid
// UTF-8, and give the same HTML when rendered twice. The first byte picks the extensions.
#include "../unit/renderer/utf8_check.hpp"
#include "pendra/renderer/markdown.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using pendra::renderer::Options;
    std::uint8_t bits = data[0];
    Options options;
    options.tables = bits & 1;
    options.footnotes = bits & 2;
    options.strikethrough = bits & 4;
    options.task_lists = bits & 8;
    options.smart_punctuation = bits & 16;
    options.heading_attributes = bits & 32;
    options.alerts = bits & 64;
    if (bits & 128) {
        options = Options::preview();
    }
    std::string_view markdown(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string first = pendra::renderer::to_html(markdown, options);
    if (!pendra::renderer::testing::is_valid_utf8(first)) {
        std::abort();
    }
    std::string second = pendra::renderer::to_html(markdown, options);
    if (first != second) {
        std::abort();
    }
    return 0;
}
