// The running shell: the web context, the custom scheme, the windows with their web views, and
// the routing of page calls to the command handler, the core commands and the plugins. Lives on
// the main thread; page_channel.cpp carries the calls in, window_builder.cpp builds the windows.
#pragma once

#include "gobject_ptr.hpp"
#include "page_channel.hpp"
#include "pendra/shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace pendra::shell {

class Runtime final : public AppHandle {
public:
    // Starts the window toolkit and sets up the web context; fails with a description.
    static Result<std::unique_ptr<Runtime>>
    create(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler);
    ~Runtime() override;

    int run(const RunCallback& callback);

    Status<> create_window(const WindowConfig& record) override;
    bool has_window(std::string_view label) const override;
    void* toolkit_window(std::string_view label) const override;
    void* toolkit_web_view(std::string_view label) const override;
    const Config* config() const override { return &m_context.config; }
    void exit(int code) override;

private:
    struct Window {
        std::string label;
        GtkWidget* window = nullptr;       // owned by GTK's list of toplevels
        WebKitWebView* web_view = nullptr; // owned by its window
    };

    Runtime(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler);
    Status<> set_up();
    Status<> create_configured_windows();
    // The one look-up of a window by its label; null when there is none.
    const Window* find_window(std::string_view label) const;
    // The window that shows `web_view`; null when it is none of ours.
    const Window* window_of(const WebKitWebView* web_view) const;
    void forget_window(GtkWidget* window);
    void dispatch(Invoke invoke, const std::string& address);
    void serve(WebKitURISchemeRequest* request);

    static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data);
    static void window_destroy_cb(GtkWidget* window, gpointer data);
    static void automation_started_cb(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer data);
    static WebKitWebView* create_web_view_cb(WebKitAutomationSession* session, gpointer data);

    Context m_context;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_handler;
    PageChannel m_channel;
    bool m_automation = false;
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<GdkPixbuf> m_default_icon;
    std::vector<std::unique_ptr<Window>> m_windows;
    GMainLoopPtr m_loop;
    int m_exit_code = 0;
};

} // namespace pendra::shell
