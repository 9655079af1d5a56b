// Whole-file reads and writes with errno kept as facts, and the replacement of a file's content
// that never leaves a half-written file behind.
#pragma once

#include "file_error.hpp"
#include "pendra/shell/result.hpp"

#include <string>
#include <string_view>

namespace pendra::host {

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

// Metadata tests, following symbolic links; any failure counts as "no".
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
bool is_regular_file(const std::string& path);

enum class TextRule {
    Utf8,           // any valid UTF-8, NUL included
    Utf8WithoutNul, // as above, and a NUL byte makes the file binary
};

// Reads the whole file and checks it against `rule`. Reading stops at the first byte that breaks
// the rule, so a large binary file is never held whole.
Result<std::string, FileError> read_text(const std::string& path, TextRule rule = TextRule::Utf8);

// Writes every byte, continuing after partial writes and retrying interrupted ones.
Status<FileError> write_all(int fd, std::string_view bytes);

// Makes the file at `path` hold exactly `bytes`. The file that the path resolves to (through any
// symbolic links) is replaced by a new file written beside it, flushed and renamed over it, with
// the old file's mode and owner. Where a replacement could not keep those (several hard links,
// an owner this process cannot give, a folder it cannot add to) or the path names no regular
// file, the file is truncated and written in place. A missing file is created (0666, umask).
// On failure the error is that of the step that failed, and a replaced file is left as it was.
Status<FileError> replace_contents(const std::string& path, std::string_view bytes);

} // namespace pendra::host
