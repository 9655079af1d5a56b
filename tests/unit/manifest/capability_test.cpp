// Resolution of capabilities against the catalogues: the application's own allowed-command map,
// single references of interest, and the failures that a broken table must not hide.
#include "capability.hpp"
#include "catalogues.hpp"
#include "pendra/manifest/app_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pendra::manifest::Capability;
using pendra::manifest::CatalogueMap;
using pendra::manifest::Resolution;
using pendra::shell::Catalogue;
using pendra::shell::CommandMap;
using pendra::shell::Permission;

// Built once, on the first call, and then shared read-only by every test in this file. A
// function-local static is initialised exactly once, even under concurrent first calls, so the
// catalogues are not rebuilt for each test. Tests that need scoped or broken entries use
// small_catalogues instead.
const CatalogueMap& catalogues() {
    static const CatalogueMap built = pendra::manifest::build_catalogues();
    return built;
}

// Every capability made here carries the identifier "test", which the death test expects to find
// inside the abort message. It also carries the window pattern "*", the same window list that each
// migrated grant is checked to hold.
Capability granting(std::vector<std::string> references) {
    Capability capability;
    capability.identifier = "test";
    capability.windows = {"*"};
    capability.permissions = std::move(references);
    return capability;
}

// On failure this records a non-fatal failure with the resolver's error text and returns an empty
// Resolution. The caller's comparisons then fail with readable diffs instead of calling value() on
// an error. The rvalue value() moves the maps out rather than copying them.
Resolution resolved(const CatalogueMap& map, const Capability& capability) {
    auto resolution = pendra::manifest::resolve_capability(map, capability);
    EXPECT_TRUE(resolution.ok()) << resolution.error();
    return resolution.ok() ? std::move(resolution).value() : Resolution{};
}

// The map's keys in order, each repeated once per grant entry.
std::vector<std::string> flatten(const CommandMap& map) {
    std::vector<std::string> keys;
    for (const auto& [key, entries] : map) {
        // A key with two grant entries is inserted twice. A map holding "plugin:a|list" with one
        // grant and "plugin:a|read" with two flattens to list, read, read. Comparing flattened
        // lists therefore checks both the keys and how many grants each key carries.
        keys.insert(keys.end(), entries.size(), key);
    }
    return keys;
}

std::vector<std::string> with_prefix(const std::string& prefix,
                                     const std::vector<std::string>& commands) {
    std::vector<std::string> keys;
    for (const auto& command : commands) {
        // Plain concatenation with no separator added: with_prefix("plugin:dialog|", {"ask"})
        // gives "plugin:dialog|ask". The prefix must therefore bring its own trailing "|".
        keys.push_back(prefix + command);
    }
    return keys;
}

// ---------------------------------------------------------------------------------------------
// The application's capability

// The window commands of the core default set: those that only report state, and one toggle.
const std::vector<std::string> window_default_commands = {"available_monitors",
                                                          "current_monitor",
                                                          "cursor_position",
                                                          "get_all_windows",
                                                          "inner_position",
                                                          "inner_size",
                                                          "internal_toggle_maximize",
                                                          "is_closable",
                                                          "is_decorated",
                                                          "is_enabled",
                                                          "is_focused",
                                                          "is_fullscreen",
                                                          "is_maximizable",
                                                          "is_maximized",
                                                          "is_minimizable",
                                                          "is_minimized",
                                                          "is_resizable",
                                                          "is_visible",
                                                          "monitor_from_point",
                                                          "outer_position",
                                                          "outer_size",
                                                          "primary_monitor",
                                                          "scale_factor",
                                                          "theme",
                                                          "title"};

