// Scanners shared by the block and inline phases: see scanners.hpp.
#include "scanners.hpp"

#include "text.hpp"

namespace pendra::renderer::scan {

using text::is_ascii_alnum;
using text::is_ascii_alpha;
using text::is_ascii_digit;

namespace {

// Whitespace that may separate a tag's name and attributes: space, tab, line feed, carriage return
// and form feed, but not the line tabulation that text::is_ascii_whitespace also takes.
bool is_tag_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Skips whitespace, including up to one line ending... tags may span lines freely, so any
// amount of whitespace is allowed here.
std::size_t skip_whitespace(std::string_view s, std::size_t i) {
    while (i < s.size() && is_tag_whitespace(s[i])) {
        ++i;
    }
    return i;
}

// Returns the position after a name that starts at i with an ASCII letter and goes on with
// letters, digits and hyphens, or i itself when s[i] is no letter, which callers read as "no
// name".
std::size_t tag_name(std::string_view s, std::size_t i) {
    if (i >= s.size() || !is_ascii_alpha(s[i])) {
        return i;
    }
    ++i;
    while (i < s.size() && (is_ascii_alnum(s[i]) || s[i] == '-')) {
        ++i;
    }
    return i;
}

} // namespace

// Three bytes is the shortest open tag, "<a>". After the name, each pass of the loop reads
// optional whitespace, then either the end of the tag or one attribute with an optional value;
// running out of text anywhere gives 0. For example `<a href="x">` sets name_length to 1 and
// returns 12. Quoted values may hold anything, line ends included, up to the matching quote.
std::size_t open_tag(std::string_view s, std::size_t* name_length) {
    if (s.size() < 3 || s[0] != '<') {
        return 0;
    }
    std::size_t i = tag_name(s, 1);
    if (i == 1) {
        return 0;
    }
    if (name_length != nullptr) {
        *name_length = i - 1;
    }
    while (true) {
        std::size_t after_space = skip_whitespace(s, i);
        if (after_space >= s.size()) {
            return 0;
        }
        char c = s[after_space];
        if (c == '>') {
            return after_space + 1;
        }
        if (c == '/') {
            return after_space + 1 < s.size() && s[after_space + 1] == '>' ? after_space + 2 : 0;
        }
        // An attribute needs whitespace before it.
        if (after_space == i) {
            // After a value, i sits just past it, so `<a b="x"c>` fails here too.
            return 0;
        }
        i = after_space;
        if (!(is_ascii_alpha(c) || c == '_' || c == ':')) {
            return 0;
        }
        ++i;
        while (i < s.size() &&
               (is_ascii_alnum(s[i]) || s[i] == '_' || s[i] == '.' || s[i] == ':' || s[i] == '-')) {
            ++i;
        }
        // An attribute without '=' leaves i at the end of its name, so the next pass can read
        // whitespace and another attribute.
        std::size_t before_equals = skip_whitespace(s, i);
        if (before_equals < s.size() && s[before_equals] == '=') {
            std::size_t v = skip_whitespace(s, before_equals + 1);
            if (v >= s.size()) {
                return 0;
            }
            char quote = s[v];
            if (quote == '"' || quote == '\'') {
                std::size_t close = s.find(quote, v + 1);
                if (close == std::string_view::npos) {
                    return 0;
                }
                i = close + 1;
            } else {
                std::size_t start = v;
                // An unquoted value runs up to whitespace or any of " ' = < > ` and must not be
                // empty.
                while (v < s.size() && !is_tag_whitespace(s[v]) && s[v] != '"' && s[v] != '\'' &&
                       s[v] != '=' && s[v] != '<' && s[v] != '>' && s[v] != '`') {
                    ++v;
                }
                if (v == start) {
                    return 0;
                }
                i = v;
            }
        }
    }
}

std::size_t closing_tag(std::string_view s) {
    // Four bytes is the shortest closing tag, "</a>"; only whitespace may follow the name, no
    // attributes.
    if (s.size() < 4 || s[0] != '<' || s[1] != '/') {
        return 0;
    }
    std::size_t i = tag_name(s, 2);
    if (i == 2) {
        return 0;
    }
    i = skip_whitespace(s, i);
    return i < s.size() && s[i] == '>' ? i + 1 : 0;
}

std::size_t link_label(std::string_view s) {
    if (s.empty() || s[0] != '[') {
        return 0;
    }
    // blank stays true while only whitespace is seen, so "[]" and "[ \n ]" both give 0.
    bool blank = true;
    std::size_t characters = 0; // inside the brackets; UTF-8 continuation bytes do not count
    std::size_t i = 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == ']') {
            return blank ? 0 : i + 1;
        }
        if (c == '[') {
            return 0;
        }
        // An escaped character counts two and keeps the label going: "[a\]b]" returns 6, since the
        // ']' at index 3 is skipped with its backslash and the one at index 5 closes.
        if (c == '\\' && i + 1 < s.size() && text::is_ascii_punctuation(s[i + 1])) {
            blank = false;
            characters += 2;
            i += 2;
        } else {
            if (!text::is_ascii_whitespace(c)) {
                blank = false;
            }
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++characters;
            }
            ++i;
        }
        // Checked after each character, so a label gives 0 as soon as its thousandth character is
        // read, before any closing bracket.
        if (characters > 999) {
            return 0;
        }
    }
    // Text that ends before a ']' holds no label.
    return 0;
}

