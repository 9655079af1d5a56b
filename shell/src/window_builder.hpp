// Building a toplevel window with its web view from a window record: the toolkit's setting for
// each key of the record, the page script, and the window's own handling of zoom keys, dropped
// files and the page's request to close. Which windows exist is the runtime's business.
#pragma once

#include "pendra/shell/config.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace pendra::shell {

// What the web views of one run share.
struct WebViewSetup {
    WebKitWebContext* context = nullptr;
    bool automation = false; // the web views are driven through WebDriver
};

struct BuiltWindow {
    GtkWidget* window = nullptr;       // a toplevel, owned by GTK's list of toplevels
    WebKitWebView* web_view = nullptr; // owned by its window
};

// Makes `page_script` the one script that `manager` injects, into our own pages only, in place of
// any that it injected before.
void install_page_script(WebKitUserContentManager* manager, std::string_view page_script);

// Builds the window of `record` around a web view whose pages use `manager`, transient for
// `parent` when there is one. Nothing is shown or loaded yet.
BuiltWindow build_window(const WindowConfig& record, const WebViewSetup& setup,
                         WebKitUserContentManager* manager, GtkWindow* parent);

// Loads the record's page and shows the window as the record asks.
void open_window(const WindowConfig& record, const BuiltWindow& built);

} // namespace pendra::shell
