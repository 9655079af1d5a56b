// The reference of the start-up benchmark: a bare GTK window whose web view loads a blank page
// from a custom scheme. It prints "loaded" once the load has finished, then quits.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* k_page = "<!doctype html><title>blank</title>";

void serve_cb(WebKitURISchemeRequest* request, gpointer) {
    g_autoptr(GInputStream) stream =
        g_memory_input_stream_new_from_data(k_page, std::strlen(k_page), nullptr);
    webkit_uri_scheme_request_finish(request, stream, std::strlen(k_page), "text/html");
}

void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
        std::puts("loaded");
        std::fflush(stdout);
        gtk_main_quit();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    // Set up as the program's own web context is: ephemeral, the scheme secure.
    g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "bare", &serve_cb, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "bare");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 540, 700);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(&load_changed_cb), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/blank.htm");
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
