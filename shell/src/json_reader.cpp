// The channel's JSON reader. Iterative, so that no nesting depth can exhaust the stack; numbers,
// which are short, are handed to nlohmann's own reader so that their types come out the same.
#include "json_reader.hpp"

#include "pendra/shell/json_scan.hpp"
#include "pendra/shell/utf8.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace pendra::shell {

namespace {

constexpr char32_t k_replacement = 0xFFFD;

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::optional<nlohmann::json> read() {
        nlohmann::json root;
        // The containers being filled, innermost last; each value read goes into the last.
        std::vector<nlohmann::json*> open;
        nlohmann::json* slot = &root;
        for (;;) {
            skip_space();
            if (at_end()) {
                return std::nullopt;
            }
            // A value goes into `slot`.
            const char lead = m_text[m_at];
            if (lead == '{' || lead == '[') {
                ++m_at;
                *slot = lead == '{' ? nlohmann::json::object() : nlohmann::json::array();
                open.push_back(slot);
                skip_space();
                if (!at_end() && m_text[m_at] == (lead == '{' ? '}' : ']')) {
                    ++m_at;
                    open.pop_back();
                } else {
                    if (!(slot = next_slot(*open.back()))) {
                        return std::nullopt;
                    }
                    continue;
                }
            } else if (!scalar(*slot)) {
                return std::nullopt;
            }
            // After a value: the next member or element, or the end of containers.
            for (;;) {
                if (open.empty()) {
                    skip_space();
                    return at_end() ? std::optional<nlohmann::json>(std::move(root)) : std::nullopt;
                }
                skip_space();
                if (at_end()) {
                    return std::nullopt;
                }
                nlohmann::json& container = *open.back();
                const char next = m_text[m_at++];
                if (next == ',') {
                    if (!(slot = next_slot(container))) {
                        return std::nullopt;
                    }
                    break;
                }
                if (next != (container.is_object() ? '}' : ']')) {
                    return std::nullopt;
                }
                open.pop_back();
            }
        }
    }

private:
    bool at_end() const { return m_at >= m_text.size(); }

    void skip_space() {
        while (!at_end()) {
            const char c = m_text[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++m_at;
        }
    }

    // Where the next element of an array or the value of the next member of an object goes; for
    // an object this reads the name and the colon. A repeated name keeps the last value.
    nlohmann::json* next_slot(nlohmann::json& container) {
        if (container.is_array()) {
            container.push_back(nullptr);
            return &container.back();
        }
        skip_space();
        std::string name;
        if (at_end() || m_text[m_at] != '"' || !string(name)) {
            return nullptr;
        }
        skip_space();
        if (at_end() || m_text[m_at] != ':') {
            return nullptr;
        }
        ++m_at;
        return &container[std::move(name)];
    }

    bool scalar(nlohmann::json& out) {
        const char lead = m_text[m_at];
        if (lead == '"') {
            std::string text;
            if (!string(text)) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        for (const auto& [word, value] : {std::pair<std::string_view, nlohmann::json>{"true", true},
                                          {"false", false},
                                          {"null", nullptr}}) {
            if (m_text.substr(m_at, word.size()) == word) {
                m_at += word.size();
                out = value;
                return true;
            }
        }
        return number(out);
    }

    bool digits() {
        const std::size_t from = m_at;
        while (!at_end() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            ++m_at;
        }
        return m_at > from;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(nlohmann::json& out) {
        const std::size_t from = m_at;
        if (!at_end() && m_text[m_at] == '-') {
            ++m_at;
        }
        if (at_end()) {
            return false;
        }
        if (m_text[m_at] == '0') {
            ++m_at;
        } else if (!digits()) {
            return false;
        }
        if (!at_end() && m_text[m_at] == '.') {
            ++m_at;
            if (!digits()) {
                return false;
            }
        }
        if (!at_end() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (!at_end() && (m_text[m_at] == '+' || m_text[m_at] == '-')) {
                ++m_at;
            }
            if (!digits()) {
                return false;
            }
        }
        out = nlohmann::json::parse(m_text.substr(from, m_at - from), nullptr, false);
        return !out.is_discarded();
    }

    // Four hexadecimal digits at the cursor.
    bool hex4(char32_t& unit) {
        if (m_text.size() - m_at < 4) {
            return false;
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    static void append_utf8(std::string& out, char32_t code_point) {
        if (code_point < 0x80) {
            out.push_back(static_cast<char>(code_point));
        } else if (code_point < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else if (code_point < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
        }
    }

    // \uXXXX after its backslash and u. A character beyond the BMP comes as a high and a low
    // surrogate in a pair. A surrogate without its partner, which is how the page's
    // JSON.stringify writes one that stands alone in a text, becomes U+FFFD, as the web's own
    // UTF-8 encoders make it: such a text is still saved, with nothing else of it changed.
    bool unicode_escape(std::string& out) {
        char32_t unit = 0;
        if (!hex4(unit)) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && m_text.substr(m_at, 2) == "\\u") {
            const std::size_t next = m_at;
            m_at += 2;
            char32_t low = 0;
            if (!hex4(low)) {
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else {
                // The escape after it is a character of its own.
                m_at = next;
                unit = k_replacement;
            }
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = k_replacement;
        }
        append_utf8(out, unit);
        return true;
    }

    // A string at the cursor (its opening quotation mark) into `out`. The text as a whole was
    // checked to be UTF-8 before reading began.
    bool string(std::string& out) {
        ++m_at;
        // A text without escapes is copied once, into room made for all of it.
        std::size_t end = json_scan::find_special(m_text, m_at);
        if (end < m_text.size() && m_text[end] == '"') {
            out.assign(m_text.data() + m_at, end - m_at);
            m_at = end + 1;
            return true;
        }
        for (;;) {
            out.append(m_text.data() + m_at, end - m_at);
            m_at = end;
            if (at_end()) {
                return false;
            }
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (c != '\\' || at_end()) {
                return false; // a control character, or a backslash at the end
            }
            switch (m_text[m_at++]) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u':
                if (!unicode_escape(out)) {
                    return false;
                }
                break;
            default:
                return false;
            }
            end = json_scan::find_special(m_text, m_at);
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

std::optional<nlohmann::json> read_json(std::string_view text) {
    if (!is_valid_utf8(text)) {
        return std::nullopt;
    }
    // A byte order mark before the text is allowed, as nlohmann's reader allows it.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    return Reader(text).read();
}

} // namespace pendra::shell
