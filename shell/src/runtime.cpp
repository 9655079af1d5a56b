// The shell's runtime on GTK 3 and WebKitGTK: web context and scheme, windows built from records,
// the injected page object and the page-to-host channel.
#include "runtime.hpp"

#include "access.hpp"
#include "core_commands.hpp"
#include "navigation.hpp"
#include "page_object_js.hpp"
#include "scheme_router.hpp"
#include "window_close.hpp"

#include <nlohmann/json.hpp>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace pendra::shell {

namespace {

constexpr const char* k_channel = "velto";
constexpr std::string_view k_plugin_prefix = "plugin:";

std::string random_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        }
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 0xF];
    }
    return token;
}

// Runs `work` on the main thread: at once when called there, otherwise from the main context's
// queue. WebKit's reply objects and the JavaScript values made for them may only be touched on
// the main thread, and plugins answer from their workers.
void on_main_thread(std::function<void()> work) {
    GMainContext* main_context = g_main_context_default();
    if (g_main_context_is_owner(main_context)) {
        work();
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, main_context);
    g_source_unref(source);
}

// ---------------------------------------------------------------------------------------------
// Byte replies parked for the page to fetch. Main thread only, like the scheme handler.

// Below the scheme's root, apart from every asset key (those never start with a dot).
constexpr std::string_view k_reply_prefix = "/.reply/";
// The scheme hands a response to the page in small pieces, one round trip each, so one large
// response is slow; the page fetches parts of this size side by side instead.
constexpr std::size_t k_reply_part_size = 8 << 20;
// A page that never fetches its bytes (it navigated away, or was closed) must not keep them
// alive for the rest of the process.
constexpr guint k_parked_seconds = 120;

std::map<std::string, GBytesPtr>& parked_replies() {
    static std::map<std::string, GBytesPtr> s_parked;
    return s_parked;
}

// Takes the bytes over without copying them and returns the addresses of their parts, in order:
// each a slice of the one buffer, which lives until the last part is fetched or expires.
std::vector<std::string> park_reply_bytes(std::vector<std::uint8_t> bytes) {
    auto* storage = new std::vector<std::uint8_t>(std::move(bytes));
    GBytesPtr whole(g_bytes_new_with_free_func(
        storage->data(), storage->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, storage));
    const std::size_t size = g_bytes_get_size(whole.get());
    auto* addresses = new std::vector<std::string>();
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(k_reply_part_size, size - offset);
        std::string path = std::string(k_reply_prefix) + random_token();
        parked_replies().emplace(path,
                                 GBytesPtr(g_bytes_new_from_bytes(whole.get(), offset, length)));
        addresses->push_back(std::move(path));
        offset += length;
    } while (offset < size);
    std::vector<std::string> result = *addresses;
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, k_parked_seconds,
        [](gpointer data) -> gboolean {
            for (const auto& path : *static_cast<std::vector<std::string>*>(data)) {
                parked_replies().erase(path);
            }
            return G_SOURCE_REMOVE;
        },
        addresses, [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    return result;
}

// The parked bytes under `path`, handed out once.
GBytesPtr take_parked_reply(std::string_view path) {
    auto& parked = parked_replies();
    const auto found = parked.find(std::string(path));
    if (found == parked.end()) {
        return nullptr;
    }
    GBytesPtr bytes = std::move(found->second);
    parked.erase(found);
    return bytes;
}

// One pending answer to a page call. Whoever holds the last copy of the responder holds this; if
// it is dropped unanswered the page is told so rather than waiting for ever. Only used and
// destroyed on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)),
          m_context(static_cast<JSCContext*>(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (m_reply) {
            send(false, "the call ended without an answer");
        }
    }

    void send(bool ok, const std::string& text) {
        if (!m_reply) {
            return;
        }
        if (ok) {
            GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
            auto value = adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes.get()));
            webkit_script_message_reply_return_value(m_reply, value.get());
        } else {
            webkit_script_message_reply_return_error_message(m_reply, text.c_str());
        }
        finish();
    }

    // The page's script channel carries only JSON-like values (an ArrayBuffer arrives as an
    // empty object), so bytes take the custom scheme instead: they are parked under one-time
    // addresses that the page fetches, and the reply is an object naming them, the total length
    // and the part size. It is the only non-string reply, which is how the page tells them apart.
    void send_bytes(std::vector<std::uint8_t> bytes) {
        if (!m_reply) {
            return;
        }
        const auto length = static_cast<double>(bytes.size());
        const auto addresses = park_reply_bytes(std::move(bytes));
        auto parts = adopt(jsc_value_new_array(m_context.get(), G_TYPE_NONE));
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            auto address = adopt(jsc_value_new_string(m_context.get(), addresses[i].c_str()));
            jsc_value_object_set_property_at_index(parts.get(), static_cast<guint>(i),
                                                   address.get());
        }
        auto value = adopt(jsc_value_new_object(m_context.get(), nullptr, nullptr));
        jsc_value_object_set_property(value.get(), "bytes", parts.get());
        auto total = adopt(jsc_value_new_number(m_context.get(), length));
        jsc_value_object_set_property(value.get(), "length", total.get());
        auto part_size =
            adopt(jsc_value_new_number(m_context.get(), static_cast<double>(k_reply_part_size)));
        jsc_value_object_set_property(value.get(), "partSize", part_size.get());
        webkit_script_message_reply_return_value(m_reply, value.get());
        finish();
    }

