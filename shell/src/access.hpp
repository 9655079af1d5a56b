// The access check of plugin calls against the resolved command maps.
#pragma once

#include "pendra/shell/acl.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

struct CallOrigin {
    std::string window_label;
    std::string webview_label;
    bool local = true; // the page was served by the shell's own scheme
    std::string address;
};

// Glob over labels and addresses: "*" matches any run of characters, "?" any one character.
bool glob_match(std::string_view pattern, std::string_view text);

// The grant entries of `command` that match the calling page, or nothing when the call is
// refused (denied, or no matching grant).
std::optional<std::vector<GrantEntry>>
check_plugin_call(const Authority& authority, std::string_view command, const CallOrigin& origin);

} // namespace pendra::shell
