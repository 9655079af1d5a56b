// The bodies of the web-process transport's messages: inline up to the limit and in a sealed
// memory file beyond it, read back part by part and byte for byte; and what a reader must refuse:
// files whose sender could still change or cut them short while they are read, and part sizes
// that do not cover the body.
#include "message_body.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace pendra::shell {
namespace {

// The body as the other side receives it: the parameters after a round trip through their
// serialised form, and the file list.
std::optional<Body> received(const PackedBody& packed) {
    // Sinking takes ownership of the packer's floating parameters. The serialised bytes are then
    // rebuilt into a fresh variant of the same type, so unpack_body reads what a receiver would
    // get after transport, not the sender's in-memory tree. FALSE marks those bytes as untrusted.
    GVariant* parameters = g_variant_ref_sink(packed.parameters);
    GBytesPtr serialised(g_variant_get_data_as_bytes(parameters));
    GVariant* copy = g_variant_ref_sink(
        g_variant_new_from_bytes(g_variant_get_type(parameters), serialised.get(), FALSE));
    // The file list is handed over as the packer left it: null for an inline body, one entry for a
    // body in a memory file.
    std::optional<Body> body = unpack_body(copy, packed.fds.get());
    g_variant_unref(copy);
    g_variant_unref(parameters);
    return body;
}

// A refused body becomes the single marker "(refused)", so comparing against the expected parts
// fails with a readable message instead of reading an empty optional.
std::vector<std::string> parts_of(const std::optional<Body>& body) {
    return body ? std::vector<std::string>(body->parts.begin(), body->parts.end())
                : std::vector<std::string>{"(refused)"};
}

// Byte i is i mod 256, so any size from 256 up holds every byte value, NUL and 0xFF included. For
// example, size 258 gives 0 to 255 and then 0, 1; a transport that stopped at NUL or changed high
// bytes would alter the text.
std::string every_byte_text(std::size_t size) {
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        text += static_cast<char>(index % 256);
    }
    return text;
}

// The total size of all parts decides where the body travels. The two halves with an empty part
// between sum to at most the limit, and the single "x" puts the next case one byte past that sum.
TEST(MessageBody, TravelsInlineUpToTheLimitAndInASealedFileBeyondIt) {
    const std::string half = every_byte_text(k_inline_body_limit / 2);
    const struct {
        const char* name;
        std::vector<std::string> parts;
        bool in_file;
    } cases[] = {
        {"empty", {""}, false},
        {"one byte", {"x"}, false},
        {"at the limit", {every_byte_text(k_inline_body_limit)}, false},
        {"one past it", {every_byte_text(k_inline_body_limit + 1)}, true},
        {"large", {every_byte_text(10 << 20)}, true},
        {"parts at the limit", {half, "", half}, false},
        {"parts past it", {half, "x", half}, true},
        {"empty parts in a file", {"", every_byte_text(k_inline_body_limit + 1), ""}, true},
    };
    // For each case, a file list must be attached exactly when a file is expected. The parts must
    // come back unchanged, empty ones kept in their places.
    for (const auto& [name, parts, in_file] : cases) {
        const std::vector<std::string_view> views(parts.begin(), parts.end());
        PackedBody packed;
        ASSERT_TRUE(pack_parts(views, packed)) << name;
        EXPECT_EQ(packed.fds != nullptr, in_file) << name;
        EXPECT_EQ(parts_of(received(packed)), parts) << name;
    }
}

// The pieces join to 15 bytes, "{\"a\":0}textmore", and the sizes 7, 6 and 2 cut across piece
// boundaries: "textmo" spans two pieces and the empty one, and "re" ends the last.
TEST(MessageBody, PiecesMakeThePartsThatTheirSizesSay) {
    const std::string_view pieces[] = {"{\"a\":", "0}", "text", "", "more"};
    const std::uint64_t sizes[] = {7, 6, 2};
    PackedBody packed;
    ASSERT_TRUE(pack_body(pieces, sizes, packed));
    EXPECT_EQ(parts_of(received(packed)), (std::vector<std::string>{"{\"a\":0}", "textmo", "re"}));

    // Each list disagrees with the 15 bytes: none at all, 14 (one short), 16 (one over), 7+6+2+1 =
    // 16, and 20+0 = 20.
    const std::vector<std::vector<std::uint64_t>> wrong = {{}, {14}, {16}, {7, 6, 2, 1}, {20, 0}};
    for (const auto& sizes : wrong) {
        PackedBody refused;
        EXPECT_FALSE(pack_body(pieces, sizes, refused)) << sizes.size();
    }
}

// The inline path has no limit. Three times the limit in NUL bytes still travels without a file
// list and returns with its zeros intact.
TEST(MessageBody, InlinePackingTakesAnySize) {
    const std::string body(k_inline_body_limit * 3, '\0');
    const std::string_view parts[] = {body, "x"};
    PackedBody packed;
    pack_parts_inline(parts, packed);
    EXPECT_EQ(packed.fds, nullptr);
    EXPECT_EQ(parts_of(received(packed)), (std::vector<std::string>{body, "x"}));
}