private:
    void finish() {
        webkit_script_message_reply_unref(m_reply);
        m_reply = nullptr;
    }

    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
};

// Copies of the responder's functions may be dropped on any thread; the last one hands the
// pending reply back to the main thread to be destroyed there.
Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, context), [](PendingReply* last) {
        on_main_thread([last] { delete last; });
    });
    return Responder(
        [pending](bool ok, std::string text) {
            on_main_thread([pending, ok, text = std::move(text)] { pending->send(ok, text); });
        },
        [pending](std::vector<std::uint8_t> bytes) {
            auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
            on_main_thread([pending, shared] { pending->send_bytes(std::move(*shared)); });
        });
}

// The label passed to a signal handler, freed with the connection.
struct LabelData {
    Runtime* runtime;
    std::string label;
};

void free_label_data(gpointer data, GClosure*) {
    delete static_cast<LabelData*>(data);
}

} // namespace

Runtime::Runtime(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                 CommandHandler handler)
    : m_context(std::move(context)), m_plugins(std::move(plugins)), m_handler(std::move(handler)) {}

Runtime::~Runtime() {
    for (auto& window : m_windows) {
        g_signal_handlers_disconnect_by_data(window->window, this);
        gtk_widget_destroy(window->window);
    }
    m_windows.clear();
    if (m_loop) {
        g_main_loop_unref(m_loop);
    }
}

Result<std::unique_ptr<Runtime>> Runtime::create(Context context,
                                                 std::vector<std::unique_ptr<Plugin>> plugins,
                                                 CommandHandler handler) {
    // The GL shader cache would otherwise be written below the user's cache folder by every start,
    // also when no page ever asks for anything; the web processes inherit the setting. A value
    // that the user set stays.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail(std::string("failed to initialize GTK: cannot open the display"));
    }
    std::unique_ptr<Runtime> runtime(
        new Runtime(std::move(context), std::move(plugins), std::move(handler)));
    if (auto status = runtime->set_up(); !status) {
        return fail(std::string(status.error()));
    }
    return runtime;
}

Status<> Runtime::set_up() {
    if (!m_context.assets) {
        return fail(std::string("the application context has no assets"));
    }
    m_context.assets->setup();

    const char* automation = std::getenv("PENDRA_WEBDRIVER");
    m_automation = automation && std::string_view(automation) == "1";
    m_token = random_token();

    // The page object first, then the plugins' scripts, which extend it.
    std::string page_object(page_object_js);
    const std::string_view placeholder = "@TOKEN@";
    page_object.replace(page_object.find(placeholder), placeholder.size(), m_token);
    m_page_script = page_object;
    if (m_context.config.app.with_global_api) {
        for (std::string_view script : m_context.page_api_scripts) {
            m_page_script += "\n;";
            m_page_script += script;
        }
    }

    // Website data is never written to the user's folders: the pages keep nothing of their own.
    m_web_context = adopt(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(m_web_context.get(), std::string(k_scheme).c_str(),
                                           &Runtime::scheme_request_cb, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(k_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(k_scheme).c_str());
    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
        g_signal_connect(m_web_context.get(), "automation-started",
                         G_CALLBACK(&Runtime::automation_started_cb), this);
    }

    if (const auto& icon = m_context.default_window_icon; icon && icon->rgba) {
        m_default_icon = adopt(gdk_pixbuf_new_from_data(
            icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr));
        gtk_window_set_default_icon(m_default_icon.get());
    }

    for (auto& plugin : m_plugins) {
        if (auto status = plugin->initialize(*this); !status) {
            return fail("plugin " + std::string(plugin->name()) +
                        " failed to initialize: " + status.error());
        }
    }
    return Ok{};
}

// ---------------------------------------------------------------------------------------------
// Event loop

int Runtime::run(const RunCallback& callback) {
    GMainContext* main_context = g_main_context_default();
    if (!g_main_context_acquire(main_context)) {
        return 1;
    }
    m_loop = g_main_loop_new(main_context, FALSE);
    m_exit_code = 0;

    struct Start {
        Runtime* runtime;
        const RunCallback* callback;
    } start{this, &callback};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* start = static_cast<Start*>(data);
            if (auto status = start->runtime->create_configured_windows(); !status) {
                std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
                std::abort();
            }
            if (*start->callback) {
                (*start->callback)(*start->runtime, RunEvent::Ready);
            }
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);

    g_main_loop_run(m_loop);
    if (callback) {
        callback(*this, RunEvent::Exit);
    }
    g_main_context_release(main_context);
    return m_exit_code;
}

