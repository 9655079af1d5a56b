// Replies can carry whole files, so the string encoder looks at eight bytes at a time and copies
// each run of bytes that need no escape with a single append.
#include "pendra/shell/json_reply.hpp"

#include "pendra/shell/json_scan.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace pendra::shell {

namespace {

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

// Room for a text with a few escapes, so that a large text is not copied again each time the
// buffer doubles; text full of escapes still grows it as needed.
std::size_t room_for(std::string_view text) {
    return text.size() + text.size() / 16 + 2;
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    out.reserve(out.size() + room_for(text));
    out.push_back('"');
    std::size_t clean_from = 0;
    for (;;) {
        const std::size_t at = json_scan::find_special(text, clean_from);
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

void JsonReply::append_text(std::string text) {
    if (text.size() < k_apart_size) {
        append_json_string(m_json, text);
        return;
    }
    const std::size_t offset = m_json.size();
    m_json.append("{\"\\u0000text\":");
    m_json.append(std::to_string(m_apart.size()));
    m_json.push_back('}');
    m_apart.push_back({offset, m_json.size() - offset, std::move(text)});
}

std::string JsonReply::joined() && {
    if (m_apart.empty()) {
        return std::move(m_json);
    }
    std::size_t size = m_json.size();
    for (const Apart& apart : m_apart) {
        size += room_for(apart.text);
    }
    std::string out;
    out.reserve(size);
    std::size_t from = 0;
    for (Apart& apart : m_apart) {
        out.append(m_json, from, apart.offset - from);
        append_json_string(out, apart.text);
        std::string().swap(apart.text); // each text is freed as soon as it is in
        from = apart.offset + apart.length;
    }
    out.append(m_json, from);
    return out;
}

std::size_t JsonReply::size() const {
    std::size_t size = m_json.size();
    for (const Apart& apart : m_apart) {
        size += apart.text.size();
    }
    return size;
}

std::vector<std::string> JsonReply::take_texts() && {
    std::vector<std::string> texts;
    texts.reserve(m_apart.size());
    for (Apart& apart : m_apart) {
        texts.push_back(std::move(apart.text));
    }
    m_apart.clear();
    return texts;
}

} // namespace pendra::shell
