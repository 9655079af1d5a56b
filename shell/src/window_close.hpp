// Closing a window through its page: the page gets to run its unload handlers (the editor sends
// its session from there) before the window goes away.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace pendra::shell {

// Turns the window's delete event (its close button) into a request to the web view to close
// its page. The web view's "close" signal, which the caller handles by destroying the window,
// follows once the page's before-unload handlers have run; a page that does not answer within a
// few seconds is closed all the same. Lives as long as the window.
void close_through_page(GtkWidget* window, WebKitWebView* web_view);

} // namespace pendra::shell
