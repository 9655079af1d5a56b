// Formatters of the commands' status messages.
#include "messages.hpp"

#include "pendra/shell/utf8.hpp"

#include <glib.h>

#include <cstdio>

namespace pendra::host::messages {

namespace {

// Characters that would not read as themselves inside the quotes: anything GLib does not call
// printable (controls, format characters, unassigned code points) and marks, which would fuse
// with the character before them.
bool needs_code_point_escape(char32_t code_point) {
    const auto character = static_cast<gunichar>(code_point);
    return !g_unichar_isprint(character) || g_unichar_ismark(character);
}

void append_hex(std::string& out, unsigned value, bool upper_case, int min_digits) {
    char digits[16];
    std::snprintf(digits, sizeof digits, upper_case ? "%0*X" : "%0*x", min_digits, value);
    out += digits;
}

} // namespace

std::string quoted_path(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 2);
    out += '"';
    std::size_t index = 0;
    while (index < path.size()) {
        char32_t code_point = 0;
        const std::size_t length = shell::decode_utf8(path.substr(index), code_point);
        if (length == 0) {
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(path[index]), true, 2);
            ++index;
            continue;
        }
        switch (code_point) {
        case U'\\':
            out += "\\\\";
            break;
        case U'"':
            out += "\\\"";
            break;
        case U'\'':
            out += "\\'";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\0':
            out += "\\0";
            break;
        default:
            if (needs_code_point_escape(code_point)) {
                out += "\\u{";
                append_hex(out, static_cast<unsigned>(code_point), false, 1);
                out += '}';
            } else {
                out.append(path.substr(index, length));
            }
            break;
        }
        index += length;
    }
    out += '"';
    return out;
}

} // namespace pendra::host::messages
