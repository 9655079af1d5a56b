// Character-level helpers shared by the block parser, the inline parser and the HTML writer:
// UTF-8 decoding and repair, character classes, character references, label normalisation and
// the two escapings of the output.
#pragma once

#include "html_output.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pendra::renderer::text {

inline bool is_space_or_tab(char c) {
    return c == ' ' || c == '\t';
}
inline bool is_line_end(char c) {
    return c == '\n' || c == '\r';
}
inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_alnum(char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline bool is_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}
bool is_ascii_punctuation(char c);
// Space, tab, line feed, line tabulation, form feed and carriage return.
inline bool is_ascii_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Decodes the code point at `pos` of text that is known to be valid UTF-8 and returns its
// length in bytes. Positions outside the text decode as a line end, which is what the emphasis
// rules want at both ends of a leaf.
std::uint32_t code_point_at(std::string_view text, std::size_t pos, std::size_t* length);
// The code point that ends just before `pos`.
std::uint32_t code_point_before(std::string_view text, std::size_t pos);

bool is_unicode_whitespace(std::uint32_t code_point);
bool is_unicode_punctuation(std::uint32_t code_point);

void append_utf8(std::string& out, std::uint32_t code_point);

// Copies `input` to `out` with every ill-formed sequence and every NUL replaced by U+FFFD.
// Returns false, leaving `out` untouched, when there is nothing to replace.
bool repair_utf8(std::string_view input, std::string& out);

// The replacement text of the named reference `&name;`, or null when there is no such name.
const char* named_entity(std::string_view name);

// Parses a character reference at the start of `text` (which begins with '&'). On success,
// appends the replacement to `out` and returns the length consumed; else returns 0.
std::size_t parse_entity(std::string_view text, std::string& out);

// Appends `text` with backslash escapes and character references resolved.
void append_unescaped(std::string& out, std::string_view text);

// Case-folds and collapses inner whitespace of a link label, so equal labels compare equal.
std::string normalize_label(std::string_view label);
// The same, written into `out` (cleared first), so that a caller can reuse its buffer.
void normalize_label_into(std::string& out, std::string_view label);

// Appends `text` with &, <, > and " written as character references.
void escape_html(detail::HtmlOutput& out, std::string_view text);
// Appends a URL for an attribute value: percent-encodes what may not stand in a URL (keeping
// existing %XX escapes) and escapes what HTML needs.
void escape_href(detail::HtmlOutput& out, std::string_view url);

} // namespace pendra::renderer::text
