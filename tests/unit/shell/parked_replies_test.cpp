// The parked byte replies: parts in order, each taken once and only by its own window's current
// page load; a new load, the window's end and the timer drop them.
#include "parked_replies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::shell {
namespace {

GBytesPtr bytes_of(const std::string& text) {
    return GBytesPtr(g_bytes_new(text.data(), text.size()));
}

std::string text_of(const GBytesPtr& bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
}

TEST(ParkedReplies, PartsCoverTheBytesInOrderAndAreTakenOnce) {
    const struct {
        std::string text;
        std::size_t parts;
    } cases[] = {{"", 1}, {"a", 1}, {"abcd", 1}, {"abcde", 2}, {"abcdefgh", 2}, {"abcdefghi", 3}};
    for (const auto& [text, parts] : cases) {
        ParkedReplies parked;
        const auto whole = bytes_of(text);
        const auto paths = parked.park("main", parked.current_load("main"), whole.get(), "/p/", 4);
        ASSERT_TRUE(paths) << text;
        ASSERT_EQ(paths->size(), parts) << text;
        std::string joined;
        for (const auto& path : *paths) {
            EXPECT_TRUE(path.starts_with("/p/"));
            const auto part = parked.take(path, "main");
            ASSERT_TRUE(part) << path;
            joined += text_of(part);
            EXPECT_FALSE(parked.take(path, "main")) << "taken twice: " << path;
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(parked.size(), 0u);
    }
}

TEST(ParkedReplies, OnlyTheWindowWhosePageAskedTakesItsParts) {
    ParkedReplies parked;
    const auto whole = bytes_of("secret");
    const auto paths = parked.park("main", parked.current_load("main"), whole.get(), "/p/");
    ASSERT_TRUE(paths);
    const std::string& path = paths->front();
    EXPECT_FALSE(parked.take(path, "settings-window"));
    EXPECT_FALSE(parked.take("/p/guess", "main"));
    // Another window's attempt does not take it from its owner.
    EXPECT_EQ(text_of(parked.take(path, "main")), "secret");
}

TEST(ParkedReplies, NothingOutlivesThePageLoadOrTheWindow) {
    ParkedReplies parked;
    const auto whole = bytes_of("text");
    const std::uint64_t first = parked.current_load("main");
    const auto before_reload = parked.park("main", first, whole.get(), "/p/");
    const auto other =
        parked.park("settings-window", parked.current_load("settings-window"), whole.get(), "/p/");
    ASSERT_TRUE(before_reload && other);

    parked.begin_load("main");
    EXPECT_FALSE(parked.take(before_reload->front(), "main"));
    // A reply to a call of the page before the reload parks nothing for the page after it.
    EXPECT_FALSE(parked.park("main", first, whole.get(), "/p/"));
    EXPECT_TRUE(parked.park("main", parked.current_load("main"), whole.get(), "/p/"));
    // The other window keeps its own.
    EXPECT_EQ(parked.size(), 2u);

    // A window that closes leaves nothing, and one opened later under its label is a new page.
    const std::uint64_t closed_load = parked.current_load("settings-window");
    parked.end_window("settings-window");
    EXPECT_FALSE(parked.take(other->front(), "settings-window"));
    EXPECT_FALSE(parked.park("settings-window", closed_load, whole.get(), "/p/"));
    EXPECT_EQ(parked.size(), 1u);
}

TEST(ParkedReplies, ExpiredPartsAreGoneAndOthersStay) {
    ParkedReplies parked;
    const auto whole = bytes_of("abcdefgh");
    const auto old_paths = parked.park("main", 0, whole.get(), "/p/", 4);
    const auto new_paths = parked.park("main", 0, whole.get(), "/p/", 4);
    ASSERT_TRUE(old_paths && new_paths);
    EXPECT_TRUE(parked.take(old_paths->front(), "main"));
    parked.expire(*old_paths); // one already taken: expiring it is harmless
    EXPECT_FALSE(parked.take(old_paths->back(), "main"));
    EXPECT_EQ(parked.size(), 2u);
}

} // namespace
} // namespace pendra::shell
