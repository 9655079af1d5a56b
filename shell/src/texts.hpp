// Every text of the shell: what the runtime, the core commands and the plugins answer the page
// with, the dialogs' own labels and the start-up failures. Replies are built only from here, so
// tests can compare whole strings.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace pendra::shell::texts {

// ---------------------------------------------------------------------------------------------
// Argument errors: how a call whose arguments cannot be read is refused

inline std::string argument_error(std::string_view command, std::string_view key,
                                  std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key);
    text.append("` for command `");
    text.append(command);
    text.append("`: ");
    text.append(detail);
    return text;
}

inline std::string missing_key(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command);
    text.append(" missing required key ");
    text.append(key);
    return text;
}

inline constexpr std::string_view bytes_payload = "the IPC call used a bytes payload";
inline std::string bytes_payload_for(std::string_view command, std::string_view key) {
    std::string text = "command ";
    text.append(command);
    text.append(" expected a value for key ");
    text.append(key);
    text.append(" but ");
    text.append(bytes_payload);
    return text;
}

// "invalid type: <what the value is>, expected <expected>", and " at `field`" for a member.
std::string wrong_type(const nlohmann::json& value, std::string_view expected,
                       std::string_view field);

// What a value of the wrong type was expected to be.
inline constexpr std::string_view a_string = "a string";
inline constexpr std::string_view a_boolean = "a boolean";
inline constexpr std::string_view a_map = "a map";
inline constexpr std::string_view a_sequence = "a sequence";

inline constexpr std::string_view expected_non_negative = "expected a non-negative integer";
inline constexpr std::string_view expected_byte_values = "expected an array of byte values";
inline constexpr std::string_view expected_strings = "expected an array of strings";
inline std::string not_a_base_directory(std::string_view option) {
    return std::string(option) + " must be a base directory";
}
inline constexpr std::string_view missing_filter_extensions =
    "missing field `extensions` in `filters`";
inline std::string unknown_message_kind(std::string_view kind) {
    return "unknown variant `" + std::string(kind) +
           "`, expected one of `info`, `warning`, `error`";
}

// ---------------------------------------------------------------------------------------------
// The plugins and the core commands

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

// ---------------------------------------------------------------------------------------------
// The dialogs: what they show when the page names nothing. Labels carry GTK mnemonics.

namespace dialog {
inline constexpr const char* open_file_title = "Open File";
inline constexpr const char* open_files_title = "Open Files";
inline constexpr const char* open_folder_title = "Select Folder";
inline constexpr const char* save_title = "Save File";
inline constexpr const char* cancel_label = "_Cancel";
inline constexpr const char* open_label = "_Open";
inline constexpr const char* select_label = "_Select";
inline constexpr const char* save_label = "_Save";
inline constexpr const char* ok_label = "_OK";
inline constexpr const char* yes_label = "_Yes";
inline constexpr const char* no_label = "_No";
// A file name in another encoding has no faithful JSON text; passing on a repaired one would have
// the page read or write a different file.
inline constexpr const char* not_utf8_path =
    "the chosen path is not valid UTF-8 and cannot be passed to the page";
} // namespace dialog

// ---------------------------------------------------------------------------------------------
// The runtime: start-up, windows, the page channel and its parked replies

inline constexpr std::string_view no_display = "failed to initialize GTK: cannot open the display";
inline constexpr std::string_view no_assets = "the application context has no assets";
inline std::string plugin_failed(std::string_view plugin, std::string_view reason) {
    return "plugin " + std::string(plugin) + " failed to initialize: " + std::string(reason);
}
// Written to the standard error stream before the process aborts.
inline constexpr const char* setup_failed_format = "Failed to setup app: %s\n";

// Logged when the desktop cannot open a link that a page followed: the address, then the reason.
inline constexpr const char* link_not_opened_format = "Could not open %s: %s";

inline std::string label_taken(std::string_view label) {
    return "a webview with label `" + std::string(label) + "` already exists";
}
inline std::string no_parent_window(std::string_view label) {
    return "the parent window `" + std::string(label) + "` does not exist";
}

inline constexpr std::string_view not_own_page =
    "calls are only taken from the application's own pages";
inline constexpr std::string_view malformed_call = "malformed page call";
inline constexpr std::string_view unanswered = "the call ended without an answer";
inline std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}
inline std::string command_not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}
inline std::string plugin_not_found(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}

inline constexpr const char* reply_not_own_page =
    "replies are only for the application's own pages";
inline constexpr const char* reply_taken = "the reply was already taken";

// The body of the scheme's answer for a path that no asset has.
inline std::string asset_not_found(std::string_view path) {
    return "asset not found: " + std::string(path);
}

} // namespace pendra::shell::texts
