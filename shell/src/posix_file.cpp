// The shared file layer: the owning descriptor, whole-file reads with an optional text check on
// the way, full writes, and the wording of file failures.
#include "pendra/shell/posix_file.hpp"

#include "pendra/shell/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace pendra::shell {

namespace {

constexpr std::string_view invalid_utf8_text = "stream did not contain valid UTF-8";
constexpr std::string_view write_zero_text = "failed to write whole buffer";

// What stands where a regular file is needed, by its file type bits.
std::string not_regular_text(int type) {
    switch (type) {
    case S_IFIFO:
        return "not a regular file (named pipe)";
    case S_IFSOCK:
        return "not a regular file (socket)";
    case S_IFCHR:
        return "not a regular file (character device)";
    case S_IFBLK:
        return "not a regular file (block device)";
    default:
        return "not a regular file";
    }
}

// Large enough that a big file takes few system calls, small enough that memory for the file is
// touched as its bytes arrive rather than all at once.
constexpr std::size_t read_chunk = std::size_t{1} << 20;

// strerror_r comes in two flavours, the GNU one returning the text and the POSIX one filling the
// buffer; these overloads accept whichever the C library declares.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}

// The kind of file at `status` fails a read that takes regular files only. A folder passes: it
// fails with the system's own EISDIR.
Status<FileError> check_kind(const struct stat& status) {
    if (S_ISREG(status.st_mode)) {
        return Ok{};
    }
    if (S_ISDIR(status.st_mode)) {
        return fail(FileError::system(EISDIR));
    }
    return fail(FileError::not_regular(status.st_mode));
}

Result<UniqueFd, FileError> open_for_reading(const std::string& path, const ReadLimits& limits) {
    if (auto usable = check_path(path); !usable) {
        return fail(usable.error());
    }
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (limits.regular_file_only) {
        // Looked at before opening, since opening a device may already act (a watchdog starts
        // counting, a tape rewinds). What changes kind after this test is caught below, and
        // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            if (auto kind = check_kind(status); !kind) {
                return fail(kind.error());
            }
        }
        flags |= O_NONBLOCK;
    }
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        return fail(FileError::last_system());
    }
    if (limits.regular_file_only) {
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) {
            return fail(FileError::last_system());
        }
        if (auto kind = check_kind(status); !kind) {
            return fail(kind.error());
        }
    }
    return fd;
}

// Reads the rest of `fd` into `buffer`, handing each piece to `accept` as it arrives; a failure
// that `accept` returns ends the read with it, and so does a file longer than `max_size`.
template <typename Buffer, typename Accept>
Status<FileError> read_into(int fd, Buffer& buffer, std::uint64_t max_size, Accept accept) {
    try {
        struct stat status {};
        const bool known = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        if (known && static_cast<std::uint64_t>(status.st_size) > max_size) {
            return fail(FileError::system(EFBIG));
        }
        if (known && status.st_size > 0) {
            // Room for the whole file and the read that finds its end. Only address space is
            // taken here; the pages are touched chunk by chunk as the bytes arrive.
            try {
                buffer.reserve(static_cast<std::size_t>(status.st_size) + 1);
            } catch (const std::bad_alloc&) {
                // Too large to reserve at once: let the buffer grow as the file is read.
            }
        }
        std::size_t length = 0;
        for (;;) {
            const std::size_t room = buffer.capacity() - length;
            const std::size_t want = room > 0 ? std::min(room, read_chunk) : read_chunk;
            buffer.resize(length + want);
            const ssize_t count = ::read(fd, buffer.data() + length, want);
            if (count < 0) {
                if (errno == EINTR) {
                    buffer.resize(length);
                    continue;
                }
                return fail(FileError::last_system());
            }
            if (count == 0) {
                buffer.resize(length);
                return Ok{};
            }
            const std::string_view piece(reinterpret_cast<const char*>(buffer.data()) + length,
                                         static_cast<std::size_t>(count));
            if (auto accepted = accept(piece); !accepted) {
                return accepted;
            }
            length += static_cast<std::size_t>(count);
            buffer.resize(length);
            if (length > max_size) {
                return fail(FileError::system(EFBIG));
            }
        }
    } catch (const std::bad_alloc&) {
        return fail(FileError::system(ENOMEM));
    }
}

