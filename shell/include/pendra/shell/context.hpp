// The application context: everything the host hands the shell at start-up.
#pragma once

#include "pendra/shell/acl.hpp"
#include "pendra/shell/assets.hpp"
#include "pendra/shell/config.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pendra::shell {

struct Context {
    Config config;
    PackageInfo package_info;
    std::unique_ptr<Assets> assets;
    std::optional<Icon> default_window_icon;
    std::optional<Icon> app_icon;
    Authority authority;
    // Scripts that run in every page after the shell's own page object exists, in this order.
    std::vector<std::string_view> page_api_scripts;
};

} // namespace pendra::shell
