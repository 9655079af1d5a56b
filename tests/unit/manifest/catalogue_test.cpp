// The permission catalogues: their keys, sizes, look-ups, texts, scope entries and schemas.
#include "capability.hpp"
#include "catalogues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using pendra::manifest::CatalogueMap;
using pendra::shell::Catalogue;
using pendra::shell::Permission;
using pendra::shell::PermissionSet;

// Built once on the first call and shared read-only by every test in this file.
const CatalogueMap& catalogues() {
    static const CatalogueMap built = pendra::manifest::build_catalogues();
    return built;
}

// at() throws std::out_of_range for an unknown key, which gtest reports as a failure of the
// calling test.
const Catalogue& catalogue(const std::string& key) {
    return catalogues().at(key);
}

// Pulls the "path" string out of each scope entry, keeping their order. It throws if an entry has
// no "path" or holds a non-string there.
std::vector<std::string> paths(const std::vector<nlohmann::json>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(entry.at("path").get<std::string>());
    }
    return result;
}

// Byte order puts "clipboard-manager" before "core", because 'l' sorts before 'o'. It puts "core"
// before "core:app", because a prefix sorts before its extensions.
TEST(CatalogueMap, HoldsTheFourteenKeysInByteOrder) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : catalogues()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"clipboard-manager", "core", "core:app", "core:event",
                                              "core:image", "core:menu", "core:path",
                                              "core:resources", "core:tray", "core:webview",
                                              "core:window", "dialog", "fs", "shell"}));
}

// Look-ups are exact: no case folding, no prefix matching, and nothing for the host's own
// commands, which therefore never go through these tables.
struct LookUpCase {
    // Compared exactly as stored in the map, so "Core:window" and "core:windo" must both miss.
    std::string key;
    // Searched in both the permissions and the permission sets of the catalogue.
    std::string identifier;
    bool found;
};

// The quotes make an empty key visible in failure output.
void PrintTo(const LookUpCase& row, std::ostream* os) {
    *os << '"' << row.key << "\" / \"" << row.identifier << '"';
}

// "core" is a catalogue but holds no permissions or sets, only a default set, so allow-theme is
// absent there. In fs, "allow-home-read" is a permission set and "read-all" is a permission, and
// both count as found. "core:app:default" joins a key to an identifier, so it is no catalogue key.
const LookUpCase look_up_cases[] = {
    {"core:window", "allow-theme", true},
    {"core:window", "allow-Theme", false},
    {"Core:window", "allow-theme", false},
    {"core:windo", "allow-theme", false},
    {"core", "allow-theme", false},
    {"fs", "allow-home-read", true},
    {"fs", "allow-home", false},
    {"fs", "read-all", true},
    {"pendra", "allow-save-file", false},
    {"app", "allow-save-file", false},
    {"", "default", false},
    {"core:app:default", "default", false},
};

class CatalogueLookUp : public testing::TestWithParam<LookUpCase> {};

TEST_P(CatalogueLookUp, IsExact) {
    const LookUpCase& row = GetParam();
    // Only the two maps are searched. default_set is held apart from them, so "default" is never
    // found this way.
    const auto entry = catalogues().find(row.key);
    const bool found =
        entry != catalogues().end() && (entry->second.permissions.contains(row.identifier) ||
                                        entry->second.permission_sets.contains(row.identifier));
    EXPECT_EQ(found, row.found);
}

INSTANTIATE_TEST_SUITE_P(CatalogueMap, CatalogueLookUp, testing::ValuesIn(look_up_cases));

// ---------------------------------------------------------------------------------------------
// Sizes per catalogue

struct CountCase {
    // The number of permissions that deny exactly one command. Each such command has both an allow
    // and a deny permission.
    std::string key;
    std::size_t commands;
    // For every catalogue except fs this is twice the commands. The 136 permissions of fs include
    // bundles such as read-all and the scope entries.
    std::size_t permissions;
    std::size_t permission_sets;
    // core:window has 69 commands but only 25 members in its default set, and clipboard-manager's
    // default set has none.
    std::size_t default_members;
    // Only fs and shell have a global scope schema.
    bool schema;
};

