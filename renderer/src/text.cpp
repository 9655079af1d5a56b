// Character-level helpers: see text.hpp.
#include "text.hpp"

#include "unicode_tables.hpp"

#include <algorithm>
#include <cstring>

namespace pendra::renderer::text {

// The four ranges are every printable ASCII character that is neither a letter, a digit nor a
// space: 32 in all.
bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// The lead byte alone chooses the length, 4 from 0xF0, 3 from 0xE0, else 2, and 0x7F >> count
// keeps its payload bits. For C3 A9: count 2, 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9. A
// sequence cut off by the end of the text decodes as U+FFFD of length 1.
std::uint32_t code_point_at(std::string_view text, std::size_t pos, std::size_t* length) {
    if (pos >= text.size()) {
        *length = 1;
        return '\n';
    }
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        *length = 1;
        return byte;
    }
    std::size_t count = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (pos + count > text.size()) {
        *length = 1;
        return 0xFFFD;
    }
    std::uint32_t code_point = byte & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    *length = count;
    return code_point;
}

// Steps back over at most three continuation bytes to reach the lead byte, then decodes from
// there; pos 0 or past the end gives a line end, as code_point_at does.
std::uint32_t code_point_before(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) {
        return '\n';
    }
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    std::size_t length = 0;
    return code_point_at(text, start, &length);
}

bool is_unicode_whitespace(std::uint32_t cp) {
    // The ASCII set leaves out the line tabulation; the others are the non-ASCII characters of the
    // Unicode space separator category.
    if (cp < 0x80) {
        return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\f' || cp == '\r';
    }
    return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_unicode_punctuation(std::uint32_t cp) {
    if (cp < 0x80) {
        return is_ascii_punctuation(static_cast<char>(cp));
    }
    // upper_bound finds the first range that starts above cp, so only the range before it can hold
    // cp; this needs the table sorted by low with ranges that do not overlap.
    const tables::Range* end = tables::punctuation + tables::punctuation_count;
    const tables::Range* it = std::upper_bound(
        tables::punctuation, end, cp,
        [](std::uint32_t value, const tables::Range& range) { return value < range.low; });
    return it != tables::punctuation && (it - 1)->high >= cp;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    // NUL, surrogates and values past U+10FFFF cannot be written, so they become U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
        cp = 0xFFFD;
    }
    // For example U+20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Length of the well-formed sequence at `pos`, or 0 if it is ill-formed (or a NUL).
std::size_t valid_sequence_length(const unsigned char* p, std::size_t remaining) {
    // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED
    // and values above U+10FFFF after F4; lead bytes C0, C1, F5 and up and lone continuation bytes
    // give 0.
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        return b0 == 0 ? 0 : 1;
    }
    auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < remaining && p[i] >= low && p[i] <= high;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        return continuation(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) &&
                       continuation(3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

// Length of the maximal prefix of an ill-formed sequence, which becomes one U+FFFD.
std::size_t invalid_prefix_length(const unsigned char* p, std::size_t remaining) {
    // Returns at least 1: the lead byte plus the continuation bytes that could still have begun a
    // valid sequence. E2 82 41 gives 2, so E2 82 becomes one U+FFFD and the 'A' is kept.
    unsigned char b0 = p[0];
    std::size_t expected = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        expected = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        expected = 3;
        low = b0 == 0xE0 ? 0xA0 : 0x80;
        high = b0 == 0xED ? 0x9F : 0xBF;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        expected = 4;
        low = b0 == 0xF0 ? 0x90 : 0x80;
        high = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    std::size_t length = 1;
    while (length < expected && length < remaining) {
        unsigned char b = p[length];
        if (length == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) {
            break;
        }
        ++length;
    }
    return length;
}

} // namespace

bool repair_utf8(std::string_view input, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t size = input.size();
    std::size_t pos = 0;
    // Fast path: most documents are valid, so find the first fault before copying anything,
    // eight ASCII bytes at a time where there is no byte with the high bit set and no NUL.
    while (pos < size) {
        if (pos + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, p + pos, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ull;
            constexpr std::uint64_t highs = 0x8080808080808080ull;
            // Masked with highs, (word - ones) & ~word is nonzero exactly when some byte is zero,
            // and word itself flags any byte of 0x80 or more, so a word is skipped only when it is
            // ASCII without NUL.
            if (((word | ((word - ones) & ~word)) & highs) == 0) {
                pos += 8;
                continue;
            }
        }
        // From a flagged word on, the scan goes byte by byte: a valid multi-byte sequence is
        // skipped whole, and the first NUL or ill-formed byte stops it with pos at that fault.
        if (p[pos] >= 0x80 || p[pos] == 0) {
            std::size_t length = valid_sequence_length(p + pos, size - pos);
            if (length == 0) {
                break;
            }
            pos += length;
        } else {
            ++pos;
        }
    }
    if (pos == size) {
        return false;
    }
    // Everything before pos is known good and copied at once; the 16 spare bytes leave room for a
    // few three-byte replacements before the string must grow.
    out.clear();
    out.reserve(size + 16);
    out.append(input.data(), pos);
    while (pos < size) {
        std::size_t length = valid_sequence_length(p + pos, size - pos);
        if (length > 0) {
            out.append(input.data() + pos, length);
            pos += length;
        } else {
            out += "\xEF\xBF\xBD";
            // A NUL takes one byte; any other fault takes its maximal prefix, so one bad sequence
            // gives one U+FFFD.
            pos += p[pos] == 0 ? 1 : invalid_prefix_length(p + pos, size - pos);
        }
    }
    return true;
}

const char* named_entity(std::string_view name) {
    const tables::Entity* end = tables::entities + tables::entity_count;
    // lower_bound needs the table sorted by name as string_view compares names; only an exact
    // match counts.
    const tables::Entity* it = std::lower_bound(
        tables::entities, end, name,
        [](const tables::Entity& e, std::string_view n) { return std::string_view(e.name) < n; });
    if (it != end && std::string_view(it->name) == name) {
        return it->utf8;
    }
    return nullptr;
}

std::size_t parse_entity(std::string_view s, std::string& out) {
    // The longest name of the table has 31 characters; longer runs are never references.
    std::size_t i = 1;
    // Hex takes 1 to 6 digits and decimal 1 to 7, so value never overflows; each loop reads one
    // digit more than allowed so that a longer run fails rather than stopping early, as
    // "&#12345678;" does. 0, surrogates and values past U+10FFFF still pass and become U+FFFD in
    // append_utf8.
    if (i < s.size() && s[i] == '#') {
        ++i;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
            ++i;
            while (i < s.size() && is_hex_digit(s[i]) && digits < 7) {
                char c = s[i];
                value = value * 16 + (is_ascii_digit(c) ? c - '0' : (ascii_lower(c) - 'a' + 10));
                ++i;
                ++digits;
            }
            if (digits == 0 || digits > 6) {
                return 0;
            }
        } else {
            while (i < s.size() && is_ascii_digit(s[i]) && digits < 8) {
                value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
                ++i;
                ++digits;
            }
            if (digits == 0 || digits > 7) {
                return 0;
            }
        }
        if (i >= s.size() || s[i] != ';') {
            return 0;
        }
        append_utf8(out, value);
        return i + 1;
    }
    // A name is a run of ASCII letters and digits ending before index 40 and followed by ';':
    // "&amp;" looks up "amp" and returns 5.
    while (i < s.size() && is_ascii_alnum(s[i]) && i < 40) {
        ++i;
    }
    if (i == 1 || i >= s.size() || s[i] != ';') {
        return 0;
    }
    const char* replacement = named_entity(s.substr(1, i - 1));
    if (replacement == nullptr) {
        return 0;
    }
    out += replacement;
    return i + 1;
}

