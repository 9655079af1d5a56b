// Where the host keeps its own files, found anew at every call, and the ensure-exists step that
// creates a missing file and its folders before a command uses it.
#pragma once

#include "pendra/shell/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace pendra::host {

// HOME when set and not empty, unchanged; else the password database's home directory of the
// real user ID when it is not empty.
std::optional<std::string> home_folder();
// XDG_CONFIG_HOME when set, not empty and absolute; else the home folder joined with ".config".
std::optional<std::string> config_base();
// XDG_CACHE_HOME by the same rule; else the home folder joined with ".cache".
std::optional<std::string> cache_base();

// `folder` + "/" + `name`, without doubling a "/" that `folder` already ends with.
std::string join_path(std::string_view folder, std::string_view name);

// The three files of the host. Without a base they lie in "../pendra", taken relative to the
// current directory at the moment of use.
std::string settings_file_path();
std::string session_file_path();
std::string debug_log_path();

// The folder part of `path`: nothing for "" and "/", "" for a bare name.
std::optional<std::string_view> parent_path(std::string_view path);

// Succeeds at once when `path` exists (following links). Otherwise creates the missing folders
// above it and the empty file, never emptying one that appears meanwhile. The error is the reply
// message: the shared folder message, or `create_failure_prefix` with the error text.
Status<> ensure_exists(const std::string& path, std::string_view create_failure_prefix);

} // namespace pendra::host
