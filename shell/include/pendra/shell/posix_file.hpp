// The POSIX file layer that the host's commands and the file-system plugin share: an owning
// descriptor, whole-file reads and writes, and failures kept as facts (the errno) until a reply
// words them with error_text().
#pragma once

#include "pendra/shell/result.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendra::shell {

// What a file operation reports when it fails: the facts only.
struct FileError {
    enum class Kind {
        System,      // an operating-system call failed; `code` holds its errno
        InvalidUtf8, // bytes read as text are not valid UTF-8
        WriteZero,   // the system accepted no more bytes of a write
        NotRegular,  // a pipe, socket or device where a regular file is needed; `code` holds
                     // its file type bits (S_IFIFO and the like)
    };

    Kind kind = Kind::System;
    int code = 0;

    static FileError system(int code) { return {Kind::System, code}; }
    static FileError last_system() { return system(errno); }
    static FileError invalid_utf8() { return {Kind::InvalidUtf8, 0}; }
    static FileError write_zero() { return {Kind::WriteZero, 0}; }
    static FileError not_regular(mode_t mode) {
        return {Kind::NotRegular, static_cast<int>(mode & S_IFMT)};
    }
};

// The one wording of a file failure: the C library's description of the errno followed by
// " (os error N)", or the layer's own text for the failures that have no errno.
std::string error_text(const FileError& error);

// A path holding a NUL byte cannot reach the system whole: every call would take it as ending
// there and act on another file. Such a path fails with EINVAL before any call is made.
Status<FileError> check_path(std::string_view path);

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    explicit operator bool() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    int release();
    // Closes now, reporting what close() reports (network file systems may report a failed
    // write only here).
    Status<FileError> close();

private:
    int m_fd = -1;
};

enum class TextRule {
    Utf8,           // any valid UTF-8, NUL included
    Utf8WithoutNul, // as above, and a NUL byte makes the bytes binary
};

// Whether `bytes` keep `rule`.
bool is_text(std::string_view bytes, TextRule rule);

// Reads the whole file. The size the system reports is a hint only: files in /proc report 0,
// and a file may grow while it is read. A file larger than the memory we can get fails with
// ENOMEM rather than ending the process.
Result<std::vector<std::uint8_t>, FileError> read_all(const std::string& path);
// The same from the current offset of a file already open, which stays the caller's.
Result<std::vector<std::uint8_t>, FileError> read_all_from(int fd);

// What a whole-file read accepts beyond what the system lets it open.
struct ReadLimits {
    // Only a regular file (or a folder, which fails as the system words it): a pipe, socket or
    // device fails without being read, and nothing blocks on opening one, since such a file may
    // wait for a writer for ever or never end.
    bool regular_file_only = false;
    // A larger file fails with EFBIG before it is read whole, also when it grows while it is
    // read or reports a smaller size than it has.
    std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max();
};

// Reads the whole file and checks it against `rule`. Reading stops at the first byte that breaks
// the rule, so a large binary file is never held whole.
Result<std::string, FileError> read_text(const std::string& path, TextRule rule = TextRule::Utf8,
                                         const ReadLimits& limits = {});
// The same from the current offset of a file already open, failing with EFBIG past `max_size`.
Result<std::string, FileError>
read_text_from(int fd, TextRule rule,
               std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max());

// Writes every byte, continuing after partial writes and retrying interrupted ones.
Status<FileError> write_all(int fd, std::string_view bytes);
inline Status<FileError> write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_all(fd,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// The same from byte `offset` of the file on, leaving the descriptor's own offset where it is.
Status<FileError> write_all_at(int fd, std::string_view bytes, off_t offset);

} // namespace pendra::shell
