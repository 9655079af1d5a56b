// The asset table generated at build time from the front-end folder: Brotli-compressed files
// under exact keys, the script hash list and the default window icon.
#pragma once

#include "pendra/shell/assets.hpp"
#include "pendra/shell/config.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace pendra::manifest {

struct AssetEntry {
    std::string_view key;
    const std::uint8_t* data; // compressed bytes, in the executable's read-only data
    std::size_t size;
};

// Every entry, in table order.
std::span<const AssetEntry> asset_entries();

// Exact-match, constant-time look-up; nullptr when the key is absent.
const AssetEntry* find_asset(std::string_view key);

std::span<const shell::CspHash> script_hashes();

// 128 by 128 RGBA pixels made from icons/128x128.png.
shell::Icon default_window_icon();

// The asset provider over the table above.
std::unique_ptr<shell::Assets> embedded_assets();

} // namespace pendra::manifest
