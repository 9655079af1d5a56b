// Replies can carry whole files, so the string encoder looks at eight bytes at a time and copies
// each run of bytes that need no escape with a single append.
#include "reply_encoder.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pendra::host {

namespace {

// Replies start small (most are a status message and a null) and grow geometrically.
constexpr std::size_t initial_capacity = 128;

constexpr std::uint64_t every_byte(std::uint8_t byte) {
    return 0x0101010101010101ULL * byte;
}

constexpr std::uint64_t high_bits = every_byte(0x80);

// The high bit of each byte of `word` that needs an escape: below U+0020, a quotation mark or a
// backslash. A byte equals `c` exactly when byte ^ c is below 1, and a byte below `limit` (at most
// 0x80) borrows when `limit` is subtracted; the three tests share the "high bit was clear" factor.
// A borrow can flag bytes above a true hit, never below it: in little-endian order, the
// lowest-addressed flagged byte is exact.
constexpr std::uint64_t escape_mask(std::uint64_t word) {
    const std::uint64_t below_space = word - every_byte(0x20);
    const std::uint64_t quote = (word ^ every_byte('"')) - every_byte(1);
    const std::uint64_t backslash = (word ^ every_byte('\\')) - every_byte(1);
    return (below_space | quote | backslash) & ~word & high_bits;
}

constexpr bool byte_needs_escape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

// Offset of the lowest-addressed byte flagged in `mask` (not zero) on a little-endian machine.
constexpr std::size_t first_flagged(std::uint64_t mask) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

// The offset of the first byte at or after `from` that needs an escape, or the text's size.
std::size_t find_escape(std::string_view text, std::size_t from) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t at = from;
    while (size - at >= sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, data + at, sizeof word); // no alignment is assumed
        if (const std::uint64_t mask = escape_mask(word); mask != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                return at + first_flagged(mask);
            }
            break; // borrows run toward lower addresses here: the byte loop finds the hit
        }
        at += sizeof word;
    }
    // The short tail, or a flagged word on other byte orders.
    while (at < size && !byte_needs_escape(static_cast<unsigned char>(data[at]))) {
        ++at;
    }
    return at;
}

struct Escape {
    char text[6];
    std::uint8_t length;
};

constexpr std::array<Escape, 0x60> make_escapes() {
    constexpr char hex_digits[] = "0123456789abcdef";
    std::array<Escape, 0x60> escapes{};
    for (unsigned byte = 0; byte < 0x20; ++byte) {
        escapes[byte] = {{'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]}, 6};
    }
    escapes['\b'] = {{'\\', 'b'}, 2};
    escapes['\t'] = {{'\\', 't'}, 2};
    escapes['\n'] = {{'\\', 'n'}, 2};
    escapes['\f'] = {{'\\', 'f'}, 2};
    escapes['\r'] = {{'\\', 'r'}, 2};
    escapes['"'] = {{'\\', '"'}, 2};
    escapes['\\'] = {{'\\', '\\'}, 2};
    return escapes;
}

// Indexed by the byte; only bytes for which byte_needs_escape() holds are looked up.
constexpr std::array<Escape, 0x60> escapes = make_escapes();

std::string reply_buffer() {
    std::string out;
    out.reserve(initial_capacity);
    return out;
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    // Room for the text with a few escapes, so that a large text is not copied again each time
    // the buffer doubles; text full of escapes still grows it as needed.
    out.reserve(out.size() + size + size / 16 + 2);
    out.push_back('"');
    std::size_t clean_from = 0;
    for (;;) {
        const std::size_t at = find_escape(text, clean_from);
        out.append(data + clean_from, at - clean_from);
        if (at == size) {
            break;
        }
        // Escapes are short: single characters avoid the out-of-line call that append makes.
        const Escape& escape = escapes[static_cast<unsigned char>(data[at])];
        for (std::uint8_t index = 0; index < escape.length; ++index) {
            out.push_back(escape.text[index]);
        }
        clean_from = at + 1;
    }
    out.push_back('"');
}

std::string encode_string_reply(std::string_view message) {
    std::string out = reply_buffer();
    append_json_string(out, message);
    return out;
}

std::string encode_command_reply(std::string_view message,
                                 const std::optional<std::string>& content) {
    std::string out = reply_buffer();
    out.push_back('[');
    append_json_string(out, message);
    out.push_back(',');
    if (content) {
        append_json_string(out, *content);
    } else {
        out.append("null", 4);
    }
    out.push_back(']');
    return out;
}

std::string encode_folder_reply(std::string_view message, const std::optional<FolderMap>& files) {
    std::string out = reply_buffer();
    out.push_back('[');
    append_json_string(out, message);
    out.push_back(',');
    if (files) {
        out.push_back('{');
        bool first = true;
        for (const auto& [name, text] : *files) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            append_json_string(out, name);
            out.push_back(':');
            append_json_string(out, text);
        }
        out.push_back('}');
    } else {
        out.append("null", 4);
    }
    out.push_back(']');
    return out;
}

} // namespace pendra::host
