// Message bodies in memory files: made with memfd_create, written whole, then sealed.
#include "message_body.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace pendra::shell {

namespace {

// The three seals that unpack_body demands of a memory file before mapping it.
constexpr int k_required_seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// Owns one descriptor and closes it on destruction unless release() has handed it on; a negative
// value means none.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// write may take fewer bytes than offered, so this loops until the piece is gone; an interrupted
// call is retried, and any other error gives false.
bool write_whole(int fd, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t written = write(fd, piece.data(), piece.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A sealed memory file that holds the pieces one after the other; -1 when none can be made.
int body_file(std::span<const std::string_view> pieces) {
    // MFD_ALLOW_SEALING is needed for the F_ADD_SEALS below. Every early return closes the file
    // through its owner.
    FileDescriptor file(memfd_create("velto-body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (file.get() < 0) {
        return -1;
    }
    for (std::string_view piece : pieces) {
        if (!write_whole(file.get(), piece)) {
            return -1;
        }
    }
    // F_SEAL_SEAL also stops any seal being added afterwards.
    if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SEAL | k_required_seals) != 0) {
        return -1;
    }
    return file.release();
}

GVariant* sizes_variant(std::span<const std::uint64_t> part_sizes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, part_sizes.data(), part_sizes.size(),
                                     sizeof(std::uint64_t));
}

// The pieces are joined into one string sized to the total, and g_variant_new_fixed_array copies
// it, so `body` may go out of scope. An inline body carries no descriptors, so any file list is
// dropped.
void pack_inline(std::span<const std::string_view> pieces, std::span<const std::uint64_t> sizes,
                 std::size_t total, PackedBody& packed) {
    std::string body;
    body.reserve(total);
    for (std::string_view piece : pieces) {
        body.append(piece);
    }
    packed.parameters = g_variant_new(
        "(@ay@at)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1),
        sizes_variant(sizes));
    packed.fds.reset();
}

std::size_t total_of(std::span<const std::string_view> pieces) {
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        total += piece.size();
    }
    return total;
}

std::vector<std::uint64_t> sizes_of(std::span<const std::string_view> parts) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(parts.size());
    for (std::string_view part : parts) {
        sizes.push_back(part.size());
    }
    return sizes;
}

// What the GBytes free function needs to unmap the file.
struct Mapping {
    void* address;
    std::size_t size;
};

// The bytes of a sealed memory file, mapped privately.
GBytesPtr map_body_file(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        (fcntl(fd, F_GET_SEALS) & k_required_seals) != k_required_seals) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file becomes empty bytes.
    if (size == 0) {
        return GBytesPtr(g_bytes_new(nullptr, 0));
    }
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    // The GBytes owns the mapping: when its last reference goes, the mapping is unmapped and this
    // record deleted.
    auto* mapping = new Mapping{address, size};
    return GBytesPtr(g_bytes_new_with_free_func(
        address, size,
        [](gpointer data) {
            auto* mapping = static_cast<Mapping*>(data);
            munmap(mapping->address, mapping->size);
            delete mapping;
        },
        mapping));
}

} // namespace

bool pack_body(std::span<const std::string_view> pieces, std::span<const std::uint64_t> part_sizes,
               PackedBody& packed) {
    const std::size_t total = total_of(pieces);
    std::uint64_t parts_total = 0;
    for (std::uint64_t size : part_sizes) {
        // Comparing with what remains, rather than adding first, cannot overflow. For total 10 and
        // sizes {4, 7}: 4 fits in 10, then 7 exceeds the 6 left, so false.
        if (size > total - parts_total) {
            return false;
        }
        parts_total += size;
    }
    // At least one part is required, and the parts must cover every byte.
    if (part_sizes.empty() || parts_total != total) {
        return false;
    }
    if (total <= k_inline_body_limit) {
        pack_inline(pieces, part_sizes, total, packed);
        return true;
    }
    // With no file, index becomes -1 and nothing is packed. g_unix_fd_list_append stores a
    // duplicate, so this owner still closes its own descriptor.
    FileDescriptor file(body_file(pieces));
    auto fds = adopt(g_unix_fd_list_new());
    ErrorOut error;
    const gint index =
        file.get() < 0 ? -1 : g_unix_fd_list_append(fds.get(), file.get(), error.out());
    if (index < 0) {
        return false;
    }
    // "h" holds the descriptor's index in the file list.
    packed.parameters = g_variant_new("(h@at)", index, sizes_variant(part_sizes));
    packed.fds = std::move(fds);
    return true;
}

bool pack_parts(std::span<const std::string_view> parts, PackedBody& packed) {
    return pack_body(parts, sizes_of(parts), packed);
}

void pack_parts_inline(std::span<const std::string_view> parts, PackedBody& packed) {
    pack_inline(parts, sizes_of(parts), total_of(parts), packed);
}

std::optional<Body> unpack_body(GVariant* parameters, GUnixFDList* fds) {
    if (!parameters) {
        return std::nullopt;
    }
    Body body;
    GVariant* sizes = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ayat)"))) {
        GVariant* bytes = nullptr;
        g_variant_get(parameters, "(@ay@at)", &bytes, &sizes);
        // The GBytes keeps the variant's data alive, so the child reference can be dropped here.
        body.bytes.reset(g_variant_get_data_as_bytes(bytes));
        g_variant_unref(bytes);
    } else if (fds && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(hat)"))) {
        gint32 index = -1;
        g_variant_get(parameters, "(h@at)", &index, &sizes);
        // The index is checked against the list, and the duplicate that g_unix_fd_list_get returns
        // is closed on scope exit; the mapping stays valid after the close.
        if (index >= 0 && index < g_unix_fd_list_get_length(fds)) {
            ErrorOut error;
            FileDescriptor file(g_unix_fd_list_get(fds, index, error.out()));
            if (file.get() >= 0) {
                body.bytes = map_body_file(file.get());
            }
        }
    } else {
        return std::nullopt;
    }
    gsize count = 0;
    // The sizes are copied and released before any failure is reported, so `sizes` is unreferenced
    // on every path.
    const auto* part_sizes =
        static_cast<const std::uint64_t*>(g_variant_get_fixed_array(sizes, &count, 8));
    std::vector<std::uint64_t> sizes_copy(part_sizes, part_sizes + count);
    g_variant_unref(sizes);
    if (!body.bytes || count == 0) {
        return std::nullopt;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body.bytes.get(), &size));
    std::size_t offset = 0;
    for (std::uint64_t part : sizes_copy) {
        // As in pack_body, checked against what remains. For 10 bytes, sizes {3, 7} give views
        // over [0,3) and [3,10); {3, 8} is refused since 8 exceeds the 7 left.
        if (part > size - offset) {
            return std::nullopt;
        }
        body.parts.emplace_back(data + offset, static_cast<std::size_t>(part));
        offset += static_cast<std::size_t>(part);
    }
    if (offset != size) {
        return std::nullopt;
    }
    return body;
}

} // namespace pendra::shell
