// The page channel: one script message handler per window, the checks that every message passes,
// and the replies, which go back on the main thread whichever thread answers.
#include "page_channel.hpp"

#include "gobject_ptr.hpp"
#include "json_reader.hpp"
#include "message_body.hpp"
#include "page_object_js.hpp"
#include "parked_replies.hpp"
#include "pendra/shell/result.hpp"
#include "pendra/shell/utf8.hpp"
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
#include <span>
#include <utility>
#include <variant>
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

// Where the answer to one page call goes: the reply of a script message, or the reply to a
// message of the web process's page transport.
class ReplyTarget {
public:
    ReplyTarget(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_script_reply(webkit_script_message_reply_ref(reply)),
          m_context(static_cast<JSCContext*>(g_object_ref(context))) {}
    explicit ReplyTarget(WebKitUserMessage* message) : m_message(retain(message)) {}

    bool speaks_bytes() const { return m_message != nullptr; }

    void resolve(std::string text) {
        if (m_message) {
            reply_with(transport::resolve, std::string_view(text));
            return;
        }
        // The text is freed as soon as the script value holds its own copy.
        GObjectPtr<JSCValue> value;
        {
            GBytesPtr bytes = bytes_taking(std::move(text));
            value = adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes.get()));
        }
        webkit_script_message_reply_return_value(m_script_reply.get(), value.get());
    }

    // A reply whose long texts the transport carries apart from its JSON text; the script
    // messages carry it whole.
    void resolve(JsonReply reply) {
        if (!m_message) {
            resolve(std::move(reply).joined());
            return;
        }
        const std::string json = reply.json();
        const std::vector<std::string> texts = std::move(reply).take_texts();
        std::vector<std::string_view> parts{json};
        parts.insert(parts.end(), texts.begin(), texts.end());
        reply_with(transport::resolve, parts);
    }

    void reject(const std::string& text) {
        if (m_message) {
            reply_with(transport::reject, std::string_view(text));
        } else if (text.find('\0') == std::string::npos) {
            webkit_script_message_reply_return_error_message(m_script_reply.get(), text.c_str());
        } else {
            // The error message is a C string, which would end at the NUL (a command name may
            // hold one). Such a text travels as {rejected: text}, which the page object turns
            // back into the rejection.
            GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
            auto message = adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes.get()));
            auto value = adopt(jsc_value_new_object(m_context.get(), nullptr, nullptr));
            jsc_value_object_set_property(value.get(), "rejected", message.get());
            webkit_script_message_reply_return_value(m_script_reply.get(), value.get());
        }
    }

    // Only for a target that speaks bytes: the page receives them as an ArrayBuffer.
    void resolve_bytes(const std::vector<std::uint8_t>& bytes) {
        reply_with(transport::bytes,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // The reply of a script message whose answer is an object naming parked bytes.
    void resolve_parked(const std::vector<std::string>& addresses, double length) {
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
        webkit_script_message_reply_return_value(m_script_reply.get(), value.get());
    }

private:
    void reply_with(const char* name, std::string_view body) {
        reply_with(name, std::span<const std::string_view>(&body, 1));
    }
    void reply_with(const char* name, std::span<const std::string_view> parts) {
        PackedBody packed;
        if (!pack_parts(parts, packed)) {
            // Slower, but it may still get through.
            pack_parts_inline(parts, packed);
        }
        webkit_user_message_send_reply(
            m_message.get(),
            webkit_user_message_new_with_fd_list(name, packed.parameters, packed.fds.get()));
    }

    ScriptReplyPtr m_script_reply;
    GObjectPtr<JSCContext> m_context;
    GObjectPtr<WebKitUserMessage> m_message;
};

// One pending answer to a page call. Whoever holds the last copy of the responder holds this; if
// it is dropped unanswered the page is told so rather than waiting for ever. Only used and
// destroyed on the main thread.
class PendingReply {
public:
    PendingReply(ReplyTarget target, std::string label, std::uint64_t load)
        : m_target(std::move(target)), m_label(std::move(label)), m_load(load) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (m_target) {
            send(false, std::string(texts::unanswered));
        }
    }

    void send(bool ok, std::string text) {
        if (!m_target) {
            return;
        }
        note_transfer(text.size());
        if (ok) {
            m_target->resolve(std::move(text));
        } else {
            m_target->reject(text);
        }
        m_target.reset();
    }

    void send_reply(JsonReply reply) {
        if (!m_target) {
            return;
        }
        note_transfer(reply.size());
        m_target->resolve(std::move(reply));
        m_target.reset();
    }

    // The page's script channel carries only JSON-like values (an ArrayBuffer arrives as an
    // empty object), so there bytes take the custom scheme instead: they are parked under
    // one-time addresses that the page fetches, and the reply is an object naming them, the
    // total length and the part size. It is the only non-string reply, which is how the page
    // tells them apart. The page transport carries the bytes themselves.
    void send_bytes(std::vector<std::uint8_t> bytes) {
        if (!m_target) {
            return;
        }
        note_transfer(bytes.size());
        if (m_target->speaks_bytes()) {
            m_target->resolve_bytes(bytes);
            m_target.reset();
            return;
        }
        const auto length = static_cast<double>(bytes.size());
        const auto parked_addresses = park_reply_bytes(m_label, m_load, std::move(bytes));
        if (!parked_addresses) {
            // The page that asked has gone; nothing is kept for the one shown now.
            send(false, std::string(texts::unanswered));
            return;
        }
        m_target->resolve_parked(*parked_addresses, length);
        m_target.reset();
    }

private:
    std::optional<ReplyTarget> m_target;
    std::string m_label;  // the window whose page made the call
    std::uint64_t m_load; // and which of its page loads
};

