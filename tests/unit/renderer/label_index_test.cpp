// The table of definition labels: the first definition of a label wins, and sealing reports the
// later ones it hides, whatever order the labels came in. Each case runs with the table sized by
// its labels, and with one and with four buckets, where the buckets are crowded and sorted.
#include "label_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pendra::renderer::detail {
namespace {

class LabelIndexTest : public ::testing::TestWithParam<int> {
protected:
    LabelIndex make_index() const {
        return GetParam() < 0 ? LabelIndex() : LabelIndex(static_cast<unsigned>(GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Buckets, LabelIndexTest, ::testing::Values(-1, 0, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("Sized")
                                                   : "Bits" + std::to_string(info.param);
                         });

TEST_P(LabelIndexTest, FindsTheFirstDefinitionAndReportsTheHiddenOnes) {
    const std::vector<std::pair<std::string, std::uint32_t>> added = {
        {"b", 0}, {"a", 1}, {"ab", 2}, {"b", 3}, {"", 4}, {"a", 5}, {"abc", 6}, {"b", 7},
    };
    LabelIndex index = make_index();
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
    // In the order added, where each lookup follows the one that found the label before it,
    // and a hidden label comes right after the one found.
    for (const auto& [key, value] : added) {
        EXPECT_EQ(index.find(key), key == "b" ? 0 : key == "a" ? 1 : value) << '"' << key << '"';
    }
}

// Keys over a small alphabet that includes a zero byte, so that most keys share long prefixes,
// begin one another or repeat; checked against an ordered map.
TEST_P(LabelIndexTest, AgreesWithAnOrderedMapOnKeysThatShareLongPrefixes) {
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    auto random_key = [&] {
        std::string key(next(3) == 0 ? next(4) : 4 + next(21), 'p');
        for (char& c : key) {
            c = "pq\0"[next(3)];
        }
        return key;
    };
    LabelIndex index = make_index();
    std::map<std::string, std::uint32_t> first;
    std::vector<std::uint32_t> expected_hidden;
    for (std::uint32_t value = 0; value < 3000; ++value) {
        std::string key = random_key();
        index.add(key, value);
        if (!first.emplace(key, value).second) {
            expected_hidden.push_back(value);
        }
    }
    std::vector<std::uint32_t> hidden = index.seal();
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, expected_hidden);
    for (const auto& [key, value] : first) {
        EXPECT_EQ(index.find(key), value);
    }
    for (int i = 0; i < 3000; ++i) {
        std::string key = random_key();
        auto found = first.find(key);
        EXPECT_EQ(index.find(key), found == first.end() ? LabelIndex::none : found->second);
    }
}

TEST_P(LabelIndexTest, EmptyTableFindsNothing) {
    LabelIndex index = make_index();
    EXPECT_TRUE(index.seal().empty());
    EXPECT_EQ(index.find("a"), LabelIndex::none);
}

} // namespace
} // namespace pendra::renderer::detail
