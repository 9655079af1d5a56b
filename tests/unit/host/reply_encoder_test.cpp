// The compact JSON encoding of replies, escape by escape.
#include "reply_encoder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace pendra::host {
namespace {

using namespace std::string_literals;

// Byte-at-a-time encoding, slow and obviously right, to compare the word-at-a-time scan against.
std::string reference_string(std::string_view text) {
    std::string out = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0a:
            out += "\\n";
            break;
        case 0x0c:
            out += "\\f";
            break;
        case 0x0d:
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                char escape[7];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += character;
            }
        }
    }
    return out + "\"";
}

// Picks one to four bytes by range. For example, 0xe9 becomes 0xc3 (0xc0 | 0xe9>>6) followed by
// 0xa9 (0x80 | 0xe9&0x3f).
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        // The four-byte form relies on code_point being at most 0x10ffff, which the four_bytes
        // distribution keeps.
        out += static_cast<char>(0xf0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
}

// Valid UTF-8 with many of the characters that need escapes.
std::string random_text(std::mt19937& random, std::size_t length) {
    // kind splits ten ways. Two values give controls and one gives a quote or backslash. Three
    // give multi-byte characters, and the remaining four give printable ASCII plus 0x7f.
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::uint32_t> control(0, 0x1f);
    std::uniform_int_distribution<std::uint32_t> ascii(0x20, 0x7f);
    std::uniform_int_distribution<std::uint32_t> two_bytes(0x80, 0x7ff);
    // The three-byte range starts at 0xe000, so surrogates 0xd800–0xdfff never appear and the text
    // stays valid UTF-8 for the JSON parser.
    std::uniform_int_distribution<std::uint32_t> three_bytes(0xe000, 0xffff);
    std::uniform_int_distribution<std::uint32_t> four_bytes(0x10000, 0x10ffff);
    std::string text;
    // The loop stops once the length is reached. A multi-byte character is appended whole, so the
    // text can overshoot by up to three bytes. A length of 0 yields "".
    while (text.size() < length) {
        switch (kind(random)) {
        case 0:
        case 1:
            append_utf8(text, control(random));
            break;
        case 2:
            text += random() % 2 ? '"' : '\\';
            break;
        case 3:
            append_utf8(text, two_bytes(random));
            break;
        case 4:
            append_utf8(text, three_bytes(random));
            break;
        case 5:
            append_utf8(text, four_bytes(random));
            break;
        default:
            append_utf8(text, ascii(random));
        }
    }
    return text;
}