// The keys as the application's documentation lists them, by plugin, plus the nine keys that two
// granted permissions allow.
std::vector<std::string> expected_allowed_keys() {
    std::vector<std::string> keys;
    // Appends "plugin:<plugin>|<command>" for each command. The plugins are added in byte order
    // and each list is sorted, which keeps the whole result sorted, as the first test asserts
    // before comparing it with the map's keys.
    const auto add = [&keys](const std::string& plugin, const std::vector<std::string>& commands) {
        const auto more = with_prefix("plugin:" + plugin + "|", commands);
        keys.insert(keys.end(), more.begin(), more.end());
    };
    add("app", {"name", "velto_version", "version"});
    add("clipboard-manager", {"read_text", "write_text"});
    add("dialog", {"ask", "confirm", "message", "open", "save"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    // "scope-app-index" and "scope-app-recursive" are permission names, yet they appear here as
    // command keys. fs:default resolves them as allowed commands, as the FsDefault row below also
    // expects.
    add("fs", {"copy_file", "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file",
               "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
               "scope-app-index", "scope-app-recursive", "write", "write_file"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append",
                 "create_default",
                 "get",
                 "insert",
                 "is_checked",
                 "is_enabled",
                 "items",
                 "new",
                 "popup",
                 "prepend",
                 "remove",
                 "remove_at",
                 "set_accelerator",
                 "set_as_app_menu",
                 "set_as_help_menu_for_nsapp",
                 "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp",
                 "set_checked",
                 "set_enabled",
                 "set_icon",
                 "set_text",
                 "text"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                 "resolve_directory"});
    add("resources", {"close"});
    add("shell", {"open"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                 "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                 "set_visible"});
    add("webview",
        {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    // Shares window_default_commands with the CoreWindowDefault row, so the window part of this
    // list and that single-reference case stay aligned.
    add("window", window_default_commands);
    return keys;
}

// Two of the migrated capability's references both allow each of these keys, so each key holds two
// grant entries. The entry count is therefore 106 + 9 = 115, while the key count stays at 106.
const std::vector<std::string> doubled_keys = {
    "plugin:dialog|ask",   "plugin:dialog|open", "plugin:dialog|save",
    "plugin:fs|exists",    "plugin:fs|mkdir",    "plugin:fs|read_dir",
    "plugin:fs|read_file", "plugin:fs|remove",   "plugin:shell|open"};

TEST(MigratedCapability, AllowsExactlyTheListedCommands) {
    const pendra::shell::Authority authority = pendra::manifest::build_authority();
    const std::vector<std::string> keys = expected_allowed_keys();
    // Checks the hand-written expectation itself first. The thirteen plugin lists add up to
    // 3+2+5+4+15+5+22+8+1+1+11+4+25 = 106 keys, so a lost or extra command there fails here and
    // not only as a long diff.
    ASSERT_EQ(keys.size(), 106u);
    // The final comparison of actual_keys against this list is order-sensitive, and actual_keys is
    // filled by walking the allowed map in its key order.
    ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    std::vector<std::string> actual_keys;
    std::size_t entries = 0;
    for (const auto& [key, grants] : authority.allowed) {
        actual_keys.push_back(key);
        entries += grants.size();
        const bool doubled =
            std::find(doubled_keys.begin(), doubled_keys.end(), key) != doubled_keys.end();
        // A key not listed in doubled_keys must carry exactly one grant. A permission that
        // overlaps another shows up here as an extra entry.
        EXPECT_EQ(grants.size(), doubled ? 2u : 1u) << key;
        for (const auto& grant : grants) {
            // No grant in the migrated capability carries a path scope on a command, so none gets
            // a command-scope number. Each grant inherits the capability's "*" window pattern, no
            // webview patterns and a non-remote context.
            EXPECT_EQ(grant.scope_id, std::nullopt) << key;
            EXPECT_EQ(grant.windows, std::vector<std::string>{"*"}) << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
            EXPECT_FALSE(grant.context.remote) << key;
        }
    }
    EXPECT_EQ(actual_keys, keys);
    // That is 106 keys plus one extra entry for each of the nine doubled keys.
    EXPECT_EQ(entries, 115u);

    // The capability holds no deny references and no scoped command grants, so both maps stay
    // empty.
    EXPECT_TRUE(authority.denied.empty());
    EXPECT_TRUE(authority.command_scopes.empty());
    // The only global scope is the file-system one, and it holds no paths. It exists because
    // fs:default brings in permissions that make the plugin's scope present, as the FsDefault row
    // shows.
    ASSERT_EQ(authority.global_scopes.size(), 1u);
    const auto& fs = authority.global_scopes.at("fs");
    EXPECT_TRUE(fs.allow.empty());
    EXPECT_TRUE(fs.deny.empty());
    // The authority keeps all fourteen catalogues, not only the ones the capability references.
    EXPECT_EQ(authority.catalogues.size(), 14u);
}

// The grant order carries no meaning: reversing the references gives the same maps.
TEST(MigratedCapability, DoesNotDependOnReferenceOrder) {
    Capability forward = pendra::manifest::migrated_capability();
    Capability backward = forward;
    // The copy is reversed, so the two capabilities differ only in the order of their references.
    std::reverse(backward.permissions.begin(), backward.permissions.end());
    const Resolution a = resolved(catalogues(), forward);
    const Resolution b = resolved(catalogues(), backward);
    EXPECT_EQ(flatten(a.allowed), flatten(b.allowed));
    // Global scopes are compared only by count, while the allowed maps are compared entry by entry
    // through flatten.
    EXPECT_EQ(a.global_scopes.size(), b.global_scopes.size());
}

TEST(MigratedCapability, ReachesTheApplicationContext) {
    const pendra::shell::Context context = pendra::manifest::app_context_entry();
    EXPECT_EQ(context.authority.catalogues.size(), 14u);
    EXPECT_EQ(context.authority.allowed.size(), 106u);
    // Spot checks through the context: a file-system read granted by fs:default, a window setter
    // outside the window default set, and "save_file", a key with no "plugin:" prefix that the
    // table does not hold.
    EXPECT_TRUE(context.authority.allowed.contains("plugin:fs|read_file"));
    EXPECT_FALSE(context.authority.allowed.contains("plugin:window|set_title"));
    EXPECT_FALSE(context.authority.allowed.contains("save_file"));
}

// ---------------------------------------------------------------------------------------------
// Single references

struct ReferenceCase {
    // Becomes the instance name through the generator passed to INSTANTIATE_TEST_SUITE_P. It must
    // therefore be unique and valid as a test name part, for example "FsDefault".
    std::string name;
    // A single reference of the form "catalogue:identifier". granting makes it the capability's
    // only permission.
    std::string reference;
    std::vector<std::string> allowed; // flattened: one key per grant entry, in map order
    std::vector<std::string> denied;
    // An engaged but empty vector, as in FsDefault, expects the fs scope to exist with no paths at
    // all.
    std::optional<std::vector<std::string>> fs_global_paths; // absent: no global scope entry
};

// gtest calls this overload to show a parameter in failure output, so a failing row prints its
// reference instead of a byte dump of the struct.
void PrintTo(const ReferenceCase& row, std::ostream* out) {
    *out << row.reference;
}

class ReferenceResolution : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceResolution, Grants) {
    const ReferenceCase& row = GetParam();
    const Resolution resolution = resolved(catalogues(), granting({row.reference}));
    EXPECT_EQ(flatten(resolution.allowed), row.allowed);
    EXPECT_EQ(flatten(resolution.denied), row.denied);
    // None of these single references ties a path to a command. The scope paths in these rows
    // reach the global scope instead, as fs_global_paths expects.
    EXPECT_TRUE(resolution.command_scopes.empty());
    if (row.fs_global_paths) {
        // When a global scope is expected, exactly one must exist, the file-system one, and its
        // allow entries are JSON objects carrying a "path" string.
        ASSERT_EQ(resolution.global_scopes.size(), 1u);
        std::vector<std::string> paths;
        for (const auto& entry : resolution.global_scopes.at("fs").allow) {
            // at() and get<std::string>() throw if an entry has no "path" or holds a non-string
            // there. gtest reports the throw as a failure of this row.
            paths.push_back(entry.at("path").get<std::string>());
        }
        EXPECT_EQ(paths, *row.fs_global_paths);
        EXPECT_TRUE(resolution.global_scopes.at("fs").deny.empty());
    } else {
        EXPECT_TRUE(resolution.global_scopes.empty());
    }
}

// Allowed lists are in map order, not the order in which a permission lists its commands.
// fs:allow-write-file allows write_file, open, write, but it flattens to open, write, write_file.
// Global paths keep the permission's own order, as $APPCACHE after $APPLOCALDATA shows.
// FsAllowHomeReadRecursive yields read-all's fourteen commands plus the paths of
// scope-home-recursive. clipboard-manager's default set has no members, so it yields nothing.
const std::vector<ReferenceCase> reference_cases = {
    {"DialogDefault",
     "dialog:default",
     with_prefix("plugin:dialog|", {"ask", "confirm", "message", "open", "save"}),
     {},
     std::nullopt},
    {"ShellDefault", "shell:default", {"plugin:shell|open"}, {}, std::nullopt},
    // deny-default's two permissions have no commands and grant no path; they only make the
    // plugin's global scope exist.
    {"FsDefault",
     "fs:default",
     with_prefix("plugin:fs|", {"exists", "mkdir", "read_dir", "read_file", "read_text_file",
                                "read_text_file_lines", "read_text_file_lines_next",
                                "scope-app-index", "scope-app-recursive"}),
     {},
     std::vector<std::string>{}},
    {"FsAllowWriteFile",
     "fs:allow-write-file",
     with_prefix("plugin:fs|", {"open", "write", "write_file"}),
     {},
     std::nullopt},
    {"FsDenyWriteFile", "fs:deny-write-file", {}, {"plugin:fs|write_file"}, std::nullopt},
    {"FsAllowReadTextFileLines",
     "fs:allow-read-text-file-lines",
     with_prefix("plugin:fs|", {"read_text_file_lines", "read_text_file_lines_next"}),
     {},
     std::nullopt},
    {"FsAllowHomeReadRecursive",
     "fs:allow-home-read-recursive",
     with_prefix("plugin:fs|", {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file",
                                "read_text_file", "read_text_file_lines",
                                "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"}),
     {},
     std::vector<std::string>{"$HOME", "$HOME/**"}},
    {"FsScopeAppIndex",
     "fs:scope-app-index",
     {},
     {},
     std::vector<std::string>{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
    {"ClipboardDefaultGrantsNothing", "clipboard-manager:default", {}, {}, std::nullopt},
    {"CoreWindowDefault",
     "core:window:default",
     with_prefix("plugin:window|", window_default_commands),
     {},
     std::nullopt},
};

// Each instance is named after the row's name field, for example
// Catalogues/ReferenceResolution.Grants/DialogDefault.
INSTANTIATE_TEST_SUITE_P(Catalogues, ReferenceResolution, testing::ValuesIn(reference_cases),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             return info.param.name;
                         });

TEST(ReferenceResolution, CoreDefaultGathersTheNineGroups) {
    const Resolution resolution = resolved(catalogues(), granting({"core:default"}));
    // core:default has nine members, one per core group. Their default sizes,
    // 3+4+5+22+8+1+11+4+25, add up to 83 keys, matching the default_members column of the count
    // table.
    EXPECT_EQ(resolution.allowed.size(), 83u);
    std::map<std::string, std::size_t> per_group;
    for (const auto& [key, entries] : resolution.allowed) {
        // No command is reached twice through the nine groups, so each key holds a single grant.
        EXPECT_EQ(entries.size(), 1u) << key;
        // The group is everything before "|", so "plugin:window|theme" counts toward
        // "plugin:window". A key without "|" would make find return npos, and substr would then
        // keep the whole key.
        per_group[key.substr(0, key.find('|'))] += 1;
    }
    EXPECT_EQ(per_group, (std::map<std::string, std::size_t>{{"plugin:app", 3},
                                                             {"plugin:event", 4},
                                                             {"plugin:image", 5},
                                                             {"plugin:menu", 22},
                                                             {"plugin:path", 8},
                                                             {"plugin:resources", 1},
                                                             {"plugin:tray", 11},
                                                             {"plugin:webview", 4},
                                                             {"plugin:window", 25}}));
    // The window default set includes the state report "theme" but not the setter "set_theme", and
    // the app group's theme setter stays out as well.
    EXPECT_TRUE(resolution.allowed.contains("plugin:window|theme"));
    EXPECT_FALSE(resolution.allowed.contains("plugin:window|set_theme"));
    EXPECT_FALSE(resolution.allowed.contains("plugin:app|set_app_theme"));
}

// ---------------------------------------------------------------------------------------------
// Hand-made catalogues: scoped grants and broken references

Permission permission(std::string identifier, std::vector<std::string> allowed,
                      std::optional<std::vector<nlohmann::json>> scope_allow = std::nullopt) {
    // Builds a permission that allows commands and denies none. scope_allow stays absent unless it
    // is given, which leaves the grants of this permission unscoped.
    Permission result;
    result.identifier = std::move(identifier);
    result.description = "test";
    result.allowed_commands = std::move(allowed);
    result.scope_allow = std::move(scope_allow);
    return result;
}

pendra::shell::PermissionSet set(std::string identifier, std::vector<std::string> members) {
    // Positional initialisation: identifier, description and members, in that order.
    return {std::move(identifier), "test", std::move(members)};
}

// "a" has a scoped read, an unscoped list, a set that reuses "b"'s entries and a set naming
// itself through "b"; "b" has no default set.
CatalogueMap small_catalogues() {
    CatalogueMap map;
    Catalogue a;
    a.permissions.emplace(
        "read", permission("read", {"read"}, std::vector<nlohmann::json>{{{"path", "/data"}}}));
    a.permissions.emplace("list", permission("list", {"list"}));
    // Lists "read" twice and reaches into "b" through the qualified "b:write". The duplicate is
    // kept, and it produces the second read grant in NumbersCommandScopes.
    a.permission_sets.emplace("both", set("both", {"read", "b:write", "read"}));
    // Together with b's "loop", this forms the cycle core:a:loop -> b:loop -> core:a:loop that the
    // broken cases report.
    a.permission_sets.emplace("loop", set("loop", {"list", "b:loop"}));
    // "missing" is unqualified and exists nowhere. The error names it qualified by this catalogue,
    // as "core:a:missing", and not by the set that lists it.
    a.permission_sets.emplace("dangling", set("dangling", {"list", "missing"}));
    a.default_set = set("default", {"both", "list"});
    // Stored under "core:a", yet its commands resolve to "plugin:a|..." keys, so the "core:" part
    // of the catalogue key does not reach the command key. Catalogue "b" gives "plugin:b|write".
    map.emplace("core:a", std::move(a));

    Catalogue b;
    b.permissions.emplace("write", permission("write", {"write"}));
    // Refers back with the full key "core:a:loop", which closes the cycle.
    b.permission_sets.emplace("loop", set("loop", {"core:a:loop"}));
    // b has no default set, so the reference "b:default" fails with "names no default set".
    map.emplace("b", std::move(b));
    return map;
}

TEST(HandMadeResolution, NumbersCommandScopesPerScopedGrant) {
    // core:a:default expands to "both" (read, b:write, read) and then "list", which gives four
    // grant entries over three keys.
    const Resolution resolution = resolved(small_catalogues(), granting({"core:a:default"}));
    EXPECT_EQ(flatten(resolution.allowed),
              (std::vector<std::string>{"plugin:a|list", "plugin:a|read", "plugin:a|read",
                                        "plugin:b|write"}));
    // Each scoped grant gets its own key, counting from one.
    const auto& reads = resolution.allowed.at("plugin:a|read");
    ASSERT_EQ(reads.size(), 2u);
    // The two reads, both reached through "both", get separate numbers rather than being merged
    // into one grant.
    EXPECT_EQ(reads[0].scope_id, std::optional<std::uint64_t>(1));
    EXPECT_EQ(reads[1].scope_id, std::optional<std::uint64_t>(2));
    // "list" has no scope entries, so its grant gets no number.
    EXPECT_EQ(resolution.allowed.at("plugin:a|list")[0].scope_id, std::nullopt);
    ASSERT_EQ(resolution.command_scopes.size(), 2u);
    // Scope 1 holds the read permission's path entry as its allow list and denies nothing.
    EXPECT_EQ(resolution.command_scopes.at(1).allow,
              (std::vector<nlohmann::json>{{{"path", "/data"}}}));
    EXPECT_TRUE(resolution.command_scopes.at(1).deny.empty());
    // The scoped permission allows a command, so its path lands in a command scope and no global
    // scope is created. The fs scope permissions, which allow no command, land in the global scope
    // instead.
    EXPECT_TRUE(resolution.global_scopes.empty());
}

// A reference that must fail against small_catalogues, together with the exact error text it must
// produce.
struct BrokenCase {
    std::string reference;
    std::string error;
};

// Failure output shows the reference instead of a byte dump of the struct.
void PrintTo(const BrokenCase& row, std::ostream* os) {
    *os << row.reference;
}

// A bare identifier such as "list" names no catalogue, even though core:a holds a permission of
// that name. Identifiers are case-sensitive, so "core:a:Read" names nothing. A set with a missing
// member fails with that member's name. A cycle reports its path, which starts and ends at the
// referenced set.
const BrokenCase broken_cases[] = {
    {"nowhere:default", "the reference \"nowhere:default\" names no catalogue"},
    {"list", "the reference \"list\" names no catalogue"},
    {"core:a:nothing", "the reference \"core:a:nothing\" names nothing"},
    {"core:a:Read", "the reference \"core:a:Read\" names nothing"},
    {"b:default", "the reference \"b:default\" names no default set"},
    {"core:a:dangling", "the reference \"core:a:missing\" names nothing"},
    {"core:a:loop", "the permission set \"core:a:loop\" contains itself: core:a:loop -> "
                    "b:loop -> core:a:loop"},
};

class HandMadeBrokenReference : public testing::TestWithParam<BrokenCase> {};

TEST_P(HandMadeBrokenReference, Fails) {
    // Calls resolve_capability directly instead of resolved(), which would record a failure for
    // the error these rows expect.
    const auto resolution =
        pendra::manifest::resolve_capability(small_catalogues(), granting({GetParam().reference}));
    // ASSERT stops the row before error() is read from a result that succeeded.
    ASSERT_FALSE(resolution.ok());
    EXPECT_EQ(resolution.error(), GetParam().error);
}

// No name generator is given, so instances are numbered, and PrintTo still shows each reference in
// failure output.
INSTANTIATE_TEST_SUITE_P(HandMadeResolution, HandMadeBrokenReference,
                         testing::ValuesIn(broken_cases));

// A suite name ending in DeathTest makes gtest run it before the other suites. The abort message
// prefixes the resolver's error with the capability identifier, "test" from granting. EXPECT_DEATH
// searches the child's stderr for this pattern, so matching part of the message is enough.
TEST(HandMadeResolutionDeathTest, AbortsWithADiagnostic) {
    EXPECT_DEATH(
        (void)pendra::manifest::resolve_or_abort(small_catalogues(), granting({"core:a:loop"})),
        "the capability \"test\" cannot be resolved: the permission set \"core:a:loop\" "
        "contains itself");
}

} // namespace
