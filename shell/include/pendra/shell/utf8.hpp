// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is a valid character.
#pragma once

#include <cstddef>
#include <string_view>

namespace pendra::shell {

// Checks text that arrives in pieces; a sequence may be split between two pieces.
class Utf8Validator {
public:
    // False as soon as the bytes seen so far cannot begin valid UTF-8; stays false from then on.
    bool feed(std::string_view bytes);
    // True when every byte fed so far is valid and no sequence is left unfinished.
    bool complete() const { return m_valid && m_pending == 0; }

private:
    bool m_valid = true;
    int m_pending = 0; // continuation bytes still owed by the current sequence
    unsigned char m_lower = 0x80;
    unsigned char m_upper = 0xBF;
};

bool is_valid_utf8(std::string_view bytes);

// Decodes the sequence at the start of `bytes`. Returns its length, or 0 when the first byte does
// not begin a complete valid sequence (then `code_point` is left alone).
std::size_t decode_utf8(std::string_view bytes, char32_t& code_point);

} // namespace pendra::shell
