// The capability that grants the pages their plugin calls, and its resolution against the
// permission catalogues into the command maps that the shell checks page calls against.
#pragma once

#include "catalogues.hpp"
#include "pendra/shell/acl.hpp"
#include "pendra/shell/result.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pendra::manifest {

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;  // glob patterns over window labels
    std::vector<std::string> webviews; // glob patterns over web view labels
    shell::ExecutionContext context;
    // Qualified references ("fs:allow-mkdir", "core:default"); one may occur more than once,
    // and then grants twice.
    std::vector<std::string> permissions;
};

// What a capability resolves to.
struct Resolution {
    shell::CommandMap allowed;
    shell::CommandMap denied;
    std::map<std::uint64_t, shell::ScopeLists> command_scopes;
    std::map<std::string, shell::ScopeLists> global_scopes;
};

// The one capability of this application: every window, local pages only.
Capability migrated_capability();

// Resolves every reference of the capability. A permission with commands grants each of them
// one entry (carrying a command scope key if the permission has scope entries); a permission
// without commands adds its scope entries to its plugin's global scope. Fails on a reference that
// names nothing and on a set that contains itself.
Result<Resolution> resolve_capability(const CatalogueMap& catalogues, const Capability& capability);

// As resolve_capability, but a failure ends the process with a diagnostic: with constant
// catalogues it can only come from a broken table, and start-up cannot go on without the maps.
Resolution resolve_or_abort(const CatalogueMap& catalogues, const Capability& capability);

// The catalogue map and what migrated_capability() resolves to against it.
shell::Authority build_authority();

} // namespace pendra::manifest