void PrintTo(const CountCase& row, std::ostream* out) {
    *out << row.key;
}

class CatalogueCounts : public testing::TestWithParam<CountCase> {};

// A command is counted by its deny permission, the only kind that denies exactly one command;
// its allow partner must exist with the matching wording.
TEST_P(CatalogueCounts, MatchesTheTable) {
    const CountCase& row = GetParam();
    const Catalogue& entry = catalogue(row.key);
    std::size_t commands = 0;
    for (const auto& [identifier, permission] : entry.permissions) {
        // Permissions that deny no command, such as fs's webview-data entries, or that deny
        // several are not counted.
        if (permission.denied_commands.size() != 1) {
            continue;
        }
        ++commands;
        const std::string& command = permission.denied_commands[0];
        // hyphenate turns a command name into its identifier form. For example,
        // set_as_windows_menu_for_nsapp becomes set-as-windows-menu-for-nsapp, as the menu text
        // rows show.
        const std::string hyphenated = pendra::manifest::hyphenate(command);
        EXPECT_EQ(identifier, "deny-" + hyphenated);
        EXPECT_TRUE(permission.allowed_commands.empty()) << identifier;
        EXPECT_EQ(permission.description,
                  "Denies the " + command + " command without any pre-configured scope.");
        const auto allow = entry.permissions.find("allow-" + hyphenated);
        // ASSERT ends the case if the partner is missing, before the end iterator could be
        // dereferenced.
        ASSERT_NE(allow, entry.permissions.end()) << command;
        ASSERT_FALSE(allow->second.allowed_commands.empty());
        // Only the first allowed command has to match. An allow partner may list more, as fs's
        // allow-write-file allows write_file, open, write.
        EXPECT_EQ(allow->second.allowed_commands.front(), command);
        EXPECT_TRUE(allow->second.denied_commands.empty());
        EXPECT_EQ(allow->second.description,
                  "Enables the " + command + " command without any pre-configured scope.");
    }
    EXPECT_EQ(commands, row.commands);
    EXPECT_EQ(entry.permissions.size(), row.permissions);
    EXPECT_EQ(entry.permission_sets.size(), row.permission_sets);
    // Every catalogue must have a default set, even clipboard-manager with its empty one and core
    // with no permissions of its own.
    ASSERT_TRUE(entry.default_set.has_value());
    EXPECT_EQ(entry.default_set->identifier, "default");
    EXPECT_EQ(entry.default_set->members.size(), row.default_members);
    EXPECT_EQ(entry.global_scope_schema.has_value(), row.schema);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, CatalogueCounts,
    testing::Values(
        CountCase{"clipboard-manager", 6, 12, 0, 0, false}, CountCase{"core", 0, 0, 0, 9, false},
        CountCase{"core:app", 7, 14, 0, 3, false}, CountCase{"core:event", 4, 8, 0, 4, false},
        CountCase{"core:image", 5, 10, 0, 5, false}, CountCase{"core:menu", 22, 44, 0, 22, false},
        CountCase{"core:path", 8, 16, 0, 8, false}, CountCase{"core:resources", 1, 2, 0, 1, false},
        CountCase{"core:tray", 11, 22, 0, 11, false},
        CountCase{"core:webview", 16, 32, 0, 4, false},
        CountCase{"core:window", 69, 138, 0, 25, false}, CountCase{"dialog", 5, 10, 0, 5, false},
        CountCase{"fs", 25, 136, 151, 3, true}, CountCase{"shell", 5, 10, 0, 1, true}),
    [](const testing::TestParamInfo<CountCase>& info) {
        // Builds the instance name from the key. The first letter and each letter after ':' or '-'
        // is capitalised and the separators are dropped, so "core:window" becomes "CoreWindow" and
        // "clipboard-manager" becomes "ClipboardManager".
        std::string name;
        bool upper = true;
        for (const char character : info.param.key) {
            if (character == ':' || character == '-') {
                upper = true;
                continue;
            }
            // The subtraction turns a lowercase ASCII letter into its capital, and every part of
            // these keys starts with one.
            name += upper ? static_cast<char>(character - 'a' + 'A') : character;
            upper = false;
        }
        return name;
    });

