// Semantic version parsing and precedence.
#include "pendra/shell/config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using pendra::shell::SemVer;

struct ParseCase {
    std::string_view text;
    // An empty expected value means parse must reject the text.
    std::optional<SemVer> expected;
};

// The rejected rows cover leading zeros in numeric parts and numeric prerelease identifiers, the
// wrong number of parts, prefixes or whitespace, empty identifiers, characters outside the allowed
// set and a second '+'. The last row shows the 64-bit limit: 18446744073709551615 parses, and one
// more must be refused.
const ParseCase k_parses[] = {
    {"0.1.0", SemVer{0, 1, 0, "", ""}},
    {"1.0.0-alpha+build", SemVer{1, 0, 0, "alpha", "build"}},
    {"10.20.30-rc.1-x.0+b.007", SemVer{10, 20, 30, "rc.1-x.0", "b.007"}},
    {"1.0.0+a-b", SemVer{1, 0, 0, "", "a-b"}},
    {"18446744073709551615.0.0", SemVer{18446744073709551615u, 0, 0, "", ""}},
    {"01.0.0", std::nullopt},
    {"1.00.0", std::nullopt},
    {"1.0.0-01", std::nullopt},
    {"1.0", std::nullopt},
    {"1.0.0.0", std::nullopt},
    {"", std::nullopt},
    {"1..0", std::nullopt},
    {"v1.0.0", std::nullopt},
    {" 1.0.0", std::nullopt},
    {"1.0.0-", std::nullopt},
    {"1.0.0+", std::nullopt},
    {"1.0.0-a..b", std::nullopt},
    {"1.0.0-a_b", std::nullopt},
    {"1.0.0+a+b", std::nullopt},
    {"18446744073709551616.0.0", std::nullopt},
};

void PrintTo(const ParseCase& entry, std::ostream* os) {
    *os << '"' << entry.text << '"';
}

class SemVerParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SemVerParse, TakesOnlyWellFormedVersions) {
    const ParseCase& entry = GetParam();
    auto parsed = SemVer::parse(entry.text);
    // Presence is asserted first, so the field checks never dereference an empty expected value.
    ASSERT_EQ(parsed.has_value(), entry.expected.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->major, entry.expected->major);
        EXPECT_EQ(parsed->minor, entry.expected->minor);
        EXPECT_EQ(parsed->patch, entry.expected->patch);
        EXPECT_EQ(parsed->pre, entry.expected->pre);
        EXPECT_EQ(parsed->build, entry.expected->build);
    }
}

INSTANTIATE_TEST_SUITE_P(SemVer, SemVerParse, testing::ValuesIn(k_parses));

// Each version ranks strictly below the next.
constexpr std::string_view k_ascending[] = {
    "0.1.0",      "0.1.1",        "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
    "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
    "1.0.1",      "1.2.0",        "2.0.0-9",       "2.0.0-10",      "2.0.0-a",
    "2.0.0",      "10.0.0",
};

TEST(SemVer, ComparesByPrecedence) {
    // Every ordered pair is compared, which checks both directions and self-equality; for example
    // i=1 and j=0 expect 1. The list encodes these rules: numeric identifiers compare as numbers
    // (beta.2 before beta.11), numeric comes before alphanumeric, a shorter identifier list comes
    // first when it is a prefix, and any prerelease comes before its release.
    for (std::size_t i = 0; i < std::size(k_ascending); ++i) {
        for (std::size_t j = 0; j < std::size(k_ascending); ++j) {
            auto left = SemVer::parse(k_ascending[i]);
            auto right = SemVer::parse(k_ascending[j]);
            ASSERT_TRUE(left && right);
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(left->compare(*right), expected)
                << k_ascending[i] << " vs " << k_ascending[j];
        }
    }
}

TEST(SemVer, IgnoresBuildMetadata) {
    // Build metadata plays no part in precedence, even alongside a prerelease.
    EXPECT_EQ(SemVer::parse("1.0.0+a")->compare(*SemVer::parse("1.0.0+b")), 0);
    EXPECT_EQ(SemVer::parse("1.0.0-rc.1+a")->compare(*SemVer::parse("1.0.0-rc.1")), 0);
}

} // namespace
