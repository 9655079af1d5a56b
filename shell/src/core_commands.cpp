// The shell core's commands. This program's pages use none of them; the few that only read state
// are answered so that the page API behaves, and none changes anything.
#include "core_commands.hpp"

#include "path_helpers.hpp"
#include "pendra/shell/app.hpp"
#include "pendra/shell/arguments.hpp"
#include "resource_table.hpp"
#include "texts.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>

namespace pendra::shell {

namespace {

using nlohmann::json;

// The shell's own version, which pages may ask for besides the application's.
constexpr std::string_view k_shell_version = "0.1.0";

// Example: group "path" and command "join" give "plugin:path|join", the form refusals use to name
// the call.
std::string full_name(std::string_view group, std::string_view command) {
    return "plugin:" + std::string(group) + "|" + std::string(command);
}

// ---------------------------------------------------------------------------------------------
// path

void answer_path(std::string_view command, Invoke& invoke) {
    // "join" is handled first because it reads "paths" rather than the "path" every other command
    // needs.
    const ArgumentReader reader(invoke);
    if (command == "join") {
        const json* paths = reader.member("paths");
        const auto is_string = [](const json& part) { return part.is_string(); };
        // Every element must be a string; one non-string refuses the whole call. An empty array
        // passes and is joined as no parts.
        if (!paths || !paths->is_array() || !std::all_of(paths->begin(), paths->end(), is_string)) {
            invoke.responder.reject(reader.refuse("paths", texts::expected_strings).error);
            return;
        }
        invoke.responder.resolve(
            json_text(path_text::join(paths->get<std::vector<std::string>>())));
        return;
    }

    // The path is read before the command is matched, so an unknown command without a "path" is
    // refused as an argument error rather than as not available.
    auto path = reader.string("path");
    if (!path) {
        invoke.responder.reject(std::move(path).error());
        return;
    }
    const std::string& text = path.value();
    if (command == "basename") {
        // An extension that is not a string is taken as none.
        std::string suffix;
        if (const json* ext = reader.member("ext"); ext && ext->is_string()) {
            suffix = ext->get<std::string>();
        }
        invoke.responder.resolve(json_text(path_text::basename(text, suffix)));
    } else if (command == "dirname") {
        invoke.responder.resolve(json_text(path_text::dirname(text)));
    } else if (command == "extname") {
        invoke.responder.resolve(json_text(path_text::extname(text)));
    } else if (command == "is_absolute") {
        // A boolean needs no escaping, so the JSON literal is resolved directly.
        invoke.responder.resolve(path_text::is_absolute(text) ? "true" : "false");
    } else if (command == "normalize") {
        invoke.responder.resolve(json_text(path_text::normalize(text)));
    } else {
        invoke.responder.reject(texts::not_available(full_name("path", command)));
    }
}

// ---------------------------------------------------------------------------------------------
// window

GdkWindowState window_state(GtkWidget* window) {
    // A window not yet realised has no GdkWindow; it reports no state bits, so fullscreen and
    // minimised read false.
    GdkWindow* surface = gtk_widget_get_window(window);
    return surface ? gdk_window_get_state(surface) : GdkWindowState(0);
}

using WindowQuery = std::function<json(GtkWindow*)>;

// Built once on first use; the string_view keys point at string literals, which live for the whole
// program, and lookup takes the command's string_view directly.
const std::map<std::string_view, WindowQuery>& window_queries() {
    static const std::map<std::string_view, WindowQuery> queries = {
        {"title",
         [](GtkWindow* window) {
             const char* title = gtk_window_get_title(window);
             return json(title ? title : "");
         }},
        {"inner_size",
         [](GtkWindow* window) {
             // The content area is the web view; sizes are physical pixels, as the page's
             // other size values.
             GtkWidget* content = gtk_bin_get_child(GTK_BIN(window));
             // A window without a child is measured itself.
             GtkWidget* measured = content ? content : GTK_WIDGET(window);
             // Allocations are in logical units; example: 800 by 600 at scale 2 answers 1600 by
             // 1200.
             const int scale = gtk_widget_get_scale_factor(measured);
             return json{{"width", gtk_widget_get_allocated_width(measured) * scale},
                         {"height", gtk_widget_get_allocated_height(measured) * scale}};
         }},
        {"scale_factor",
         [](GtkWindow* window) {
             // The integer scale is sent as a JSON number with a fraction, such as 2.0.
             return json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window))));
         }},
        {"is_closable",
         [](GtkWindow* window) { return json(bool(gtk_window_get_deletable(window))); }},
        {"is_decorated",
         [](GtkWindow* window) { return json(bool(gtk_window_get_decorated(window))); }},
        {"is_enabled",
         [](GtkWindow* window) {
             return json(bool(gtk_widget_get_sensitive(GTK_WIDGET(window))));
         }},
        {"is_focused", [](GtkWindow* window) { return json(bool(gtk_window_is_active(window))); }},
        {"is_fullscreen",
         [](GtkWindow* window) {
             return json((window_state(GTK_WIDGET(window)) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
         }},
        {"is_maximized",
         [](GtkWindow* window) { return json(bool(gtk_window_is_maximized(window))); }},
        {"is_minimized",
         [](GtkWindow* window) {
             return json((window_state(GTK_WIDGET(window)) & GDK_WINDOW_STATE_ICONIFIED) != 0);
         }},
        {"is_resizable",
         [](GtkWindow* window) { return json(bool(gtk_window_get_resizable(window))); }},
        {"is_visible",
         [](GtkWindow* window) { return json(bool(gtk_widget_get_visible(GTK_WIDGET(window)))); }},
    };
    return queries;
}

