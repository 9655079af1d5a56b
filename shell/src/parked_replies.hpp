// Byte replies parked for the page that asked for them, until it fetches them from our scheme.
// Each belongs to one window's page load: only that window may take it, once, and a new load or
// the window's end drops what its earlier page left. Main thread only, like the scheme handler.
#pragma once

#include "gobject_ptr.hpp"

#include <glib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

class ParkedReplies {
public:
    // The part size of parked bytes: the scheme hands a response to the page in small pieces, one
    // round trip each, so the page fetches parts of this size side by side instead.
    static constexpr std::size_t k_part_size = 8 << 20;

    // The page load that the window `label` shows now; a new one drops what the last one left.
    std::uint64_t current_load(const std::string& label) const;
    void begin_load(const std::string& label);
    // The window is gone: nothing of it stays.
    void end_window(const std::string& label);

    // Parks `whole` in parts of `part_size` for the page load `load` of `label` and returns the
    // parts' paths below `prefix`, in order; nothing when that load is no longer current (the
    // page that asked has gone).
    std::optional<std::vector<std::string>> park(const std::string& label, std::uint64_t load,
                                                 GBytes* whole, std::string_view prefix,
                                                 std::size_t part_size = k_part_size);
    // The part under `path` for the window `label`, handed out once; null when there is none,
    // it was taken, it expired or it belongs to another window.
    GBytesPtr take(std::string_view path, const std::string& label);
    // Drops the parts under `paths` that are still there (their time is up).
    void expire(const std::vector<std::string>& paths);

    std::size_t size() const { return m_parts.size(); }

private:
    struct Part {
        std::string label;
        GBytesPtr bytes;
    };

    void drop_window(const std::string& label);

    std::map<std::string, Part, std::less<>> m_parts;
    std::map<std::string, std::uint64_t> m_loads;
};

} // namespace pendra::shell
