// The compiled-in configuration and package information, assembled with the asset provider, the
// default window icon, the access-control tables and the page API scripts into the application
// context.
#include "pendra/manifest/app_context.hpp"

#include "capability.hpp"
#include "pendra/manifest/asset_table.hpp"
#include "pendra/shell/plugins.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pendra::manifest {

namespace {

constexpr std::string_view k_version = "0.1.0";

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    window.label = "main";
    window.url = "editor.htm";
    window.title = "Pendra";
    window.width = 540;
    window.height = 700;
    return window;
}

shell::Config configuration() {
    shell::Config config;
    config.product_name = "pendra";
    config.main_binary_name = "pendra";
    config.version = std::string(k_version);
    config.identifier = "org.pendra.pendra";

    config.app.windows.push_back(main_window());
    config.app.with_global_api = true;
    config.app.security.capabilities = {"migrated"};

    config.build.frontend_dist = "../src";
    config.bundle.icon = {"./icons/128x128.png", "./icons/32x32.png", "./icons/icon.icns",
                          "./icons/icon.ico", "./icons/icon.png"};
    return config;
}

// The version text is a constant, so this only fails if the constant is broken; start-up
// cannot go on without it.
shell::SemVer package_version() {
    auto version = shell::SemVer::parse(k_version);
    if (!version) {
        std::fprintf(stderr,
                     "pendra: the context thread failed: the package version \"%.*s\" is not a "
                     "semantic version\n",
                     static_cast<int>(k_version.size()), k_version.data());
        std::abort();
    }
    return *version;
}

shell::PackageInfo package_info() {
    shell::PackageInfo info;
    info.name = "pendra";
    info.version = package_version();
    info.authors = "The Pendra developers";
    info.description = "A fast, cross-platform text editor.";
    info.library_name = "pendra";
    return info;
}

} // namespace

shell::Context build_app_context() {
    shell::Context context;
    context.config = configuration();
    context.assets = embedded_assets();
    context.package_info = package_info();
    context.authority = build_authority();
    context.default_window_icon = default_window_icon();
    context.app_icon = std::nullopt;
    context.page_api_scripts = {shell::clipboard_manager_page_script(), shell::dialog_page_script(),
                                shell::fs_page_script(), shell::shell_page_script()};
    return context;
}

shell::Context app_context_entry() {
    return build_app_context();
}

} // namespace pendra::manifest