// encoded is the exact expected output, surrounding quotes included.
struct StringCase {
    const char* name;
    std::string text;
    std::string encoded;
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyEncoderStrings : public testing::TestWithParam<StringCase> {};

TEST_P(ReplyEncoderStrings, EncodesExactly) {
    EXPECT_EQ(encode_string_reply(GetParam().text), GetParam().encoded);
}

// Only '"', '\\' and bytes below 0x20 are escaped. '/', 0x7f, U+2028/U+2029 and invalid UTF-8 pass
// through unchanged. EmbeddedNul needs the s suffix so the string keeps its length of 3.
INSTANTIATE_TEST_SUITE_P(
    ReplyEncoder, ReplyEncoderStrings,
    testing::Values(StringCase{"Empty", "", R"("")"},
                    StringCase{"Plain", ": Saved contents to /tmp/a.txt",
                               R"(": Saved contents to /tmp/a.txt")"},
                    StringCase{"Quote", "say \"hi\"", R"("say \"hi\"")"},
                    StringCase{"Backslash", "C:\\dir\\", R"("C:\\dir\\")"},
                    StringCase{"NamedEscapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
                    StringCase{"Escape", "\x1b[1m", R"("\u001b[1m")"},
                    StringCase{"EmbeddedNul", "a\0b"s, R"("a\u0000b")"},
                    StringCase{"UnitSeparator", "\x1f", R"("\u001f")"},
                    StringCase{"VerticalTab", "\v", R"("\u000b")"},
                    StringCase{"SolidusUnchanged", "a/b</script>", R"("a/b</script>")"},
                    StringCase{"DeleteUnchanged", "\x7f", "\"\x7f\""},
                    StringCase{"MultiByteUnchanged", "é中😀", "\"é中😀\""},
                    StringCase{"LineSeparatorUnchanged", "\u2028\u2029", "\"\u2028\u2029\""},
                    StringCase{"InvalidUtf8Unchanged", "\xff\xc3", "\"\xff\xc3\""}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(ReplyEncoder, EscapesEveryControlCharacter) {
    const char* named[0x20] = {};
    named[0x08] = "\\b";
    named[0x09] = "\\t";
    named[0x0a] = "\\n";
    named[0x0c] = "\\f";
    named[0x0d] = "\\r";
    for (int byte = 0; byte < 0x20; ++byte) {
        char unicode[7];
        std::snprintf(unicode, sizeof unicode, "\\u00%02x", byte);
        const std::string expected =
            "\"x" + std::string(named[byte] ? named[byte] : unicode) + "y\"";
        // The 'x' and 'y' on either side show that an escape neither swallows nor repeats its
        // neighbours.
        EXPECT_EQ(encode_string_reply("x"s + static_cast<char>(byte) + "y"), expected)
            << "byte " << byte;
    }
}

// The scan reads eight bytes at a time; a hit must be found at every offset within a word, in
// the short tail, and right after another hit.
TEST(ReplyEncoder, FindsEscapesAtEveryOffset) {
    // Lengths 1 to 40 cover five whole eight-byte words and every short tail. For example, length
    // 13 with the hit at offset 10 lands in the five-byte tail. The pair pass keeps text[at] set
    // and adds a hit at at+1.
    for (const char special : {'"', '\\', '\n', '\0', '\x1f'}) {
        for (std::size_t length = 1; length <= 40; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                EXPECT_EQ(encode_string_reply(text), reference_string(text))
                    << "length " << length << " at " << at;
                if (at + 1 < length) {
                    text[at + 1] = special;
                    EXPECT_EQ(encode_string_reply(text), reference_string(text))
                        << "pair, length " << length << " at " << at;
                }
            }
        }
    }
}

// Within a word, a byte can disturb the test of the byte after it; every pair of neighbours, at
// the end of one word and across two, is encoded as the byte-wise reference does.
TEST(ReplyEncoder, EveryPairOfNeighbouringBytes) {
    // In a 16-byte text, offset 6 puts the pair at the end of the first word, and offset 7 splits
    // it across the two words. ASSERT stops at the first of the 65,536 pairs that differs.
    for (const std::size_t at : {6u, 7u}) {
        for (int first = 0; first < 0x100; ++first) {
            for (int second = 0; second < 0x100; ++second) {
                std::string text(16, 'a');
                text[at] = static_cast<char>(first);
                text[at + 1] = static_cast<char>(second);
                ASSERT_EQ(encode_string_reply(text), reference_string(text))
                    << "bytes " << first << ", " << second << " at " << at;
            }
        }
    }
}

TEST(ReplyEncoder, BytesJustOutsideTheEscapedSetPassThrough) {
    // Neighbours of the escaped bytes, and bytes whose high bit could confuse a word test.
    const std::string text = " !#[]^\x7f\x80\xa2\xdc\xe0\xff "s + std::string(16, '\xa0');
    EXPECT_EQ(encode_string_reply(text), "\"" + text + "\"");
}

TEST(ReplyEncoder, CommandReplyDistinguishesEmptyContentFromNull) {
    // The command reply is a two-element array with no spaces. Empty content encodes as "" and
    // absent content as null, so the two stay distinct.
    EXPECT_EQ(encode_command_reply(": Opened contents of a", ""s),
              R"([": Opened contents of a",""])");
    EXPECT_EQ(encode_command_reply("! a failed to load: x", std::nullopt),
              R"(["! a failed to load: x",null])");
    EXPECT_EQ(encode_command_reply("# m", "line\n\"two\""s), R"(["# m","line\n\"two\""])");
}

TEST(ReplyEncoder, FolderReplyEncodesTheMapOrNull) {
    EXPECT_EQ(encode_folder_reply("! p is not a directory", std::nullopt),
              R"(["! p is not a directory",null])");
    // An empty map encodes as {}. Keys are escaped exactly as values are.
    EXPECT_EQ(encode_folder_reply(": Opened all files in p", FolderMap{}),
              R"([": Opened all files in p",{}])");
    EXPECT_EQ(encode_folder_reply(": m", FolderMap{{"a\"b.txt", "x\ty"}}),
              R"([": m",{"a\"b.txt":"x\ty"}])");
}

TEST(ReplyEncoder, FolderReplyWithSeveralMembersParsesBack) {
    const FolderMap files = {{"a.md", "# A\n"}, {"b.txt", ""}, {".hidden", "\x01"}, {"é.txt", "é"}};
    const auto reply = nlohmann::json::parse(encode_folder_reply(": m", files));
    ASSERT_TRUE(reply.is_array());
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], ": m");
    // Compared as maps after parsing, so member order in the text is not what is checked.
    EXPECT_EQ(reply[1].get<FolderMap>(), files);
}

TEST(ReplyEncoder, RandomTextSurvivesParsing) {
    // A fixed seed makes any failing round reproducible.
    std::mt19937 random(20240601);
    for (int round = 0; round < 300; ++round) {
        const std::string text = random_text(random, random() % 300);
        const std::string message = "! " + text;
        const std::string encoded = encode_command_reply(message, text);
        // Each round checks the exact bytes against the reference and also checks that a parser
        // reads back the same strings.
        ASSERT_EQ(encoded, '[' + reference_string(message) + ',' + reference_string(text) + ']');
        const auto reply = nlohmann::json::parse(encoded);
        ASSERT_EQ(reply, nlohmann::json::array({message, text}));
        ASSERT_EQ(nlohmann::json::parse(encode_string_reply(text)), text);
    }
}

TEST(ReplyEncoder, LongTextSurvivesParsing) {
    std::string text;
    // About half a megabyte, so the scan runs through long stretches of words between escapes.
    for (int line = 0; line < 20000; ++line) {
        text += "line " + std::to_string(line) + "\t\"quoted\" \\ é\n";
    }
    const auto reply = nlohmann::json::parse(encode_command_reply(": m", text));
    EXPECT_EQ(reply[1].get<std::string>(), text);
}

} // namespace
} // namespace pendra::host
