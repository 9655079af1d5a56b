// The replies that the host sends back to the pages, in compact JSON.
#pragma once

#include "commands.hpp"
#include "pendra/shell/json_reply.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pendra::host {

using shell::append_json_string;

// The bare status message as a JSON string.
std::string encode_string_reply(std::string_view message);

// [message, content] with a null content when there is none. The content is taken over.
shell::JsonReply command_reply(std::string_view message, std::optional<std::string> content);

// [message, {name: text, ...}] with a null content when there is no map. The texts are taken
// over.
shell::JsonReply folder_reply(std::string_view message, std::optional<FolderMap> files);

// The same as whole JSON texts.
std::string encode_command_reply(std::string_view message,
                                 const std::optional<std::string>& content);
std::string encode_folder_reply(std::string_view message, const std::optional<FolderMap>& files);

} // namespace pendra::host
