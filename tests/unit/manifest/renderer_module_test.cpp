// The renderer module is built rather than kept in the front-end folder; it still has to reach
// the table under the key that the loader fetches it by.
#include "pendra/manifest/asset_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RendererModule, IsInTheTableBesideItsLoader) {
    auto assets = pendra::manifest::embedded_assets();
    auto module = assets->get("/api/wasm/writer_bg.wasm");
    ASSERT_TRUE(module.has_value());
    ASSERT_GE(module->size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(module->begin(), module->begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x61, 0x73, 0x6d}));
    EXPECT_LE(module->size(), 300u * 1024);
    EXPECT_TRUE(assets->get("/api/wasm/writer.js").has_value());
}

} // namespace