void append_unescaped(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        // Text between backslashes and ampersands is copied as one run.
        while (next < s.size() && s[next] != '\\' && s[next] != '&') {
            ++next;
        }
        out.append(s.data() + i, next - i);
        i = next;
        if (i >= s.size()) {
            break;
        }
        if (s[i] == '\\') {
            // A backslash escapes only ASCII punctuation; before anything else, or at the end, it
            // stays literal.
            if (i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
                out += s[i + 1];
                i += 2;
            } else {
                out += '\\';
                ++i;
            }
        } else {
            std::size_t used = parse_entity(s.substr(i), out);
            // An '&' that starts no reference is kept, and scanning resumes after it.
            if (used == 0) {
                out += '&';
                ++i;
            } else {
                i += used;
            }
        }
    }
}

namespace {

// Binary search over the fold table, which must be sorted by code point; null means the code point
// has no entry.
const char* fold_code_point(std::uint32_t cp) {
    const tables::CaseFold* end = tables::case_folds + tables::case_fold_count;
    const tables::CaseFold* it = std::lower_bound(
        tables::case_folds, end, cp,
        [](const tables::CaseFold& f, std::uint32_t value) { return f.code_point < value; });
    return it != end && it->code_point == cp ? it->utf8 : nullptr;
}

} // namespace

std::string normalize_label(std::string_view label) {
    std::string out;
    normalize_label_into(out, label);
    return out;
}

