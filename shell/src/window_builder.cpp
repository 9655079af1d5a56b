// Window building on GTK 3 and WebKitGTK, key by key of the window record.
#include "window_builder.hpp"

#include "gobject_ptr.hpp"
#include "navigation.hpp"
#include "scheme_router.hpp"
#include "window_close.hpp"

#include <memory>
#include <string>

namespace pendra::shell {

namespace {

using UserScriptPtr = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;
using ProxySettingsPtr =
    std::unique_ptr<WebKitNetworkProxySettings, ReleaseWith<webkit_network_proxy_settings_free>>;

// Each step of the zoom keys, as a factor of the zoom level.
constexpr double k_zoom_step = 1.2;

// Ctrl with +, - or 0 zooms the page in, out or back; only windows whose record asks for it.
gboolean zoom_key_cb(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Returning FALSE without Ctrl lets the key go on to the page untouched.
    if (!(event->state & GDK_CONTROL_MASK)) {
        return FALSE;
    }
    auto* web_view = static_cast<WebKitWebView*>(data);
    const double level = webkit_web_view_get_zoom_level(web_view);
    switch (event->keyval) {
    case GDK_KEY_plus:
    // The unshifted '=' key is accepted alongside '+', so Ctrl with the plus key zooms in even
    // without Shift.
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
        // Zoom steps are multiplicative: 1.0 becomes 1.2 and then 1.44. Zooming out divides by the
        // same factor, so one step in followed by one out returns to the same level, up to
        // rounding. Returning TRUE keeps the key from the page.
        webkit_web_view_set_zoom_level(web_view, level * k_zoom_step);
        return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(web_view, level / k_zoom_step);
        return TRUE;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(web_view, 1.0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Files dropped on the window must not replace the page with the dropped file.
gboolean drag_drop_cb(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    // Only a drop that offers a URI list is refused; other drops, such as plain text, return FALSE
    // and are left to the web view.
    for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
        GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(item->data)));
        if (std::string_view(name.get()) == "text/uri-list") {
            // The drop is ended as a failure that deletes nothing, and returning TRUE keeps the
            // web view's own drop handling from running.
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
        }
    }
    return FALSE;
}

// The page asked to close (window.close()): the window goes, and its web view with it.
void web_view_close_cb(WebKitWebView*, gpointer window) {
    // Destroying the toplevel also destroys the web view it contains.
    gtk_widget_destroy(GTK_WIDGET(window));
}

WebKitWebView* make_web_view(const WindowConfig& record, const WebViewSetup& setup,
                             WebKitUserContentManager* manager) {
    // Each web view gets fresh settings, so one record's user agent does not affect other windows.
    // The smart pointer drops only this function's reference.
    auto settings = adopt(webkit_settings_new());
    if (record.user_agent) {
        webkit_settings_set_user_agent(settings.get(), record.user_agent->c_str());
    }
    // Floating until the window takes it in.
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context, "user-content-manager",
                     manager, "settings", settings.get(), "is-controlled-by-automation",
                     setup.automation ? TRUE : FALSE, nullptr));
    // The proxy is set on the context's website data manager, not on this web view. It therefore
    // applies to every view that shares the context.
    if (record.proxy_url) {
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(setup.context);
        ProxySettingsPtr proxy(
            webkit_network_proxy_settings_new(record.proxy_url->c_str(), nullptr));
        webkit_website_data_manager_set_network_proxy_settings(
            data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
    }
    return web_view;
}

void apply_size_limits(const WindowConfig& record, GtkWindow* window) {
    // Without any limit keys, no geometry hints are set at all.
    if (!record.min_width && !record.min_height && !record.max_width && !record.max_height) {
        return;
    }
    GdkGeometry geometry{};
    int hints = 0;
    if (record.min_width || record.min_height) {
        // If only one minimum side is given, the other is left at 0.
        geometry.min_width = static_cast<int>(record.min_width.value_or(0));
        geometry.min_height = static_cast<int>(record.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (record.max_width || record.max_height) {
        // A missing maximum side defaults to G_MAXSHORT (32767), which leaves that axis
        // practically unbounded.
        geometry.max_width = static_cast<int>(record.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<int>(record.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
}

void apply_window_keys(const WindowConfig& record, GtkWindow* window, WebKitWebView* web_view) {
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
    // skip_taskbar also keeps the window out of the pager.
    gtk_window_set_skip_pager_hint(window, record.skip_taskbar);
    gtk_window_set_accept_focus(window, TRUE);
    // Focus is always accepted; record.focus only decides whether the window takes focus when it
    // is mapped.
    gtk_window_set_focus_on_map(window, record.focus);
    if (record.visible_on_all_workspaces) {
        gtk_window_stick(window);
    }
    apply_size_limits(record, window);
    // center takes precedence over x and y, and a position is applied only when both x and y are
    // given. With only one of them, the toolkit chooses the place.
    if (record.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    } else if (record.x && record.y) {
        gtk_window_move(window, static_cast<int>(*record.x), static_cast<int>(*record.y));
    }
}

void apply_looks(const WindowConfig& record, GtkWindow* window, WebKitWebView* web_view) {
    if (record.transparent) {
        GtkWidget* widget = GTK_WIDGET(window);
        GdkScreen* screen = gtk_widget_get_screen(widget);
        // The RGBA visual is set only when the screen offers one. The window is still made
        // app-paintable and given a clear web view background either way.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
            gtk_widget_set_visual(widget, visual);
        }
        gtk_widget_set_app_paintable(widget, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(web_view, &clear);
    }
    if (record.theme) {
        // The dark-theme preference is set on the process-wide default GtkSettings, so it reaches
        // every window, not just this one.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                     *record.theme == Theme::Dark, nullptr);
    }
    // Both are requested before the window is shown, and a record may ask for both.
    if (record.fullscreen) {
        gtk_window_fullscreen(window);
    }
    if (record.maximized) {
        gtk_window_maximize(window);
    }
}

} // namespace

void install_page_script(WebKitUserContentManager* manager, std::string_view page_script) {
    // Only pages served by our own scheme receive the page object.
    const std::string own_pages = std::string(k_scheme) + "://*/*";
    // The allow list must end with a null entry. The std::string copies are needed because the
    // view may not be null-terminated.
    const char* allow_list[] = {own_pages.c_str(), nullptr};
    const std::string script(page_script);
    UserScriptPtr user_script(
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    // Removing the existing scripts first means that a second call replaces the page script
    // instead of adding another copy.
    webkit_user_content_manager_remove_all_scripts(manager);
    webkit_user_content_manager_add_script(manager, user_script.get());
}

BuiltWindow build_window(const WindowConfig& record, const WebViewSetup& setup,
                         WebKitUserContentManager* manager, GtkWindow* parent) {
    // The web view is added only after the window keys and looks are set. Adding it to the window
    // takes its floating reference, so the window owns it from then on.
    WebKitWebView* web_view = make_web_view(record, setup, manager);
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    apply_window_keys(record, window, web_view);
    if (parent) {
        gtk_window_set_transient_for(window, parent);
    }
    apply_looks(record, window, web_view);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(web_view));

    // The web view lives as long as its window, so it can be the handlers' data.
    g_signal_connect(web_view, "close", G_CALLBACK(&web_view_close_cb), widget);
    // This receives the same resolved address that open_window later loads.
    keep_to_own_page(web_view, page_address(record.url));
    close_through_page(widget, web_view);
    if (record.zoom_hotkeys_enabled) {
        // The handler is connected on the window, so it runs before the window passes the key on
        // to the focused web view.
        g_signal_connect(widget, "key-press-event", G_CALLBACK(&zoom_key_cb), web_view);
    }
    if (record.drag_drop_enabled) {
        g_signal_connect(web_view, "drag-drop", G_CALLBACK(&drag_drop_cb), nullptr);
    }
    return {widget, web_view};
}

void open_window(const WindowConfig& record, const BuiltWindow& built) {
    // The page starts loading before anything is shown. The web view has to be shown on its own,
    // because showing the window does not show its children.
    webkit_web_view_load_uri(built.web_view, page_address(record.url).c_str());
    gtk_widget_show(GTK_WIDGET(built.web_view));
    if (!record.visible) {
        // A hidden window is only realized: its native window exists but is not mapped.
        gtk_widget_realize(built.window);
    } else if (record.focus) {
        // With focus, the window is presented, which raises and focuses it; without focus, it is
        // only shown.
        gtk_window_present(GTK_WINDOW(built.window));
    } else {
        gtk_widget_show(built.window);
    }
}

} // namespace pendra::shell