// ---------------------------------------------------------------------------------------------
// Record invariants over every entry

TEST(CatalogueEntries, KeepTheRecordRules) {
    for (const auto& [key, entry] : catalogues()) {
        for (const auto& [identifier, permission] : entry.permissions) {
            EXPECT_EQ(permission.identifier, identifier);
            // ':' separates the catalogue key from the identifier in references such as
            // "fs:read-all", and no identifier contains one.
            EXPECT_EQ(identifier.find(':'), std::string::npos) << identifier;
            // The record type makes a permission description optional, yet every entry carries
            // one. The lookup in CatalogueTexts relies on this when it calls value().
            EXPECT_TRUE(permission.description.has_value()) << key << " " << identifier;
            // Only the file-system scope permissions carry scope entries; elsewhere they are
            // absent rather than empty.
            EXPECT_EQ(permission.scope_allow.has_value(),
                      key == "fs" && identifier.starts_with("scope-"))
                << key << " " << identifier;
            // None of the entries carries deny scopes, a version or a platform list.
            EXPECT_FALSE(permission.scope_deny.has_value()) << identifier;
            EXPECT_FALSE(permission.version.has_value()) << identifier;
            EXPECT_FALSE(permission.platforms.has_value()) << identifier;
        }
        for (const auto& [identifier, set] : entry.permission_sets) {
            EXPECT_EQ(set.identifier, identifier);
            // A set's description is a plain string, required here to be non-empty, unlike a
            // permission's optional one.
            EXPECT_FALSE(set.description.empty()) << identifier;
        }
    }
}

// Naming every entry of every catalogue in one capability proves that each set member names an
// existing entry and that no set contains itself.
TEST(CatalogueEntries, EveryEntryResolves) {
    // The window list is left at its default, because this capability only has to resolve.
    pendra::manifest::Capability everything;
    everything.identifier = "everything";
    for (const auto& [key, entry] : catalogues()) {
        // This reference resolves only if each catalogue has a default set, which CatalogueCounts
        // also requires.
        everything.permissions.push_back(key + ":default");
        for (const auto& [identifier, permission] : entry.permissions) {
            everything.permissions.push_back(key + ":" + identifier);
        }
        for (const auto& [identifier, set] : entry.permission_sets) {
            everything.permissions.push_back(key + ":" + identifier);
        }
    }
    // Only success is checked. On failure, the error text names the first reference that broke.
    const auto resolution = pendra::manifest::resolve_capability(catalogues(), everything);
    ASSERT_TRUE(resolution.ok()) << resolution.error();
}

TEST(CatalogueEntries, DefaultSetsDenyNothing) {
    for (const auto& [key, entry] : catalogues()) {
        // The file-system default set names the set "deny-default", whose permissions deny
        // no command.
        for (const auto& member : entry.default_set->members) {
            const auto permission = entry.permissions.find(member);
            // Members that are not found among the catalogue's permissions, such as fs's set
            // "deny-default", are skipped.
            if (permission != entry.permissions.end()) {
                EXPECT_TRUE(permission->second.denied_commands.empty()) << key << " " << member;
            }
        }
    }
    const auto& window = catalogue("core:window").default_set->members;
    // Member order is kept as stored rather than sorted. The window default set starts with
    // allow-get-all-windows and ends with allow-internal-toggle-maximize, and the dialog set lists
    // allow-save before allow-open.
    EXPECT_EQ(window.front(), "allow-get-all-windows");
    EXPECT_EQ(window.back(), "allow-internal-toggle-maximize");
    EXPECT_EQ(catalogue("dialog").default_set->members,
              (std::vector<std::string>{"allow-ask", "allow-confirm", "allow-message", "allow-save",
                                        "allow-open"}));
}