std::size_t link_destination(std::string_view s, std::size_t pos, std::string_view* raw) {
    // The bracketed form allows anything but '<' and line ends, skips escaped characters so "\>"
    // does not close it, and accepts "<>" as an empty destination.
    if (pos < s.size() && s[pos] == '<') {
        std::size_t i = pos + 1;
        while (i < s.size()) {
            char c = s[i];
            if (c == '>') {
                *raw = s.substr(pos + 1, i - pos - 1);
                return i + 1;
            }
            if (c == '<' || c == '\n' || c == '\r') {
                return npos;
            }
            if (c == '\\' && i + 1 < s.size() && text::is_ascii_punctuation(s[i + 1])) {
                i += 2;
            } else {
                ++i;
            }
        }
        return npos;
    }
    // Parentheses nest at most this deep, so a run of unclosed ones cannot make every
    // attempt scan to the end of the paragraph.
    constexpr int max_depth = 32;
    int depth = 0;
    std::size_t i = pos;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // Space, control characters and DEL end a bare destination.
        if (c <= 0x20 || c == 0x7F) {
            break;
        }
        if (c == '\\' && i + 1 < s.size() && text::is_ascii_punctuation(s[i + 1])) {
            i += 2;
            continue;
        }
        if (c == '(') {
            if (++depth > max_depth) {
                return npos;
            }
        } else if (c == ')') {
            // An unmatched ')' ends the destination without being taken, so for "a(b)c)" the raw
            // destination is "a(b)c" and 5 is returned.
            if (depth == 0) {
                break;
            }
            --depth;
        }
        ++i;
    }
    // A '(' left open, or an empty run, fails.
    if (depth != 0 || i == pos) {
        return npos;
    }
    *raw = s.substr(pos, i - pos);
    return i;
}

std::size_t link_title(std::string_view s, std::size_t pos, std::string_view* raw) {
    if (pos >= s.size()) {
        return npos;
    }
    char open = s[pos];
    // A '(' title closes at ')', a quoted one at its own quote; an unescaped '(' inside a
    // parenthesised title fails it.
    char close = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(') {
        return npos;
    }
    std::size_t i = pos + 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == close) {
            *raw = s.substr(pos + 1, i - pos - 1);
            return i + 1;
        }
        if (open == '(' && c == '(') {
            return npos;
        }
        if (c == '\\' && i + 1 < s.size() && text::is_ascii_punctuation(s[i + 1])) {
            i += 2;
        } else {
            ++i;
        }
    }
    return npos;
}

} // namespace pendra::renderer::scan
