// The core's path helpers on text alone.
#include "path_helpers.hpp"

#include <gtest/gtest.h>

namespace pendra::shell::path_text {
namespace {

TEST(PathText, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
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
    for (const auto& c : cases) {
        EXPECT_EQ(normalize(c.in), c.out) << c.in;
    }
}

TEST(PathText, Join) {
    EXPECT_EQ(join({"/a", "b", "../c"}), "/a/c");
    EXPECT_EQ(join({"a", "", "b/"}), "a/b");
    EXPECT_EQ(join({"/a", "/b"}), "/a/b");
    EXPECT_EQ(join({}), ".");
}

TEST(PathText, NameParts) {
    struct Case {
        const char* path;
        const char* base;
        const char* dir;
        const char* ext;
    } cases[] = {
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
    for (const auto& c : cases) {
        EXPECT_EQ(basename(c.path), c.base) << c.path;
        EXPECT_EQ(dirname(c.path), c.dir) << c.path;
        EXPECT_EQ(extname(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt");
    EXPECT_TRUE(is_absolute("/a"));
    EXPECT_FALSE(is_absolute("a/b"));
}

} // namespace
} // namespace pendra::shell::path_text