// Byte-wise order: a prefix sorts first, and every "allow-" entry precedes every "deny-" one.
TEST(CatalogueEntries, IdentifiersFollowByteOrder) {
    // Finds the run's first identifier, then walks forward, requiring each following map entry to
    // equal the next expected one. It returns false if the first identifier is missing or the run
    // breaks.
    const auto adjacent = [](const auto& map, const std::vector<std::string>& run) {
        auto it = map.find(run.front());
        for (const auto& expected : run) {
            if (it == map.end() || it->first != expected) {
                return false;
            }
            ++it;
        }
        return true;
    };
    const auto& fs = catalogue("fs").permissions;
    // A prefix sorts first, so "allow-read-text-file" precedes "allow-read-text-file-lines".
    EXPECT_TRUE(adjacent(fs, {"allow-read-text-file", "allow-read-text-file-lines",
                              "allow-read-text-file-lines-next"}));
    // '-' sorts below every lowercase letter, so "scope-app-recursive" precedes "scope-appcache".
    EXPECT_TRUE(
        adjacent(fs, {"scope-app", "scope-app-index", "scope-app-recursive", "scope-appcache"}));
    // The same rule applies to sets: "allow-app-write-recursive" precedes "allow-appcache-meta".
    EXPECT_TRUE(adjacent(catalogue("fs").permission_sets,
                         {"allow-app-meta", "allow-app-meta-recursive", "allow-app-read",
                          "allow-app-read-recursive", "allow-app-write",
                          "allow-app-write-recursive", "allow-appcache-meta"}));

    for (const auto& [key, entry] : catalogues()) {
        // core has no permissions, and fs has entries outside the allow/deny pairs, so both are
        // skipped.
        if (entry.permissions.empty() || key == "fs") {
            continue;
        }
        // Each command has one allow and one deny, and every "allow-" sorts before "deny-", so the
        // first deny sits exactly half way. In core:window's 138 permissions it is at distance 69.
        // With no deny entry at all, find_if returns end and the distance equals the full size.
        const auto first_deny =
            std::find_if(entry.permissions.begin(), entry.permissions.end(),
                         [](const auto& item) { return item.first.starts_with("deny-"); });
        EXPECT_EQ(static_cast<std::size_t>(std::distance(entry.permissions.begin(), first_deny)),
                  entry.permissions.size() / 2)
            << key;
    }
}

// ---------------------------------------------------------------------------------------------
// Texts

struct TextCase {
    // Used as the instance name by the generator below.
    std::string name;
    std::string key;
    std::string identifier; // "default" for the default set
    std::string text;
};

void PrintTo(const TextCase& row, std::ostream* out) {
    *out << row.key << " " << row.identifier;
}

class CatalogueTexts : public testing::TestWithParam<TextCase> {};

TEST_P(CatalogueTexts, AreExact) {
    const TextCase& row = GetParam();
    const Catalogue& entry = catalogue(row.key);
    std::string actual;
    // "default" always reads the default set, so a permission or set named "default" would not be
    // reached by this branch.
    if (row.identifier == "default") {
        actual = entry.default_set->description;
    } else if (auto set = entry.permission_sets.find(row.identifier);
               set != entry.permission_sets.end()) {
        actual = set->second.description;
    } else {
        // value() throws if a description is absent, which gtest reports as a failure of the row.
        actual = entry.permissions.at(row.identifier).description.value();
    }
    EXPECT_EQ(actual, row.text);
}

