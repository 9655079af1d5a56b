// Access-control records: permission catalogues and the resolved command maps that decide which
// plugin calls a page may make.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pendra::shell {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::uint64_t> version; // never zero when present
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct Catalogue {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

struct ExecutionContext {
    bool remote = false;
    std::string url_pattern; // only for remote entries
};

// One granted permission that allows a command.
struct GrantEntry {
    std::optional<std::uint64_t> scope_id;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    ExecutionContext context;
};

using CommandMap = std::map<std::string, std::vector<GrantEntry>>;

struct ScopeLists {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct Authority {
    std::map<std::string, Catalogue> catalogues;
    CommandMap allowed;
    CommandMap denied;
    std::map<std::uint64_t, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists> global_scopes;
};

} // namespace pendra::shell
