// Keeping each window on its own page: navigations away from it are refused, and the web links
// that the user follows are handed to the desktop's default program instead of the window.
#pragma once

#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace pendra::shell {

enum class NavigationVerdict {
    Allow,          // the window's own page: a reload, a move to a fragment, its own form
    Refuse,         // anything else stays where it is
    OpenExternally, // refused as well, but the address goes to the desktop's default program
};

struct NavigationRequest {
    std::string_view target;    // the address asked for
    bool new_window = false;    // a request for a new window rather than this one
    bool followed_link = false; // the user clicked a link (not a form, refresh or redirect)
};

// What a window whose page is `own_page` does with a navigation request. Only the own page is
// loaded, whatever its query (a form of the page submitted to itself) and fragment, and never
// into a new window; only a followed http, https or mailto link is opened outside.
NavigationVerdict judge_navigation(std::string_view own_page, const NavigationRequest& request);

// Applies judge_navigation to every navigation and new-window request of the web view, which
// shows `own_page`. Lives as long as the web view.
void keep_to_own_page(WebKitWebView* web_view, std::string own_page);

} // namespace pendra::shell
