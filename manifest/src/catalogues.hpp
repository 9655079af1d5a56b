// The permission catalogues of the shell core and of the four plugins, expanded at start-up from
// compact constant tables. What a capability is granted from them is resolved in capability.cpp.
#pragma once

#include "pendra/shell/acl.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::manifest {

using CatalogueMap = std::map<std::string, shell::Catalogue>;

// One catalogue, complete, under its plugin key.
using KeyedCatalogue = std::pair<std::string, shell::Catalogue>;

// All 14 catalogues, built one by one in ascending key order.
CatalogueMap build_catalogues();

// The catalogues of the shell core and the clipboard plugin, in ascending key order.
std::vector<KeyedCatalogue> core_catalogues();

// The catalogues of the dialog, file-system and shell plugins, in ascending key order.
std::vector<KeyedCatalogue> plugin_catalogues();

// The JSON Schema documents of one global scope entry of the file-system and shell plugins.
nlohmann::json fs_scope_schema();
nlohmann::json shell_scope_schema();

// Shared by the table expanders.

// The words of a list written as names separated by blanks.
std::vector<std::string_view> words(std::string_view list);

// A command name as it appears in identifiers: every "_" turned into "-".
std::string hyphenate(std::string_view command);

// The "allow-" and "deny-" permission of every command, each allowing or denying it alone.
void add_command_pairs(shell::Catalogue& catalogue, std::span<const std::string_view> commands);

// A permission set whose members are the given references, in order.
shell::PermissionSet make_set(std::string_view identifier, std::string description,
                              std::span<const std::string_view> members);

// Inserts a permission under its own identifier; an identifier may be used only once.
void add_permission(shell::Catalogue& catalogue, shell::Permission permission);
void add_permission_set(shell::Catalogue& catalogue, shell::PermissionSet set);

} // namespace pendra::manifest
