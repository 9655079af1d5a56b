// The capability `migrated` and its resolution into the allowed-command, denied-command, command
// scope and global scope maps. Resolving at start-up, rather than storing the maps, keeps them
// exactly what the catalogues give.
#include "capability.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace pendra::manifest {

namespace {

// Walks a capability's references depth first and accumulates everything into one Resolution. The
// first failure stops the walk and is returned as it is. resolve_all must run before take, and
// take moves the maps out.
class Resolver {
public:
    Resolver(const CatalogueMap& catalogues, const Capability& capability)
        : m_catalogues(catalogues), m_capability(capability) {}

    // References resolve in the capability's stored order. A reference listed twice grants twice,
    // so its commands get two entries each.
    Status<> resolve_all() {
        for (const std::string& reference : m_capability.permissions) {
            if (auto status = resolve_qualified(reference); !status) {
                return status;
            }
        }
        return Ok{};
    }

    Resolution take() { return std::move(m_resolution); }

private:
    // Identifiers hold no colon, so everything before the last one is the plugin key.
    Status<> resolve_qualified(std::string_view reference) {
        // Example: "core:default" splits at index 4 into key "core" and identifier "default". A
        // reference such as "core:x:allow-y" would keep "core:x" as its key.
        const auto colon = reference.rfind(':');
        if (colon == std::string_view::npos) {
            return fail("the reference \"" + std::string(reference) + "\" names no catalogue");
        }
        return resolve_entry(reference.substr(0, colon), reference.substr(colon + 1));
    }

    // The identifier is tried as "default" first, then as a permission, then as a set. The add
    // functions keep permission and set names disjoint, so at most one of the last two can match.
    Status<> resolve_entry(std::string_view key, std::string_view identifier) {
        const std::string name = std::string(key) + ":" + std::string(identifier);
        const auto catalogue = m_catalogues.find(std::string(key));
        if (catalogue == m_catalogues.end()) {
            return fail("the reference \"" + name + "\" names no catalogue");
        }
        const shell::Catalogue& entries = catalogue->second;
        // "default" is refused as a permission or set identifier by the add functions, so here it
        // can only name the catalogue's default_set.
        if (identifier == "default") {
            if (!entries.default_set) {
                return fail("the reference \"" + name + "\" names no default set");
            }
            // catalogue->first is passed because resolve_set and grant take the key as a
            // std::string, while key is only a view.
            return resolve_set(catalogue->first, *entries.default_set, name);
        }
        if (auto permission = entries.permissions.find(std::string(identifier));
            permission != entries.permissions.end()) {
            grant(catalogue->first, permission->second);
            return Ok{};
        }
        if (auto set = entries.permission_sets.find(std::string(identifier));
            set != entries.permission_sets.end()) {
            return resolve_set(catalogue->first, set->second, name);
        }
        return fail("the reference \"" + name + "\" names nothing");
    }

    // Members resolve in stored order; a bare member belongs to the set's own catalogue. The
    // trail of sets being expanded both finds cycles and bounds the depth of this recursion by
    // the number of sets.
    Status<> resolve_set(const std::string& key, const shell::PermissionSet& set,
                         const std::string& name) {
        // Example: set "fs:a" lists "b", and "b" lists "a". When "fs:a" comes up again the trail
        // is ["fs:a", "fs:b"], and the message ends "fs:a -> fs:b -> fs:a".
        for (const std::string& open : m_trail) {
            if (open == name) {
                std::string path;
                for (const std::string& step : m_trail) {
                    path += step + " -> ";
                }
                return fail("the permission set \"" + name + "\" contains itself: " + path + name);
            }
        }
        // Only the sets currently being expanded are on the trail. A set reached along two
        // separate branches is therefore expanded twice, not reported as a cycle.
        m_trail.push_back(name);
        for (const std::string& member : set.members) {
            // A member without a colon resolves in the set's own catalogue. A member with a colon
            // is qualified and may reach another catalogue.
            auto status = member.find(':') == std::string::npos ? resolve_entry(key, member)
                                                                : resolve_qualified(member);
            if (!status) {
                return status;
            }
        }
        m_trail.pop_back();
        return Ok{};
    }

