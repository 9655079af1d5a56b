// Strict UTF-8 validation, whole and in pieces.
#include "pendra/shell/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::shell {
namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
    char32_t first_code_point; // when the first sequence is valid
};

const Utf8Case utf8_cases[] = {
    {"", true, 0},
    {"plain ASCII text", true, U'p'},
    {std::string("a\0b", 3), true, U'a'},
    {"\xC3\xA9t\xC3\xA9", true, U'\u00E9'},
    {"\xE2\x82\xAC", true, U'\u20AC'},
    {"\xF0\x9F\x98\x80", true, U'\U0001F600'},
    {"\xE0\xA0\x80", true, U'\u0800'},
    {"\xED\x9F\xBF", true, U'\uD7FF'},
    {"\xEE\x80\x80", true, U'\uE000'},
    {"\xF4\x8F\xBF\xBF", true, U'\U0010FFFF'},
    {"\xC0\x80", false, 0},         // overlong NUL
    {"\xC1\xBF", false, 0},         // overlong
    {"\xE0\x9F\xBF", false, 0},     // overlong three-byte form
    {"\xF0\x8F\xBF\xBF", false, 0}, // overlong four-byte form
    {"\xED\xA0\x80", false, 0},     // surrogate
    {"\xED\xBF\xBF", false, 0},     // surrogate
    {"\xF4\x90\x80\x80", false, 0}, // above U+10FFFF
    {"\xF5\x80\x80\x80", false, 0}, // no such lead byte
    {"\xFF", false, 0},
    {"\x80", false, 0},                    // continuation without a lead
    {"\xE2\x82", false, 0},                // cut short
    {"\xC3(", false, 0},                   // lead followed by ASCII
    {"Caf\xE9 au lait", false, U'C'},      // Latin-1
    {"0123456789abcdef\xC3", false, U'0'}, // cut short after the ASCII fast path
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << testing::PrintToString(c.bytes);
}

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ValidatesWholeText) {
    EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid);
}

TEST_P(Utf8, ValidatesTextThatArrivesInPieces) {
    const Utf8Case& c = GetParam();
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
        Utf8Validator validator;
        const bool head = validator.feed(std::string_view(c.bytes).substr(0, split));
        const bool tail = validator.feed(std::string_view(c.bytes).substr(split));
        EXPECT_EQ(head && tail && validator.complete(), c.valid) << "split at " << split;
    }
}

TEST_P(Utf8, DecodesTheFirstSequence) {
    const Utf8Case& c = GetParam();
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(c.bytes, code_point);
    if (c.valid && !c.bytes.empty()) {
        EXPECT_GT(length, 0u);
        EXPECT_EQ(code_point, c.first_code_point);
    } else if (c.first_code_point == 0) {
        EXPECT_EQ(length, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8, testing::ValuesIn(utf8_cases));

} // namespace
} // namespace pendra::shell
