// Finding, eight bytes at a time, the bytes that a JSON string cannot hold as they are: the
// quotation mark, the backslash and every byte below U+0020. Both directions of the page channel
// carry whole files in JSON strings, and the runs between such bytes are copied in one piece.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pendra::shell::json_scan {

constexpr std::uint64_t every_byte(std::uint8_t byte) {
    return 0x0101010101010101ULL * byte;
}

// The high bit of each byte of `word` that is special. A byte equals `c` exactly when byte ^ c is
// below 1, and a byte below `limit` (at most 0x80) borrows when `limit` is subtracted; the three
// tests share the "high bit was clear" factor. A borrow can flag bytes above a true hit, never
// below it: in little-endian order, the lowest-addressed flagged byte is exact.
constexpr std::uint64_t special_mask(std::uint64_t word) {
    const std::uint64_t below_space = word - every_byte(0x20);
    const std::uint64_t quote = (word ^ every_byte('"')) - every_byte(1);
    const std::uint64_t backslash = (word ^ every_byte('\\')) - every_byte(1);
    return (below_space | quote | backslash) & ~word & every_byte(0x80);
}

constexpr bool is_special(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// The offset of the first special byte at or after `from`, or the text's size.
inline std::size_t find_special(std::string_view text, std::size_t from) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t at = from;
    while (size - at >= sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof word); // no alignment is assumed
        if (const std::uint64_t mask = special_mask(word); mask != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return at + static_cast<std::size_t>(std::countr_zero(mask)) / 8;
            }
            break; // borrows run toward lower addresses here: the byte loop finds the hit
        }
        at += sizeof word;
    }
    // The short tail, or a flagged word on other byte orders.
    while (at < size && !is_special(static_cast<unsigned char>(data[at]))) {
        ++at;
    }
    return at;
}

} // namespace pendra::shell::json_scan
