// Strict UTF-8 checking that works on text read in pieces.
#include "pendra/shell/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace pendra::shell {

namespace {

// The well-formed byte sequences of Unicode: a lead byte fixes how many continuation bytes
// follow and, for the first of them, a narrower range that excludes overlong forms, surrogates
// and code points above U+10FFFF.
struct Lead {
    int continuation_count; // -1: the byte cannot begin a sequence
    unsigned char lower;
    unsigned char upper;
};

Lead lead_of(unsigned char byte) {
    if (byte < 0x80) {
        return {0, 0x80, 0xBF};
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return {2, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return {2, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return {2, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return {3, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return {3, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return {3, 0x80, 0x8F};
    }
    return {-1, 0, 0};
}

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

} // namespace

bool Utf8Validator::feed(std::string_view bytes) {
    if (!m_valid) {
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t index = 0;
    while (index < size) {
        if (m_pending == 0) {
            // Long runs of ASCII are the common case; take them eight bytes at a time.
            while (index + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, data + index, sizeof word);
                if ((word & high_bits) != 0) {
                    break;
                }
                index += 8;
            }
            if (index == size) {
                break;
            }
            const unsigned char byte = data[index++];
            if (byte < 0x80) {
                continue;
            }
            const Lead lead = lead_of(byte);
            if (lead.continuation_count < 0) {
                m_valid = false;
                return false;
            }
            m_pending = lead.continuation_count;
            m_lower = lead.lower;
            m_upper = lead.upper;
            continue;
        }
        const unsigned char byte = data[index++];
        if (byte < m_lower || byte > m_upper) {
            m_valid = false;
            return false;
        }
        m_lower = 0x80;
        m_upper = 0xBF;
        --m_pending;
    }
    return true;
}

bool is_valid_utf8(std::string_view bytes) {
    Utf8Validator validator;
    return validator.feed(bytes) && validator.complete();
}

std::size_t decode_utf8(std::string_view bytes, char32_t& code_point) {
    if (bytes.empty()) {
        return 0;
    }
    const auto first = static_cast<unsigned char>(bytes[0]);
    const Lead lead = lead_of(first);
    if (lead.continuation_count < 0) {
        return 0;
    }
    if (lead.continuation_count == 0) {
        code_point = first;
        return 1;
    }
    const std::size_t length = static_cast<std::size_t>(lead.continuation_count) + 1;
    if (bytes.size() < length) {
        return 0;
    }
    char32_t value = first & (0x7F >> length);
    for (std::size_t index = 1; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        const unsigned char lower = index == 1 ? lead.lower : 0x80;
        const unsigned char upper = index == 1 ? lead.upper : 0xBF;
        if (byte < lower || byte > upper) {
            return 0;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    code_point = value;
    return length;
}

} // namespace pendra::shell
