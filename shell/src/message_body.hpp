// The body of a message between the UI process and the web process's page transport: one or more
// parts (a JSON text, then any long texts that travel beside it unescaped, or bytes), carried
// inside the message when small and in a sealed memory file when large, so that a whole file
// crosses without being copied through the IPC layer. Shared by the shell and its web-process
// extension; GLib only.
#pragma once

#include "gobject_ptr.hpp"

#include <gio/gunixfdlist.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pendra::shell {

// The names of the transport's messages. A call goes from the page to the UI process; its
// answer comes back as the reply to that message under one of the three other names.
namespace transport {
inline constexpr const char* call = "velto:call";
inline constexpr const char* resolve = "velto:resolve";
inline constexpr const char* reject = "velto:reject";
inline constexpr const char* bytes = "velto:bytes";
} // namespace transport

// Bodies up to this size travel inside the message itself; a memory file costs a few system
// calls more, which only pays off for large bodies.
inline constexpr std::size_t k_inline_body_limit = 64 * 1024;

struct PackedBody {
    GVariant* parameters = nullptr; // floating
    GObjectPtr<GUnixFDList> fds;    // null when the body is inline
};

// Packs the body that `pieces` make one after the other, whose parts have the sizes
// `part_sizes`: "(hat)" naming a sealed memory file in the file list when the body is large,
// otherwise "(ayat)" holding the bytes themselves, each with the part sizes. False, with nothing
// packed, when the sizes do not add up to the pieces, or when a large body finds no memory file
// (under a file size limit, or with no descriptors left).
[[nodiscard]] bool pack_body(std::span<const std::string_view> pieces,
                             std::span<const std::uint64_t> part_sizes, PackedBody& packed);
// The same with each piece a part of its own.
[[nodiscard]] bool pack_parts(std::span<const std::string_view> parts, PackedBody& packed);
// Packs the parts inside the message, whatever their size.
void pack_parts_inline(std::span<const std::string_view> parts, PackedBody& packed);

// A received body: its bytes (the inline bytes, or a private mapping of the memory file, which
// the bytes own) and its parts, which point into them.
struct Body {
    GBytesPtr bytes;
    std::vector<std::string_view> parts;
};

// The body of a message. A memory file must be sealed against being written, grown or shrunk, so
// that the sender can neither change what is read nor cut the mapping short under the reader.
// Nothing when the message carries no such body, or when its part sizes do not cover it exactly.
std::optional<Body> unpack_body(GVariant* parameters, GUnixFDList* fds);

} // namespace pendra::shell
