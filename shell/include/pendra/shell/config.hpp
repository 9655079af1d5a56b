// The application configuration that the shell reads: identity, window records, security,
// build, bundle and plugin sections, and the package information.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pendra::shell {

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// Window effects only exist on other desktops; the record is carried so that a configuration
// can name them, and GTK ignores it.
struct WindowEffects {
    std::vector<std::string> effects;
    std::optional<std::string> state;
    std::optional<double> radius;
};

// One window record. The member defaults are the defaults of a record that leaves a key out,
// which is also what a window built at run time gets for everything it does not set.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Velto App";
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<WindowEffects> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
};

struct AssetProtocolConfig {
    bool enable = false;
    std::vector<std::string> scope;
};

// How pages talk to the host: directly, or through an isolating frame.
enum class Pattern { Direct, Isolation };

struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    AssetProtocolConfig asset_protocol;
    Pattern pattern = Pattern::Direct;
    std::vector<std::string> capabilities;
};

struct AppConfig {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool tray_icon = false;
    bool macos_private_api = false;
    bool with_global_api = false;
    bool enable_gtk_app_id = false;
};

struct BuildConfig {
    std::string frontend_dist;
    std::optional<std::string> dev_url;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
};

// Packaging settings are not the running program's business; only the icon list is carried.
struct BundleConfig {
    std::vector<std::string> icon;
};

struct Config {
    std::optional<std::string> schema;
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, std::string> plugins;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;

    // Three dot-separated decimal numbers without leading zeros, an optional pre-release part
    // after "-" and optional build metadata after "+".
    static std::optional<SemVer> parse(std::string_view text);
    // Precedence order; build metadata does not take part.
    int compare(const SemVer& other) const;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string library_name;
};

// RGBA pixels, rows top to bottom, referred to in place.
struct Icon {
    const std::uint8_t* rgba = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

} // namespace pendra::shell