// Leading and trailing whitespace is dropped and each inner run becomes one space, since
// pending_space is set only once out has text and written only before the next character: "  Foo\t
// Bar " gives "foo bar". ASCII is lowered directly; other characters go through the fold table or
// are copied unchanged.
void normalize_label_into(std::string& out, std::string_view label) {
    out.clear();
    out.reserve(label.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < label.size()) {
        std::size_t length = 1;
        std::uint32_t cp = code_point_at(label, i, &length);
        if (is_unicode_whitespace(cp)) {
            pending_space = !out.empty();
        } else {
            if (pending_space) {
                out += ' ';
                pending_space = false;
            }
            if (cp < 0x80) {
                out += ascii_lower(static_cast<char>(cp));
            } else if (const char* folded = fold_code_point(cp)) {
                out += folded;
            } else {
                out.append(label.data() + i, length);
            }
        }
        i += length;
    }
}

namespace {

// Built at compile time; escapes[0] is never written, since only bytes with a nonzero kind reach
// the lookup.
struct EscapeTable {
    // 0: copied as is; otherwise the index + 1 of the replacement below.
    unsigned char kind[256] = {};
    constexpr EscapeTable() {
        kind[static_cast<unsigned char>('&')] = 1;
        kind[static_cast<unsigned char>('<')] = 2;
        kind[static_cast<unsigned char>('>')] = 3;
        kind[static_cast<unsigned char>('"')] = 4;
    }
};

constexpr EscapeTable escape_table;
constexpr std::string_view escapes[] = {"", "&amp;", "&lt;", "&gt;", "&quot;"};

} // namespace

namespace {

// True when any byte of `word` equals one of the characters that need escaping.
inline bool may_need_escape(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    // XOR with c repeated in every byte turns each byte equal to c into zero, and (x - ones) & ~x
    // & highs is nonzero exactly when x has a zero byte.
    auto has_byte = [&](unsigned char c) {
        std::uint64_t x = word ^ (ones * c);
        return (x - ones) & ~x & highs;
    };
    return (has_byte('&') | has_byte('<') | has_byte('>') | has_byte('"')) != 0;
}

} // namespace

void escape_html(detail::HtmlOutput& out, std::string_view s) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        // Text is mostly free of these characters: skip it eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A word holding one of the characters stops the fast skip, and the byte loop below
            // finds it within that word.
            if (may_need_escape(word)) {
                break;
            }
            p += 8;
        }
        while (p < end && escape_table.kind[static_cast<unsigned char>(*p)] == 0) {
            ++p;
        }
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end) {
            break;
        }
        // Each special byte is replaced on its own, and scanning resumes just after it.
        out += escapes[escape_table.kind[static_cast<unsigned char>(*p)]];
        ++p;
    }
}

namespace {

// Letters, digits and the listed punctuation pass unencoded; every other byte, space, '"', '<',
// '>' and all non-ASCII bytes included, is percent-encoded.
struct HrefSafeTable {
    bool safe[256] = {};
    constexpr HrefSafeTable() {
        for (int c = 'a'; c <= 'z'; ++c) {
            safe[c] = true;
        }
        for (int c = 'A'; c <= 'Z'; ++c) {
            safe[c] = true;
        }
        for (int c = '0'; c <= '9'; ++c) {
            safe[c] = true;
        }
        for (const char* c = "-_.!~*'();/?:@&=+$,%#"; *c != 0; ++c) {
            safe[static_cast<unsigned char>(*c)] = true;
        }
    }
};

constexpr HrefSafeTable href_safe;

} // namespace

void escape_href(detail::HtmlOutput& out, std::string_view url) {
    static const char hex[] = "0123456789ABCDEF";
    std::size_t i = 0;
    while (i < url.size()) {
        std::size_t run = i;
        // '&' and '%' are in the safe set but still end the run, because each needs its own
        // handling below.
        while (i < url.size() && href_safe.safe[static_cast<unsigned char>(url[i])] &&
               url[i] != '&' && url[i] != '%') {
            ++i;
        }
        out.append(url.data() + run, i - run);
        if (i >= url.size()) {
            break;
        }
        auto c = static_cast<unsigned char>(url[i]);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '%') {
            // A '%' already followed by two hex digits is kept as an escape; any other becomes
            // "%25", so "100%" is written "100%25".
            bool escape =
                i + 2 < url.size() && is_hex_digit(url[i + 1]) && is_hex_digit(url[i + 2]);
            out += escape ? "%" : "%25";
        } else {
            // Each byte is encoded on its own with upper-case hex, so bytes C3 A4 become "%C3%A4"
            // and a space "%20".
            char encoded[3] = {'%', hex[c >> 4], hex[c & 15]};
            out.append(encoded, 3);
        }
        ++i;
    }
}

} // namespace pendra::renderer::text
