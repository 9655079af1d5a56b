// A page call as the shell hands it to a command handler or a plugin, and how it is answered.
// arguments.hpp reads its arguments.
#pragma once

#include "pendra/shell/json_reply.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pendra::shell {

class AppHandle;

// The page passed raw bytes instead of a JSON value.
struct BytesPayload {
    std::vector<std::uint8_t> bytes;
};

using Payload = std::variant<nlohmann::json, BytesPayload>;

// Answers one call exactly once: resolve() with a JSON text (or a reply whose long texts are kept
// apart), which the page receives parsed, resolve_bytes() with raw bytes, which the page receives
// as an ArrayBuffer, or reject() with a text, with which the page's promise is rejected. Later
// answers are dropped. A responder may be moved to another thread and answered there: the
// transport behind it takes the answer back to the thread that owns the page.
class Responder {
public:
    using Send = std::function<void(bool ok, std::string text)>;
    using SendBytes = std::function<void(std::vector<std::uint8_t> bytes)>;
    using SendReply = std::function<void(JsonReply reply)>;

    Responder() = default;
    // Without `send_bytes`, byte answers reach `send` as a JSON array of byte values; without
    // `send_reply`, replies reach it as whole JSON texts.
    explicit Responder(Send send, SendBytes send_bytes = nullptr, SendReply send_reply = nullptr)
        : m_send(std::move(send)), m_send_bytes(std::move(send_bytes)),
          m_send_reply(std::move(send_reply)) {}

    void resolve(std::string json_body) { answer(true, std::move(json_body)); }
    void resolve(JsonReply reply);
    void reject(std::string text) { answer(false, std::move(text)); }
    void resolve_bytes(std::vector<std::uint8_t> bytes);
    bool answered() const { return !m_send; }

private:
    void answer(bool ok, std::string text) {
        if (m_send) {
            auto send = std::move(m_send);
            clear();
            send(ok, std::move(text));
        }
    }
    void clear() {
        m_send = nullptr;
        m_send_bytes = nullptr;
        m_send_reply = nullptr;
    }

    Send m_send;
    SendBytes m_send_bytes;
    SendReply m_send_reply;
};

struct Invoke {
    std::string command;
    Payload payload;
    Responder responder;
    AppHandle* app = nullptr;
    std::string window_label;
    std::string webview_label;
};

// The JSON text of `value` for a reply. Bytes in its strings that are not UTF-8 are replaced
// rather than thrown over: a stray byte in a file name must not lose the whole answer.
std::string json_text(const nlohmann::json& value);

} // namespace pendra::shell
