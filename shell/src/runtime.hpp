// The running shell: the web context, the custom scheme, the windows with their web views and the
// page-to-host channel. Lives on the main thread.
#pragma once

#include "gobject_ptr.hpp"
#include "pendra/shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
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
        bool zoom_hotkeys = false;
    };

    Runtime(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler);
    Status<> set_up();
    Status<> create_configured_windows();
    WebKitUserContentManager* make_content_manager(const std::string& label);
    Window* find_window(std::string_view label);
    void forget_window(GtkWidget* window);
    void on_script_message(const std::string& label, JSCValue* value,
                           WebKitScriptMessageReply* reply);
    void dispatch(Invoke invoke, const std::string& address);
    void serve(WebKitURISchemeRequest* request);
    void serve_parked_reply(WebKitURISchemeRequest* request, const char* path);

    static void scheme_request_cb(WebKitURISchemeRequest* request, gpointer data);
    static gboolean script_message_cb(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    static void window_destroy_cb(GtkWidget* window, gpointer data);
    static void web_view_close_cb(WebKitWebView* web_view, gpointer data);
    static gboolean key_press_cb(GtkWidget* widget, GdkEventKey* event, gpointer data);
    static gboolean drag_drop_cb(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer data);
    static void automation_started_cb(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer data);
    static WebKitWebView* create_web_view_cb(WebKitAutomationSession* session, gpointer data);

    Context m_context;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    CommandHandler m_handler;
    bool m_automation = false;
    std::string m_token;       // proves that a message comes from the page object we injected
    std::string m_page_script; // page object plus the plugins' page API scripts
    GObjectPtr<WebKitWebContext> m_web_context;
    GObjectPtr<GdkPixbuf> m_default_icon;
    std::vector<std::unique_ptr<Window>> m_windows;
    GMainLoop* m_loop = nullptr;
    int m_exit_code = 0;
};

} // namespace pendra::shell
