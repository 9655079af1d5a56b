// The generated asset table: exact look-up and bytes equal to the staged files.
#include "pendra/manifest/asset_table.hpp"
#include "pendra/manifest/csp_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;
using pendra::manifest::asset_entries;
using pendra::manifest::embedded_assets;
using pendra::manifest::find_asset;

// Drops the key's leading slash, because appending an absolute path to a filesystem::path replaces
// it. For example, "/editor.htm" maps to editor.htm under PENDRA_STAGED_ASSETS_DIR. A missing file
// records a failure and yields an empty vector.
std::vector<std::uint8_t> staged_bytes(std::string_view key) {
    std::filesystem::path path = std::filesystem::path(PENDRA_STAGED_ASSETS_DIR) / key.substr(1);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Strict less-than between neighbours proves sorted order and the absence of duplicates in a
// single pass.
TEST(AssetTable, KeysAreSortedRootedAndUnique) {
    auto entries = asset_entries();
    ASSERT_FALSE(entries.empty());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i].key.starts_with('/')) << entries[i].key;
        if (i > 0) {
            EXPECT_LT(entries[i - 1].key, entries[i].key);
        }
    }
}

TEST(AssetTable, EveryKeyFindsItsOwnEntry) {
    for (const auto& entry : asset_entries()) {
        // Look-up must return the address of the table entry itself, not an equal copy.
        EXPECT_EQ(find_asset(entry.key), &entry) << entry.key;
        // Look-up compares the whole key, so a copy elsewhere in memory finds it too.
        EXPECT_EQ(find_asset(std::string(entry.key)), &entry) << entry.key;
    }
}

TEST(AssetTable, NearMissesFindNothing) {
    ASSERT_NE(find_asset("/editor.htm"), nullptr);
    // The sv suffix keeps the trailing NUL inside the view's length, so that key is one byte
    // longer than a real key. Each miss is checked against find_asset and against get.
    const std::string_view misses[] = {
        "/editor.html", "/Editor.htm",   "/",          "",
        "editor.htm",   "/editor.htm/",  "/editor.ht", "/editor.htm\0"sv,
        "//editor.htm", "/editor.htm?x",
    };
    auto assets = embedded_assets();
    for (auto key : misses) {
        EXPECT_EQ(find_asset(key), nullptr) << key;
        EXPECT_FALSE(assets->get(key).has_value()) << key;
    }
    // One byte short of a key, or one byte past it, is another key only by coincidence.
    auto entries = asset_entries();
    auto is_key = [&](std::string_view key) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& entry) { return entry.key == key; });
    };
    for (const auto& entry : entries) {
        // The earlier test makes every key start with '/', so size() - 1 does not underflow. A
        // variant that is itself a real key is skipped, since finding it is correct.
        std::string shorter(entry.key.substr(0, entry.key.size() - 1));
        std::string longer = std::string(entry.key) + "x";
        for (const auto& variant : {shorter, longer}) {
            if (!is_key(variant)) {
                EXPECT_EQ(find_asset(variant), nullptr) << variant;
            }
        }
    }
}

TEST(AssetTable, GetReturnsTheStagedFileForEveryEntry) {
    auto assets = embedded_assets();
    for (const auto& entry : asset_entries()) {
        auto bytes = assets->get(entry.key);
        ASSERT_TRUE(bytes.has_value()) << entry.key;
        // The embedded bytes must equal the staged file byte for byte.
        EXPECT_EQ(*bytes, staged_bytes(entry.key)) << entry.key;
    }
}

// The logos of the product and of its web-view layer travel with the pages although none of them
// shows one.
TEST(AssetTable, HoldsBothLogos) {
    auto assets = embedded_assets();
    for (auto key : {"/assets/pendra.svg"sv, "/assets/velto.svg"sv}) {
        auto bytes = assets->get(key);
        ASSERT_TRUE(bytes.has_value()) << key;
        // The bytes are read as text, and each logo must begin with "<svg ".
        EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())
                        .starts_with("<svg "))
            << key;
    }
}

TEST(AssetTable, EachGetReturnsAFreshBuffer) {
    auto assets = embedded_assets();
    auto first = assets->get("/editor.htm");
    auto second = assets->get("/editor.htm");
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(first->empty());
    // Distinct data pointers, and an unchanged result after a byte of the first buffer is flipped,
    // show that get returns a copy each time rather than the stored bytes.
    EXPECT_NE(first->data(), second->data());
    (*first)[0] ^= 0xff;
    EXPECT_EQ(*assets->get("/editor.htm"), *second);
}

TEST(AssetTable, IterateVisitsTheStoredBytesInTableOrder) {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> visited;
    embedded_assets()->iterate([&](std::string_view key, std::span<const std::uint8_t> bytes) {
        visited.emplace_back(key, bytes);
    });
    auto entries = asset_entries();
    ASSERT_EQ(visited.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(visited[i].first, entries[i].key);
        // Unlike get, iterate passes spans over the stored bytes, so each pointer equals the
        // entry's data field.
        EXPECT_EQ(visited[i].second.data(), entries[i].data);
        EXPECT_EQ(visited[i].second.size(), entries[i].size);
    }
}

TEST(ScriptHashes, OnePerScriptInTableOrder) {
    auto assets = embedded_assets();
    std::vector<std::string> expected;
    for (const auto& entry : asset_entries()) {
        if (entry.key.ends_with(".js")) {
            // One expected hash for each ".js" entry, in table order. Each stored hash must be of
            // the Script kind and exactly 53 characters long.
            expected.push_back(pendra::manifest::sha256_source(*assets->get(entry.key)));
        }
    }
    std::vector<std::string> stored;
    for (const auto& hash : assets->csp_hashes()) {
        EXPECT_EQ(hash.kind, pendra::shell::CspHashKind::Script);
        EXPECT_EQ(hash.text.size(), 53u);
        stored.emplace_back(hash.text);
    }
    EXPECT_EQ(stored, expected);
    // Neither page has page-specific hashes.
    EXPECT_TRUE(assets->page_hashes("/editor.htm").empty());
    EXPECT_TRUE(assets->page_hashes("/settings.htm").empty());
}

} // namespace
