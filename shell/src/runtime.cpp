// The shell's runtime on GTK 3 and WebKitGTK: start-up, the event loop, the windows by label,
// automation, the custom scheme and where each page call goes.
#include "runtime.hpp"

#include "access.hpp"
#include "core_commands.hpp"
#include "scheme_router.hpp"
#include "texts.hpp"
#include "window_builder.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pendra::shell {

namespace {

using ApplicationInfoPtr =
    std::unique_ptr<WebKitApplicationInfo, ReleaseWith<webkit_application_info_unref>>;
using HeadersPtr = std::unique_ptr<SoupMessageHeaders, ReleaseWith<soup_message_headers_unref>>;

// Commands that start with this prefix go through the permission check and on to a core group or a
// plugin; every other command goes to the application's handler.
constexpr std::string_view k_plugin_prefix = "plugin:";

// The folder of the web processes' extension: web-process/ in the program's own folder, where
// the build puts it, if the extension is there.
std::optional<std::string> web_process_extensions() {
    // /proc/self/exe resolves to the running program's own path, so the extension is looked for
    // beside the program wherever it was started from.
    GCharPtr program(g_file_read_link("/proc/self/exe", nullptr));
    if (!program) {
        return std::nullopt;
    }
    GCharPtr folder(g_path_get_dirname(program.get()));
    GCharPtr extensions(g_build_filename(folder.get(), "web-process", nullptr));
    GCharPtr module(g_build_filename(extensions.get(), "libpendra-web-process.so", nullptr));
    // Only the folder is handed to WebKit, but it is used only when the module inside it is a
    // regular file; otherwise no extensions folder is set.
    if (!g_file_test(module.get(), G_FILE_TEST_IS_REGULAR)) {
        return std::nullopt;
    }
    return std::string(extensions.get());
}

} // namespace

// The channel gets two callbacks: one gives a window's current address by label, with nullopt when
// no window has that label and an empty string when the view has no address yet; the other sends
// page calls to dispatch.
Runtime::Runtime(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                 CommandHandler handler)
    : m_context(std::move(context)), m_plugins(std::move(plugins)), m_handler(std::move(handler)),
      m_channel(
          [this](std::string_view label) -> std::optional<std::string> {
              const Window* window = find_window(label);
              if (!window) {
                  return std::nullopt;
              }
              const char* uri = webkit_web_view_get_uri(window->web_view);
              return std::string(uri ? uri : "");
          },
          [this](Invoke invoke, const std::string& address) {
              // Set before dispatching, so the handler, core commands and plugins can reach this
              // runtime through the call.
              invoke.app = this;
              dispatch(std::move(invoke), address);
          }) {}

// Handlers are disconnected first, so that destroying a window does not run forget_window, which
// would erase from m_windows while it is being walked and could call exit.
Runtime::~Runtime() {
    for (auto& window : m_windows) {
        g_signal_handlers_disconnect_by_data(window->window, this);
        gtk_widget_destroy(window->window);
    }
    m_windows.clear();
}

Result<std::unique_ptr<Runtime>> Runtime::create(Context context,
                                                 std::vector<std::unique_ptr<Plugin>> plugins,
                                                 CommandHandler handler) {
    // The GL shader cache would otherwise be written below the user's cache folder by every start,
    // also when no page ever asks for anything; the web processes inherit the setting. A value
    // that the user set stays.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // Fails when no display can be opened; no runtime is built then.
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail(std::string(texts::no_display));
    }
    // set_up runs only after construction; when it fails, the unique_ptr destroys the half-built
    // runtime on return.
    std::unique_ptr<Runtime> runtime(
        new Runtime(std::move(context), std::move(plugins), std::move(handler)));
    if (auto status = runtime->set_up(); !status) {
        return fail(std::string(status.error()));
    }
    return runtime;
}

