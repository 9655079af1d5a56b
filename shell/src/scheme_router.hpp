// How the shell's custom scheme turns a request path into an asset and a content type. Kept free
// of WebKit so that the rules can be tested on their own.
#pragma once

#include "pendra/shell/assets.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

inline constexpr std::string_view k_scheme = "velto";
inline constexpr std::string_view k_origin = "velto://localhost";

struct SchemeAnswer {
    int status;
    std::string content_type;
    std::vector<std::uint8_t> body;
};

// The asset for a request path (no query or fragment), trying the key as given without a
// trailing "/", then with ".html", then with "/index.html", then "index.html"; status 200 with the
// bytes on a hit, status 500 with a plain-text body on a miss.
SchemeAnswer answer_request(const Assets& assets, std::string_view path);

// The content type that fits a key's file kind.
std::string_view content_type_for(std::string_view key);

// The address a window record's `url` loads: a page path is resolved against the scheme's
// origin, an absolute address is taken as it is.
std::string page_address(std::string_view url);

// Whether an address is a page that the shell serves itself.
bool is_own_page(std::string_view address);

} // namespace pendra::shell
