// The run-time path scope: literal patterns, one level and every level below a folder, lexical
// normalisation of the requested path, and additions seen whole by concurrent checks.
#include "plugins/fs_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pendra::shell {
namespace {

// One scope check: the patterns to allow and to forbid, the requested path, and whether that path
// must be permitted.
struct ScopeCase {
    const char* name;
    std::vector<std::string> allowed;
    std::vector<std::string> forbidden;
    const char* path;
    bool permitted;
};

class PathScopePermits : public testing::TestWithParam<ScopeCase> {};

TEST_P(PathScopePermits, MatchesTheNormalisedPath) {
    const auto& c = GetParam();
    PathScope scope;
    scope.allow(c.allowed);
    scope.forbid(c.forbidden);
    EXPECT_EQ(scope.permits(c.path), c.permitted) << c.path;
}

// Only a trailing * or ** is special: it grants one level or every level below the folder, never
// the folder itself. Elsewhere * is literal, and matching stops at segment boundaries, so /a/b
// does not cover /a/bc. Paths and patterns are both normalised lexically: repeated slashes and .
// vanish, and .. removes a segment but stops at the root, so /a/b/../b/c is still two levels deep.
// Relative patterns and empty paths match nothing, and forbidden patterns win.
const ScopeCase scope_cases[] = {
    {"EmptyScopePermitsNothing", {}, {}, "/a/b", false},
    {"ExactFile", {"/a/b.png"}, {}, "/a/b.png", true},
    {"ExactFileNotItsSibling", {"/a/b.png"}, {}, "/a/c.png", false},
    {"ExactFileNotItsFolder", {"/a/b.png"}, {}, "/a", false},
    {"ExactFolderNotItsEntries", {"/a"}, {}, "/a/b", false},
    {"StarDirectEntry", {"/a/*"}, {}, "/a/b", true},
    {"StarNotTheFolderItself", {"/a/*"}, {}, "/a", false},
    {"StarNotTwoLevels", {"/a/*"}, {}, "/a/b/c", false},
    {"StarIsLiteralElsewhere", {"/a/*/c"}, {}, "/a/b/c", false},
    {"DoubleStarAllLevels", {"/a/**"}, {}, "/a/b/c/d", true},
    {"DoubleStarNotTheFolderItself", {"/a/**"}, {}, "/a", false},
    {"PrefixIsNotAFolder", {"/a/b/*"}, {}, "/a/bc", false},
    {"PrefixIsNotAFolderRecursive", {"/a/b/**"}, {}, "/a/bc/d", false},
    {"PrefixIsNotAFile", {"/a/b"}, {}, "/a/bc", false},
    {"DotDotClimbsOut", {"/a/*"}, {}, "/a/../etc/passwd", false},
    {"DotDotStaysInside", {"/a/*"}, {}, "/a/x/../b", true},
    {"DotDotCannotHideADeeperPath", {"/a/*"}, {}, "/a/b/../b/c", false},
    {"DotDotAboveTheRootStaysAtTheRoot", {"/a/*"}, {}, "/../../a/b", true},
    {"RepeatedSlashes", {"/a/*"}, {}, "//a///b", true},
    {"DotSegmentsAndTrailingSlash", {"/a/b"}, {}, "/a/./b/", true},
    {"PatternIsNormalisedToo", {"/a//b/"}, {}, "/a/b", true},
    {"RootStar", {"/*"}, {}, "/etc", true},
    {"RootStarNotDeeper", {"/*"}, {}, "/etc/passwd", false},
    {"RelativePatternIgnored", {"a/*"}, {}, "a/b", false},
    {"EmptyPath", {"/**"}, {}, "", false},
    {"ForbiddenWins", {"/a/**"}, {"/a/secret"}, "/a/secret", false},
    {"ForbiddenFolderWins", {"/a/**"}, {"/a/secret/**"}, "/a/secret/x", false},
    {"ForbiddenLeavesOthers", {"/a/**"}, {"/a/secret"}, "/a/public", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, PathScopePermits, testing::ValuesIn(scope_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathScope, RelativePathsResolveAgainstTheWorkingFolder) {
    PathScope scope;
    // normalize of . yields the absolute working folder, which relative requests are joined to. So
    // file.txt is one level below it and passes, while sub/file.txt is two levels below and is
    // refused.
    const std::string here = PathScope::normalize(".");
    ASSERT_TRUE(here.starts_with('/'));
    scope.allow({here + "/*"});
    EXPECT_TRUE(scope.permits("file.txt"));
    EXPECT_TRUE(scope.permits("./sub/../file.txt"));
    EXPECT_FALSE(scope.permits("sub/file.txt"));
}

TEST(PathScope, PathWithNulByteIsRefused) {
    PathScope scope;
    scope.allow({"/a/**"});
    EXPECT_FALSE(scope.permits(std::string_view("/a/b\0c", 6)));
}

// A check running beside additions of two patterns at a time must see both or neither.
TEST(PathScope, ConcurrentCheckSeesWholeAdditions) {
    PathScope scope;
    constexpr int rounds = 2000;
    // Atomics, because both threads read or write these flags.
    std::atomic<bool> torn = false;
    std::atomic<bool> done = false;
    // The checker loops until done and samples every 97th pair, so its reads overlap the writer's
    // additions.
    std::thread checker([&] {
        while (!done) {
            for (int i = 0; i < rounds; i += 97) {
                const std::string folder = "/r" + std::to_string(i);
                // The scope only grows, so once the second of a pair is seen the first must be
                // too; asked in this order, seeing the second alone means a torn addition.
                const bool second = scope.permits(folder + "/two");
                const bool first = scope.permits(folder + "/one");
                if (second && !first) {
                    torn = true;
                }
            }
        }
    });
    // Each call adds a pair in a single allow, and the pair must become visible all at once.
    for (int i = 0; i < rounds; ++i) {
        const std::string folder = "/r" + std::to_string(i);
        scope.allow({folder + "/one", folder + "/two"});
    }
    done = true;
    checker.join();
    EXPECT_FALSE(torn);
    // After the join every pair is in, including the last one written.
    EXPECT_TRUE(scope.permits("/r1999/two"));
}

} // namespace
} // namespace pendra::shell
