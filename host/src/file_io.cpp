// Metadata tests, and content replacement: a new file beside the target renamed over it, or a
// write in place that reserves its space first and keeps a copy of the old text meanwhile.
//
// The files that a save makes beside the target are named after the target's name and inode
// (".NAME.INODE.pendra-new" while written, ".NAME.INODE.pendra-old" for a finished copy of the old
// text), and are locked while a save uses them. A crash can leave one behind; the next save of
// the same file finds it by that name, and removes it only if it is still a plain file with one
// name that no running save holds. Files of any other name are never touched.
#include "file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

namespace pendra::host {

namespace {

using shell::FileError;
using shell::UniqueFd;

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
FileError not_writable_kind(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? FileError::system(EISDIR)
                                   : FileError::not_regular(status.st_mode);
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

void sync_folder(std::string_view folder) {
    const std::string path = folder.empty() ? std::string(".") : std::string(folder);
    if (UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); fd) {
        // Some file systems cannot sync a folder; the names are then as durable as they get.
        (void)fsync(fd.get());
    }
}

// ---------------------------------------------------------------------------------------------
// Files beside the target

// Where the target lies and which inode it is: the part of a sibling's name that ties it to
// this one file.
struct Target {
    Target(const std::string& resolved, ino_t number)
        : path(resolved), folder(folder_of(resolved)),
          name(std::string_view(resolved).substr(folder.size())), inode(number) {}

    const std::string& path; // with no symbolic link left to follow
    std::string_view folder; // with its final "/", or "" for the current folder
    std::string_view name;
    ino_t inode;
};

enum class Sibling { New, OldText };

std::string sibling_path(const Target& target, Sibling kind) {
    std::string suffix(1, '.');
    suffix += std::to_string(target.inode);
    suffix += kind == Sibling::New ? ".pendra-new" : ".pendra-old";
    // Names hold at most NAME_MAX bytes: a long name is shortened, never the suffix.
    const std::size_t room = NAME_MAX - 1 - suffix.size();
    std::string path(target.folder);
    path += '.';
    path += target.name.substr(0, std::min(target.name.size(), room));
    path += suffix;
    return path;
}

// Removes the sibling at `path` if a save left it behind: a regular file with this one name,
// which no running save holds locked. Anything else there stays as it is.
void remove_leftover(const std::string& path) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1) {
        return;
    }
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd fd(open(path.c_str(), O_RDONLY | flags));
    if (!fd && errno == EACCES) {
        fd = UniqueFd(open(path.c_str(), O_WRONLY | flags));
    }
    struct stat opened {};
    if (!fd || fstat(fd.get(), &opened) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev || opened.st_nlink != 1) {
        return;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return; // a save of another process is writing it right now
    }
    unlink(path.c_str());
}

// A new file beside the target, locked while this save uses it.
class NewSibling {
public:
    // Makes an empty file in the target's folder that is to be named `path`. Where the file
    // system allows it the file has no name until name() gives it one, so that a crash while
    // it is written leaves nothing; otherwise it is created under `path` at once.
    static Result<NewSibling, FileError> make(const Target& target, std::string path) {
        const std::string folder =
            target.folder.empty() ? std::string(".") : std::string(target.folder);
        // Linking an unnamed file goes through /proc, without which it could never get a name.
        if (access("/proc/self/fd", X_OK) == 0) {
            UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
            if (fd) {
                return NewSibling(std::move(fd), std::move(path), true);
            }
            // The file system has no unnamed files (EOPNOTSUPP), or the kernel does not know
            // them and takes the flags for opening the folder (EISDIR).
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
                return fail(FileError::last_system());
            }
        }
        UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (!fd) {
            return fail(FileError::last_system());
        }
        return NewSibling(std::move(fd), std::move(path), false);
    }

    NewSibling(NewSibling&&) = default;
    NewSibling& operator=(NewSibling&&) = delete;
    NewSibling(const NewSibling&) = delete;
    NewSibling& operator=(const NewSibling&) = delete;
    // An unfinished file goes with its name, if it has one.
    ~NewSibling() {
        if (m_fd && !m_kept && !m_unnamed) {
            unlink(m_path.c_str());
        }
    }

    int fd() const { return m_fd.get(); }
    const std::string& path() const { return m_path; }

    // Gives the file, whose content is complete and synced, the name `path`: links an unnamed
    // file there, or moves the named one. The name must be free.
    Status<FileError> name(const std::string& path) {
        if (m_unnamed) {
            const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                return fail(FileError::last_system());
            }
            m_unnamed = false;
        } else if (path != m_path && rename(m_path.c_str(), path.c_str()) != 0) {
            return fail(FileError::last_system());
        }
        m_path = path;
        return Ok{};
    }

    // The file has gone where it belongs (renamed over the target) or is to stay (a copy of the
    // old text): it is no longer removed when this object ends. The lock stays until then.
    void keep() { m_kept = true; }

