// The page channel: one script message handler per window, the checks that every message passes,
// and the replies, which go back on the main thread whichever thread answers.
#include "page_channel.hpp"

#include "gobject_ptr.hpp"
#include "json_reader.hpp"
#include "page_object_js.hpp"
#include "parked_replies.hpp"
#include "pendra/shell/result.hpp"
#include "random_token.hpp"
#include "scheme_router.hpp"
#include "texts.hpp"
#include "window_builder.hpp"

#include <malloc.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pendra::shell {

namespace {

using ScriptReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, ReleaseWith<webkit_script_message_reply_unref>>;

// The name under which the page object finds the channel (window.webkit.messageHandlers.velto).
constexpr const char* k_channel = "velto";

// Runs `work` on the main thread: at once when called there, otherwise from the main context's
// queue. WebKit's reply objects and the JavaScript values made for them may only be touched on
// the main thread, and plugins answer from their workers.
void on_main_thread(std::function<void()> work) {
    GMainContext* main_context = g_main_context_default();
    if (g_main_context_is_owner(main_context)) {
        work();
        return;
    }
    GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source.get(), main_context);
}

// ---------------------------------------------------------------------------------------------
// The heap under large texts

// A call that carries a whole file copies it several times, each time into a buffer as large as
// the text. By default the C library maps every such buffer fresh and unmaps it when it is freed,
// so each copy pays for faulting in and zeroing new pages, which costs far more than the copy
// itself. While calls with large texts come, the process keeps freed memory for the next one
// instead; once none has come for a while it gives the memory back and returns to the library's
// usual ways.
constexpr std::size_t k_large_transfer = 1 << 20;
constexpr guint k_heap_kept_seconds = 20;
// The C library's own values of the two settings.
constexpr int k_default_mmap_max = 65536;
constexpr int k_default_trim_threshold = 128 * 1024;

// Called on the main thread for every message and reply.
void note_transfer(std::size_t size) {
    static guint s_release = 0;
    if (size < k_large_transfer) {
        return;
    }
    if (s_release != 0) {
        g_source_remove(s_release);
    } else {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    s_release = g_timeout_add_seconds_full(
        G_PRIORITY_LOW, k_heap_kept_seconds,
        [](gpointer) -> gboolean {
            s_release = 0;
            mallopt(M_TRIM_THRESHOLD, k_default_trim_threshold);
            mallopt(M_MMAP_MAX, k_default_mmap_max);
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Byte replies parked for the page to fetch. Main thread only, like the scheme handler.

// Below the scheme's root, apart from every asset key (those never start with a dot).
constexpr std::string_view k_reply_prefix = "/.reply/";
// A page that never fetches its bytes must not keep them alive for the rest of the process,
// also while it stays loaded.
constexpr guint k_parked_seconds = 120;

ParkedReplies& parked() {
    static ParkedReplies s_parked;
    return s_parked;
}

// Takes the bytes over without copying them and returns the addresses of their parts, in order:
// each a slice of the one buffer, which lives until the last part is fetched, expires or is
// dropped with its page. Nothing when the page load that asked has ended.
std::optional<std::vector<std::string>>
park_reply_bytes(const std::string& label, std::uint64_t load, std::vector<std::uint8_t> bytes) {
    auto* storage = new std::vector<std::uint8_t>(std::move(bytes));
    GBytesPtr whole(g_bytes_new_with_free_func(
        storage->data(), storage->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, storage));
    auto addresses = parked().park(label, load, whole.get(), k_reply_prefix);
    if (!addresses) {
        return std::nullopt;
    }
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, k_parked_seconds,
        [](gpointer data) -> gboolean {
            parked().expire(*static_cast<std::vector<std::string>*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::vector<std::string>(*addresses),
        [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    return addresses;
}

// ---------------------------------------------------------------------------------------------
// Answers

// Bytes that own `text`, without copying it.
GBytesPtr bytes_taking(std::string text) {
    auto* storage = new std::string(std::move(text));
    return GBytesPtr(g_bytes_new_with_free_func(
        storage->data(), storage->size(),
        [](gpointer data) { delete static_cast<std::string*>(data); }, storage));
}

// One pending answer to a page call. Whoever holds the last copy of the responder holds this; if
// it is dropped unanswered the page is told so rather than waiting for ever. Only used and
// destroyed on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string label,
                 std::uint64_t load)
        : m_reply(webkit_script_message_reply_ref(reply)),
          m_context(static_cast<JSCContext*>(g_object_ref(context))), m_label(std::move(label)),
          m_load(load) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (m_reply) {
            send(false, std::string(texts::unanswered));
        }
    }

    void send(bool ok, std::string text) {
        if (!m_reply) {
            return;
        }
        note_transfer(text.size());
        if (ok) {
            // The text is freed as soon as the script value holds its own copy.
            GObjectPtr<JSCValue> value;
            {
                GBytesPtr bytes = bytes_taking(std::move(text));
                value = adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes.get()));
            }
            webkit_script_message_reply_return_value(m_reply.get(), value.get());
        } else if (text.find('\0') == std::string::npos) {
            webkit_script_message_reply_return_error_message(m_reply.get(), text.c_str());
        } else {
            // The error message is a C string, which would end at the NUL (a command name may
            // hold one). Such a text travels as {rejected: text}, which the page object turns
            // back into the rejection.
            GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
            auto message = adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes.get()));
            auto value = adopt(jsc_value_new_object(m_context.get(), nullptr, nullptr));
            jsc_value_object_set_property(value.get(), "rejected", message.get());
            webkit_script_message_reply_return_value(m_reply.get(), value.get());
        }
        m_reply.reset();
    }

    // The page's script channel carries only JSON-like values (an ArrayBuffer arrives as an
    // empty object), so bytes take the custom scheme instead: they are parked under one-time
    // addresses that the page fetches, and the reply is an object naming them, the total length
    // and the part size. It is the only non-string reply, which is how the page tells them apart.
    void send_bytes(std::vector<std::uint8_t> bytes) {
        if (!m_reply) {
            return;
        }
        const auto length = static_cast<double>(bytes.size());
        const auto parked_addresses = park_reply_bytes(m_label, m_load, std::move(bytes));
        if (!parked_addresses) {
            // The page that asked has gone; nothing is kept for the one shown now.
            send(false, std::string(texts::unanswered));
            return;
        }
        const std::vector<std::string>& addresses = *parked_addresses;
        auto parts = adopt(jsc_value_new_array(m_context.get(), G_TYPE_NONE));
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            auto address = adopt(jsc_value_new_string(m_context.get(), addresses[i].c_str()));
            jsc_value_object_set_property_at_index(parts.get(), static_cast<guint>(i),
                                                   address.get());
        }
        auto value = adopt(jsc_value_new_object(m_context.get(), nullptr, nullptr));
        jsc_value_object_set_property(value.get(), "bytes", parts.get());
        auto total = adopt(jsc_value_new_number(m_context.get(), length));
        jsc_value_object_set_property(value.get(), "length", total.get());
        auto part_size = adopt(
            jsc_value_new_number(m_context.get(), static_cast<double>(ParkedReplies::k_part_size)));
        jsc_value_object_set_property(value.get(), "partSize", part_size.get());
        webkit_script_message_reply_return_value(m_reply.get(), value.get());
        m_reply.reset();
    }

