// Answering page calls.
#include "pendra/shell/invoke.hpp"

namespace pendra::shell {

void Responder::resolve_bytes(std::vector<std::uint8_t> bytes) {
    if (!m_send) {
        return;
    }
    // The byte sender is moved out before clear(), so it outlives the clearing and is called only
    // once; with no byte sender, the bytes are answered as a JSON array of numbers.
    if (m_send_bytes) {
        auto send = std::move(m_send_bytes);
        clear();
        send(std::move(bytes));
        return;
    }
    answer(true, nlohmann::json(bytes).dump());
}

void Responder::resolve(JsonReply reply) {
    if (!m_send) {
        return;
    }
    if (m_send_reply) {
        auto send = std::move(m_send_reply);
        clear();
        send(std::move(reply));
        return;
    }
    answer(true, std::move(reply).joined());
}

// Compact output without ASCII escaping; invalid UTF-8 in a string becomes U+FFFD instead of
// making dump throw.
std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace pendra::shell
