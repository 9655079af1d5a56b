// The shell's four plugins, each made with its default configuration.
#pragma once

#include "pendra/shell/app.hpp"

#include <memory>

namespace pendra::shell {

std::unique_ptr<Plugin> clipboard_manager_plugin(); // key "clipboard-manager"
std::unique_ptr<Plugin> shell_plugin();             // key "shell"
std::unique_ptr<Plugin> fs_plugin();                // key "fs"
std::unique_ptr<Plugin> dialog_plugin();            // key "dialog"

} // namespace pendra::shell