void Runtime::exit(int code) {
    m_exit_code = code;
    if (m_loop) {
        g_main_loop_quit(m_loop);
    }
}

Status<> Runtime::create_configured_windows() {
    for (const auto& record : m_context.config.app.windows) {
        if (record.create) {
            if (auto status = create_window(record); !status) {
                return status;
            }
        }
    }
    return Ok{};
}

// ---------------------------------------------------------------------------------------------
// Windows

Runtime::Window* Runtime::find_window(std::string_view label) {
    for (auto& window : m_windows) {
        if (window->label == label) {
            return window.get();
        }
    }
    return nullptr;
}

bool Runtime::has_window(std::string_view label) const {
    for (const auto& window : m_windows) {
        if (window->label == label) {
            return true;
        }
    }
    return false;
}

void* Runtime::toolkit_window(std::string_view label) const {
    for (const auto& window : m_windows) {
        if (window->label == label) {
            return window->window;
        }
    }
    return nullptr;
}

void* Runtime::toolkit_web_view(std::string_view label) const {
    for (const auto& window : m_windows) {
        if (window->label == label) {
            return window->web_view;
        }
    }
    return nullptr;
}

WebKitUserContentManager* Runtime::make_content_manager(const std::string& label) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Only pages served by our own scheme receive the page object.
    const std::string own_pages = std::string(k_scheme) + "://*/*";
    const char* allow_list[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(m_page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_channel,
                                                                           nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + k_channel;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(&Runtime::script_message_cb),
                          new LabelData{this, label}, &free_label_data, GConnectFlags(0));
    return manager;
}