// Texts are compared byte for byte. This includes trailing newlines and spaces ("directories.
// \n"), the missing blank before "folder" in scope-audio-index, and the multi-line wording of the
// default sets.
const std::vector<TextCase> text_cases = {
    {"CoreDefault", "core", "default",
     "Default core plugins set which includes:\n- 'core:path:default'\n- 'core:event:default'\n"
     "- 'core:window:default'\n- 'core:webview:default'\n- 'core:app:default'\n"
     "- 'core:image:default'\n- 'core:resources:default'\n- 'core:menu:default'\n"
     "- 'core:tray:default'\n"},
    {"ClipboardDefault", "clipboard-manager", "default",
     "No features are enabled by default, as we believe\nthe clipboard can be inherently "
     "dangerous and it is \napplication specific if read and/or write access is needed.\n\n"
     "Clipboard interaction needs to be explicitly enabled.\n"},
    {"GroupDefault", "core:tray", "default", "Default permissions for the plugin."},
    {"DialogDefault", "dialog", "default",
     "This permission set configures the types of dialogs\navailable from the dialog plugin.\n\n"
     "#### Granted Permissions\n\nAll dialog types are enabled.\n\n\n"},
    {"ManyUnderscoresAllow", "core:menu", "allow-set-as-windows-menu-for-nsapp",
     "Enables the set_as_windows_menu_for_nsapp command without any pre-configured scope."},
    {"ManyUnderscoresDeny", "core:menu", "deny-set-as-windows-menu-for-nsapp",
     "Denies the set_as_windows_menu_for_nsapp command without any pre-configured scope."},
    {"ShellVersion", "core:app", "allow-velto-version",
     "Enables the velto_version command without any pre-configured scope."},
    {"WiderAllowNamesOneCommand", "fs", "allow-write-file",
     "Enables the write_file command without any pre-configured scope."},
    {"ReadDirs", "fs", "read-dirs",
     "This enables directory read and file metadata related commands without any "
     "pre-configured accessible paths."},
    {"CreateAppDirs", "fs", "create-app-specific-dirs",
     "This permissions allows to create the application specific directories.\n"},
    {"ReadAppDirs", "fs", "read-app-specific-dirs-recursive",
     "This permission allows recursive read functionality on the application\nspecific base "
     "directories. \n"},
    {"WebviewDataWindows", "fs", "deny-webview-data-windows",
     "This denies read access to the\n`$APPLOCALDATA/EBWebView` folder on windows as the webview "
     "data and configuration values are stored here.\nAllowing access can lead to sensitive "
     "information disclosure and should be well considered."},
    {"EmptyScope", "fs", "scope", "An empty permission you can use to modify the global scope."},
    {"ScopeAudio", "fs", "scope-audio",
     "This scope permits access to all files and list content of top level directories in the "
     "`$AUDIO` folder."},
    {"ScopeAudioIndexLacksBlank", "fs", "scope-audio-index",
     "This scope permits to list all files and folders in the `$AUDIO`folder."},
    {"ScopeAudioRecursive", "fs", "scope-audio-recursive",
     "This scope permits recursive access to the complete `$AUDIO` folder, including sub "
     "directories and files."},
    {"ScopeApp", "fs", "scope-app",
     "This scope permits access to all files and list content of top level directories in the "
     "application folders."},
    {"ScopeAppIndex", "fs", "scope-app-index",
     "This scope permits to list all files and folders in the application directories."},
    {"ScopeAppRecursive", "fs", "scope-app-recursive",
     "This scope permits recursive access to the complete application folders, including sub "
     "directories and files."},
    {"LocalDataMeta", "fs", "allow-localdata-meta",
     "This allows non-recursive read access to metadata of the `$LOCALDATA` folder, including "
     "file listing and statistics."},
    {"AudioReadRecursive", "fs", "allow-audio-read-recursive",
     "This allows full recursive read access to the complete `$AUDIO` folder, files and "
     "subdirectories."},
    {"AppMetaRecursive", "fs", "allow-app-meta-recursive",
     "This allows full recursive read access to metadata of the application folders, including "
     "file listing and statistics."},
    {"AppWrite", "fs", "allow-app-write",
     "This allows non-recursive write access to the application folders."},
    {"AppWriteRecursive", "fs", "allow-app-write-recursive",
     "This allows full recursive write access to the complete application folders, files and "
     "subdirectories."},
};

// Each instance is named after the row's name field.
INSTANTIATE_TEST_SUITE_P(Catalogues, CatalogueTexts, testing::ValuesIn(text_cases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return info.param.name;
                         });

TEST(CatalogueTexts, DefaultSetLengths) {
    // These are exact byte counts of the two default descriptions, newlines included. The fs
    // default text is only checked to end with its heading line.
    EXPECT_EQ(catalogue("core").default_set->description.size(), 250u);
    EXPECT_EQ(catalogue("clipboard-manager").default_set->description.size(), 218u);
    EXPECT_TRUE(catalogue("fs").default_set->description.ends_with(
        "#### Included permissions within this default permission set:\n"));
}