private:
    ScriptReplyPtr m_reply;
    GObjectPtr<JSCContext> m_context;
    std::string m_label;  // the window whose page made the call
    std::uint64_t m_load; // and which of its page loads
};

// Copies of the responder's functions may be dropped on any thread; the last one hands the
// pending reply back to the main thread to be destroyed there.
Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context,
                         const std::string& label) {
    std::shared_ptr<PendingReply> pending(
        new PendingReply(reply, context, label, parked().current_load(label)),
        [](PendingReply* last) { on_main_thread([last] { delete last; }); });
    return Responder(
        [pending](bool ok, std::string text) {
            on_main_thread([pending, ok, text = std::move(text)]() mutable {
                pending->send(ok, std::move(text));
            });
        },
        [pending](std::vector<std::uint8_t> bytes) {
            auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
            on_main_thread([pending, shared] { pending->send_bytes(std::move(*shared)); });
        });
}

// ---------------------------------------------------------------------------------------------
// Messages

// What the handlers of one window's channel need, freed with each connection.
struct Receiver {
    PageChannel* channel;
    std::string label;
};

void free_receiver_cb(gpointer data, GClosure*) {
    delete static_cast<Receiver*>(data);
}

constexpr std::string_view k_token_placeholder = "@TOKEN@";

// A message is the page object's JSON text: {token, cmd} with either `payload` (the arguments)
// or `bytes` (a raw buffer in Base64).
template <typename Accepts>
Result<Invoke> read_message(JSCValue* value, const Accepts& accepts_token) {
    if (!jsc_value_is_string(value)) {
        return fail(std::string(texts::malformed_call));
    }
    std::optional<nlohmann::json> message;
    {
        GCharPtr text(jsc_value_to_string(value));
        const std::string_view view(text.get());
        note_transfer(view.size());
        message = read_json(view);
    }
    if (!message || !message->is_object() || !message->contains("cmd") ||
        !(*message)["cmd"].is_string()) {
        return fail(std::string(texts::malformed_call));
    }
    const auto token = message->find("token");
    if (token == message->end() || !token->is_string() ||
        !accepts_token(token->get_ref<const std::string&>())) {
        return fail(std::string(texts::not_own_page));
    }
    Invoke invoke;
    invoke.command = std::move((*message)["cmd"].get_ref<std::string&>());
    if (auto bytes = message->find("bytes"); bytes != message->end() && bytes->is_string()) {
        const std::string& encoded = bytes->get_ref<const std::string&>();
        gsize size = 0;
        GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(encoded.c_str(), &size)));
        const auto* begin = reinterpret_cast<const std::uint8_t*>(decoded.get());
        invoke.payload = BytesPayload{std::vector<std::uint8_t>(begin, begin + size)};
    } else if (auto payload = message->find("payload"); payload != message->end()) {
        invoke.payload = std::move(*payload);
    } else {
        invoke.payload = nlohmann::json::object();
    }
    return invoke;
}

} // namespace

