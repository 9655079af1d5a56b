// Request routing of the custom scheme.
#include "scheme_router.hpp"

#include "texts.hpp"

#include <array>
#include <utility>

namespace pendra::shell {

namespace {

// The size check comes first so the substring offset cannot go below zero; an empty suffix matches
// any text.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

// Suffixes are tried in table order and the first match wins, so "page.html" takes ".html" because
// it does not end in ".htm". Matching is case-sensitive, so "logo.PNG" falls through to
// application/octet-stream.
std::string_view content_type_for(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".htm", "text/html"},
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".txt", "text/plain"},
    }};
    for (const auto& [suffix, type] : types) {
        if (ends_with(key, suffix)) {
            return type;
        }
    }
    return "application/octet-stream";
}

SchemeAnswer answer_request(const Assets& assets, std::string_view path) {
    std::string key(path);
    // Only one trailing slash is dropped: "docs/" gives the candidates "docs", "docs.html" and
    // "docs/index.html", and "/" gives "", ".html" and "/index.html" before the final
    // "index.html".
    if (!key.empty() && key.back() == '/') {
        key.pop_back();
    }
    const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html",
                                                "index.html"};
    for (const auto& candidate : candidates) {
        if (auto bytes = assets.get(candidate)) {
            // The content type comes from the candidate that matched, so a request for "about"
            // served from "about.html" is sent as text/html.
            return {200, std::string(content_type_for(candidate)), std::move(*bytes)};
        }
    }
    // The body names the path as it was requested, not the candidates that were tried.
    const std::string text = texts::asset_not_found(path);
    return {500, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::string page_address(std::string_view url) {
    // Any text that contains "://" counts as absolute and is returned unchanged.
    if (url.find("://") != std::string_view::npos) {
        return std::string(url);
    }
    while (!url.empty() && url.front() == '/') {
        url.remove_prefix(1);
    }
    return std::string(k_origin) + "/" + std::string(url);
}

bool is_own_page(std::string_view address) {
    const std::string prefix = std::string(k_origin) + "/";
    return address.substr(0, prefix.size()) == prefix;
}

} // namespace pendra::shell