Status<> Runtime::set_up() {
    // serve later dereferences the assets for every non-reply request, so a runtime without them
    // is refused here.
    if (!m_context.assets) {
        return fail(std::string(texts::no_assets));
    }
    m_context.assets->setup();

    // Only the exact value "1" turns automation on; "true" or "yes" leave it off.
    const char* automation = std::getenv("PENDRA_WEBDRIVER");
    m_automation = automation && std::string_view(automation) == "1";

    // The page object first, then the plugins' scripts, which extend it.
    std::string page_script(PageChannel::page_object());
    // Without the global API, pages get only the page object and none of the plugins' scripts.
    if (m_context.config.app.with_global_api) {
        for (std::string_view script : m_context.page_api_scripts) {
            // The newline and semicolon keep a script that ends without a semicolon from running
            // into the next one.
            page_script += "\n;";
            page_script += script;
        }
    }
    m_channel.set_page_script(std::move(page_script));

    // Website data is never written to the user's folders: the pages keep nothing of their own.
    m_web_context = adopt(webkit_web_context_new_ephemeral());
    // The page transport, when it was installed beside the program; without it, every call takes
    // the script messages.
    if (const auto extensions = web_process_extensions()) {
        webkit_web_context_set_web_extensions_directory(m_web_context.get(), extensions->c_str());
    }
    // Registered on the shared context, so every web view built from it sends requests for the
    // scheme to scheme_request_cb with this runtime.
    webkit_web_context_register_uri_scheme(m_web_context.get(), std::string(k_scheme).c_str(),
                                           &Runtime::scheme_request_cb, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context.get());
    // Marking the scheme secure and CORS-enabled lets pages loaded from it be treated as secure
    // and make cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(k_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(k_scheme).c_str());
    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_web_context.get(), TRUE);
        g_signal_connect(m_web_context.get(), "automation-started",
                         G_CALLBACK(&Runtime::automation_started_cb), this);
    }

    // The pixbuf wraps icon->rgba without copying and with no free function, so those bytes must
    // stay alive as long as m_default_icon; rows are width * 4 bytes, a 32 by 32 icon giving 128.
    if (const auto& icon = m_context.default_window_icon; icon && icon->rgba) {
        m_default_icon = adopt(gdk_pixbuf_new_from_data(
            icon->rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4), nullptr, nullptr));
        gtk_window_set_default_icon(m_default_icon.get());
    }

    // Plugins start in order; the first failure stops set-up and names that plugin.
    for (auto& plugin : m_plugins) {
        if (auto status = plugin->initialize(*this); !status) {
            return fail(texts::plugin_failed(plugin->name(), status.error()));
        }
    }
    return Ok{};
}

// ---------------------------------------------------------------------------------------------
// Event loop

int Runtime::run(const RunCallback& callback) {
    // Acquiring fails when another thread owns the default context; run then returns 1 without
    // starting the loop.
    GMainContext* main_context = g_main_context_default();
    if (!g_main_context_acquire(main_context)) {
        return 1;
    }
    m_loop.reset(g_main_loop_new(main_context, FALSE));
    m_exit_code = 0;

    // Start lives on this stack frame; the idle callback runs from inside g_main_loop_run below,
    // once, since it returns G_SOURCE_REMOVE.
    struct Start {
        Runtime* runtime;
        const RunCallback* callback;
    } start{this, &callback};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* start = static_cast<Start*>(data);
            if (auto status = start->runtime->create_configured_windows(); !status) {
                // A window that cannot be built is fatal: the message is printed and the process
                // aborts rather than running with missing windows.
                std::fprintf(stderr, texts::setup_failed_format, status.error().c_str());
                std::abort();
            }
            if (*start->callback) {
                (*start->callback)(*start->runtime, RunEvent::Ready);
            }
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);

    g_main_loop_run(m_loop.get());
    // Exit is reported after the loop has stopped and before the context is released.
    if (callback) {
        callback(*this, RunEvent::Exit);
    }
    g_main_context_release(main_context);
    return m_exit_code;
}

// Before run has started, only the code is stored, and run resets it to 0.
void Runtime::exit(int code) {
    m_exit_code = code;
    if (m_loop) {
        g_main_loop_quit(m_loop.get());
    }
}

// Only records marked for creation are built, in order; on the first failure the windows built so
// far stay open.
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

const Runtime::Window* Runtime::find_window(std::string_view label) const {
    // A linear search; labels are unique because create_window refuses a label already in use.
    for (const auto& window : m_windows) {
        if (window->label == label) {
            return window.get();
        }
    }
    return nullptr;
}

// Maps a web view back to its window; null for a view that is not in m_windows, such as one
// already forgotten.
const Runtime::Window* Runtime::window_of(const WebKitWebView* web_view) const {
    for (const auto& window : m_windows) {
        if (window->web_view == web_view) {
            return window.get();
        }
    }
    return nullptr;
}

bool Runtime::has_window(std::string_view label) const {
    return find_window(label) != nullptr;
}

void* Runtime::toolkit_window(std::string_view label) const {
    const Window* window = find_window(label);
    return window ? window->window : nullptr;
}

void* Runtime::toolkit_web_view(std::string_view label) const {
    const Window* window = find_window(label);
    return window ? window->web_view : nullptr;
}

