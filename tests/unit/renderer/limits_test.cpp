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

TEST(OutputBounds, ReferenceExpansionStaysProportionalToTheInput) {
    std::string markdown = "[a]: /" + std::string(100000, 'x') + "\n\n" + repeat("[a]", 200000);
    std::string html = to_html(markdown, Options{});
    EXPECT_LT(html.size(), markdown.size() * 64);
    EXPECT_NE(html.find("<a href=\"/xxx"), std::string::npos);
}

} // namespace
} // namespace pendra::renderer
