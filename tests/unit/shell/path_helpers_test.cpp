// The core's path helpers on text alone.
#include "path_helpers.hpp"

#include <gtest/gtest.h>

namespace pendra::shell::path_text {
namespace {

struct NormalizeCase {
    const char* in;
    const char* out;
};

// The quotes make the empty input visible in test names.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << '"' << c.in << '"';
}

// Leading ".." is dropped at the root ("/../a" gives "/a") but kept in relative paths.
// "../a/../../b" becomes "..", then "a" cancels against the next "..", which leaves "../..", and
// "b" ends it as "../../b".
const NormalizeCase normalize_cases[] = {
    {"", "."},
    {"/", "/"},
    {"//a///b/", "/a/b"},
    {"/a/./b/.", "/a/b"},
    {"/a/b/../c", "/a/c"},
    {"/../a", "/a"},
    {"a/../..", ".."},
    {"../a/../../b", "../../b"},
    {"a/./", "a"},
    {"./", "."},
};

class PathTextNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(PathTextNormalize, FoldsTheSegments) {
    EXPECT_EQ(normalize(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(PathText, PathTextNormalize, testing::ValuesIn(normalize_cases));

// Empty segments vanish, a later absolute segment does not restart the path ("/a" and "/b" give
// "/a/b"), and the joined result is normalised. No segments at all give ".".
TEST(PathText, Join) {
    EXPECT_EQ(join({"/a", "b", "../c"}), "/a/c");
    EXPECT_EQ(join({"a", "", "b/"}), "a/b");
    EXPECT_EQ(join({"/a", "/b"}), "/a/b");
    EXPECT_EQ(join({}), ".");
}

struct NameCase {
    const char* path;
    const char* base;
    const char* dir;
    const char* ext;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

// extname drops the dot. A name that only starts with a dot, or ends in one, has no extension.
// dirname gives "/" for a child of the root and "." for a bare name or an empty path.
const NameCase name_cases[] = {
    {"/a/b.txt", "b.txt", "/a", "txt"},
    {"/a/b.tar.gz", "b.tar.gz", "/a", "gz"},
    {"/a/b/", "b", "/a", ""},
    {"/a", "a", "/", ""},
    {"/", "", "/", ""},
    {"name", "name", ".", ""},
    {"a//b", "b", "a", ""},
    {"/a/.profile", ".profile", "/a", ""},
    {"/a/b.", "b.", "/a", ""},
    {"", "", ".", ""},
};

class PathTextNames : public testing::TestWithParam<NameCase> {};

TEST_P(PathTextNames, SplitThePath) {
    const NameCase& c = GetParam();
    EXPECT_EQ(basename(c.path), c.base);
    EXPECT_EQ(dirname(c.path), c.dir);
    EXPECT_EQ(extname(c.path), c.ext);
}

INSTANTIATE_TEST_SUITE_P(PathText, PathTextNames, testing::ValuesIn(name_cases));

// The suffix is stripped only when a name remains: ".txt" without its suffix would be empty, so it
// stays whole.
TEST(PathText, SuffixesAndAbsolutePaths) {
    EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt");
    EXPECT_TRUE(is_absolute("/a"));
    EXPECT_FALSE(is_absolute("a/b"));
}

} // namespace
} // namespace pendra::shell::path_text