// A file in the list under the parameters "(h)" 0 with the part sizes `sizes`.
PackedBody naming(int fd, std::vector<std::uint64_t> sizes) {
    // Builds a body by hand, as a sender could, so the reader's checks are tested on files the
    // packer itself would never make.
    PackedBody packed;
    packed.fds = adopt(g_unix_fd_list_new());
    // g_unix_fd_list_append duplicates the descriptor, which is why the caller's copy is closed
    // right after. 0 is the index the "h" value refers to.
    EXPECT_EQ(g_unix_fd_list_append(packed.fds.get(), fd, nullptr), 0);
    close(fd);
    // Element size 8 matches the uint64 part sizes.
    packed.parameters = g_variant_new(
        "(h@at)", 0,
        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, sizes.data(), sizes.size(), 8));
    return packed;
}

int memory_file(std::string_view content, int seals) {
    // MFD_ALLOW_SEALING is what lets F_ADD_SEALS succeed later. Without it the file could not be
    // sealed at all.
    const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // Zero seals leaves the file unsealed, which is the first case that must be refused.
    if (seals) {
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
}

// With no writes, no shrinking and no growing, the file's size and bytes are fixed for as long as
// the reader holds it.
constexpr int k_all_seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

TEST(MessageBody, RefusesFilesThatTheSenderCouldStillChange) {
    const struct {
        const char* name;
        int seals;
    } cases[] = {
        {"unsealed", 0},
        {"writable", F_SEAL_SHRINK | F_SEAL_GROW},
        {"shrinkable", F_SEAL_WRITE | F_SEAL_GROW},
        {"growable", F_SEAL_WRITE | F_SEAL_SHRINK},
    };
    // Each case lacks at least one of the three seals, and each is refused. Only the fully sealed
    // file below is read.
    for (const auto& [name, seals] : cases) {
        EXPECT_FALSE(received(naming(memory_file("body", seals), {4}))) << name;
    }
    EXPECT_EQ(parts_of(received(naming(memory_file("body", k_all_seals), {4}))),
              (std::vector<std::string>{"body"}));

    // A pipe with its write end closed is not a memory file, and even with a size of 0 it is
    // refused.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    EXPECT_FALSE(received(naming(ends[0], {0}))) << "a pipe";
}

// The body is 4 bytes. {UINT64_MAX, 5} wraps to 4 and {1, UINT64_MAX} wraps to 0 in 64-bit sums,
// so a reader that added without checking overflow would accept the first. Each list is tried both
// in a file and inline as "(ay at)".
TEST(MessageBody, RefusesPartSizesThatDoNotCoverTheBody) {
    const std::vector<std::vector<std::uint64_t>> cases = {
        {}, {3}, {5}, {2, 1}, {4, 1}, {UINT64_MAX, 5}, {1, UINT64_MAX}};
    for (const auto& sizes : cases) {
        EXPECT_FALSE(received(naming(memory_file("body", k_all_seals), sizes))) << sizes.size();
        PackedBody inline_body;
        inline_body.parameters = g_variant_new(
            "(@ay@at)", g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "body", 4, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, sizes.data(), sizes.size(), 8));
        EXPECT_FALSE(received(inline_body)) << sizes.size();
    }
}

TEST(MessageBody, RefusesParametersOfAnyOtherShape) {
    GVariant* shapes[] = {
        g_variant_new("(s)", "text"), g_variant_new("(h)", 0), g_variant_new("(ay)", nullptr),
        g_variant_new("(u)", 5u),     g_variant_new("()"),
    };
    for (GVariant* shape : shapes) {
        PackedBody packed = naming(memory_file("body", k_all_seals), {4});
        // Sinking and unreffing frees the "(h@at)" parameters. The file list stays, so only the
        // shape of the parameters differs.
        g_variant_unref(g_variant_ref_sink(packed.parameters));
        packed.parameters = shape;
        EXPECT_FALSE(received(packed)) << g_variant_get_type_string(shape);
    }
    // Handle 3 points past the single entry, index 0, in the file list.
    PackedBody missing = naming(memory_file("body", k_all_seals), {4});
    g_variant_unref(g_variant_ref_sink(missing.parameters));
    const std::uint64_t size = 4;
    missing.parameters =
        g_variant_new("(h@at)", 3, g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, &size, 1, 8));
    EXPECT_FALSE(received(missing)) << "no such entry in the file list";
    EXPECT_FALSE(unpack_body(nullptr, nullptr));
    GVariant* handle = g_variant_ref_sink(
        g_variant_new("(h@at)", 0, g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, &size, 1, 8)));
    EXPECT_FALSE(unpack_body(handle, nullptr)) << "a handle without a file list";
    g_variant_unref(handle);
}

// Under a file size limit no memory file larger than it can be written: packing says so, and the
// process goes on.
TEST(MessageBody, AFileSizeLimitLeavesPackingToTheCaller) {
    // The forked child takes the file size limit and the ignored signal, so neither reaches the
    // test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        // At twice the limit, three times the limit cannot be written, while the limit plus one
        // byte fits and is still too large to travel inline.
        const rlimit limit{k_inline_body_limit * 2, k_inline_body_limit * 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string large(k_inline_body_limit * 3, 'x');
        const std::string fits(k_inline_body_limit + 1, 'x');
        const std::string_view large_parts[] = {large};
        const std::string_view fitting_parts[] = {fits};
        PackedBody packed;
        const bool large_packed = pack_parts(large_parts, packed);
        const bool fits_packed = pack_parts(fitting_parts, packed) && packed.fds != nullptr;
        // _exit leaves the child without running the parent's teardown. Exit code 0 means the
        // large body was refused and the fitting one went into a file.
        _exit(!large_packed && fits_packed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
} // namespace pendra::shell
