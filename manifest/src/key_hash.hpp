// The key hash of the asset table's perfect-hash look-up. The generator searches a seed under
// which every key lands in its own slot; the look-up hashes with that seed and probes one slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pendra::manifest {

// FNV-1a over the key, started from the seed, then a 64-bit finaliser so that the low bits
// that pick the slot depend on every byte.
constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) {
    std::uint64_t hash = 0xcbf29ce484222325u ^ seed;
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdu;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53u;
    hash ^= hash >> 33;
    return hash;
}

// The slot count is a power of two.
constexpr std::size_t key_slot(std::string_view key, std::uint64_t seed, std::size_t slot_count) {
    return static_cast<std::size_t>(key_hash(key, seed) & (slot_count - 1));
}

} // namespace pendra::manifest