Status<> Runtime::create_window(const WindowConfig& record) {
    // A duplicate label would make find_window return only the first window.
    if (has_window(record.label)) {
        return fail(texts::label_taken(record.label));
    }
    GtkWindow* parent = nullptr;
    // The parent must already exist, so a child record has to come after its parent in the
    // configuration.
    if (record.parent) {
        const Window* parent_window = find_window(*record.parent);
        if (!parent_window) {
            return fail(texts::no_parent_window(*record.parent));
        }
        parent = GTK_WINDOW(parent_window->window);
    }

    // Each window gets its own content manager, and the channel attaches to it under the window's
    // label.
    auto manager = adopt(webkit_user_content_manager_new());
    const WebViewSetup setup{m_web_context.get(), m_automation};
    const BuiltWindow built = build_window(record, setup, manager.get(), parent);
    m_channel.attach(manager.get(), built.web_view, record.label);
    m_windows.push_back(
        std::make_unique<Window>(Window{record.label, built.window, built.web_view}));
    // Closing a window removes it through forget_window; the last one to close ends the loop.
    g_signal_connect(built.window, "destroy", G_CALLBACK(&Runtime::window_destroy_cb), this);
    open_window(record, built);
    return Ok{};
}

// The channel hears of each closed label before the entry is erased, and exit(0) follows when no
// window is left.
void Runtime::forget_window(GtkWidget* window) {
    for (const auto& entry : m_windows) {
        if (entry->window == window) {
            m_channel.window_closed(entry->label);
        }
    }
    std::erase_if(m_windows, [window](const auto& entry) { return entry->window == window; });
    if (m_windows.empty()) {
        exit(0);
    }
}

void Runtime::window_destroy_cb(GtkWidget* window, gpointer data) {
    static_cast<Runtime*>(data)->forget_window(window);
}

// ---------------------------------------------------------------------------------------------
// Automation (only with PENDRA_WEBDRIVER=1)

void Runtime::automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    ApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "pendra");
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Runtime::create_web_view_cb), data);
}

// An automation session may ask for a view before any window exists; the configured windows are
// built then, and the first one's view is returned, or null when none could be made.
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
    // Exceptions must not cross into WebKit's C callback; any one becomes an I/O error that
    // finishes the request.
    try {
        static_cast<Runtime*>(data)->serve(request);
    } catch (const std::exception& error) {
        GErrorPtr failure(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, error.what()));
        webkit_uri_scheme_request_finish_error(request, failure.get());
    }
}

void Runtime::serve(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Reply paths carry parked answers to page calls and are served by the channel, with the label
    // of the asking window or null when the view has no window.
    if (path && PageChannel::is_reply_path(path)) {
        const Window* window = window_of(webkit_uri_scheme_request_get_web_view(request));
        PageChannel::serve_reply(request, path, window ? &window->label : nullptr);
        return;
    }
    SchemeAnswer answer = answer_request(*m_context.assets, path ? path : "");

    // The body moves onto the heap and GBytes frees it when its last reference goes, so the
    // response stream reads it without a copy.
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    // Only 200 is reported as "OK"; any other status gets the text "Internal Server Error".
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Internal Server Error");
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    // The headers carry the type as well, so that the pages' own requests can read it.
    HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_replace(headers.get(), "Content-Type", answer.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release()); // transfer full
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---------------------------------------------------------------------------------------------
// Page calls

void Runtime::dispatch(Invoke invoke, const std::string& address) {
    const std::string name = invoke.command;
    // Names without the prefix are refused when there is no handler or the handler declines them.
    if (name.compare(0, k_plugin_prefix.size(), k_plugin_prefix) != 0) {
        if (!m_handler || !m_handler(invoke)) {
            invoke.responder.reject(texts::command_not_found(name));
        }
        return;
    }

    CallOrigin origin{invoke.window_label, invoke.webview_label, true, address};
    // The check runs on the full name, before it is split, so no core group or plugin sees a call
    // that was not allowed.
    if (!check_plugin_call(m_context.authority, name, origin)) {
        invoke.responder.reject(texts::command_not_allowed(name));
        return;
    }
    // "plugin:fs|read" splits into plugin "fs" and command "read"; "plugin:shell" without a bar
    // gives an empty command.
    const std::string_view rest = std::string_view(name).substr(k_plugin_prefix.size());
    const auto bar = rest.find('|');
    const std::string_view plugin_name = rest.substr(0, bar);
    const std::string_view command =
        bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    // Core groups are looked at first, so a plugin named like a core group never receives calls.
    if (is_core_group(plugin_name)) {
        handle_core_command(plugin_name, command, invoke, m_context.config);
        return;
    }
    for (auto& plugin : m_plugins) {
        if (plugin->name() == plugin_name) {
            // The first plugin with the name takes the call; false means it has no such command.
            if (!plugin->handle(command, invoke)) {
                invoke.responder.reject(texts::command_not_found(name));
            }
            return;
        }
    }
    invoke.responder.reject(texts::plugin_not_found(plugin_name));
}

} // namespace pendra::shell
