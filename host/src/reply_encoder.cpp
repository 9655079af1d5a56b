// Replies can carry whole files, so the string encoder looks at eight bytes at a time and copies
// each run of bytes that need no escape with a single append.
#include "reply_encoder.hpp"

#include "pendra/shell/json_scan.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pendra::host {

namespace {

// Replies start small (most are a status message and a null) and grow geometrically.
constexpr std::size_t initial_capacity = 128;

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

// Indexed by the byte; only bytes for which json_scan::is_special() holds are looked up.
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
        const std::size_t at = shell::json_scan::find_special(text, clean_from);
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
