// The catalogues of the clipboard plugin and of the shell core's command groups: per catalogue
// its commands and its default set, expanded into command permission pairs.
#include "catalogues.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace pendra::manifest {

namespace {

// Names are listed as words separated by blanks: commands in ascending order, default set
// members in their stored order.
struct CommandTable {
    // Catalogue key the group is emitted under, such as "core:app"; core_catalogues copies it into
    // a std::string.
    std::string_view key;
    // Blank-separated command names; add_command_pairs turns each into a permission pair.
    std::string_view commands;
    // Blank-separated identifiers of the default set; in every row of core_groups each one is the
    // hyphenated allow permission of a command in the same row, as velto_version becomes
    // allow-velto-version.
    std::string_view default_members;
};

// The clipboard plugin's commands are expanded into pairs just like a core group's, but its
// catalogue is keyed "clipboard-manager" and carries its own description.
constexpr std::string_view clipboard_commands =
    "clear read_image read_text write_html write_image write_text";

constexpr std::string_view app_commands =
    "app_hide app_show default_window_icon name set_app_theme velto_version version";
constexpr std::string_view app_defaults = "allow-version allow-name allow-velto-version";

constexpr std::string_view event_commands = "emit emit_to listen unlisten";
constexpr std::string_view event_defaults = "allow-listen allow-unlisten allow-emit allow-emit-to";

constexpr std::string_view image_commands = "from_bytes from_path new rgba size";
constexpr std::string_view image_defaults =
    "allow-new allow-from-bytes allow-from-path allow-rgba allow-size";

constexpr std::string_view menu_commands =
    "append create_default get insert is_checked is_enabled items new popup prepend "
    "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
    "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
    "set_text text";
constexpr std::string_view menu_defaults =
    "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at "
    "allow-items allow-get allow-popup allow-create-default allow-set-as-app-menu "
    "allow-set-as-window-menu allow-text allow-set-text allow-is-enabled "
    "allow-set-enabled allow-set-accelerator allow-set-as-windows-menu-for-nsapp "
    "allow-set-as-help-menu-for-nsapp allow-is-checked allow-set-checked allow-set-icon";

constexpr std::string_view path_commands =
    "basename dirname extname is_absolute join normalize resolve resolve_directory";
constexpr std::string_view path_defaults =
    "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname "
    "allow-extname allow-basename allow-is-absolute";

// A group may hold a single command; its default set then names just that command's allow
// permission.
constexpr std::string_view resources_commands = "close";
constexpr std::string_view resources_defaults = "allow-close";

constexpr std::string_view tray_commands =
    "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
    "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible";
constexpr std::string_view tray_defaults =
    "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu "
    "allow-set-tooltip allow-set-title allow-set-visible allow-set-temp-dir-path "
    "allow-set-icon-as-template allow-set-show-menu-on-left-click";

constexpr std::string_view webview_commands =
    "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
    "internal_toggle_devtools print reparent set_webview_focus set_webview_position "
    "set_webview_size set_webview_zoom webview_close webview_hide webview_position "
    "webview_show webview_size";
// Only four of the sixteen webview commands are granted by default: the listing, position and size
// queries and the devtools toggle.
constexpr std::string_view webview_defaults =
    "allow-get-all-webviews allow-webview-position allow-webview-size "
    "allow-internal-toggle-devtools";

constexpr std::string_view window_commands =
    "available_monitors center close create current_monitor cursor_position destroy "
    "get_all_windows hide inner_position inner_size internal_toggle_maximize is_closable "
    "is_decorated is_enabled is_focused is_fullscreen is_maximizable is_maximized "
    "is_minimizable is_minimized is_resizable is_visible maximize minimize "
    "monitor_from_point outer_position outer_size primary_monitor request_user_attention "
    "scale_factor set_always_on_bottom set_always_on_top set_closable "
    "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
    "set_cursor_visible set_decorations set_effects set_enabled set_focus set_fullscreen "
    "set_icon set_ignore_cursor_events set_max_size set_maximizable set_min_size "
    "set_minimizable set_position set_progress_bar set_resizable set_shadow set_size "
    "set_size_constraints set_skip_taskbar set_theme set_title set_title_bar_style "
    "set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title "
    "toggle_maximize unmaximize unminimize";
// The commands that only report window or monitor state, and the maximize toggle.
constexpr std::string_view window_defaults =
    "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position "
    "allow-inner-size allow-outer-size allow-is-fullscreen allow-is-minimized "
    "allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
    "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible "
    "allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
    "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
    "allow-internal-toggle-maximize";

// The command groups of the shell core, in key order. The "core" catalogue gathers their default
// sets in its own order, which is not this one.
constexpr std::array<CommandTable, 9> core_groups = {{
    {"core:app", app_commands, app_defaults},
    {"core:event", event_commands, event_defaults},
    {"core:image", image_commands, image_defaults},
    {"core:menu", menu_commands, menu_defaults},
    {"core:path", path_commands, path_defaults},
    {"core:resources", resources_commands, resources_defaults},
    {"core:tray", tray_commands, tray_defaults},
    {"core:webview", webview_commands, webview_defaults},
    {"core:window", window_commands, window_defaults},
}};

// Every member is a key from core_groups followed by ":default", nine members for nine groups, so
// the core set names each group's default set exactly once.
constexpr std::string_view core_defaults =
    "core:path:default core:event:default core:window:default core:webview:default "
    "core:app:default core:image:default core:resources:default core:menu:default "
    "core:tray:default";

// Kept verbatim with its line breaks as the description of the clipboard default set.
constexpr std::string_view clipboard_default_description =
    "No features are enabled by default, as we believe\n"
    "the clipboard can be inherently dangerous and it is \n"
    "application specific if read and/or write access is needed.\n"
    "\n"
    "Clipboard interaction needs to be explicitly enabled.\n";

// One description shared by the default sets of all nine core groups.
constexpr std::string_view group_default_description = "Default permissions for the plugin.";

// Builds a catalogue from blank-separated lists: the command pairs first, then the default set
// named "default" over the member words; description is taken by value so it can be moved into the
// set.
shell::Catalogue command_catalogue(std::string_view commands, std::string description,
                                   std::string_view default_members) {
    shell::Catalogue catalogue;
    add_command_pairs(catalogue, words(commands));
    catalogue.default_set = make_set("default", std::move(description), words(default_members));
    return catalogue;
}

// The description lists every member on a line of its own.
shell::Catalogue core_catalogue() {
    // Example: the text starts with this line, followed by "- 'core:path:default'" and then one
    // such line per member, in the order of core_defaults.
    std::string description = "Default core plugins set which includes:\n";
    const std::vector<std::string_view> members = words(core_defaults);
    for (const std::string_view member : members) {
        description += "- '";
        description += member;
        description += "'\n";
    }
    // This catalogue gets no command pairs; its only content is the default set.
    shell::Catalogue catalogue;
    // The same parsed members feed both the description and the set, so both list them in one
    // order.
    catalogue.default_set = make_set("default", std::move(description), members);
    return catalogue;
}

} // namespace

// Returns eleven catalogues in a fixed order: clipboard-manager, core, then the nine groups in
// core_groups order, each with its key.
std::vector<KeyedCatalogue> core_catalogues() {
    std::vector<KeyedCatalogue> catalogues;
    // The constant description is copied into a std::string because command_catalogue takes
    // ownership of it.
    catalogues.emplace_back(
        "clipboard-manager",
        command_catalogue(clipboard_commands, std::string(clipboard_default_description), ""));
    catalogues.emplace_back("core", core_catalogue());
    // Each group gets the shared description together with its own command and default lists.
    for (const CommandTable& group : core_groups) {
        catalogues.emplace_back(std::string(group.key),
                                command_catalogue(group.commands,
                                                  std::string(group_default_description),
                                                  group.default_members));
    }
    return catalogues;
}

} // namespace pendra::manifest
