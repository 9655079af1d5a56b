// The channel's JSON reader against nlohmann's: the same texts accepted, the same values built,
// the same texts refused.
#include "json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::shell {
namespace {

void expect_like_nlohmann(const std::string& text) {
    const nlohmann::json expected = nlohmann::json::parse(text, nullptr, false);
    const std::optional<nlohmann::json> read = read_json(text);
    if (expected.is_discarded()) {
        EXPECT_FALSE(read.has_value()) << "accepted: " << text;
        return;
    }
    ASSERT_TRUE(read.has_value()) << "refused: " << text;
    EXPECT_EQ(*read, expected) << text;
    // Equal numbers of different kinds compare equal; the kinds must match too.
    EXPECT_EQ(read->dump(), expected.dump()) << text;
}

class JsonReaderCase : public testing::TestWithParam<std::string> {};

TEST_P(JsonReaderCase, AcceptsAndBuildsLikeNlohmann) {
    expect_like_nlohmann(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonReaderCase,
    testing::Values(
        // the page object's messages
        R"({"token":"ab12","cmd":"save_file","payload":{"filepath":"/a b","content":"x"}})",
        R"({"token":"ab12","cmd":"plugin:fs|read","payload":{"path":"/x","options":{"n":3}}})",
        R"({"token":"t","cmd":"c","bytes":"AAEC"})",
        // escapes of every kind, a character beyond the BMP as a pair and as UTF-8, the line
        // and paragraph separators, a NUL
        R"(["q\"b\\s\/b\bf\fn\nr\rt\t", "\u001b\u0000\u2028\u2029\u00e9\u20AC"])",
        R"(["\ud83d\ude00", "😀", " ", "\uD83D\uDE00x"])",
        // a surrogate escape cut short
        R"(["\ud800\"])", R"(["\ud800\u00"])",
        // numbers of each kind
        R"([0, -0, 1, -1, 18446744073709551615, 18446744073709551616, -9223372036854775808,
            1.5, -2.5e-3, 1E10, 1e+2])",
        R"([01])", R"([1.])", R"([.5])", R"([-])", R"([1e])", R"([+1])", R"([0x10])",
        // literals, nesting, white space, repeated names
        R"( {"a" : [ true , false , null , { } , [ ] ] } )", R"({"k":1,"k":2})", "\xEF\xBB\xBF{}",
        "[]", "\"\"", "7", "null",
        // broken texts
        "", " ", "{", "}", "[1,]", "[,1]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}", "[1 2]",
        "[1]x", "[1][2]", "[\"a]", "[\"a\\\"]", "[\"\\x\"]", "[\"\\u12\"]", "[\"\\u12G4\"]",
        "[tru]", "[nul]", "[True]", std::string("[\"a\0b\"]", 7), "[\"tab\there\"]",
        "[\"line\nbreak\"]",
        // bytes that are not UTF-8: Latin-1, an encoded surrogate, a cut sequence
        "[\"caf\xE9\"]", "[\"\xED\xA0\x80\"]", "[\"\xE2\x82\"]", "[\"\xC0\x80\"]"));

// A text of the page that holds a surrogate without its partner still arrives, with U+FFFD in
// its place and nothing else changed; nlohmann refuses these.
TEST(JsonReader, LoneSurrogatesBecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {R"(["\ud800"])", r},
        {R"(["\udc00"])", r},
        {R"(["a\ud800x"])", "a" + r + "x"},
        {R"(["\ud800\u0041"])", r + "A"},
        {R"(["\ude00\ud83d"])", r + r},
        {R"(["\udbff\ud800\udc00"])", r + "\xF0\x90\x80\x80"},
        {R"(["\ud83d\ude00\ud83d"])", "\xF0\x9F\x98\x80" + r},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<nlohmann::json> read = read_json(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ((*read)[0].get<std::string>(), expected) << text;
    }
}

TEST(JsonReader, LongStringsWithAndWithoutEscapes) {
    std::string plain(3 << 20, 'a');
    for (std::size_t i = 0; i < plain.size(); i += 4099) {
        plain[i] = static_cast<char>('b' + i % 20);
    }
    expect_like_nlohmann("[\"" + plain + "\"]");
    std::string escaped;
    for (int i = 0; i < 200000; ++i) {
        escaped += "ab\\\"c\\\\\\n\\u00e9\\ud83d\\ude00 \xE2\x82\xAC";
    }
    expect_like_nlohmann("{\"content\":\"" + escaped + "\"}");
}

TEST(JsonReader, DeepNestingNeitherOverflowsNorDiffers) {
    const std::size_t depth = 200000;
    const std::string open(depth, '['), close(depth, ']');
    const std::optional<nlohmann::json> read = read_json(open + close);
    ASSERT_TRUE(read.has_value());
    const nlohmann::json* inner = &*read;
    std::size_t levels = 1;
    while (!inner->empty()) {
        inner = &(*inner)[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_FALSE(read_json(open + close.substr(1)).has_value());
}

} // namespace
} // namespace pendra::shell
