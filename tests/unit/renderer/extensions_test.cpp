// The extensions and the recorded regressions: the example files in the test data (rendered with
// the preview's option set and compared byte for byte), each flag turned off on its own, and the
// handling of bytes that are not valid UTF-8.
#include "pendra/renderer/markdown.hpp"
#include "renderer/spec_examples.hpp"
#include "renderer/utf8_check.hpp"

#include <gtest/gtest.h>

namespace pendra::renderer {
namespace {

using testing::read_spec_examples;
using testing::SpecExample;

// Output is compared byte for byte with no HTML normalization, so the whitespace and attribute
// order in extensions.md must match the renderer exactly.
TEST(ExtensionExamples, RenderAsWritten) {
    auto examples = read_spec_examples(PENDRA_RENDERER_TEST_DATA "/extensions.md");
    ASSERT_TRUE(examples.has_value() && !examples->empty()) << "cannot read extensions.md";
    for (const SpecExample& example : *examples) {
        EXPECT_EQ(to_html(example.markdown, Options::preview()), example.html)
            << "example " << example.number << " (" << example.section << ")\n"
            << example.markdown;
    }
}

// Failures name a regression by its number, which read_spec_examples assigns from 1 in file order,
// so inserting an entry renumbers every later one.
TEST(RegressionExamples, RenderAsRecorded) {
    auto examples = read_spec_examples(PENDRA_RENDERER_TEST_DATA "/regressions.md");
    ASSERT_TRUE(examples.has_value() && !examples->empty()) << "cannot read regressions.md";
    for (const SpecExample& example : *examples) {
        EXPECT_EQ(to_html(example.markdown, Options::preview()), example.html)
            << "regression " << example.number << "\n"
            << example.markdown;
    }
}

// Each case turns off one flag of the preview and gives the output its syntax must then produce as
// plain Markdown.
struct FlagCase {
    const char* name;
    bool Options::*flag;
    const char* markdown;
    const char* html; // with every other flag of the preview on
};

// With footnotes off, "[^1]: y" is read as a link reference definition, so "x[^1]" becomes a link
// to "y" with the text "^1" rather than a footnote.
const FlagCase flag_cases[] = {
    {"Tables", &Options::tables, "| a |\n|:-:|\n", "<p>| a |\n|:-:|</p>\n"},
    {"Footnotes", &Options::footnotes, "x[^1]\n\n[^1]: y\n", "<p>x<a href=\"y\">^1</a></p>\n"},
    {"Strikethrough", &Options::strikethrough, "~~x~~\n", "<p>~~x~~</p>\n"},
    {"TaskLists", &Options::task_lists, "- [x] y\n", "<ul>\n<li>[x] y</li>\n</ul>\n"},
    {"SmartPunctuation", &Options::smart_punctuation, "\"a\" -- b...\n",
     "<p>&quot;a&quot; -- b...</p>\n"},
    {"HeadingAttributes", &Options::heading_attributes, "# a {#b}\n", "<h1>a {#b}</h1>\n"},
    {"Alerts", &Options::alerts, "> [!NOTE]\n> x\n",
     "<blockquote>\n<p>[!NOTE]\nx</p>\n</blockquote>\n"},
};

// gtest uses this overload to print a parameter, so a failure shows the case's name instead of its
// raw bytes.
void PrintTo(const FlagCase& test_case, std::ostream* os) {
    *os << test_case.name;
}

class FlagOff : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagOff, LeavesItsSyntaxPlain) {
    Options options = Options::preview();
    // The member pointer clears only the flag this case names; every other preview flag stays on.
    options.*(GetParam().flag) = false;
    EXPECT_EQ(to_html(GetParam().markdown, options), GetParam().html);
}

// Each instance is named after its case, so the names must be unique and must be valid test-name
// identifiers.
INSTANTIATE_TEST_SUITE_P(Renderer, FlagOff, ::testing::ValuesIn(flag_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Utf8Case {
    const char* name;
    std::string markdown;
    std::string html;
};

// In the expectations, EF BF BD is the UTF-8 encoding of U+FFFD, and the cases fix how many are
// written. The truncated two bytes "E2 82" give one, the encoded surrogate gives three and the
// overlong pair gives two, one per byte.
const Utf8Case utf8_cases[] = {
    {"LoneContinuationByte",
     "a\x80"
     "b",
     "<p>a\xEF\xBF\xBD"
     "b</p>\n"},
    {"TruncatedSequenceIsOneReplacement",
     "a\xE2\x82"
     "b",
     "<p>a\xEF\xBF\xBD"
     "b</p>\n"},
    {"EncodedSurrogate", "\xED\xA0\x80", "<p>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</p>\n"},
    {"OverlongSlash", "\xC0\xAF", "<p>\xEF\xBF\xBD\xEF\xBF\xBD</p>\n"},
    {"Nul", std::string("a\0b", 3),
     "<p>a\xEF\xBF\xBD"
     "b</p>\n"},
    {"TruncatedAtEnd", "*x*\xF0\x9F", "<p><em>x</em>\xEF\xBF\xBD</p>\n"},
    {"ReferenceToNulOrSurrogate", "&#0; &#xD800; &#x110000;",
     "<p>\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD</p>\n"},
    {"InsideCodeAndUrl", "`\xFF` [a](\xFE)",
     "<p><code>\xEF\xBF\xBD</code> <a href=\"%EF%BF%BD\">a</a></p>\n"},
};

void PrintTo(const Utf8Case& test_case, std::ostream* os) {
    *os << test_case.name;
}

class Utf8Repair : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Repair, ReplacesIllFormedInput) {
    std::string html = to_html(GetParam().markdown, Options::preview());
    EXPECT_EQ(html, GetParam().html);
    // The output is also checked as valid UTF-8 on its own, so a case whose expected string were
    // itself ill-formed would still fail.
    EXPECT_TRUE(testing::is_valid_utf8(html));
}

INSTANTIATE_TEST_SUITE_P(Renderer, Utf8Repair, ::testing::ValuesIn(utf8_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Renderer, EmptyTextGivesEmptyOutput) {
    EXPECT_EQ(to_html("", Options::preview()), "");
    // Input made only of blank lines gives nothing at all, not an empty paragraph.
    EXPECT_EQ(to_html("\n\n  \n", Options::preview()), "");
}

TEST(Renderer, IgnoresLeadingByteOrderMark) {
    // Only a byte order mark at the very start of the text is dropped; the next expectation keeps
    // one after "a" as ordinary text.
    EXPECT_EQ(to_html("\xEF\xBB\xBF# Title\n", Options{}), "<h1>Title</h1>\n");
    // Elsewhere it is an ordinary character.
    EXPECT_EQ(to_html("a\xEF\xBB\xBF", Options{}), "<p>a\xEF\xBB\xBF</p>\n");
}

TEST(Renderer, AppendsToExistingOutput) {
    std::string out = "<!-- before -->\n";
    // write_html appends to `out` instead of replacing it, so the existing prefix must survive in
    // front of the rendered HTML.
    write_html("*x*", Options{}, out);
    EXPECT_EQ(out, "<!-- before -->\n<p><em>x</em></p>\n");
}

} // namespace
} // namespace pendra::renderer