Status<> Runtime::create_window(const WindowConfig& record) {
    if (has_window(record.label)) {
        return fail("a webview with label `" + record.label + "` already exists");
    }
    GtkWindow* parent = nullptr;
    if (record.parent) {
        Window* parent_window = find_window(*record.parent);
        if (!parent_window) {
            return fail("the parent window `" + *record.parent + "` does not exist");
        }
        parent = GTK_WINDOW(parent_window->window);
    }

    auto manager = adopt(make_content_manager(record.label));
    auto settings = adopt(webkit_settings_new());
    if (record.user_agent) {
        webkit_settings_set_user_agent(settings.get(), record.user_agent->c_str());
    }
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context.get(),
                     "user-content-manager", manager.get(), "settings", settings.get(),
                     "is-controlled-by-automation", m_automation ? TRUE : FALSE, nullptr));

    if (record.proxy_url) {
        WebKitWebsiteDataManager* data =
            webkit_web_context_get_website_data_manager(m_web_context.get());
        WebKitNetworkProxySettings* proxy =
            webkit_network_proxy_settings_new(record.proxy_url->c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(
            data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, record.title.c_str());
    const int width = static_cast<int>(record.width);
    const int height = static_cast<int>(record.height);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, record.resizable);
    if (!record.resizable) {
        // A window that cannot be resized takes its content's request as its size.
        gtk_widget_set_size_request(GTK_WIDGET(web_view), width, height);
    }
    gtk_window_set_decorated(window, record.decorations);
    gtk_window_set_deletable(window, record.closable);
    gtk_window_set_keep_above(window, record.always_on_top);
    gtk_window_set_keep_below(window, record.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, record.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, record.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, record.focus);
    if (record.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    if (record.min_width || record.min_height || record.max_width || record.max_height) {
        GdkGeometry geometry{};
        int hints = 0;
        if (record.min_width || record.min_height) {
            geometry.min_width = static_cast<int>(record.min_width.value_or(0));
            geometry.min_height = static_cast<int>(record.min_height.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (record.max_width || record.max_height) {
            geometry.max_width = static_cast<int>(record.max_width.value_or(G_MAXSHORT));
            geometry.max_height = static_cast<int>(record.max_height.value_or(G_MAXSHORT));
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
    }
    if (record.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (record.x && record.y) {
        gtk_window_move(window, static_cast<int>(*record.x), static_cast<int>(*record.y));
    }
    if (parent) {
        gtk_window_set_transient_for(window, parent);
    }
    if (record.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(widget);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(widget, visual);
        }
        gtk_widget_set_app_paintable(widget, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(web_view, &clear);
    }
    if (record.theme) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *record.theme == Theme::Dark, nullptr);
    }
    if (record.fullscreen) {
        gtk_window_fullscreen(window);
    }
    if (record.maximized) {
        gtk_window_maximize(window);
    }

    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(web_view));

    auto entry = std::make_unique<Window>();
    entry->label = record.label;
    entry->window = widget;
    entry->web_view = web_view;
    entry->zoom_hotkeys = record.zoom_hotkeys_enabled;
    m_windows.push_back(std::move(entry));

    g_signal_connect(widget, "destroy", G_CALLBACK(&Runtime::window_destroy_cb), this);
    g_signal_connect(web_view, "close", G_CALLBACK(&Runtime::web_view_close_cb), this);
    keep_to_own_page(web_view, page_address(record.url));
    close_through_page(widget, web_view);
    if (record.zoom_hotkeys_enabled) {
        g_signal_connect(widget, "key-press-event", G_CALLBACK(&Runtime::key_press_cb), this);
    }
    if (record.drag_drop_enabled) {
        // Files dropped on the window must not replace the page with the dropped file.
        g_signal_connect(web_view, "drag-drop", G_CALLBACK(&Runtime::drag_drop_cb), this);
    }

    webkit_web_view_load_uri(web_view, page_address(record.url).c_str());
    gtk_widget_show(GTK_WIDGET(web_view));
    if (record.visible) {
        if (record.focus) {
            gtk_window_present(window);
        } else {
            gtk_widget_show(widget);
        }
    } else {
        gtk_widget_realize(widget);
    }
    return Ok{};
}

void Runtime::forget_window(GtkWidget* window) {
    std::erase_if(m_windows, [window](const auto& entry) { return entry->window == window; });
    if (m_windows.empty()) {
        exit(0);
    }
}

void Runtime::window_destroy_cb(GtkWidget* window, gpointer data) {
    static_cast<Runtime*>(data)->forget_window(window);
}

void Runtime::web_view_close_cb(WebKitWebView* web_view, gpointer data) {
    auto* runtime = static_cast<Runtime*>(data);
    for (auto& window : runtime->m_windows) {
        if (window->web_view == web_view) {
            gtk_widget_destroy(window->window);
            return;
        }
    }
}

gboolean Runtime::key_press_cb(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* runtime = static_cast<Runtime*>(data);
    if (!(event->state & GDK_CONTROL_MASK)) {
        return FALSE;
    }
    for (auto& window : runtime->m_windows) {
        if (window->window != widget) {
            continue;
        }
        const double level = webkit_web_view_get_zoom_level(window->web_view);
        switch (event->keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add:
            webkit_web_view_set_zoom_level(window->web_view, level * 1.2);
            return TRUE;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            webkit_web_view_set_zoom_level(window->web_view, level / 1.2);
            return TRUE;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            webkit_web_view_set_zoom_level(window->web_view, 1.0);
            return TRUE;
        default:
            return FALSE;
        }
    }
    return FALSE;
}

gboolean Runtime::drag_drop_cb(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                               gpointer) {
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
        GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(item->data)));
        if (std::string_view(name.get()) == "text/uri-list") {
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        }
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Automation (only with PENDRA_WEBDRIVER=1)

void Runtime::automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "pendra");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Runtime::create_web_view_cb), data);
}

WebKitWebView* Runtime::create_web_view_cb(WebKitAutomationSession*, gpointer data) {
    auto* runtime = static_cast<Runtime*>(data);
    if (runtime->m_windows.empty()) {
        if (auto status = runtime->create_configured_windows(); !status) {
            return nullptr;
        }
    }
    return runtime->m_windows.empty() ? nullptr : runtime->m_windows.front()->web_view;
}

// ---------------------------------------------------------------------------------------------
// Custom scheme

