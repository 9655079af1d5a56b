// Inputs that attack the renderer's resources rather than its logic: nesting deep enough to
// overflow any recursive walk, and constructs whose naive output grows quadratically.
#include "pendra/renderer/markdown.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::renderer {
namespace {

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

struct DeepCase {
    const char* name;
    std::string markdown;
    std::string expected_start; // the output must begin with this
};

void PrintTo(const DeepCase& test_case, std::ostream* os) {
    *os << test_case.name;
}

const DeepCase deep_cases[] = {
    {"BlockQuotes", repeat(">", 100000) + " a\n", "<blockquote>\n<blockquote>\n"},
    {"BulletLists", repeat("- ", 50000) + "a\n", "<ul>\n<li>\n<ul>\n"},
    {"QuotesInLists", repeat("> 1. ", 30000) + "a\n", "<blockquote>\n<ol>\n<li>\n"},
    {"Brackets", repeat("[", 100000) + "a" + repeat("](b)", 100000), "<p>"},
    {"Emphasis", repeat("*a **b ", 50000) + repeat("c** d*", 50000), "<p><em>a <strong>b"},
    {"ImagesInLinks", repeat("[![", 30000) + "a" + repeat("](b)](c)", 30000), "<p>"},
    {"FootnoteDefinitions", repeat("[^a]: ", 30000) + "x\n\ny[^a]\n", "<p>y<sup"},
};

class DeepNesting : public ::testing::TestWithParam<DeepCase> {};

// A recursive parser or writer overflows the stack on these long before the input ends.
TEST_P(DeepNesting, RendersWithoutExhaustingTheStack) {
    std::string html = to_html(GetParam().markdown, Options::preview());
    EXPECT_EQ(html.substr(0, GetParam().expected_start.size()), GetParam().expected_start);
}

INSTANTIATE_TEST_SUITE_P(Renderer, DeepNesting, ::testing::ValuesIn(deep_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputBounds, FilledInTableCellsStayProportionalToTheInput) {
    // 2000 columns over 20000 one-cell rows would fill in 40 million cells.
    std::string markdown =
        repeat("|a", 2000) + "|\n" + repeat("|-", 2000) + "|\n" + repeat("x\n", 20000);
    std::string html = to_html(markdown, Options::preview());
    EXPECT_LT(html.size(), markdown.size() * 64);
    // The first rows are still filled in completely.
    std::string first_row = "<tr>\n<td>x</td>\n" + repeat("<td></td>\n", 1999) + "</tr>\n";
    EXPECT_NE(html.find(first_row), std::string::npos);
}

struct ExpansionCase {
    const char* name;
    std::string markdown;
    std::string expected; // the output must hold this
};

void PrintTo(const ExpansionCase& test_case, std::ostream* os) {
    *os << test_case.name;
}

const ExpansionCase expansion_cases[] = {
    {"LongDestination", "[a]: /" + std::string(100000, 'x') + "\n\n" + repeat("[a]", 200000),
     "<a href=\"/xxx"},
    // Escaping writes each quote of the title as six bytes.
    {"EscapedTitle", "[a]: /u '" + std::string(1000, '"') + "'\n\n" + repeat("[a]", 100000),
     "<a href=\"/u\" title=\"&quot;&quot;"},
};

class ReferenceExpansion : public ::testing::TestWithParam<ExpansionCase> {};

// Each use of a reference writes its destination and title again; the budget on what they may
// write in total keeps the output proportional to the input.
TEST_P(ReferenceExpansion, StaysProportionalToTheInput) {
    std::string html = to_html(GetParam().markdown, Options{});
    EXPECT_LT(html.size(), GetParam().markdown.size() * 16 + (std::size_t(1) << 20));
    EXPECT_NE(html.find(GetParam().expected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(OutputBounds, ReferenceExpansion, ::testing::ValuesIn(expansion_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pendra::renderer