// ---------------------------------------------------------------------------------------------
// The file-system catalogue's scopes, bundles and sets

// Rows of the fs catalogue: an identifier and the list that it must hold.
struct FsRow {
    std::string identifier;
    // The paths, commands or set members expected, in their stored order, since every check
    // compares whole vectors.
    std::vector<std::string> list;
};

void PrintTo(const FsRow& row, std::ostream* os) {
    *os << row.identifier;
}

const FsRow scope_rows[] = {
    {"scope-app-index", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
    {"scope-app",
     {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*",
      "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}},
    {"scope-app-recursive",
     {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**",
      "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}},
    {"scope-home-index", {"$HOME"}},
    {"scope-home", {"$HOME", "$HOME/*"}},
    {"scope-localdata-recursive", {"$LOCALDATA", "$LOCALDATA/**"}},
    {"scope-appcache", {"$APPCACHE", "$APPCACHE/*"}},
};

class FsScopeEntry : public testing::TestWithParam<FsRow> {};

TEST_P(FsScopeEntry, AllowsItsPathsOnly) {
    const Permission& permission = catalogue("fs").permissions.at(GetParam().identifier);
    // A scope permission allows and denies no command. It only carries path entries.
    EXPECT_TRUE(permission.allowed_commands.empty());
    EXPECT_TRUE(permission.denied_commands.empty());
    ASSERT_TRUE(permission.scope_allow.has_value());
    EXPECT_EQ(paths(*permission.scope_allow), GetParam().list);
    for (const auto& entry : *permission.scope_allow) {
        // size() of a JSON object counts its keys, so any field besides "path" fails here.
        EXPECT_EQ(entry.size(), 1u) << entry.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(FsCatalogue, FsScopeEntry, testing::ValuesIn(scope_rows));

TEST(FsCatalogue, EntriesWithoutScopeOrCommands) {
    const auto& permissions = catalogue("fs").permissions;
    // "scope" does not start with "scope-", so the record rule requires its scope_allow to be
    // absent. It holds nothing at all.
    for (const std::string identifier :
         {"deny-webview-data-linux", "deny-webview-data-windows", "scope"}) {
        const Permission& permission = permissions.at(identifier);
        // !permission.scope_allow tests the optional for absence, not for an empty list.
        EXPECT_TRUE(permission.allowed_commands.empty() && permission.denied_commands.empty() &&
                    !permission.scope_allow)
            << identifier;
    }
}

// These permissions allow commands beyond the one their name suggests, in stored order.
// allow-write-file lists write_file first, and create-app-specific-dirs lists the permission name
// "scope-app-index" as a command.
const FsRow command_rows[] = {
    {"allow-write-file", {"write_file", "open", "write"}},
    {"allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}},
    {"allow-read-text-file-lines-next", {"read_text_file_lines_next"}},
    {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
    {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
    {"write-all",
     {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
      "write_file", "write_text_file"}},
};

class FsCommandsBeyondTheirOwn : public testing::TestWithParam<FsRow> {};

TEST_P(FsCommandsBeyondTheirOwn, AreAllowed) {
    // Whole-vector equality, so both the order and the count of commands matter.
    EXPECT_EQ(catalogue("fs").permissions.at(GetParam().identifier).allowed_commands,
              GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(FsCatalogue, FsCommandsBeyondTheirOwn, testing::ValuesIn(command_rows));

TEST(FsCatalogue, DenyAndReadAll) {
    const auto& permissions = catalogue("fs").permissions;
    EXPECT_EQ(permissions.at("deny-write-file").denied_commands,
              std::vector<std::string>{"write_file"});
    // read-all's fourteen commands are the ones fs:allow-home-read-recursive yields, since that
    // set is read-all plus scope-home-recursive.
    EXPECT_EQ(permissions.at("read-all").allowed_commands.size(), 14u);
}

// Each folder-access set pairs a command bundle (read-meta, read-all or write-all) with a scope
// permission. deny-default instead pairs the two webview-data entries.
const FsRow set_rows[] = {
    {"allow-home-meta", {"read-meta", "scope-home-index"}},
    {"allow-home-meta-recursive", {"read-meta", "scope-home-recursive"}},
    {"allow-home-read", {"read-all", "scope-home"}},
    {"allow-home-read-recursive", {"read-all", "scope-home-recursive"}},
    {"allow-video-write", {"write-all", "scope-video"}},
    {"allow-app-write-recursive", {"write-all", "scope-app-recursive"}},
    {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
};

class FsFolderAccessSet : public testing::TestWithParam<FsRow> {};

TEST_P(FsFolderAccessSet, HasItsMembers) {
    EXPECT_EQ(catalogue("fs").permission_sets.at(GetParam().identifier).members, GetParam().list);
}

INSTANTIATE_TEST_SUITE_P(FsCatalogue, FsFolderAccessSet, testing::ValuesIn(set_rows));

TEST(FsCatalogue, FolderAccessSetsInOrder) {
    const auto& sets = catalogue("fs").permission_sets;
    // These are the first and last of the set map in key order. "deny-default" sorts after every
    // "allow-" set.
    EXPECT_EQ(sets.begin()->first, "allow-app-meta");
    EXPECT_EQ(sets.rbegin()->first, "deny-default");
    // Set members and a set name are mixed in stored order, with "deny-default" last.
    EXPECT_EQ(catalogue("fs").default_set->members,
              (std::vector<std::string>{"create-app-specific-dirs",
                                        "read-app-specific-dirs-recursive", "deny-default"}));
}

// ---------------------------------------------------------------------------------------------
// Global scope schemas

std::vector<std::string> keys_of(const nlohmann::json& object) {
    // nlohmann::json keeps object keys sorted, so this returns them in byte order. "$schema" comes
    // first because '$' sorts before letters.
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TEST(ScopeSchemas, FsScopeEntry) {
    const nlohmann::json& schema = catalogue("fs").global_scope_schema.value();
    EXPECT_EQ(keys_of(schema),
              (std::vector<std::string>{"$schema", "anyOf", "description", "title"}));
    EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
    EXPECT_EQ(schema["title"], "FsScopeEntry");
    EXPECT_EQ(schema["description"], "FS scope entry.");
    // An entry is either a bare path string or an object with a required "path" string.
    ASSERT_EQ(schema["anyOf"].size(), 2u);

    // Both descriptions share this variable list. The string form puts an extra "FS scope path
    // pattern." sentence before it.
    const std::string variables =
        "The pattern can start with a variable that resolves to a system base directory. The "
        "variables are: `$AUDIO`, `$CACHE`, `$CONFIG`, `$DATA`, `$LOCALDATA`, `$DESKTOP`, "
        "`$DOCUMENT`, `$DOWNLOAD`, `$EXE`, `$FONT`, `$HOME`, `$PICTURE`, `$PUBLIC`, "
        "`$RUNTIME`, `$TEMPLATE`, `$VIDEO`, `$RESOURCE`, `$APP`, `$LOG`, `$TEMP`, `$APPCONFIG`, "
        "`$APPDATA`, `$APPLOCALDATA`, `$APPCACHE`, `$APPLOG`.";
    const auto& text = schema["anyOf"][0];
    EXPECT_EQ(text["type"], "string");
    EXPECT_EQ(text["description"], "A path that can be accessed by the webview when using the "
                                   "fs APIs. FS scope path pattern.\n\n" +
                                       variables);
    const auto& object = schema["anyOf"][1];
    EXPECT_EQ(object["type"], "object");
    EXPECT_EQ(object["required"], nlohmann::json::array({"path"}));
    EXPECT_EQ(keys_of(object["properties"]), std::vector<std::string>{"path"});
    EXPECT_EQ(object["properties"]["path"]["type"], "string");
    EXPECT_EQ(object["properties"]["path"]["description"],
              "A path that can be accessed by the webview when using the fs APIs.\n\n" + variables);
    // The scope path entries of the scope permissions have the object form.
    EXPECT_EQ(catalogue("fs").permissions.at("scope-home-index").scope_allow->front(),
              (nlohmann::json{{"path", "$HOME"}}));
}

TEST(ScopeSchemas, ShellScopeEntry) {
    const nlohmann::json& schema = catalogue("shell").global_scope_schema.value();
    EXPECT_EQ(keys_of(schema), (std::vector<std::string>{"$schema", "anyOf", "definitions",
                                                         "description", "title"}));
    EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
    EXPECT_EQ(schema["title"], "ShellScopeEntry");
    EXPECT_EQ(schema["description"], "Shell scope entry.");

    // Both object forms must point to the args definition through a single-element allOf.
    const nlohmann::json args_ref =
        nlohmann::json::array({{{"$ref", "#/definitions/ShellScopeEntryAllowedArgs"}}});
    struct Form {
        std::vector<std::string> properties;
        nlohmann::json required;
    };
    // Property names are listed in keys_of's sorted order. The required lists are compared as JSON
    // arrays, so their order counts too.
    const std::vector<Form> forms = {{{"args", "cmd", "name"}, {"cmd", "name"}},
                                     {{"args", "name", "sidecar"}, {"name", "sidecar"}}};
    ASSERT_EQ(schema["anyOf"].size(), forms.size());
    for (std::size_t index = 0; index < forms.size(); ++index) {
        const auto& form = schema["anyOf"][index];
        EXPECT_FALSE(form.contains("description"));
        EXPECT_EQ(form["type"], "object");
        // additionalProperties false rejects any key beyond the listed properties.
        EXPECT_EQ(form["additionalProperties"], false);
        EXPECT_EQ(form["required"], forms[index].required);
        EXPECT_EQ(keys_of(form["properties"]), forms[index].properties);
        for (const auto& property : form["properties"]) {
            EXPECT_TRUE(property["description"].is_string()) << property.dump();
        }
        EXPECT_EQ(form["properties"]["args"]["allOf"], args_ref);
    }
    EXPECT_EQ(schema["anyOf"][1]["properties"]["sidecar"]["type"], "boolean");
    // find returns npos only when "`$APP`," does not occur anywhere in the cmd description.
    EXPECT_EQ(
        schema["anyOf"][0]["properties"]["cmd"]["description"].get<std::string>().find("`$APP`,"),
        std::string::npos);

    const auto& definitions = schema["definitions"];
    EXPECT_EQ(keys_of(definitions), (std::vector<std::string>{"ShellScopeEntryAllowedArg",
                                                              "ShellScopeEntryAllowedArgs"}));
    // Iterating a JSON object visits its values, here the two definitions, each with a description
    // and two alternatives.
    for (const auto& definition : definitions) {
        EXPECT_TRUE(definition["description"].is_string());
        ASSERT_EQ(definition["anyOf"].size(), 2u);
        for (const auto& alternative : definition["anyOf"]) {
            EXPECT_TRUE(alternative["description"].is_string()) << alternative.dump();
        }
    }
    const auto& allowed_args = definitions["ShellScopeEntryAllowedArgs"]["anyOf"];
    // Allowed args are either a boolean or an array of single allowed-arg entries.
    EXPECT_EQ(allowed_args[0]["type"], "boolean");
    EXPECT_EQ(allowed_args[1]["type"], "array");
    EXPECT_EQ(allowed_args[1]["items"],
              (nlohmann::json{{"$ref", "#/definitions/ShellScopeEntryAllowedArg"}}));
    const auto& allowed_arg = definitions["ShellScopeEntryAllowedArg"]["anyOf"];
    // A single allowed arg is either a plain string or an object that requires "validator" and may
    // set "raw", which defaults to false.
    EXPECT_EQ(allowed_arg[0]["type"], "string");
    EXPECT_EQ(allowed_arg[1]["additionalProperties"], false);
    EXPECT_EQ(allowed_arg[1]["required"], nlohmann::json::array({"validator"}));
    EXPECT_EQ(keys_of(allowed_arg[1]["properties"]),
              (std::vector<std::string>{"raw", "validator"}));
    EXPECT_EQ(allowed_arg[1]["properties"]["raw"]["default"], false);
    EXPECT_EQ(allowed_arg[1]["properties"]["validator"]["type"], "string");
}

} // namespace
