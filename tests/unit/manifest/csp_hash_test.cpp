// SHA-256, Base64 and the script hash list.
#include "pendra/manifest/csp_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using pendra::manifest::base64;
using pendra::manifest::sha256;
using pendra::manifest::sha256_source;

// Views the text's characters as unsigned bytes without copying, so the span is valid only while
// the source string lives; each call here passes it straight into the hashing or encoding
// function.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes each byte as two lowercase hex digits, high nibble first, so byte 0xba becomes "ba" and a
// 32-byte digest becomes the 64-character strings in the table.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += k_digits[byte >> 4];
        text += k_digits[byte & 0xf];
    }
    return text;
}

// The published vectors, and lengths on either side of the one- and two-block padding limits.
struct DigestCase {
    std::string message;
    std::string_view digest;
    std::string_view source;
};

// SHA-256 pads with one marker byte and an 8-byte length. 55 bytes give 55+1+8 = 64, exactly one
// block. 64 bytes spill into a second block, and 119 give 119+1+8 = 128, exactly two. The
// million-byte row has an empty source, so only its digest is checked.
const DigestCase k_digests[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "'sha256-JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE='"},
    {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
     "'sha256-n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg='"},
    {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
     "'sha256-/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs='"},
    {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb",
     "'sha256-MeulHDE6XAgiat8Y1KNZz9/Y0ugWsT9K+VL36mWE3Ps='"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     ""},
};

// Rows are told apart by the message's length.
void PrintTo(const DigestCase& entry, std::ostream* os) {
    *os << entry.message.size() << " bytes";
}

class Sha256 : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha256, MatchesKnownDigests) {
    const DigestCase& entry = GetParam();
    EXPECT_EQ(hex(sha256(bytes_of(entry.message))), entry.digest);
    // The source form is a quote, "sha256-", the 44 Base64 characters of the 32-byte digest (11
    // groups of four, the last padded with one '=') and a closing quote: 1+7+44+1 = 53.
    if (!entry.source.empty()) {
        EXPECT_EQ(sha256_source(bytes_of(entry.message)), entry.source);
        EXPECT_EQ(entry.source.size(), 53u);
    }
}

INSTANTIATE_TEST_SUITE_P(CspHash, Sha256, testing::ValuesIn(k_digests));

struct Base64Case {
    std::string_view input;
    std::string_view encoded;
};

void PrintTo(const Base64Case& entry, std::ostream* os) {
    *os << testing::PrintToString(std::string(entry.input));
}

// Inputs of length 0 to 6 cover each remainder mod 3: one leftover byte gives "==", two give "=",
// none give no padding. The last row's bits split into the 6-bit values 62, 63, 62, 63, which
// exercise the two non-alphanumeric alphabet entries.
const Base64Case k_encodings[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/"},
};

class Base64 : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64, MatchesKnownEncodings) {
    EXPECT_EQ(base64(bytes_of(GetParam().input)), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(CspHash, Base64, testing::ValuesIn(k_encodings));

} // namespace