PageChannel::PageChannel(PageAddress page_address, Deliver deliver)
    : m_page_address(std::move(page_address)), m_deliver(std::move(deliver)) {}

std::string_view PageChannel::page_object() {
    return page_object_js;
}

void PageChannel::attach(WebKitUserContentManager* manager, WebKitWebView* web_view,
                         const std::string& label) {
    m_tokens.erase(label);
    renew_token(label, manager);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_channel,
                                                                           nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + k_channel;
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(&PageChannel::script_message_cb),
                          new Receiver{this, label}, &free_receiver_cb, GConnectFlags(0));
    g_signal_connect_data(web_view, "load-changed", G_CALLBACK(&PageChannel::load_changed_cb),
                          new Receiver{this, label}, &free_receiver_cb, GConnectFlags(0));
}

void PageChannel::renew_token(const std::string& label, WebKitUserContentManager* manager) {
    PageTokens& tokens = m_tokens[label];
    tokens.previous = std::move(tokens.current);
    tokens.current = random_token();
    std::string script = m_page_script;
    if (const auto at = script.find(k_token_placeholder); at != std::string::npos) {
        script.replace(at, k_token_placeholder.size(), tokens.current);
    }
    install_page_script(manager, script);
}

// A page script holds its token as long as its page lives, and a leaked one is of no use once
// the page has been reloaded: every load that starts installs the script with a new token, before
// the new page's document (and with it the page script) can exist.
void PageChannel::load_changed_cb(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
    auto* receiver = static_cast<Receiver*>(data);
    PageChannel& channel = *receiver->channel;
    if (event == WEBKIT_LOAD_STARTED) {
        channel.renew_token(receiver->label, webkit_web_view_get_user_content_manager(web_view));
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        channel.m_tokens[receiver->label].previous.clear();
        // The old page is gone now: what was parked for it goes too. Until the commit it lived,
        // and a navigation that is given up leaves it there.
        parked().begin_load(receiver->label);
    }
}

void PageChannel::receive(const std::string& label, JSCValue* value,
                          WebKitScriptMessageReply* reply) {
    Responder responder = make_responder(reply, jsc_value_get_context(value), label);
    // The window must still show one of our own pages: a page it has navigated to since may not
    // speak for it.
    const std::optional<std::string> address = m_page_address(label);
    if (!address || !is_own_page(*address)) {
        responder.reject(std::string(texts::not_own_page));
        return;
    }
    const auto tokens = m_tokens.find(label);
    if (tokens == m_tokens.end()) {
        responder.reject(std::string(texts::not_own_page));
        return;
    }
    auto invoke =
        read_message(value, [&](std::string_view token) { return tokens->second.accepts(token); });
    if (!invoke) {
        responder.reject(std::move(invoke).error());
        return;
    }
    invoke.value().responder = std::move(responder);
    invoke.value().window_label = label;
    invoke.value().webview_label = label;
    m_deliver(std::move(invoke).value(), *address);
}

bool PageChannel::is_reply_path(std::string_view path) {
    return path.starts_with(k_reply_prefix);
}

void PageChannel::window_closed(const std::string& label) {
    parked().end_window(label);
}

void PageChannel::serve_reply(WebKitURISchemeRequest* request, std::string_view path,
                              const std::string* label) {
    // Only our own pages may take a reply, and only the page load whose call announced it.
    WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = web_view ? webkit_web_view_get_uri(web_view) : nullptr;
    if (!label || !page || !is_own_page(page)) {
        GErrorPtr failure(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED,
                                              texts::reply_not_own_page));
        webkit_uri_scheme_request_finish_error(request, failure.get());
        return;
    }
    GBytesPtr bytes = parked().take(path, *label);
    if (!bytes) {
        GErrorPtr failure(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, texts::reply_taken));
        webkit_uri_scheme_request_finish_error(request, failure.get());
        return;
    }
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A C frame calls this: no exception may leave it.
gboolean PageChannel::script_message_cb(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer data) {
    auto* receiver = static_cast<Receiver*>(data);
    try {
        receiver->channel->receive(receiver->label, value, reply);
    } catch (const std::exception& error) {
        webkit_script_message_reply_return_error_message(reply, error.what());
    }
    return TRUE;
}

} // namespace pendra::shell
