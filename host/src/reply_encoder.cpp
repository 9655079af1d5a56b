// The replies' shapes; the strings' encoding is the shell's.
#include "reply_encoder.hpp"

#include <cstddef>
#include <utility>

namespace pendra::host {

namespace {

// Replies start small (most are a status message and a null) and grow geometrically.
constexpr std::size_t initial_capacity = 128;

// The reserve only avoids early regrowth; the JSON text is still appended in full however long it
// gets.
std::string reply_buffer() {
    std::string out;
    out.reserve(initial_capacity);
    return out;
}

} // namespace

std::string encode_string_reply(std::string_view message) {
    std::string out = reply_buffer();
    append_json_string(out, message);
    return out;
}

// A message "m" with no content gives ["m",null]. The content is taken by value, so it can be
// moved into the reply.
shell::JsonReply command_reply(std::string_view message, std::optional<std::string> content) {
    shell::JsonReply reply;
    reply.append("[");
    reply.append_string(message);
    reply.append(",");
    if (content) {
        reply.append_text(std::move(*content));
    } else {
        reply.append("null");
    }
    reply.append("]");
    return reply;
}

shell::JsonReply folder_reply(std::string_view message, std::optional<FolderMap> files) {
    shell::JsonReply reply;
    reply.append("[");
    reply.append_string(message);
    reply.append(",");
    if (files) {
        reply.append("{");
        // The flag puts a comma between entries but not before the first. Entries follow the map's
        // own iteration order.
        bool first = true;
        for (auto& [name, text] : *files) {
            if (!first) {
                reply.append(",");
            }
            first = false;
            reply.append_string(name);
            reply.append(":");
            // Each text is moved out of this function's own copy of the map, so the caller's map
            // is left as it was.
            reply.append_text(std::move(text));
        }
        reply.append("}");
    } else {
        reply.append("null");
    }
    reply.append("]");
    return reply;
}

// The content passes by const reference into a by-value parameter, so command_reply works on a
// copy and the caller keeps its text.
std::string encode_command_reply(std::string_view message,
                                 const std::optional<std::string>& content) {
    return command_reply(message, content).joined();
}

// The same holds here: the whole map is copied before its texts are moved into the reply.
std::string encode_folder_reply(std::string_view message, const std::optional<FolderMap>& files) {
    return folder_reply(message, files).joined();
}

} // namespace pendra::host
