// The page-to-host channel: the messages that the injected page object posts, checked and turned
// into calls, and the answers that go back to the page, with byte answers parked under one-time
// addresses of our own scheme, and the token that each page load of ours gets. Main thread only;
// plugins may answer from any thread.
#pragma once

#include "pendra/shell/invoke.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pendra::shell {

class PageChannel {
public:
    // The address of the page that the window `label` shows; nothing when there is no such window.
    using PageAddress = std::function<std::optional<std::string>(std::string_view label)>;
    // Takes a call that passed the channel's checks, with the address of the page that made it.
    using Deliver = std::function<void(Invoke invoke, const std::string& address)>;

    PageChannel(PageAddress page_address, Deliver deliver);

    // The page object's script, with a placeholder where each page load's token goes.
    static std::string_view page_object();

    // What our own pages receive before their own scripts: the page object and whatever extends
    // it (the plugins' page functions).
    void set_page_script(std::string script) { m_page_script = std::move(script); }

    // Gives the pages that `web_view` (of the window `label`, built on `manager`) loads the page
    // script, each load with a token of its own, and takes the messages that they post.
    void attach(WebKitUserContentManager* manager, WebKitWebView* web_view,
                const std::string& label);

    // The window `label` has gone: byte replies parked for its page are dropped, and calls that
    // the page made park nothing any more. (A new page in the window does the same, at its
    // commit.)
    void window_closed(const std::string& label);

    // Whether a request path of our scheme asks for parked reply bytes, and serving it: once,
    // and only to the page load of the window `label` (null: not one of ours) whose call parked
    // them.
    static bool is_reply_path(std::string_view path);
    static void serve_reply(WebKitURISchemeRequest* request, std::string_view path,
                            const std::string* label);

private:
    // The tokens of one window's pages. A load that starts gets a new one; the page that it
    // replaces keeps its own until the new page is committed, so that what it sends as it goes
    // (its last session) is still taken.
    struct PageTokens {
        std::string current;
        std::string previous;
        bool accepts(std::string_view token) const {
            return token == current || (!previous.empty() && token == previous);
        }
    };

    static gboolean script_message_cb(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    static gboolean user_message_cb(WebKitWebView* web_view, WebKitUserMessage* message,
                                    gpointer data);
    // Checks and delivers one call whose message text is `text` (nothing: not a text), with the
    // texts that came apart from it.
    void receive(const std::string& label, const std::optional<std::string_view>& text,
                 std::span<const std::string_view> texts, Responder responder);
    static void load_changed_cb(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data);
    // Installs the page script with a new token for the next page of the window `label`.
    void renew_token(const std::string& label, WebKitUserContentManager* manager);

    std::string m_page_script;
    std::map<std::string, PageTokens, std::less<>> m_tokens;
    PageAddress m_page_address;
    Deliver m_deliver;
};

} // namespace pendra::shell
