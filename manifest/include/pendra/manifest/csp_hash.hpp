// SHA-256 and Base64, for the hash-source texts of the script hash list. The build's generator
// and the running program share this one implementation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace pendra::manifest {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// The standard alphabet with "=" padding.
std::string base64(std::span<const std::uint8_t> bytes);

// "'sha256-" + the Base64 of the digest + "'": 53 characters.
std::string sha256_source(std::span<const std::uint8_t> bytes);

} // namespace pendra::manifest