private:
    NewSibling(UniqueFd fd, std::string path, bool unnamed)
        : m_fd(std::move(fd)), m_path(std::move(path)), m_unnamed(unnamed) {
        // While a save holds this lock, another save of the same file takes the sibling for its
        // own and leaves it alone.
        (void)flock(m_fd.get(), LOCK_EX);
    }

    UniqueFd m_fd;
    std::string m_path;
    bool m_unnamed;
    bool m_kept = false;
};

// ---------------------------------------------------------------------------------------------
// Writing

// Copies `length` bytes from the start of `from` to the start of `to`.
Status<FileError> copy_bytes(int from, int to, off_t length) {
    off_t done = 0;
    while (done < length) {
        off_t in = done;
        off_t out = done;
        const ssize_t count =
            copy_file_range(from, &in, to, &out, static_cast<std::size_t>(length - done), 0);
        if (count > 0) {
            done += count;
            continue;
        }
        if (count == 0) {
            return fail(FileError::write_zero()); // the file ended early: it changed meanwhile
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return fail(FileError::last_system());
        }
        // No copy in the kernel between these files: through a buffer instead.
        std::vector<char> buffer(std::size_t{1} << 20);
        while (done < length) {
            const auto want = static_cast<std::size_t>(
                std::min<off_t>(length - done, static_cast<off_t>(buffer.size())));
            const ssize_t got = pread(from, buffer.data(), want, done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return fail(FileError::last_system());
            }
            if (got == 0) {
                return fail(FileError::write_zero());
            }
            if (auto written = shell::write_all_at(
                    to, std::string_view(buffer.data(), static_cast<std::size_t>(got)), done);
                !written) {
                return written;
            }
            done += got;
        }
    }
    return Ok{};
}

// Whether a file of `size` bytes would pass the process's file size limit; a write past it
// would fail half-way, after the old text had been overwritten.
bool within_file_size_limit(std::size_t size) {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

enum class Reserved { Yes, NotSupported };

// Reserves the blocks for `size` bytes from the start of the file without changing its size or
// content, so that the write that follows cannot run out of space half-way.
Result<Reserved, FileError> reserve_space(int fd, std::size_t size) {
    if (!within_file_size_limit(size)) {
        return fail(FileError::system(EFBIG));
    }
    if (size == 0) {
        return Reserved::Yes;
    }
    for (;;) {
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) {
            return Reserved::Yes;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EOPNOTSUPP || errno == ENOSYS) {
            return Reserved::NotSupported;
        }
        return fail(FileError::last_system());
    }
}

// Failures of making a file beside the target after which writing in place is still worth
// trying. Lack of space or a failing device are reported instead.
bool may_write_in_place_instead(int error) {
    return error != ENOSPC && error != EDQUOT && error != EIO;
}