// Copies of the responder's functions may be dropped on any thread; the last one hands the
// pending reply back to the main thread to be destroyed there.
Responder make_responder(ReplyTarget target, const std::string& label) {
    std::shared_ptr<PendingReply> pending(
        new PendingReply(std::move(target), label, parked().current_load(label)),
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
        },
        [pending](JsonReply reply) {
            auto shared = std::make_shared<JsonReply>(std::move(reply));
            on_main_thread([pending, shared] { pending->send_reply(std::move(*shared)); });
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
// or `bytes` (a raw buffer in Base64). Through the transport, long texts among the arguments may
// come apart from it, unescaped, each in its own part of the body: then `texts` names the members
// of `payload` that they are, in order, and holds their places.
template <typename Accepts>
Result<Invoke> read_message(std::string_view text, std::span<const std::string_view> texts,
                            const Accepts& accepts_token) {
    note_transfer(text.size());
    std::optional<nlohmann::json> message = read_json(text);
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
    const auto names = message->find("texts");
    if (names == message->end()) {
        if (!texts.empty()) {
            return fail(std::string(texts::malformed_call));
        }
        return invoke;
    }
    auto* payload = std::get_if<nlohmann::json>(&invoke.payload);
    if (!names->is_array() || names->size() != texts.size() || !payload || !payload->is_object()) {
        return fail(std::string(texts::malformed_call));
    }
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const nlohmann::json& name = (*names)[index];
        if (!name.is_string() || !is_valid_utf8(texts[index])) {
            return fail(std::string(texts::malformed_call));
        }
        const auto member = payload->find(name.get_ref<const std::string&>());
        if (member == payload->end()) {
            return fail(std::string(texts::malformed_call));
        }
        *member = std::string(texts[index]);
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
    g_signal_connect_data(web_view, "user-message-received",
                          G_CALLBACK(&PageChannel::user_message_cb), new Receiver{this, label},
                          &free_receiver_cb, GConnectFlags(0));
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

void PageChannel::receive(const std::string& label, const std::optional<std::string_view>& text,
                          std::span<const std::string_view> texts, Responder responder) {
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
    if (!text) {
        responder.reject(std::string(texts::malformed_call));
        return;
    }
    auto invoke = read_message(
        *text, texts, [&](std::string_view token) { return tokens->second.accepts(token); });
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
        std::optional<std::string_view> text;
        GCharPtr utf8;
        if (jsc_value_is_string(value)) {
            utf8.reset(jsc_value_to_string(value));
            text = utf8.get();
        }
        receiver->channel->receive(
            receiver->label, text, {},
            make_responder(ReplyTarget(reply, jsc_value_get_context(value)), receiver->label));
    } catch (const std::exception& error) {
        webkit_script_message_reply_return_error_message(reply, error.what());
    }
    return TRUE;
}

// The page transport's messages arrive at the web view of the page that sent them. A C frame
// calls this: no exception may leave it.
gboolean PageChannel::user_message_cb(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::string_view(webkit_user_message_get_name(message)) != transport::call) {
        return FALSE;
    }
    auto* receiver = static_cast<Receiver*>(data);
    try {
        std::optional<std::string_view> text;
        std::span<const std::string_view> texts;
        const std::optional<Body> body = unpack_body(webkit_user_message_get_parameters(message),
                                                     webkit_user_message_get_fd_list(message));
        if (body) {
            text = body->parts.front();
            texts = std::span(body->parts).subspan(1);
        }
        receiver->channel->receive(receiver->label, text, texts,
                                   make_responder(ReplyTarget(message), receiver->label));
    } catch (const std::exception& error) {
        ReplyTarget(message).reject(error.what());
    }
    return TRUE;
}

} // namespace pendra::shell