// An unknown query is refused before the label is read, so it never looks up a window.
void answer_window(std::string_view command, Invoke& invoke) {
    const auto query = window_queries().find(command);
    if (query == window_queries().end()) {
        invoke.responder.reject(texts::not_available(full_name("window", command)));
        return;
    }
    std::string label = invoke.window_label;
    // The label is used only when the member is present; a member present as null reaches
    // string(), which refuses it as the wrong type.
    if (const ArgumentReader reader(invoke); reader.member("label")) {
        auto given = reader.string("label");
        if (!given) {
            invoke.responder.reject(std::move(given).error());
            return;
        }
        label = std::move(given).value();
    }
    // Without an app every window query ends in the no-window refusal.
    auto* window =
        invoke.app ? static_cast<GtkWidget*>(invoke.app->toolkit_window(label)) : nullptr;
    if (!window) {
        invoke.responder.reject(texts::no_window(label));
        return;
    }
    invoke.responder.resolve(json_text(query->second(GTK_WINDOW(window))));
}

// ---------------------------------------------------------------------------------------------
// resources

void answer_resources(std::string_view command, Invoke& invoke) {
    // "close" is the only resources command answered.
    if (command != "close") {
        invoke.responder.reject(texts::not_available(full_name("resources", command)));
        return;
    }
    const ArgumentReader reader(invoke);
    const json* given = reader.member("rid");
    // The id must be a non-negative integer; floats, strings and negative numbers are refused with
    // one text.
    if (!given || !ArgumentReader::is_non_negative(*given)) {
        invoke.responder.reject(reader.refuse("rid", texts::expected_non_negative).error);
        return;
    }
    const auto rid = given->get<std::uint64_t>();
    // Ids above UINT32_MAX are refused before narrowing, so 4294967296 cannot wrap to 0; an id the
    // table's close rejects is refused the same way.
    if (rid > UINT32_MAX || !resource_table().close(static_cast<ResourceTable::Id>(rid))) {
        invoke.responder.reject(texts::bad_resource(rid));
        return;
    }
    // A successful close resolves with JSON null.
    invoke.responder.resolve("null");
}

} // namespace

// Groups listed here but not handled below (event, image, menu, tray, webview) reach the final
// not-available refusal.
bool is_core_group(std::string_view group) {
    static constexpr std::array<std::string_view, 9> groups = {
        "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};
    for (const auto name : groups) {
        if (name == group) {
            return true;
        }
    }
    return false;
}

void handle_core_command(std::string_view group, std::string_view command, Invoke& invoke,
                         const Config& config) {
    // "name" and "version" come from the configuration, the shell version from the constant above.
    if (group == "app") {
        if (command == "name") {
            invoke.responder.resolve(json_text(config.product_name));
        } else if (command == "version") {
            invoke.responder.resolve(json_text(config.version));
        } else if (command == "velto_version") {
            invoke.responder.resolve(json_text(k_shell_version));
        } else {
            invoke.responder.reject(texts::not_available(full_name(group, command)));
        }
    } else if (group == "path") {
        answer_path(command, invoke);
    } else if (group == "window") {
        answer_window(command, invoke);
    } else if (group == "resources") {
        answer_resources(command, invoke);
    } else {
        invoke.responder.reject(texts::not_available(full_name(group, command)));
    }
}

} // namespace pendra::shell
