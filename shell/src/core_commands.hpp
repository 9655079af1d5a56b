// The shell core's command groups (app, event, image, menu, path, resources, tray, webview,
// window): the cheap read-only commands are answered, the rest refused by name.
#pragma once

#include "pendra/shell/config.hpp"
#include "pendra/shell/invoke.hpp"

#include <string_view>

namespace pendra::shell {

bool is_core_group(std::string_view group);

// Answers a call "plugin:<group>|<command>" that the access checks let through; every call gets
// an answer. Window commands act on the window named by the argument `label`, or else on the
// calling window.
void handle_core_command(std::string_view group, std::string_view command, Invoke& invoke,
                         const Config& config);

} // namespace pendra::shell
