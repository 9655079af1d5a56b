// The shell plugin: opening links with the desktop's default program. Running programs, the rest
// of the plugin's commands, is refused by the allowed-command map and not carried here.
#include "plugins/shell.hpp"

#include "pendra/shell/arguments.hpp"
#include "pendra/shell/plugins.hpp"
#include "shell_js.hpp"
#include "texts.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>

namespace pendra::shell {

namespace {

std::string lower_case(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

struct Launch {
    Responder responder;
    std::string address;
};

void launched_cb(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
        g_autoptr(GError) error = raw_error;
        launch->responder.reject(texts::open_failed(launch->address, error->message));
        return;
    }
    launch->responder.resolve("null");
}

class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "shell"; }

    bool handle(std::string_view command, Invoke& invoke) override {
        if (command != "open") {
            return false;
        }
        const ArgumentReader reader(invoke);
        auto address = reader.string("path");
        if (!address) {
            invoke.responder.reject(std::move(address).error());
            return true;
        }
        if (ArgumentReader::value_of(reader.arguments(), "with")) {
            invoke.responder.reject(std::string(texts::open_with_refused));
            return true;
        }
        if (auto allowed = check_openable(address.value()); !allowed) {
            invoke.responder.reject(allowed.error());
            return true;
        }
        auto* launch = new Launch{std::move(invoke.responder), address.value()};
        g_app_info_launch_default_for_uri_async(launch->address.c_str(), nullptr, nullptr,
                                                &launched_cb, launch);
        return true;
    }
};

} // namespace

Status<> check_openable(std::string_view address) {
    const auto refuse = [address]() -> Status<> { return fail(texts::not_openable(address)); };
    // Controls and spaces have no place in a link; they are how a text would smuggle in a second
    // argument or a line that a handler reads as something else.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F) {
            return refuse();
        }
    }
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return refuse();
    }
    static constexpr std::array<std::string_view, 4> allowed = {"http", "https", "mailto", "tel"};
    const std::string scheme = lower_case(address.substr(0, colon));
    if (std::find(allowed.begin(), allowed.end(), scheme) == allowed.end()) {
        return refuse();
    }
    const std::string text(address);
    if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        return refuse();
    }
    const std::string_view rest = address.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        // A web address names a host; "http:/etc/passwd" would otherwise pass as a path.
        g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
        const char* host = uri ? g_uri_get_host(uri) : nullptr;
        if (!rest.starts_with("//") || !host || !*host) {
            return refuse();
        }
    } else if (rest.empty()) {
        return refuse();
    }
    return Ok{};
}

std::string_view shell_page_script() {
    return shell_js;
}

std::unique_ptr<Plugin> shell_plugin() {
    return std::make_unique<OpenerPlugin>();
}

} // namespace pendra::shell