    void grant(const std::string& key, const shell::Permission& permission) {
        // The scope lists are copied before the branch, so the global path and the command path
        // use the same copies.
        const bool has_scope = permission.scope_allow || permission.scope_deny;
        shell::ScopeLists scope;
        if (permission.scope_allow) {
            scope.allow = *permission.scope_allow;
        }
        if (permission.scope_deny) {
            scope.deny = *permission.scope_deny;
        }

        // A permission without commands only widens or narrows what the plugin's path commands
        // may reach, whichever command is called; the entry exists even when it adds nothing.
        if (permission.allowed_commands.empty() && permission.denied_commands.empty()) {
            // Entries append in resolution order and duplicates are kept, so a commandless
            // permission granted twice lists its paths twice.
            auto& global = m_resolution.global_scopes[key];
            global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
            global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
            return;
        }

        shell::GrantEntry entry;
        if (has_scope) {
            // Example: the first scoped permission gets key 1 and the next gets 2. A permission
            // without scope entries gets no key and adds nothing to command_scopes.
            entry.scope_id = m_next_scope_key++;
            m_resolution.command_scopes.emplace(*entry.scope_id, std::move(scope));
        }
        // Each entry carries its own copy of the capability's window, web view and
        // execution-context restrictions.
        entry.windows = m_capability.windows;
        entry.webviews = m_capability.webviews;
        entry.context = m_capability.context;

        // "core:" is stripped from the key. Key "core:app" yields the prefix "plugin:app|", and
        // key "fs" yields "plugin:fs|", so command "mkdir" is granted as "plugin:fs|mkdir".
        const std::string_view plugin = std::string_view(key).starts_with("core:")
                                            ? std::string_view(key).substr(5)
                                            : std::string_view(key);
        const std::string prefix = "plugin:" + std::string(plugin) + "|";
        for (const std::string& command : permission.allowed_commands) {
            // A command reached through several permissions collects one entry per grant under the
            // same name.
            m_resolution.allowed[prefix + command].push_back(entry);
        }
        for (const std::string& command : permission.denied_commands) {
            m_resolution.denied[prefix + command].push_back(entry);
        }
    }

    const CatalogueMap& m_catalogues;
    const Capability& m_capability;
    Resolution m_resolution;
    std::vector<std::string> m_trail;
    std::uint64_t m_next_scope_key = 1; // scope keys are never zero
};

} // namespace

// The window pattern "*" matches every window label, and webviews stays empty. Each reference must
// name something in build_catalogues(), or start-up aborts.
Capability migrated_capability() {
    Capability capability;
    capability.identifier = "migrated";
    capability.windows = {"*"};
    capability.context.remote = false;
    capability.permissions = {
        "core:default",
        "clipboard-manager:allow-read-text",
        "clipboard-manager:allow-write-text",
        "dialog:default",
        "dialog:allow-ask",
        "dialog:allow-open",
        "dialog:allow-save",
        "fs:default",
        "fs:allow-read-file",
        "fs:allow-write-file",
        "fs:allow-read-dir",
        "fs:allow-copy-file",
        "fs:allow-mkdir",
        "fs:allow-remove",
        "fs:allow-remove",
        "fs:allow-rename",
        "fs:allow-exists",
        "shell:default",
        "shell:allow-open",
    };
    return capability;
}

Result<Resolution> resolve_capability(const CatalogueMap& catalogues,
                                      const Capability& capability) {
    // The Resolver holds references to both arguments, so they must outlive it. Here it lives only
    // within this call.
    Resolver resolver(catalogues, capability);
    if (auto status = resolver.resolve_all(); !status) {
        return fail(std::move(status).error());
    }
    return resolver.take();
}

Resolution resolve_or_abort(const CatalogueMap& catalogues, const Capability& capability) {
    auto resolution = resolve_capability(catalogues, capability);
    if (!resolution) {
        // The diagnostic names the capability's identifier and the first failure message.
        std::fprintf(stderr,
                     "pendra: the context thread failed: the capability \"%s\" cannot be "
                     "resolved: %s\n",
                     capability.identifier.c_str(), resolution.error().c_str());
        std::abort();
    }
    return std::move(resolution).value();
}

// The catalogues are stored in the authority first, and resolution reads them from there. The four
// maps are then moved in one field at a time.
shell::Authority build_authority() {
    shell::Authority authority;
    authority.catalogues = build_catalogues();
    Resolution resolution = resolve_or_abort(authority.catalogues, migrated_capability());
    authority.allowed = std::move(resolution.allowed);
    authority.denied = std::move(resolution.denied);
    authority.command_scopes = std::move(resolution.command_scopes);
    authority.global_scopes = std::move(resolution.global_scopes);
    return authority;
}

} // namespace pendra::manifest
