// cache: the editor's session document, stored as opaque text.
#include "commands.hpp"
#include "file_io.hpp"
#include "folders.hpp"
#include "messages.hpp"

namespace pendra::host {

CommandResult cache_session(const std::string& kind, const std::string& data) {
    const std::string path = session_file_path();
    // Before the kind is looked at: even a kind that is then refused leaves the file in place.
    if (auto ensured = ensure_exists(path, messages::create_session_file_failed); !ensured) {
        return {std::move(ensured).error(), std::nullopt};
    }
    if (kind == "load") {
        auto text = shell::read_text(path, shell::TextRule::Utf8, own_file_reads);
        if (!text) {
            return {std::string(messages::no_session_file), std::nullopt};
        }
        return {std::string(messages::found_session_file), std::move(text).value()};
    }
    if (kind == "save") {
        if (auto written = replace_contents(path, data); !written) {
            return {std::string(messages::session_save_failed), std::nullopt};
        }
        return {std::string(messages::saved_session), std::nullopt};
    }
    return {messages::invalid_kind(kind), std::nullopt};
}

} // namespace pendra::host