void Runtime::scheme_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    try {
        static_cast<Runtime*>(data)->serve(request);
    } catch (const std::exception& error) {
        GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what());
        webkit_uri_scheme_request_finish_error(request, failure);
        g_error_free(failure);
    }
}

void Runtime::serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::string_view(path).starts_with(k_reply_prefix)) {
        serve_parked_reply(request, path);
        return;
    }
    SchemeAnswer answer = answer_request(*m_context.assets, path ? path : "");

    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    // The headers carry the type as well, so that the pages' own requests can read it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void Runtime::serve_parked_reply(WebKitURISchemeRequest* request, const char* path) {
    // Only our own pages may take a reply; the channel that announced it is theirs alone.
    WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = web_view ? webkit_web_view_get_uri(web_view) : nullptr;
    if (!page || !is_own_page(page)) {
        GErrorPtr failure(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                              "replies are only for the application's own pages"));
        webkit_uri_scheme_request_finish_error(request, failure.get());
        return;
    }
    GBytesPtr bytes = take_parked_reply(path);
    if (!bytes) {
        GErrorPtr failure(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the reply was already taken"));
        webkit_uri_scheme_request_finish_error(request, failure.get());
        return;
    }
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---------------------------------------------------------------------------------------------
// Page-to-host channel

gboolean Runtime::script_message_cb(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* label = static_cast<LabelData*>(data);
    try {
        label->runtime->on_script_message(label->label, value, reply);
    } catch (const std::exception& error) {
        webkit_script_message_reply_return_error_message(reply, error.what());
    }
    return TRUE;
}

void Runtime::on_script_message(const std::string& label, JSCValue* value,
                                WebKitScriptMessageReply* reply) {
    Responder responder = make_responder(reply, jsc_value_get_context(value));
    Window* window = find_window(label);
    const char* uri = window ? webkit_web_view_get_uri(window->web_view) : nullptr;
    const std::string address = uri ? uri : "";
    if (!window || !is_own_page(address)) {
        responder.reject("calls are only taken from the application's own pages");
        return;
    }
    if (!jsc_value_is_string(value)) {
        responder.reject("malformed page call");
        return;
    }
    GCharPtr text(jsc_value_to_string(value));
    nlohmann::json message = nlohmann::json::parse(text.get(), nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        responder.reject("malformed page call");
        return;
    }
    if (!message.contains("token") || message["token"] != m_token) {
        responder.reject("calls are only taken from the application's own pages");
        return;
    }

    Invoke invoke;
    invoke.command = message["cmd"].get<std::string>();
    if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_string()) {
        const std::string encoded = bytes->get<std::string>();
        gsize size = 0;
        GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(encoded.c_str(), &size)));
        const auto* begin = reinterpret_cast<const std::uint8_t*>(decoded.get());
        invoke.payload = BytesPayload{std::vector<std::uint8_t>(begin, begin + size)};
    } else if (auto payload = message.find("payload"); payload != message.end()) {
        invoke.payload = std::move(*payload);
    } else {
        invoke.payload = nlohmann::json::object();
    }
    invoke.responder = std::move(responder);
    invoke.app = this;
    invoke.window_label = label;
    invoke.webview_label = label;
    dispatch(std::move(invoke), address);
}

void Runtime::dispatch(Invoke invoke, const std::string& address) {
    const std::string name = invoke.command;
    if (name.compare(0, k_plugin_prefix.size(), k_plugin_prefix) != 0) {
        if (!m_handler || !m_handler(invoke)) {
            invoke.responder.reject("Command " + name + " not found");
        }
        return;
    }

    CallOrigin origin{invoke.window_label, invoke.webview_label, true, address};
    if (!check_plugin_call(m_context.authority, name, origin)) {
        invoke.responder.reject("Command " + name + " not allowed by ACL");
        return;
    }
    const std::string_view rest = std::string_view(name).substr(k_plugin_prefix.size());
    const auto bar = rest.find('|');
    const std::string_view plugin_name = rest.substr(0, bar);
    const std::string_view command =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    if (is_core_group(plugin_name)) {
        handle_core_command(plugin_name, command, invoke, m_context.config);
        return;
    }
    for (auto& plugin : m_plugins) {
        if (plugin->name() == plugin_name) {
            if (!plugin->handle(command, invoke)) {
                invoke.responder.reject("Command " + name + " not found");
            }
            return;
        }
    }
    invoke.responder.reject("plugin " + std::string(plugin_name) + " not found");
}

} // namespace pendra::shell
