// Random names and tokens.
#include "random_token.hpp"

#include <sys/random.h>

#include <array>

namespace pendra::shell {

std::string random_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked, or a negative count when it fails; only
    // positive counts are added, and the loop asks again until all 16 bytes are filled.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        }
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        // Each byte becomes two hex digits, high nibble first: 0x3A gives "3a", so the token is 32
        // characters.
        token += digits[byte >> 4];
        token += digits[byte & 0xF];
    }
    return token;
}

} // namespace pendra::shell
