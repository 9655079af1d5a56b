// The catalogues of the dialog, file-system and shell plugins. The file-system catalogue is mostly
// generated: three scope permissions per base folder and six access sets per folder, all worded
// from one phrase for the folder.
#include "catalogues.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace pendra::manifest {

namespace {

// ---------------------------------------------------------------------------------------------
// Dialog and shell plugins

constexpr std::string_view dialog_commands = "ask confirm message open save";
// All five dialog commands, in an order that differs from the command list; make_set receives them
// in this stored order.
constexpr std::string_view dialog_defaults =
    "allow-ask allow-confirm allow-message allow-save allow-open";
// Stored verbatim, trailing blank lines included, as the dialog default set's description.
constexpr std::string_view dialog_default_description =
    "This permission set configures the types of dialogs\n"
    "available from the dialog plugin.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "All dialog types are enabled.\n"
    "\n"
    "\n";

constexpr std::string_view shell_commands = "execute kill open spawn stdin_write";
// Only open is granted by default; execute, kill, spawn and stdin_write need their own allow
// permissions.
constexpr std::string_view shell_defaults = "allow-open";
constexpr std::string_view shell_default_description =
    "This permission set configures which shell functionality is exposed by default.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "It allows the `open` functionality without any pre-configured scope,\n"
    "for web links, `tel:` links and `mailto:` links.\n";

// ---------------------------------------------------------------------------------------------
// File-system plugin: commands and command bundles

constexpr std::string_view fs_commands =
    "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file "
    "read_text_file read_text_file_lines read_text_file_lines_next remove rename seek "
    "size stat truncate unwatch watch write write_file write_text_file";

// Allow permissions that let through more than their own command; their descriptions and deny
// partners still name the one command.
struct WiderAllow {
    // An allow permission that add_command_pairs must already have created, since fs_catalogue
    // looks it up with at.
    std::string_view identifier;
    // Blank-separated commands that replace the permission's single command.
    std::string_view commands;
};
// Reading lines through allow-read-text-file-lines also lets through the follow-up command
// read_text_file_lines_next.
constexpr std::string_view read_lines_commands = "read_text_file_lines read_text_file_lines_next";
// Granting allow-write-file also lets open and write through.
constexpr std::string_view write_file_commands = "write_file open write";
constexpr std::array<WiderAllow, 2> wider_allows = {{
    {"allow-read-text-file-lines", read_lines_commands},
    {"allow-write-file", write_file_commands},
}};

// A permission given by identifier, its commands as blank-separated words and a fixed description;
// used for the bundles, the application folder permissions and the commandless permissions.
struct Bundle {
    std::string_view identifier;
    // Left empty for the commandless permissions.
    std::string_view commands;
    std::string_view description;
};
// read-all is read-files plus read_dir, watch and unwatch.
constexpr std::string_view read_all_commands =
    "read_dir read_file read open read_text_file read_text_file_lines "
    "read_text_file_lines_next seek stat lstat fstat exists watch unwatch";
// Directory listing and metadata only; no command that reads file contents.
constexpr std::string_view read_dirs_commands = "read_dir stat lstat fstat exists";
constexpr std::string_view read_files_commands =
    "read_file read open read_text_file read_text_file_lines read_text_file_lines_next "
    "seek stat lstat fstat exists";
// read-meta is read-dirs plus size.
constexpr std::string_view read_meta_commands = "read_dir stat lstat fstat exists size";
// write-all is write-files plus mkdir.
constexpr std::string_view write_all_commands =
    "mkdir create copy_file remove rename truncate ftruncate write write_file "
    "write_text_file";
constexpr std::string_view write_files_commands =
    "create copy_file remove rename truncate ftruncate write write_file write_text_file";
// Of these, read-meta, read-all and write-all are the bundles that every folder's access sets name
// as members.
constexpr std::array<Bundle, 6> bundles = {{
    {"read-all", read_all_commands,
     "This enables all read related commands without any pre-configured accessible paths."},
    {"read-dirs", read_dirs_commands,
     "This enables directory read and file metadata related commands without any "
     "pre-configured accessible paths."},
    {"read-files", read_files_commands,
     "This enables file read related commands without any pre-configured accessible paths."},
    {"read-meta", read_meta_commands,
     "This enables all index or metadata related commands without any pre-configured "
     "accessible paths."},
    {"write-all", write_all_commands,
     "This enables all write related commands without any pre-configured accessible paths."},
    {"write-files", write_files_commands,
     "This enables all file write related commands without any pre-configured accessible "
     "paths."},
}};

// ---------------------------------------------------------------------------------------------
// File-system plugin: the application's own folders and the web view's data

// Each allows the folder creation or reading that the default set grants; the last "command" is
// the name of a scope permission, which no command carries.
constexpr std::string_view create_app_dirs_commands = "mkdir scope-app-index";
constexpr std::string_view read_app_dirs_commands =
    "read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next "
    "exists scope-app-recursive";
// Both are members of the default set; the scope names inside their command text are stored among
// the allowed commands as they stand.
constexpr std::array<Bundle, 2> app_folder_permissions = {{
    {"create-app-specific-dirs", create_app_dirs_commands,
     "This permissions allows to create the application specific directories.\n"},
    {"read-app-specific-dirs-recursive", read_app_dirs_commands,
     "This permission allows recursive read functionality on the application\n"
     "specific base directories. \n"},
}};

// Permissions defined by identifier and description; their command text is left empty and they
// carry no scope.
constexpr std::array<Bundle, 3> commandless_permissions = {{
    {"deny-webview-data-linux",
     {},
     "This denies read access to the\n"
     "`$APPLOCALDATA` folder on linux as the webview data and configuration values are stored "
     "here.\n"
     "Allowing access can lead to sensitive information disclosure and should be well "
     "considered."},
    {"deny-webview-data-windows",
     {},
     "This denies read access to the\n"
     "`$APPLOCALDATA/EBWebView` folder on windows as the webview data and configuration values "
     "are stored here.\n"
     "Allowing access can lead to sensitive information disclosure and should be well "
     "considered."},
    {"scope", {}, "An empty permission you can use to modify the global scope."},
}};

// Members of the deny-default set, which in turn is a member of the default set.
constexpr std::string_view deny_default_members =
    "deny-webview-data-linux deny-webview-data-windows";
constexpr std::string_view deny_default_description =
    "This denies access to the shell's dangerous files and folders by default.";

// Two permissions and one set; fs_catalogue adds deny-default before it makes the default set.
constexpr std::string_view fs_defaults =
    "create-app-specific-dirs read-app-specific-dirs-recursive deny-default";
constexpr std::string_view fs_default_description =
    "This set describes the file-system access that the plugin enables or denies by default.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "Read access to the application-specific folders (AppConfig, AppData, AppLocalData,\n"
    "AppCache, AppLog) and to everything created in them. These folders have to be created\n"
    "by the application at run time before they can be used, so creating them with the\n"
    "`mkdir` command is allowed as well.\n"
    "\n"
    "#### Denied Permissions\n"
    "\n"
    "Access to critical components of the application is denied by default.\n"
    "On Windows the web view's data folder is denied.\n"
    "\n"
    "#### Included permissions within this default permission set:\n";

// ---------------------------------------------------------------------------------------------
// File-system plugin: base folders, their scopes and access sets

// The folder name "app" stands for the group of the application's own folders.
constexpr std::string_view app_group = "APPCONFIG APPDATA APPLOCALDATA APPCACHE APPLOG";
// Twenty-five names, all lowercase ASCII letters, which describe_folder relies on to form the
// variable; each one yields three scope permissions and six access sets.
constexpr std::string_view folder_names =
    "app appcache appconfig appdata applocaldata applog audio cache config data desktop "
    "document download exe font home localdata log picture public resource runtime temp "
    "template video";

// Each sentence is lead + the folder's noun phrase ("`$AUDIO` folder") + tail.
struct Wording {
    std::string_view lead;
    std::string_view tail;
};

// One of the six access sets per folder, named allow-<folder>-<name>; its members are the bundle
// and the scope permission scope-<folder> followed by scope_suffix.
struct AccessKind {
    std::string_view name;
    std::string_view bundle;
    std::string_view scope_suffix;
    Wording wording;
};
// Example for audio: "meta" gives allow-audio-meta with members read-meta and scope-audio-index;
// "read" gives allow-audio-read with read-all and scope-audio, because its suffix is empty.
constexpr std::array<AccessKind, 6> access_kinds = {{
    {"meta",
     "read-meta",
     "-index",
     {"This allows non-recursive read access to metadata of the ",
      ", including file listing and statistics."}},
    {"meta-recursive",
     "read-meta",
     "-recursive",
     {"This allows full recursive read access to metadata of the ",
      ", including file listing and statistics."}},
    {"read", "read-all", "", {"This allows non-recursive read access to the ", "."}},
    {"read-recursive",
     "read-all",
     "-recursive",
     {"This allows full recursive read access to the complete ", ", files and subdirectories."}},
    {"write", "write-all", "", {"This allows non-recursive write access to the ", "."}},
    {"write-recursive",
     "write-all",
     "-recursive",
     {"This allows full recursive write access to the complete ", ", files and subdirectories."}},
}};

// Wording of scope-<folder>, whose entries reach the folder's top level.
constexpr Wording scope_wording = {
    "This scope permits access to all files and list content of top level directories in the ",
    "."};
// Wording of scope-<folder>-recursive, whose entries reach everything below the folder.
constexpr Wording recursive_scope_wording = {"This scope permits recursive access to the complete ",
                                             ", including sub directories and files."};
// Lead of the scope-<folder>-index description, finished by the folder's index_place and a full
// stop.
constexpr std::string_view index_scope_lead =
    "This scope permits to list all files and folders in ";

struct Folder {
    // The entry of folder_names, used in the identifiers scope-<name> and allow-<name>-<kind>.
    std::string name;
    std::vector<std::string> variables; // "$AUDIO"; five for the application group
    std::string noun;                   // "`$AUDIO` folder"
    std::string index_place;            // "the `$AUDIO`folder", without the usual blank
};

// Example: "audio" gives the variable "$AUDIO" and the noun "`$AUDIO` folder"; "app" instead gives
// five variables, one per word of app_group, and fixed phrases.
Folder describe_folder(std::string_view name) {
    Folder folder;
    folder.name = std::string(name);
    if (name == "app") {
        for (const std::string_view variable : words(app_group)) {
            folder.variables.push_back("$" + std::string(variable));
        }
        folder.noun = "application folders";
        folder.index_place = "the application directories";
        return folder;
    }
    std::string variable = "$";
    // Upper-cases by offset, which holds only for the lowercase ASCII letters used in
    // folder_names; "localdata" becomes "$LOCALDATA".
    for (const char character : name) {
        variable += static_cast<char>(character - 'a' + 'A');
    }
    // noun and index_place copy variable before it is moved into variables.
    folder.noun = "`" + variable + "` folder";
    folder.index_place = "the `" + variable + "`folder";
    folder.variables.push_back(std::move(variable));
    return folder;
}

// Example: scope_wording with "`$AUDIO` folder" gives "This scope permits access to all files and
// list content of top level directories in the `$AUDIO` folder."
std::string word(const Wording& wording, const std::string& noun) {
    return std::string(wording.lead) + noun + std::string(wording.tail);
}

// One scope entry: a JSON object whose only key is path.
nlohmann::json path_entry(std::string path) {
    return nlohmann::json{{"path", std::move(path)}};
}

// Per variable the bare folder, which lets it be listed, then the folder + suffix: "/*" adds its
// top level, "/**" everything below it; a null suffix stops at the folder itself.
std::vector<nlohmann::json> scope_entries(const Folder& folder, const char* suffix) {
    std::vector<nlohmann::json> entries;
    for (const std::string& variable : folder.variables) {
        entries.push_back(path_entry(variable));
        if (suffix != nullptr) {
            entries.push_back(path_entry(variable + suffix));
        }
    }
    return entries;
}

shell::Permission scope_permission(std::string identifier, std::string description,
                                   std::vector<nlohmann::json> entries) {
    // A scope-only permission: no commands are set, only the allowed paths.
    shell::Permission permission;
    permission.identifier = std::move(identifier);
    permission.description = std::move(description);
    permission.scope_allow = std::move(entries);
    return permission;
}

void add_folder(shell::Catalogue& catalogue, const Folder& folder) {
    // All three scope permissions share this prefix, and the access sets below name them as
    // members.
    const std::string scope = "scope-" + folder.name;
    // scope-<name> adds the folder's top level.
    add_permission(catalogue, scope_permission(scope, word(scope_wording, folder.noun),
                                               scope_entries(folder, "/*")));
    // scope-<name>-index passes no suffix, so only the bare folders are allowed.
    add_permission(catalogue,
                   scope_permission(scope + "-index",
                                    std::string(index_scope_lead) + folder.index_place + ".",
                                    scope_entries(folder, nullptr)));
    // scope-<name>-recursive reaches everything below the folder.
    add_permission(catalogue, scope_permission(scope + "-recursive",
                                               word(recursive_scope_wording, folder.noun),
                                               scope_entries(folder, "/**")));

    for (const AccessKind& kind : access_kinds) {
        // An empty suffix names scope-<name> itself.
        const std::string scope_member = scope + std::string(kind.scope_suffix);
        // Views into kind.bundle and the local scope_member, which stays alive until make_set
        // returns.
        const std::array<std::string_view, 2> members = {kind.bundle, scope_member};
        add_permission_set(catalogue,
                           make_set("allow-" + folder.name + "-" + std::string(kind.name),
                                    word(kind.wording, folder.noun), members));
    }
}

shell::Permission command_permission(const Bundle& bundle) {
    shell::Permission permission;
    permission.identifier = std::string(bundle.identifier);
    permission.description = std::string(bundle.description);
    const std::vector<std::string_view> commands = words(bundle.commands);
    permission.allowed_commands.assign(commands.begin(), commands.end());
    return permission;
}

shell::Catalogue fs_catalogue() {
    shell::Catalogue catalogue;
    // Pairs come first: the widening loop and the default sets refer to identifiers that this call
    // creates.
    add_command_pairs(catalogue, words(fs_commands));
    for (const WiderAllow& wider : wider_allows) {
        const std::vector<std::string_view> commands = words(wider.commands);
        // at throws std::out_of_range if add_command_pairs did not create the identifier; assign
        // replaces the permission's single command with the wider list.
        catalogue.permissions.at(std::string(wider.identifier))
            .allowed_commands.assign(commands.begin(), commands.end());
    }
    // The three Bundle tables differ in length, so each is viewed as a span and all three share
    // one loop.
    for (const auto& table :
         {std::span<const Bundle>(bundles), std::span<const Bundle>(app_folder_permissions),
          std::span<const Bundle>(commandless_permissions)}) {
        for (const Bundle& bundle : table) {
            add_permission(catalogue, command_permission(bundle));
        }
    }
    // Twenty-five folders give 75 scope permissions and 150 access sets.
    for (const std::string_view name : words(folder_names)) {
        add_folder(catalogue, describe_folder(name));
    }
    // deny-default names the two webview deny permissions added above.
    add_permission_set(catalogue, make_set("deny-default", std::string(deny_default_description),
                                           words(deny_default_members)));
    catalogue.default_set =
        make_set("default", std::string(fs_default_description), words(fs_defaults));
    // The fs catalogue's global scope follows fs_scope_schema.
    catalogue.global_scope_schema = fs_scope_schema();
    return catalogue;
}

// Works like command_catalogue in the core catalogues, but copies a constant description here.
shell::Catalogue pair_catalogue(std::string_view commands, std::string_view description,
                                std::string_view defaults) {
    shell::Catalogue catalogue;
    add_command_pairs(catalogue, words(commands));
    catalogue.default_set = make_set("default", std::string(description), words(defaults));
    return catalogue;
}

} // namespace

// Three catalogues in the order dialog, fs, shell.
std::vector<KeyedCatalogue> plugin_catalogues() {
    std::vector<KeyedCatalogue> catalogues;
    catalogues.emplace_back(
        "dialog", pair_catalogue(dialog_commands, dialog_default_description, dialog_defaults));
    catalogues.emplace_back("fs", fs_catalogue());
    shell::Catalogue shell_catalogue =
        pair_catalogue(shell_commands, shell_default_description, shell_defaults);
    // Of the two pair catalogues, only the shell one gets a global scope schema; dialog has none.
    shell_catalogue.global_scope_schema = shell_scope_schema();
    catalogues.emplace_back("shell", std::move(shell_catalogue));
    return catalogues;
}

} // namespace pendra::manifest
