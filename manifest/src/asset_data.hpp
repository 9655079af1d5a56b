// What the build's generator emits from the front-end folder and the 128 by 128 icon: constant
// tables in the executable's read-only data.
#pragma once

#include "pendra/manifest/asset_table.hpp"

#include <cstdint>
#include <span>

namespace pendra::manifest {

inline constexpr std::uint16_t k_empty_slot = 0xffff;
inline constexpr std::uint32_t k_icon_size = 128;

struct AssetTables {
    std::span<const AssetEntry> entries;     // sorted by key
    std::span<const std::uint32_t> sizes;    // decompressed size of each entry
    std::span<const std::uint16_t> slots;    // entry index or k_empty_slot; power-of-two count
    std::uint64_t seed;                      // of key_slot()
    std::span<const shell::CspHash> scripts; // one per ".js" entry, in table order
    const std::uint8_t* icon_rgba;           // k_icon_size * k_icon_size * 4 bytes
};

const AssetTables& asset_tables();

} // namespace pendra::manifest
