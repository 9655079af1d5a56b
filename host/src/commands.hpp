// The bodies of the six page commands, as plain functions of their string arguments. Each returns
// the status message and, where the command has one, the reply's content.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace pendra::shell {
class AppHandle;
}

namespace pendra::host {

struct CommandResult {
    std::string message;
    std::optional<std::string> content; // null in the reply when absent
};

using FolderMap = std::unordered_map<std::string, std::string>;

struct FolderResult {
    std::string message;
    std::optional<FolderMap> files; // null in the reply when absent
};

std::string save_file(const std::string& filepath, const std::string& content);
CommandResult open_file(const std::string& filepath);
FolderResult open_folder(const std::string& dir_path);
CommandResult manage_settings(const std::string& kind, const std::string& data,
                              shell::AppHandle& app);
CommandResult cache_session(const std::string& kind, const std::string& data);
CommandResult log_status(const std::string& data);

} // namespace pendra::host
