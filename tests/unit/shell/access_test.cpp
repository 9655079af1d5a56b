// Access checks of plugin calls: denied entries first, then grants that match the calling page.
#include "access.hpp"

#include <gtest/gtest.h>

namespace pendra::shell {
namespace {

// One row of the glob table: the pattern, the text it is tried against and whether glob_match
// should accept it.
struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os) {
    *os << '"' << c.pattern << "\" / \"" << c.text << '"';
}

// A match must cover the whole text, so main rejects mains; a star may match nothing, so * accepts
// the empty text; ? takes exactly one character; an empty pattern accepts no non-empty text.
const GlobCase glob_cases[] = {
    {"*", "main", true},
    {"*", "", true},
    {"main", "main", true},
    {"main", "mains", false},
    {"settings-*", "settings-window", true},
    {"?ain", "main", true},
    {"/a/*", "/a/b", true},
    {"a*b*c", "aXbYc", true},
    {"a*b*c", "aXbY", false},
    {"", "x", false},
};

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, MatchesLabelsAndPaths) {
    EXPECT_EQ(glob_match(GetParam().pattern, GetParam().text), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Access, GlobMatch, testing::ValuesIn(glob_cases));

// Builds a grant limited only by window patterns, with its context left at the default, which the
// expectations below admit for the local origins and refuse for the foreign one.
GrantEntry local_grant(std::vector<std::string> windows) {
    GrantEntry entry;
    entry.windows = std::move(windows);
    return entry;
}

TEST(CheckPluginCall, AllowsOnlyMatchingGrants) {
    Authority authority;
    authority.allowed["plugin:window|title"] = {local_grant({"*"})};
    authority.allowed["plugin:dialog|open"] = {local_grant({"main"})};
    authority.allowed["plugin:fs|remove"] = {local_grant({"*"})};
    // Denials are consulted first: settings-window is refused fs|remove even though the allowed
    // entry names every window.
    authority.denied["plugin:fs|remove"] = {local_grant({"settings-window"})};
    GrantEntry remote;
    remote.windows = {"*"};
    remote.context = {true, "https://trusted.example/*"};
    authority.allowed["plugin:shell|open"] = {remote};

    const CallOrigin main{"main", "main", true, "velto://localhost/editor.htm"};
    const CallOrigin settings{"settings-window", "settings-window", true,
                              "velto://localhost/settings.htm"};
    // Same labels as main but with a false third field and a remote URL, so it tests the context
    // check apart from the window check.
    const CallOrigin foreign{"main", "main", false, "https://other.example/"};

    EXPECT_TRUE(check_plugin_call(authority, "plugin:window|title", main));
    EXPECT_FALSE(check_plugin_call(authority, "plugin:window|set_title", main));
    EXPECT_TRUE(check_plugin_call(authority, "plugin:dialog|open", main));
    EXPECT_FALSE(check_plugin_call(authority, "plugin:dialog|open", settings));
    EXPECT_TRUE(check_plugin_call(authority, "plugin:fs|remove", main));
    EXPECT_FALSE(check_plugin_call(authority, "plugin:fs|remove", settings));
    EXPECT_FALSE(check_plugin_call(authority, "plugin:window|title", foreign));
    // The remote grant admits no local page, even in a matching window; only an origin whose URL
    // fits its pattern passes.
    EXPECT_FALSE(check_plugin_call(authority, "plugin:shell|open", main));
    EXPECT_TRUE(check_plugin_call(authority, "plugin:shell|open",
                                  {"main", "main", false, "https://trusted.example/page"}));
}

// The result lists each allowed entry that matches the caller: both * grants count, so duplicates
// are not merged, and the entry for other is left out.
TEST(CheckPluginCall, ReturnsEveryMatchingEntry) {
    Authority authority;
    authority.allowed["plugin:fs|read_file"] = {local_grant({"*"}), local_grant({"*"}),
                                                local_grant({"other"})};
    auto entries = check_plugin_call(authority, "plugin:fs|read_file",
                                     {"main", "main", true, "velto://localhost/editor.htm"});
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);
}

} // namespace
} // namespace pendra::shell
