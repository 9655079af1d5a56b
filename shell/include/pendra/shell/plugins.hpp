// The shell's four plugins, each made with its default configuration, and their page scripts.
#pragma once

#include "pendra/shell/app.hpp"

#include <memory>
#include <string_view>

namespace pendra::shell {

std::unique_ptr<Plugin> clipboard_manager_plugin(); // key "clipboard-manager"
std::unique_ptr<Plugin> shell_plugin();             // key "shell"
std::unique_ptr<Plugin> fs_plugin();                // key "fs"
std::unique_ptr<Plugin> dialog_plugin();            // key "dialog"

// Each plugin's page script, which adds the plugin's functions to the page object. The texts are
// compiled in and stay in the executable's read-only data.
std::string_view clipboard_manager_page_script();
std::string_view shell_page_script();
std::string_view fs_page_script();
std::string_view dialog_page_script();

} // namespace pendra::shell
