// The navigation policy of the windows: the web view asks before every navigation of any of its
// frames and before every new window; the answer comes from judge_navigation.
#include "navigation.hpp"

#include "gobject_ptr.hpp"
#include "plugins/shell.hpp"
#include "texts.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace pendra::shell {

namespace {

// The page an address names: without its query and its fragment.
std::string_view page_of(std::string_view address) {
    return address.substr(0, address.find_first_of("?#"));
}

// The links that the desktop may open: web pages and mail. Other addresses that the shell
// plugin would open (telephone numbers) are not followed from a page.
bool is_external_link(std::string_view address) {
    static constexpr std::array<std::string_view, 3> schemes = {"http", "https", "mailto"};
    std::string scheme(address.substr(0, address.find(':')));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end() &&
           check_openable(address).ok();
}

void launched_cb(GObject*, GAsyncResult* result, gpointer data) {
    GCharPtr address(static_cast<char*>(data));
    ErrorOut error;
    if (!g_app_info_launch_default_for_uri_finish(result, error.out())) {
        g_message(texts::link_not_opened_format, address.get(), error.message());
    }
}

gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE; // responses keep the web view's own handling
    }
    const auto& own_page = *static_cast<const std::string*>(data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    NavigationRequest request;
    request.target = uri ? uri : "";
    request.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    request.followed_link = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                            webkit_navigation_action_is_user_gesture(action) &&
                            !webkit_navigation_action_is_redirect(action);

    switch (judge_navigation(own_page, request)) {
    case NavigationVerdict::Allow:
        webkit_policy_decision_use(decision);
        break;
    case NavigationVerdict::OpenExternally:
        webkit_policy_decision_ignore(decision);
        g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, &launched_cb, g_strdup(uri));
        break;
    case NavigationVerdict::Refuse:
        webkit_policy_decision_ignore(decision);
        break;
    }
    return TRUE;
}

} // namespace

NavigationVerdict judge_navigation(std::string_view own_page, const NavigationRequest& request) {
    if (!request.new_window && page_of(request.target) == page_of(own_page)) {
        return NavigationVerdict::Allow;
    }
    if (request.followed_link && is_external_link(request.target)) {
        return NavigationVerdict::OpenExternally;
    }
    return NavigationVerdict::Refuse;
}

void keep_to_own_page(WebKitWebView* web_view, std::string own_page) {
    g_signal_connect_data(
        web_view, "decide-policy", G_CALLBACK(&decide_policy_cb),
        new std::string(std::move(own_page)),
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

} // namespace pendra::shell
