// libFuzzer target for the Markdown renderer: any input must render without a fault, give valid
// UTF-8, and give the same HTML when rendered twice. The first byte picks the extensions.
#include "pendra/renderer/markdown.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool is_valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > s.size()) {
            return false;
        }
        std::uint32_t code_point = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            code_point = (code_point << 6) | (d & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code_point < minimum[length] || code_point > 0x10FFFF ||
            (code_point >= 0xD800 && code_point < 0xE000)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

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
    if (!is_valid_utf8(first)) {
        std::abort();
    }
    std::string second = pendra::renderer::to_html(markdown, options);
    if (first != second) {
        std::abort();
    }
    return 0;
}
