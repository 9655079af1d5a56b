// Every text that the shell's plugins and core commands answer the page with. The commands build
// their replies only from here, so tests can compare whole strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pendra::shell::texts {

// A file-system command on a path outside the run-time path scope; the path as the page gave it.
inline std::string forbidden_path(std::string_view path) {
    return "forbidden path: " + std::string(path);
}

inline std::string unknown_base_directory(std::int64_t value) {
    return "unknown base directory " + std::to_string(value);
}
inline std::string bad_resource(std::uint64_t rid) {
    return "no open resource with id " + std::to_string(rid);
}

// The page's text in double quotes with JSON escapes, so that control characters in a refused
// address cannot forge the rest of the message.
std::string quoted(std::string_view text);

inline std::string not_openable(std::string_view address) {
    return quoted(address) + " is not allowed to be opened: only http, https, mailto and tel " +
           "addresses are";
}
inline constexpr std::string_view open_with_refused =
    "opening with a chosen program is not allowed";
inline std::string open_failed(std::string_view address, std::string_view reason) {
    return "failed to open " + quoted(address) + ": " + std::string(reason);
}

inline constexpr std::string_view clipboard_empty = "the clipboard holds no text";

// A command of the shell core that the map lets through but this program does not carry out.
inline std::string not_available(std::string_view command) {
    return std::string(command) + " is not available in this program";
}
inline std::string no_window(std::string_view label) {
    return "window not found: " + std::string(label);
}

} // namespace pendra::shell::texts
