// The store of parked byte replies.
#include "parked_replies.hpp"

#include "random_token.hpp"

#include <algorithm>

namespace pendra::shell {

// A label never seen reports load 0, so parking under load 0 succeeds for a window that has not
// yet begun a load.
std::uint64_t ParkedReplies::current_load(const std::string& label) const {
    const auto found = m_loads.find(label);
    return found == m_loads.end() ? 0 : found->second;
}

void ParkedReplies::begin_load(const std::string& label) {
    // The serial is raised first, so any later park that still carries the old load fails; the
    // parts the earlier load left are then dropped.
    ++m_loads[label];
    drop_window(label);
}

void ParkedReplies::end_window(const std::string& label) {
    // The serial stays, so that a window opened later under the same label never matches a load
    // of this one.
    ++m_loads[label];
    drop_window(label);
}

std::optional<std::vector<std::string>> ParkedReplies::park(const std::string& label,
                                                            std::uint64_t load, GBytes* whole,
                                                            std::string_view prefix,
                                                            std::size_t part_size) {
    if (load != current_load(label)) {
        return std::nullopt;
    }
    const std::size_t size = g_bytes_get_size(whole);
    std::vector<std::string> paths;
    std::size_t offset = 0;
    // A do-while, so an empty reply still yields one empty part and one path. Example: 20 MiB in 8
    // MiB parts gives slices at offsets 0, 8 and 16 MiB, of lengths 8, 8 and 4 MiB.
    do {
        const std::size_t length = std::min(part_size, size - offset);
        std::string path = std::string(prefix) + random_token();
        m_parts.emplace(path,
                        Part{label, GBytesPtr(g_bytes_new_from_bytes(whole, offset, length))});
        paths.push_back(std::move(path));
        offset += length;
    } while (offset < size);
    return paths;
}

GBytesPtr ParkedReplies::take(std::string_view path, const std::string& label) {
    const auto found = m_parts.find(path);
    if (found == m_parts.end() || found->second.label != label) {
        return nullptr;
    }
    // The bytes are moved out before the entry is erased, so a second take of the same path finds
    // nothing and returns null.
    GBytesPtr bytes = std::move(found->second.bytes);
    m_parts.erase(found);
    return bytes;
}

void ParkedReplies::expire(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        // Paths already taken or dropped are absent from the map, and erasing them does nothing.
        m_parts.erase(path);
    }
}

void ParkedReplies::drop_window(const std::string& label) {
    std::erase_if(m_parts, [&](const auto& entry) { return entry.second.label == label; });
}

} // namespace pendra::shell