// A copy of the file's old text beside it, named so that it can be found, made where the folder
// takes one. None when a copy is there already: a save that crashed while writing in place
// left it, it holds the last whole text, and the file may now be cut short. None, too, when the
// copy cannot be made; the write in place then goes on without one.
std::optional<NewSibling> keep_old_text(const Target& target, off_t old_size) {
    const std::string copy_path = sibling_path(target, Sibling::OldText);
    struct stat existing {};
    if (lstat(copy_path.c_str(), &existing) == 0) {
        return std::nullopt;
    }
    UniqueFd source(open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (!source || fstat(source.get(), &status) != 0 || status.st_ino != target.inode) {
        return std::nullopt;
    }
    auto made = NewSibling::make(target, sibling_path(target, Sibling::New));
    if (!made) {
        return std::nullopt;
    }
    NewSibling copy = std::move(made).value();
    if (!copy_bytes(source.get(), copy.fd(), old_size) || fsync(copy.fd()) != 0 ||
        !copy.name(copy_path)) {
        return std::nullopt;
    }
    // The copy's name must last before the file is overwritten.
    sync_folder(target.folder);
    copy.keep();
    return copy;
}

// Drops the copy of the old text once the file is whole again, whether this save made it or a
// crashed one left it.
void drop_old_text(const Target& target, std::optional<NewSibling>& copy) {
    copy.reset(); // releases the lock
    remove_leftover(sibling_path(target, Sibling::OldText));
}

// Writes the open file in place. Its space is reserved first, so that a full disk or a size
// limit fails the save with the old text intact; while it is written, a copy of the old text
// lies beside it.
Status<FileError> write_in_place(int fd, const Target& target, off_t old_size,
                                 std::string_view bytes) {
    auto reserved = reserve_space(fd, bytes.size());
    if (!reserved) {
        return fail(reserved.error());
    }
    std::optional<NewSibling> copy = keep_old_text(target, old_size);
    std::string_view rest = bytes;
    const auto old_length = static_cast<std::size_t>(old_size);
    if (reserved.value() == Reserved::NotSupported && bytes.size() > old_length) {
        // Nothing to reserve with on this file system: the part of the text beyond the old end
        // is written first, which leaves the old text as it is, and cut off again on failure.
        if (auto written = shell::write_all_at(fd, bytes.substr(old_length), old_size); !written) {
            (void)ftruncate(fd, old_size);
            if (copy) {
                // Only a copy of this save's own: one that a crashed save left may hold text
                // that the file has lost.
                drop_old_text(target, copy);
            }
            return written;
        }
        rest = bytes.substr(0, old_length);
    }
    if (auto written = shell::write_all_at(fd, rest, 0); !written) {
        return written; // the copy, if any, keeps the old text
    }
    if (ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || fsync(fd) != 0) {
        return fail(FileError::last_system());
    }
    drop_old_text(target, copy);
    return Ok{};
}

// A file opened for writing, and what it is.
struct OpenedFile {
    UniqueFd fd;
    struct stat status;
};

// Opens `path` for writing, with `flags` added, and refuses what turns out not to be a regular
// file: a path can change kind between a test and the open.
Result<OpenedFile, FileError> open_regular_for_writing(const std::string& path, int flags = 0,
                                                       mode_t mode = 0) {
    UniqueFd fd(open(path.c_str(), write_flags | flags, mode));
    if (!fd) {
        return fail(FileError::last_system());
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return fail(FileError::last_system());
    }
    if (!S_ISREG(status.st_mode)) {
        return fail(not_writable_kind(status));
    }
    return OpenedFile{std::move(fd), status};
}

// A file that went missing since the caller made it: nothing can be lost by creating it.
Status<FileError> write_new_file(const std::string& path, std::string_view bytes) {
    auto opened = open_regular_for_writing(path, O_CREAT | O_TRUNC, 0666);
    if (!opened) {
        return fail(opened.error());
    }
    UniqueFd& fd = opened.value().fd;
    if (auto written = shell::write_all(fd.get(), bytes); !written) {
        return written;
    }
    return fd.close();
}

enum class Replaced { Done, Failed, NotPossible };

struct ReplaceOutcome {
    Replaced result;
    FileError error{};
};

ReplaceOutcome replace_through_sibling(const Target& target, const struct stat& old,
                                       std::string_view bytes) {
    auto made = NewSibling::make(target, sibling_path(target, Sibling::New));
    if (!made) {
        const FileError error = made.error();
        if (error.kind == FileError::Kind::System && may_write_in_place_instead(error.code)) {
            return {Replaced::NotPossible};
        }
        return {Replaced::Failed, error};
    }
    NewSibling replacement = std::move(made).value();
    const int fd = replacement.fd();

    struct stat fresh {};
    if (fstat(fd, &fresh) != 0) {
        return {Replaced::Failed, FileError::last_system()};
    }
    // The owner first: changing it may clear set-user-ID and set-group-ID bits.
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        return {Replaced::NotPossible};
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        return {Replaced::NotPossible};
    }
    if (auto written = shell::write_all(fd, bytes); !written) {
        return {Replaced::Failed, written.error()};
    }
    if (fsync(fd) != 0) {
        return {Replaced::Failed, FileError::last_system()};
    }
    if (auto named = replacement.name(replacement.path()); !named) {
        // The name is taken by something that is no leftover of ours, or by a save of another
        // process that is under way: left alone, and the file written in place instead.
        if (named.error().kind == FileError::Kind::System && named.error().code == EEXIST) {
            return {Replaced::NotPossible};
        }
        return {Replaced::Failed, named.error()};
    }
    if (rename(replacement.path().c_str(), target.path.c_str()) != 0) {
        return {Replaced::Failed, FileError::last_system()};
    }
    replacement.keep();
    // Make the new name durable too; the content is already in place.
    sync_folder(target.folder);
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

Status<FileError> replace_contents(const std::string& path, std::string_view bytes) {
    if (auto usable = shell::check_path(path); !usable) {
        return usable;
    }
    const std::string resolved = resolve_links(path);
    const auto found = stat_of(resolved);
    if (!found) {
        return write_new_file(path, bytes);
    }
    if (!S_ISREG(found->st_mode)) {
        return fail(not_writable_kind(*found));
    }
    // Whether the file may be written at all, as writing it in place would ask; a replacement
    // must not succeed where a write would be refused. Opening without O_TRUNC changes nothing.
    auto opened = open_regular_for_writing(resolved);
    if (!opened) {
        return fail(opened.error());
    }
    const UniqueFd& fd = opened.value().fd;
    const struct stat& old = opened.value().status;
    const Target target(resolved, old.st_ino);
    // What a crashed replacement left: the file itself is whole, so it can go at once and give
    // its space back before this save needs it.
    remove_leftover(sibling_path(target, Sibling::New));

    if (old.st_nlink > 1) {
        // A file shared by several names: the only way to keep every name pointing at it is to
        // write it.
        return write_in_place(fd.get(), target, old.st_size, bytes);
    }
    const ReplaceOutcome outcome = replace_through_sibling(target, old, bytes);
    switch (outcome.result) {
    case Replaced::Done: {
        std::optional<NewSibling> no_copy;
        drop_old_text(target, no_copy);
        return Ok{};
    }
    case Replaced::Failed:
        return fail(outcome.error);
    case Replaced::NotPossible:
        break;
    }
    return write_in_place(fd.get(), target, old.st_size, bytes);
}

} // namespace pendra::host
