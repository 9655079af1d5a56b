// A page call as the shell hands it to a command handler or a plugin, and the shell's reader of
// string arguments.
#pragma once

#include "pendra/shell/result.hpp"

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

// Answers one call exactly once: resolve() with a JSON text, which the page receives parsed, or
// reject() with a text, with which the page's promise is rejected. Later answers are dropped.
class Responder {
public:
    using Send = std::function<void(bool ok, std::string text)>;

    Responder() = default;
    explicit Responder(Send send) : m_send(std::move(send)) {}

    void resolve(std::string json_body) { answer(true, std::move(json_body)); }
    void reject(std::string text) { answer(false, std::move(text)); }
    bool answered() const { return !m_send; }

private:
    void answer(bool ok, std::string text) {
        if (m_send) {
            auto send = std::move(m_send);
            m_send = nullptr;
            send(ok, std::move(text));
        }
    }

    Send m_send;
};

struct Invoke {
    std::string command;
    Payload payload;
    Responder responder;
    AppHandle* app = nullptr;
    std::string window_label;
    std::string webview_label;
};

// "invalid args `K` for command `C`: " + detail.
std::string argument_error(std::string_view command, std::string_view key, std::string_view detail);

// The string value of `key` in the call's arguments, or the argument error that refuses the
// call: missing key (also when the arguments are not an object), a value of another type, or a
// bytes payload.
Result<std::string> string_arg(const Invoke& invoke, std::string_view key);

} // namespace pendra::shell
