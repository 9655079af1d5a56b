// Assembly of the catalogue map and the expanders that every catalogue table shares.
#include "catalogues.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pendra::manifest {

namespace {

// The tables are constants, so a clash can only come from an edit of them; start-up stops
// rather than letting a later entry silently replace an earlier one.
[[noreturn]] void table_fault(const std::string& what) {
    // Used for every table clash. abort ends the process without unwinding the stack.
    std::fprintf(stderr, "pendra: the context thread failed: %s\n", what.c_str());
    std::abort();
}

} // namespace

// Example: "a  b c" yields "a", "b" and "c". Empty runs between blanks are dropped, and an empty
// or all-blank list yields nothing.
std::vector<std::string_view> words(std::string_view list) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < list.size()) {
        // find returns npos when no blank is left. min clamps that to the size, so the last word
        // is still taken and start then moves past the end.
        const std::size_t end = std::min(list.find(' ', start), list.size());
        if (end > start) {
            result.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

// Example: "read_text" becomes "read-text", which gives the identifiers "allow-read-text" and
// "deny-read-text".
std::string hyphenate(std::string_view command) {
    std::string name(command);
    for (char& character : name) {
        if (character == '_') {
            character = '-';
        }
    }
    return name;
}

void add_permission(shell::Catalogue& catalogue, shell::Permission permission) {
    const std::string identifier = permission.identifier;
    // Permissions and sets share one namespace within a catalogue, and "default" belongs to the
    // default set. emplace runs only after both checks pass, and it reports false when the
    // identifier is already a permission.
    if (identifier == "default" || catalogue.permission_sets.contains(identifier) ||
        !catalogue.permissions.emplace(identifier, std::move(permission)).second) {
        table_fault("the permission identifier \"" + identifier + "\" is used twice");
    }
}

void add_permission_set(shell::Catalogue& catalogue, shell::PermissionSet set) {
    const std::string identifier = set.identifier;
    if (identifier == "default" || catalogue.permissions.contains(identifier) ||
        !catalogue.permission_sets.emplace(identifier, std::move(set)).second) {
        table_fault("the permission set identifier \"" + identifier + "\" is used twice");
    }
}

// Each command yields two permissions. The description uses the command as written, and the
// identifier uses its hyphenated form. A command listed twice aborts on its second "allow-"
// permission.
void add_command_pairs(shell::Catalogue& catalogue, std::span<const std::string_view> commands) {
    for (const std::string_view command : commands) {
        const std::string name(command);
        shell::Permission allow;
        allow.identifier = "allow-" + hyphenate(command);
        allow.description = "Enables the " + name + " command without any pre-configured scope.";
        allow.allowed_commands = {name};
        add_permission(catalogue, std::move(allow));

        shell::Permission deny;
        deny.identifier = "deny-" + hyphenate(command);
        deny.description = "Denies the " + name + " command without any pre-configured scope.";
        deny.denied_commands = {name};
        add_permission(catalogue, std::move(deny));
    }
}

// Members are stored as given without any check. A reference that names nothing only fails when
// the capability is resolved.
shell::PermissionSet make_set(std::string_view identifier, std::string description,
                              std::span<const std::string_view> members) {
    shell::PermissionSet set;
    set.identifier = std::string(identifier);
    set.description = std::move(description);
    set.members.assign(members.begin(), members.end());
    return set;
}

CatalogueMap build_catalogues() {
    CatalogueMap map;
    // Keys must rise strictly across both calls, so every core catalogue key must sort before
    // every plugin catalogue key.
    auto insert_all = [&map](std::vector<KeyedCatalogue> catalogues) {
        for (auto& [key, catalogue] : catalogues) {
            // Appending in ascending order keeps every insertion at the end of the map.
            if (!map.empty() && !(map.rbegin()->first < key)) {
                table_fault("the catalogue \"" + key + "\" is out of order or repeated");
            }
            map.emplace_hint(map.end(), std::move(key), std::move(catalogue));
        }
    };
    insert_all(core_catalogues());
    insert_all(plugin_catalogues());
    return map;
}

} // namespace pendra::manifest
