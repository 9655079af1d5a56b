// The shell's extension of the web process: a direct way from our own pages to the UI process.
//
// The script-message channel serialises every call into the engine's own format and copies it
// several times on each side, which for a whole file costs far more than the file's own reading
// or writing. This transport carries the page object's message text as a user message of the web
// page instead, a large one in a sealed memory file that the other side maps, with long texts
// beside the JSON unescaped, and brings the answer back the same way. The page object finds it on
// the window of the top frame of our own pages, takes it before any script of the page runs and
// removes it from there; the UI process applies the same checks to what arrives here as to the
// script messages.
#include "gobject_ptr.hpp"
#include "message_body.hpp"

#include <webkit2/webkit-web-extension.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pendra::shell {

namespace {

// The global under which the page object finds the transport, once.
constexpr const char* k_transport_name = "__VELTO_TRANSPORT__";
constexpr std::string_view k_own_scheme = "velto:";

constexpr const char* k_not_sent = "the call could not be sent";
constexpr const char* k_unanswered = "the call ended without an answer";

WebKitWebExtension* s_extension = nullptr;

// ---------------------------------------------------------------------------------------------
// Answers

// A call on its way: the page that made it and the settling functions of its promise, which stay
// alive as long as these references do.
struct PendingCall {
    GObjectPtr<JSCContext> context;
    GObjectPtr<JSCValue> resolve;
    GObjectPtr<JSCValue> reject;
};

void settle(JSCValue* function, JSCValue* value) {
    GObjectPtr<JSCValue> outcome(
        jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

void reject_with(const PendingCall& call, const char* text) {
    auto value = adopt(jsc_value_new_string(call.context.get(), text));
    settle(call.reject.get(), value.get());
}

// The body's bytes copied into the page's memory, as one ArrayBuffer. (The engine keeps every
// ArrayBuffer's memory in a region of its own, so none can be made over the body's mapping.)
GObjectPtr<JSCValue> buffer_of(JSCContext* context, GBytes* bytes) {
    gsize size = 0;
    gconstpointer data = g_bytes_get_data(bytes, &size);
    auto array = adopt(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size));
    if (size > 0) {
        gsize length = 0;
        memcpy(jsc_value_typed_array_get_data(array.get(), &length), data, size);
    }
    return adopt(jsc_value_typed_array_get_buffer(array.get()));
}

// What the page's promise settles with: for a JSON reply in one short part, and for a
// rejection, the text as a string; for a longer one, its parts' UTF-8 bytes as an array of
// Uint8Arrays over one buffer (the page object decodes them, which is faster than making strings
// here for large texts): the JSON text first, then each text that travelled apart from it; for
// bytes, their ArrayBuffer.
JSCValue* value_of(JSCContext* context, std::string_view kind, const Body& body) {
    if (kind == transport::reject || (kind == transport::resolve && body.parts.size() == 1 &&
                                      body.parts.front().size() <= k_inline_body_limit)) {
        const std::string_view text = body.parts.front();
        GBytesPtr bytes(g_bytes_new(text.data(), text.size()));
        return jsc_value_new_string_from_bytes(context, bytes.get());
    }
    auto buffer = buffer_of(context, body.bytes.get());
    if (kind == transport::bytes) {
        return buffer.release();
    }
    JSCValue* parts = jsc_value_new_array(context, G_TYPE_NONE);
    const char* start = body.parts.front().data();
    for (std::size_t index = 0; index < body.parts.size(); ++index) {
        const std::string_view part = body.parts[index];
        auto view = adopt(jsc_value_new_typed_array_with_buffer(
            buffer.get(), JSC_TYPED_ARRAY_UINT8, static_cast<gsize>(part.data() - start),
            static_cast<gssize>(part.size())));
        jsc_value_object_set_property_at_index(parts, static_cast<guint>(index), view.get());
    }
    return parts;
}

void call_answered_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    ErrorOut error;
    GObjectPtr<WebKitUserMessage> reply(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
    if (!reply) {
        reject_with(*call, k_unanswered);
        return;
    }
    const std::string_view kind(webkit_user_message_get_name(reply.get()));
    const std::optional<Body> body = unpack_body(webkit_user_message_get_parameters(reply.get()),
                                                 webkit_user_message_get_fd_list(reply.get()));
    if (!body ||
        (kind != transport::resolve && kind != transport::reject && kind != transport::bytes)) {
        reject_with(*call, k_unanswered);
        return;
    }
    auto value = adopt(value_of(call->context.get(), kind, *body));
    settle(kind == transport::reject ? call->reject.get() : call->resolve.get(), value.get());
}

// ---------------------------------------------------------------------------------------------
// Calls

// A call about to be sent: its page and how its body is packed.
struct CallStart {
    guint64 page_id;
    PackedBody packed;
    bool ready;
};

// Runs inside the promise's constructor: sends the call, or rejects at once when it cannot.
void start_call_cb(JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* start = static_cast<CallStart*>(data);
    auto call = std::make_unique<PendingCall>();
    call->context = retain(jsc_value_get_context(resolve));
    call->resolve = retain(resolve);
    call->reject = retain(reject);
    WebKitWebPage* page = webkit_web_extension_get_page(s_extension, start->page_id);
    if (!page || !start->ready) {
        if (start->packed.parameters) {
            g_variant_unref(g_variant_ref_sink(start->packed.parameters));
        }
        reject_with(*call, k_not_sent);
        return;
    }
    WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
        transport::call, start->packed.parameters, start->packed.fds.get());
    webkit_web_page_send_message_to_view(page, message, nullptr, &call_answered_cb, call.release());
}

JSCValue* call_promise(JSCContext* context, CallStart& start) {
    return jsc_value_new_promise(context, &start_call_cb, &start);
}

guint64 page_of(gpointer data) {
    return *static_cast<guint64*>(data);
}

// send(text): a call whose message is a text (the page object sends short ones this way).
JSCValue* send_cb(JSCValue* text, gpointer data) {
    CallStart start{page_of(data), {}, false};
    if (jsc_value_is_string(text)) {
        GBytesPtr bytes(jsc_value_to_string_as_bytes(text));
        gsize size = 0;
        const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        const std::string_view part(chars, size);
        start.ready = pack_parts({&part, 1}, start.packed);
    }
    return call_promise(jsc_value_get_context(text), start);
}

// A count that a list of the page object's holds: a whole number from 0 on.
std::optional<std::uint64_t> count_of(JSCValue* value) {
    const double count = jsc_value_is_number(value) ? jsc_value_to_double(value) : -1;
    if (!(count >= 0 && count <= 1e15) ||
        count != static_cast<double>(static_cast<std::uint64_t>(count))) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(count);
}

// The length of a list of the page object's: an object with a length and its elements by index.
std::optional<std::uint64_t> length_of(JSCValue* list) {
    if (!jsc_value_is_object(list)) {
        return std::nullopt;
    }
    auto length = adopt(jsc_value_object_get_property(list, "length"));
    return count_of(length.get());
}

// The sizes of a list of counts.
std::optional<std::vector<std::uint64_t>> sizes_of(JSCValue* list) {
    const auto length = length_of(list);
    if (!length) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> sizes;
    for (guint index = 0; index < *length; ++index) {
        auto element = adopt(jsc_value_object_get_property_at_index(list, index));
        const auto size = count_of(element.get());
        if (!size) {
            return std::nullopt;
        }
        sizes.push_back(*size);
    }
    return sizes;
}

// The bytes of a list of Uint8Arrays each followed by how many of its first bytes count. The
// views point into the arrays, which the list keeps alive while the call is made.
std::optional<std::vector<std::string_view>> pieces_of(JSCValue* list) {
    const auto length = length_of(list);
    if (!length || *length % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    for (guint index = 0; index < *length; index += 2) {
        auto bytes = adopt(jsc_value_object_get_property_at_index(list, index));
        auto used = adopt(jsc_value_object_get_property_at_index(list, index + 1));
        const auto count = count_of(used.get());
        if (!count || !jsc_value_is_typed_array(bytes.get()) ||
            jsc_value_typed_array_get_type(bytes.get()) != JSC_TYPED_ARRAY_UINT8) {
            return std::nullopt;
        }
        gsize size = 0;
        const auto* data =
            static_cast<const char*>(jsc_value_typed_array_get_data(bytes.get(), &size));
        if (*count > size) {
            return std::nullopt;
        }
        pieces.emplace_back(data, static_cast<std::size_t>(*count));
    }
    return pieces;
}

// sendParts(pieces, sizes): a call whose body is the bytes of `pieces` one after the other (see
// pieces_of), made of parts of the byte sizes in the list `sizes`: the message text, then each
// text that travels apart from it. Null, and nothing sent, when no memory file can take it: the
// page object then sends the call by the script messages.
JSCValue* send_parts_cb(JSCValue* pieces_list, JSCValue* sizes, gpointer data) {
    JSCContext* context = jsc_value_get_context(pieces_list);
    CallStart start{page_of(data), {}, false};
    const auto pieces = pieces_of(pieces_list);
    const auto part_sizes = sizes_of(sizes);
    if (pieces && part_sizes) {
        start.ready = pack_body(*pieces, *part_sizes, start.packed);
        if (!start.ready && !part_sizes->empty()) {
            return jsc_value_new_null(context);
        }
    }
    return call_promise(context, start);
}

// ---------------------------------------------------------------------------------------------
// Installing the transport

void window_object_cleared_cb(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    const char* address = webkit_frame_get_uri(frame);
    if (!webkit_frame_is_main_frame(frame) || !address ||
        !std::string_view(address).starts_with(k_own_scheme)) {
        return;
    }
    auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    const auto page_id = webkit_web_page_get_id(page);
    auto page_data = [page_id] { return new guint64(page_id); };
    GDestroyNotify free_page = [](gpointer data) { delete static_cast<guint64*>(data); };
    auto send =
        adopt(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(&send_cb), page_data(),
                                     free_page, JSC_TYPE_VALUE, 1, JSC_TYPE_VALUE));
    auto send_parts = adopt(
        jsc_value_new_function(context.get(), nullptr, G_CALLBACK(&send_parts_cb), page_data(),
                               free_page, JSC_TYPE_VALUE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    auto transport = adopt(jsc_value_new_object(context.get(), nullptr, nullptr));
    jsc_value_object_set_property(transport.get(), "send", send.get());
    jsc_value_object_set_property(transport.get(), "sendParts", send_parts.get());
    auto global = adopt(jsc_context_get_global_object(context.get()));
    jsc_value_object_define_property_data(global.get(), k_transport_name,
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, transport.get());
}

} // namespace

} // namespace pendra::shell

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    // Under a file size limit, which the web process inherits, a memory file larger than it
    // cannot be written: the write must then fail, and the call go by the script messages,
    // rather than the signal end the process.
    signal(SIGXFSZ, SIG_IGN);
    pendra::shell::s_extension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(&pendra::shell::window_object_cleared_cb), nullptr);
}