// Hands the bytes to `write_some(data, size, written so far)` until every one is taken,
// continuing after partial writes and retrying interrupted ones.
template <typename WriteSome>
Status<FileError> write_every_byte(std::string_view bytes, WriteSome write_some) {
    off_t written = 0;
    while (!bytes.empty()) {
        const ssize_t count = write_some(bytes.data(), bytes.size(), written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(FileError::last_system());
        }
        if (count == 0) {
            return fail(FileError::write_zero());
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written += count;
    }
    return Ok{};
}

} // namespace

std::string error_text(const FileError& error) {
    switch (error.kind) {
    case FileError::Kind::InvalidUtf8:
        return std::string(invalid_utf8_text);
    case FileError::Kind::WriteZero:
        return std::string(write_zero_text);
    case FileError::Kind::NotRegular:
        return not_regular_text(error.code);
    case FileError::Kind::System:
        break;
    }
    char buffer[256] = {};
    const char* description =
        strerror_result(strerror_r(error.code, buffer, sizeof buffer), buffer);
    return std::string(description) + " (os error " + std::to_string(error.code) + ")";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_fd = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    (void)close();
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Status<FileError> UniqueFd::close() {
    if (m_fd < 0) {
        return Ok{};
    }
    // Linux frees the descriptor even when close() fails, EINTR included: never retry.
    const int status = ::close(release());
    if (status != 0 && errno != EINTR) {
        return fail(FileError::last_system());
    }
    return Ok{};
}

Status<FileError> check_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return fail(FileError::system(EINVAL));
    }
    return Ok{};
}

bool is_text(std::string_view bytes, TextRule rule) {
    return is_valid_utf8(bytes) &&
           (rule == TextRule::Utf8 || bytes.find('\0') == std::string_view::npos);
}

Result<std::vector<std::uint8_t>, FileError> read_all(const std::string& path) {
    auto fd = open_for_reading(path, ReadLimits{});
    if (!fd) {
        return fail(fd.error());
    }
    return read_all_from(fd.value().get());
}

Result<std::vector<std::uint8_t>, FileError> read_all_from(int fd) {
    std::vector<std::uint8_t> bytes;
    auto read = read_into(fd, bytes, ReadLimits{}.max_size,
                          [](std::string_view) -> Status<FileError> { return Ok{}; });
    if (!read) {
        return fail(read.error());
    }
    return bytes;
}

Result<std::string, FileError> read_text(const std::string& path, TextRule rule,
                                         const ReadLimits& limits) {
    auto fd = open_for_reading(path, limits);
    if (!fd) {
        return fail(fd.error());
    }
    return read_text_from(fd.value().get(), rule, limits.max_size);
}

Result<std::string, FileError> read_text_from(int fd, TextRule rule, std::uint64_t max_size) {
    std::string text;
    Utf8Validator validator;
    auto read = read_into(fd, text, max_size, [&](std::string_view piece) -> Status<FileError> {
        if (!validator.feed(piece) ||
            (rule == TextRule::Utf8WithoutNul && piece.find('\0') != std::string_view::npos)) {
            return fail(FileError::invalid_utf8());
        }
        return Ok{};
    });
    if (!read) {
        return fail(read.error());
    }
    if (!validator.complete()) {
        return fail(FileError::invalid_utf8());
    }
    return text;
}

Status<FileError> write_all(int fd, std::string_view bytes) {
    return write_every_byte(
        bytes, [fd](const char* data, std::size_t size, off_t) { return ::write(fd, data, size); });
}

Status<FileError> write_all_at(int fd, std::string_view bytes, off_t offset) {
    return write_every_byte(bytes, [fd, offset](const char* data, std::size_t size, off_t done) {
        return ::pwrite(fd, data, size, offset + done);
    });
}

} // namespace pendra::shell
