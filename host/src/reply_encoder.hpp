// Compact JSON encoding of the replies that the host sends back to the pages.
#pragma once

#include "commands.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pendra::host {

// Appends `text` to `out` as a JSON string. Only the quotation mark, the backslash and characters
// below U+0020 are escaped; everything else, non-ASCII included, is copied unchanged.
void append_json_string(std::string& out, std::string_view text);

// The bare status message as a JSON string.
std::string encode_string_reply(std::string_view message);

// [message, content] with a null content when there is none.
std::string encode_command_reply(std::string_view message,
                                 const std::optional<std::string>& content);

// [message, {name: text, ...}] with a null content when there is no map.
std::string encode_folder_reply(std::string_view message, const std::optional<FolderMap>& files);

} // namespace pendra::host
