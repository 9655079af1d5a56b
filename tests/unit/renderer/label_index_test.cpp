// The table of definition labels: the first definition of a label wins, and sealing reports the
// later ones it hides, whatever order the labels came in.
#include "label_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace pendra::renderer::detail {
namespace {

TEST(LabelIndex, FindsTheFirstDefinitionAndReportsTheHiddenOnes) {
    const std::vector<std::pair<std::string, std::uint32_t>> added = {
        {"b", 0}, {"a", 1}, {"ab", 2}, {"b", 3}, {"", 4}, {"a", 5}, {"abc", 6}, {"b", 7},
    };
    LabelIndex index;
    for (const auto& [key, value] : added) {
        index.add(key, value);
    }
    std::vector<std::uint32_t> hidden = index.seal();
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::uint32_t>{3, 5, 7}));

    const std::vector<std::pair<std::string, std::uint32_t>> lookups = {
        {"a", 1},
        {"b", 0},
        {"ab", 2},
        {"abc", 6},
        {"", 4},
        {"abcd", LabelIndex::none},
        {"aa", LabelIndex::none},
        {"c", LabelIndex::none},
    };
    for (const auto& [key, value] : lookups) {
        EXPECT_EQ(index.find(key), value) << '"' << key << '"';
    }
}

TEST(LabelIndex, EmptyTableFindsNothing) {
    LabelIndex index;
    EXPECT_TRUE(index.seal().empty());
    EXPECT_EQ(index.find("a"), LabelIndex::none);
}

} // namespace
} // namespace pendra::renderer::detail
