// Compact JSON for the replies to page calls, and a reply whose long texts may travel apart from
// its JSON text: the page transport carries them unescaped beside it, and the page object puts
// them back in their places, which spares both sides escaping and parsing whole files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

// Appends `text` to `out` as a JSON string. Only the quotation mark, the backslash and characters
// below U+0020 are escaped; everything else, non-ASCII included, is copied unchanged.
void append_json_string(std::string& out, std::string_view text);

class JsonReply {
public:
    // String values at least this long are kept apart.
    static constexpr std::size_t k_apart_size = 16 * 1024;

    // Appends JSON text as it is.
    void append(std::string_view json) { m_json.append(json); }
    // Appends a JSON string in place (keys, and values that are short by nature).
    void append_string(std::string_view text) { append_json_string(m_json, text); }
    // Appends a string value; a long one is kept apart, with the placeholder {"\u0000text":i} in
    // its place for the i-th text kept apart. (No reply holds such an object otherwise: a key of
    // a reply never holds a NUL.)
    void append_text(std::string text);

    // The whole JSON text, each text escaped in its place: exactly what appending every text in
    // place would have made.
    std::string joined() &&;

    // The size of the reply without its escapes.
    std::size_t size() const;

    // The JSON text with the placeholders, and the texts kept apart, in order.
    const std::string& json() const { return m_json; }
    std::vector<std::string> take_texts() &&;

private:
    struct Apart {
        std::size_t offset; // of the placeholder in m_json
        std::size_t length; // of the placeholder
        std::string text;
    };

    std::string m_json;
    std::vector<Apart> m_apart;
};

} // namespace pendra::shell
