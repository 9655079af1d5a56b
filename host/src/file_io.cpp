// Whole-file reads and writes, and content replacement through a temporary file beside the target.
#include "file_io.hpp"

#include "utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <vector>

namespace pendra::host {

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

namespace {

constexpr int write_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
constexpr std::size_t read_chunk = std::size_t{1} << 20;

std::optional<struct stat> stat_of(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// The folder part of a path for creating a sibling: "" when the path is a bare name.
std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

// Follows a chain of symbolic links to the path of the file they lead to, which may not exist
// yet. A loop or an unreadable link stops the walk; opening the result then reports the problem.
std::string resolve_links(const std::string& path) {
    std::string current = path;
    std::vector<char> target(PATH_MAX + 1);
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return path;
        }
        const std::string_view link(target.data(), static_cast<std::size_t>(length));
        if (link.empty()) {
            return path;
        }
        current = link.front() == '/' ? std::string(link)
                                      : std::string(folder_of(current)) + std::string(link);
    }
    return path;
}

Status<FileError> write_in_place(const std::string& path, std::string_view bytes) {
    UniqueFd fd(open(path.c_str(), write_flags | O_CREAT | O_TRUNC, 0666));
    if (!fd) {
        return fail(FileError::last_system());
    }
    if (auto written = write_all(fd.get(), bytes); !written) {
        return written;
    }
    return fd.close();
}

// Failures of making the temporary file after which writing in place is still worth trying.
// Lack of space or a failing device are reported instead: truncating the old file first would
// then most likely lose it.
bool may_write_in_place_instead(int error) {
    return error != ENOSPC && error != EDQUOT && error != EIO;
}

enum class Replaced { Done, Failed, NotPossible };

struct ReplaceOutcome {
    Replaced result;
    FileError error{};
};

ReplaceOutcome replace_through_temporary(const std::string& target, const struct stat& old,
                                         std::string_view bytes) {
    const std::string_view folder = folder_of(target);
    std::string temporary(folder);
    temporary += '.';
    temporary += target.substr(folder.size());
    temporary += ".XXXXXX";
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (may_write_in_place_instead(error)) {
            return {Replaced::NotPossible};
        }
        return {Replaced::Failed, FileError::system(error)};
    }

    auto discard = [&](FileError error, Replaced result = Replaced::Failed) {
        (void)fd.close();
        unlink(temporary.c_str());
        return ReplaceOutcome{result, error};
    };

    struct stat fresh {};
    if (fstat(fd.get(), &fresh) != 0) {
        return discard(FileError::last_system());
    }
    // The owner first: changing it may clear set-user-ID and set-group-ID bits.
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        return discard({}, Replaced::NotPossible);
    }
    if (fchmod(fd.get(), old.st_mode & 07777) != 0) {
        return discard({}, Replaced::NotPossible);
    }
    if (auto written = write_all(fd.get(), bytes); !written) {
        return discard(written.error());
    }
    if (fsync(fd.get()) != 0) {
        return discard(FileError::last_system());
    }
    if (auto closed = fd.close(); !closed) {
        unlink(temporary.c_str());
        return {Replaced::Failed, closed.error()};
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const FileError error = FileError::last_system();
        unlink(temporary.c_str());
        return {Replaced::Failed, error};
    }
    // Make the new name durable too; the content is already in place, so a failure here (some
    // file systems cannot sync a folder) changes nothing for the caller.
    const std::string folder_path = folder.empty() ? std::string(".") : std::string(folder);
    if (UniqueFd folder_fd(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder_fd) {
        (void)fsync(folder_fd.get());
    }
    return {Replaced::Done};
}

} // namespace

bool path_exists(const std::string& path) {
    return stat_of(path).has_value();
}

bool is_directory(const std::string& path) {
    const auto status = stat_of(path);
    return status && S_ISDIR(status->st_mode);
}

bool is_regular_file(const std::string& path) {
    const auto status = stat_of(path);
    return status && S_ISREG(status->st_mode);
}

Result<std::string, FileError> read_text(const std::string& path, TextRule rule) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        return fail(FileError::last_system());
    }
    std::string text;
    try {
        struct stat status {};
        if (fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            // Room for the whole file and the read that finds its end. Only address space is
            // taken here; the pages are touched chunk by chunk as the bytes arrive.
            try {
                text.reserve(static_cast<std::size_t>(status.st_size) + 1);
            } catch (const std::bad_alloc&) {
                // Too large to reserve at once: let the string grow as the file is read.
            }
        }
        Utf8Validator validator;
        std::size_t length = 0;
        for (;;) {
            const std::size_t room = text.capacity() - length;
            const std::size_t want = room > 0 ? std::min(room, read_chunk) : read_chunk;
            text.resize(length + want);
            const ssize_t count = read(fd.get(), text.data() + length, want);
            if (count < 0) {
                if (errno == EINTR) {
                    text.resize(length);
                    continue;
                }
                return fail(FileError::last_system());
            }
            if (count == 0) {
                text.resize(length);
                break;
            }
            const std::string_view chunk(text.data() + length, static_cast<std::size_t>(count));
            if (!validator.feed(chunk) ||
                (rule == TextRule::Utf8WithoutNul && chunk.find('\0') != std::string_view::npos)) {
                return fail(FileError::invalid_utf8());
            }
            length += static_cast<std::size_t>(count);
            text.resize(length);
        }
        if (!validator.complete()) {
            return fail(FileError::invalid_utf8());
        }
    } catch (const std::bad_alloc&) {
        return fail(FileError::system(ENOMEM));
    }
    return text;
}

Status<FileError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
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
    }
    return Ok{};
}

Status<FileError> replace_contents(const std::string& path, std::string_view bytes) {
    const std::string target = resolve_links(path);
    const auto old = stat_of(target);
    if (!old || !S_ISREG(old->st_mode) || old->st_nlink > 1) {
        // Nothing there (it went missing), something that is not a plain file (a folder gives
        // the system's own refusal, a device or pipe is written to), or a file shared by
        // several names: the only way to keep every name pointing at it is to write it.
        return write_in_place(path, bytes);
    }
    // Whether the file may be written at all, as writing it in place would ask; a replacement
    // must not succeed where a write would be refused. Opening without O_TRUNC changes nothing.
    UniqueFd fd(open(target.c_str(), write_flags));
    if (!fd) {
        return fail(FileError::last_system());
    }
    const ReplaceOutcome outcome = replace_through_temporary(target, *old, bytes);
    switch (outcome.result) {
    case Replaced::Done:
        return Ok{};
    case Replaced::Failed:
        return fail(outcome.error);
    case Replaced::NotPossible:
        break;
    }
    if (ftruncate(fd.get(), 0) != 0) {
        return fail(FileError::last_system());
    }
    if (auto written = write_all(fd.get(), bytes); !written) {
        return written;
    }
    return fd.close();
}

} // namespace pendra::host
