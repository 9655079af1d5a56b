// The page-to-host channel: the messages that the injected page object posts, checked and turned
// into calls, and the answers that go back to the page, with byte answers parked under one-time
// addresses of our own scheme. Main thread only; plugins may answer from any thread.
#pragma once

#include "pendra/shell/invoke.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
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

    // The page object's script with this run's token, which proves that a message comes from
    // the page object we injected.
    std::string page_object() const;

    // Takes the messages that the pages of the window `label` post through `manager`.
    void attach(WebKitUserContentManager* manager, const std::string& label);

    // Whether a request path of our scheme asks for parked reply bytes, and serving it: once,
    // and only to our own pages.
    static bool is_reply_path(std::string_view path);
    static void serve_reply(WebKitURISchemeRequest* request, std::string_view path);

private:
    static gboolean script_message_cb(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data);
    void receive(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);

    std::string m_token;
    PageAddress m_page_address;
    Deliver m_deliver;
};

} // namespace pendra::shell
