// Metadata tests, and content replacement through a temporary file beside the target.
#include "file_io.hpp"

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

namespace {

// O_NONBLOCK keeps the open of a pipe that has no reader from waiting for one; it changes
// nothing for a regular file.
constexpr int write_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::optional<struct stat> stat_of(const std::string& path) {
    struct stat status {};
    if (!shell::check_path(path) || stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// Why what is not a regular file is not written: a folder fails as the system words it, anything
// else (a pipe, socket or device) by its kind, without being opened.
shell::FileError not_writable_kind(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? shell::FileError::system(EISDIR)
                                   : shell::FileError::not_regular(status.st_mode);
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

Status<shell::FileError> write_in_place(const std::string& path, std::string_view bytes) {
    shell::UniqueFd fd(open(path.c_str(), write_flags | O_CREAT | O_TRUNC, 0666));
    if (!fd) {
        return fail(shell::FileError::last_system());
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return fail(shell::FileError::last_system());
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(not_writable_kind(status)); // it changed kind since it was looked at
    }
    if (auto written = shell::write_all(fd.get(), bytes); !written) {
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
    shell::FileError error{};
};

ReplaceOutcome replace_through_temporary(const std::string& target, const struct stat& old,
                                         std::string_view bytes) {
    const std::string_view folder = folder_of(target);
    std::string temporary(folder);
    temporary += '.';
    temporary += target.substr(folder.size());
    temporary += ".XXXXXX";
    shell::UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        if (may_write_in_place_instead(error)) {
            return {Replaced::NotPossible};
        }
        return {Replaced::Failed, shell::FileError::system(error)};
    }

    auto discard = [&](shell::FileError error, Replaced result = Replaced::Failed) {
        (void)fd.close();
        unlink(temporary.c_str());
        return ReplaceOutcome{result, error};
    };

    struct stat fresh {};
    if (fstat(fd.get(), &fresh) != 0) {
        return discard(shell::FileError::last_system());
    }
    // The owner first: changing it may clear set-user-ID and set-group-ID bits.
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        return discard({}, Replaced::NotPossible);
    }
    if (fchmod(fd.get(), old.st_mode & 07777) != 0) {
        return discard({}, Replaced::NotPossible);
    }
    if (auto written = shell::write_all(fd.get(), bytes); !written) {
        return discard(written.error());
    }
    if (fsync(fd.get()) != 0) {
        return discard(shell::FileError::last_system());
    }
    if (auto closed = fd.close(); !closed) {
        unlink(temporary.c_str());
        return {Replaced::Failed, closed.error()};
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const shell::FileError error = shell::FileError::last_system();
        unlink(temporary.c_str());
        return {Replaced::Failed, error};
    }
    // Make the new name durable too; the content is already in place, so a failure here (some
    // file systems cannot sync a folder) changes nothing for the caller.
    const std::string folder_path = folder.empty() ? std::string(".") : std::string(folder);
    if (shell::UniqueFd folder_fd(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

Status<shell::FileError> replace_contents(const std::string& path, std::string_view bytes) {
    if (auto usable = shell::check_path(path); !usable) {
        return usable;
    }
    const std::string target = resolve_links(path);
    const auto old = stat_of(target);
    if (old && !S_ISREG(old->st_mode)) {
        return fail(not_writable_kind(*old));
    }
    if (!old || old->st_nlink > 1) {
        // Nothing there (it went missing), or a file shared by several names: the only way to
        // keep every name pointing at it is to write it.
        return write_in_place(path, bytes);
    }
    // Whether the file may be written at all, as writing it in place would ask; a replacement
    // must not succeed where a write would be refused. Opening without O_TRUNC changes nothing.
    shell::UniqueFd fd(open(target.c_str(), write_flags));
    if (!fd) {
        return fail(shell::FileError::last_system());
    }
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0) {
        return fail(shell::FileError::last_system());
    }
    if (!S_ISREG(opened.st_mode)) {
        return fail(not_writable_kind(opened));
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
        return fail(shell::FileError::last_system());
    }
    if (auto written = shell::write_all(fd.get(), bytes); !written) {
        return written;
    }
    return fd.close();
}

} // namespace pendra::host
