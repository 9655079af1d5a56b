// The window's close button asks the page first. The page's handlers run in the web process,
// and what they send to the host (a page command) travels on the same ordered channel as the
// web process's answer to the close request; so the host has run those commands before the
// web view's "close" signal ends the window.
#include "window_close.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pendra::shell {

namespace {

// A page that is stuck in a script never answers; its window still closes after this.
constexpr guint k_close_grace_seconds = 3;

struct CloseRequest {
    GtkWidget* window;
    WebKitWebView* web_view;
    guint grace_timer = 0; // set while a close is under way
};

gboolean grace_over_cb(gpointer data) {
    auto* request = static_cast<CloseRequest*>(data);
    request->grace_timer = 0;
    gtk_widget_destroy(request->window);
    return G_SOURCE_REMOVE;
}

gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer data) {
    auto* request = static_cast<CloseRequest*>(data);
    if (request->grace_timer == 0) {
        request->grace_timer =
            g_timeout_add_seconds(k_close_grace_seconds, &grace_over_cb, request);
        webkit_web_view_try_close(request->web_view);
    }
    return TRUE; // the window stays until the web view's "close" signal or the grace timer
}

void destroy_cb(GtkWidget*, gpointer data) {
    auto* request = static_cast<CloseRequest*>(data);
    if (request->grace_timer != 0) {
        g_source_remove(request->grace_timer);
        request->grace_timer = 0;
    }
}

} // namespace

void close_through_page(GtkWidget* window, WebKitWebView* web_view) {
    auto* request = new CloseRequest{window, web_view};
    g_signal_connect(window, "delete-event", G_CALLBACK(&delete_event_cb), request);
    // The request is freed with the last of the window's handlers.
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(&destroy_cb), request,
        [](gpointer data, GClosure*) { delete static_cast<CloseRequest*>(data); },
        GConnectFlags(0));
}

} // namespace pendra::shell
