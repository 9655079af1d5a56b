// The file-system plugin's file work, with errno kept as facts. Every call acts on entries found
// by locate(), through the folder descriptor that holds them, never by a path that the kernel
// would resolve a second time.
#include "plugins/fs_files.hpp"

#include "path_helpers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::shell::fs_files {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Where a path leads

namespace {

// As many links as the kernel follows on one path before it gives up with ELOOP.
constexpr int max_links = 40;

// Beyond what the kernel reports for a descriptor's path.
constexpr std::size_t max_path_text = std::size_t{1} << 16;

// The path that the kernel keeps for what `fd` refers to, if that path still names the same
// file: a folder removed or moved meanwhile, or a descriptor of no file at all, gives nothing.
std::optional<std::string> real_path_of(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            break;
        }
        if (text.size() >= max_path_text) {
            return std::nullopt;
        }
        text.resize(text.size() * 2);
    }
    struct stat held {};
    struct stat named {};
    if (!text.starts_with('/') || ::fstat(fd, &held) != 0 || ::lstat(text.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        return std::nullopt;
    }
    return text;
}

std::string below(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += name;
    return path;
}

UniqueFd open_folder_path(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The target of the link `name` in `folder`, or nothing when it is not a link (or not there).
std::optional<std::string> link_target(int folder, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// A path that could not be followed to its end: the failure, and where the path would lead as
// far as the folders that exist tell (empty when not even that is known).
struct Lost {
    FileError error;
    std::string leads_to;
};

// How many missing folders in a row are looked through to tell where a path would lead.
constexpr int max_missing_depth = 64;

struct Walk {
    int links = 0;
    int depth = 0;
};

// Finds the entry that `path` names, without judging it: opens the folder that holds it
// following every link on the way, and with LastLink::Follow follows a last link too. A path
// whose last segment is "." or "..", or that ends in "/" (a link's target may), names a folder
// itself.
Result<Entry, Lost> find(const std::string& path, LastLink last, Walk& walk) {
    std::string current = path;
    for (;;) {
        std::string_view text = current;
        bool folder_itself = false;
        while (text.size() > 1 && text.ends_with('/')) {
            text.remove_suffix(1);
            folder_itself = true;
        }
        const auto slash = text.rfind('/');
        if (slash == std::string_view::npos) {
            return fail(Lost{FileError::system(EINVAL), {}});
        }
        const std::string name(text.substr(slash + 1));
        if (name.empty() || name == "." || name == "..") {
            folder_itself = true;
        }
        const std::string holder = folder_itself
                                       ? std::string(text)
                                       : std::string(slash == 0 ? "/" : text.substr(0, slash));
        UniqueFd folder = open_folder_path(holder);
        if (!folder) {
            // Where the path would lead is where its holder would lead, followed by the name.
            Lost lost{FileError::last_system(), {}};
            if (!folder_itself && ++walk.depth <= max_missing_depth) {
                auto above = find(holder, LastLink::Follow, walk);
                const std::string& place = above ? above.value().real_path : above.error().leads_to;
                if (!place.empty()) {
                    lost.leads_to = below(place, name);
                }
            }
            return fail(std::move(lost));
        }
        const auto real = real_path_of(folder.get());
        if (!real) {
            return fail(Lost{FileError::system(ENOENT), {}});
        }
        Entry entry;
        entry.name = folder_itself ? "." : name;
        entry.real_path = folder_itself ? *real : below(*real, name);
        entry.folder = std::move(folder);
        if (last == LastLink::Follow && !folder_itself) {
            if (auto target = link_target(entry.folder.get(), entry.name)) {
                if (++walk.links > max_links) {
                    return fail(Lost{FileError::system(ELOOP), entry.real_path});
                }
                // Not folded lexically: ".." in a target is the kernel's to resolve, through
                // whatever links come before it.
                current = target->starts_with('/') ? *target : *real + "/" + *target;
                continue;
            }
        }
        return entry;
    }
}

} // namespace

Result<Entry, PathError> locate(const PathScope& scope, const std::string& path, LastLink last) {
    Walk walk;
    auto found = find(path, last, walk);
    if (!found) {
        // A failure tells nothing about a place outside the scope, not even that it is missing.
        const std::string& place = found.error().leads_to;
        if (place.empty() || !scope.permits_resolved(path_text::normalize(place))) {
            return fail(PathError::outside());
        }
        return fail(PathError::of(found.error().error));
    }
    if (!scope.permits_resolved(found.value().real_path)) {
        return fail(PathError::outside());
    }
    return std::move(found).value();
}

// ---------------------------------------------------------------------------------------------
// Folders

namespace {

struct DirClose {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// The folder `name` in `folder` for reading its entries; never through a link.
Result<DirPtr, FileError> open_listing(int folder, const char* name) {
    UniqueFd fd(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return fail(FileError::last_system());
    }
    DIR* listing = ::fdopendir(fd.get());
    if (!listing) {
        return fail(FileError::last_system());
    }
    (void)fd.release();
    return DirPtr(listing);
}

// Removes the folder `name` in `parent` with everything in it. Each folder is opened beneath the
// one before it and never through a link, so that a link in the tree, or one put in place of a
// folder while the removal runs, is removed itself and nothing it leads to. The folders being
// emptied are kept on a stack of their own, not the call stack, however deep the tree.
Status<FileError> remove_tree(int parent, const std::string& name) {
    struct Level {
        DirPtr listing;
        std::string name;
    };
    std::vector<Level> levels;
    auto enter = [&levels](int folder, std::string child) -> Status<FileError> {
        auto listing = open_listing(folder, child.c_str());
        if (!listing) {
            return fail(listing.error());
        }
        levels.push_back({std::move(listing).value(), std::move(child)});
        return Ok{};
    };
    if (auto entered = enter(parent, name); !entered) {
        return entered;
    }
    while (!levels.empty()) {
        const int here = ::dirfd(levels.back().listing.get());
        errno = 0;
        const dirent* item = ::readdir(levels.back().listing.get());
        if (!item) {
            if (errno != 0) {
                return fail(FileError::last_system());
            }
            const std::string emptied = std::move(levels.back().name);
            levels.pop_back();
            const int above = levels.empty() ? parent : ::dirfd(levels.back().listing.get());
            if (::unlinkat(above, emptied.c_str(), AT_REMOVEDIR) != 0) {
                return fail(FileError::last_system());
            }
            continue;
        }
        const std::string_view child = item->d_name;
        if (child == "." || child == "..") {
            continue;
        }
        struct stat info {};
        if (::fstatat(here, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return fail(FileError::last_system());
        }
        if (S_ISDIR(info.st_mode)) {
            if (auto entered = enter(here, std::string(child)); !entered) {
                return entered;
            }
        } else if (::unlinkat(here, item->d_name, 0) != 0) {
            return fail(FileError::last_system());
        }
    }
    return Ok{};
}

} // namespace

Result<json, FileError> list_folder(const Entry& entry) {
    auto listing = open_listing(entry.folder.get(), entry.name.c_str());
    if (!listing) {
        return fail(listing.error());
    }
    DIR* folder = listing.value().get();
    std::vector<std::pair<std::string, json>> entries;
    errno = 0;
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        const bool known = ::fstatat(dirfd(folder), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        entries.emplace_back(std::string(name),
                             json{{"name", name},
                                  {"isDirectory", known && S_ISDIR(info.st_mode)},
                                  {"isFile", known && S_ISREG(info.st_mode)},
                                  {"isSymlink", known && S_ISLNK(info.st_mode)}});
    }
    if (errno != 0) {
        return fail(FileError::last_system());
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    json list = json::array();
    for (auto& item : entries) {
        list.push_back(std::move(item.second));
    }
    return list;
}

Status<PathError> make_folder(const PathScope& scope, const std::string& path, bool recursive,
                              mode_t mode) {
    auto make = [&](const std::string& folder) -> Status<PathError> {
        auto entry = locate(scope, folder, LastLink::Keep);
        if (!entry) {
            return fail(std::move(entry).error());
        }
        if (::mkdirat(entry.value().folder.get(), entry.value().name.c_str(), mode) != 0) {
            return fail(PathError::of(FileError::last_system()));
        }
        return Ok{};
    };
    auto exists_already = [](const Status<PathError>& made) {
        return !made && !made.error().outside_scope && made.error().file.code == EEXIST;
    };
    if (!recursive) {
        return make(path);
    }
    // Every missing folder on the way down is made, each checked where it is made; the folders
    // that exist already are passed through as the kernel would pass them.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat info {};
        if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (auto made = make(prefix); !made && !exists_already(made)) {
            return made;
        }
    }
    if (auto made = make(path); !made && !exists_already(made)) {
        return made;
    }
    // What stands there now must be a folder, and one in the scope.
    auto entry = locate(scope, path, LastLink::Follow);
    if (!entry) {
        return fail(std::move(entry).error());
    }
    struct stat info {};
    if (::fstatat(entry.value().folder.get(), entry.value().name.c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(PathError::of(FileError::last_system()));
    }
    if (!S_ISDIR(info.st_mode)) {
        return fail(PathError::of(FileError::system(EEXIST)));
    }
    return Ok{};
}

Status<FileError> remove_entry(const Entry& entry, bool recursive) {
    const int folder = entry.folder.get();
    const char* name = entry.name.c_str();
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(FileError::last_system());
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(folder, name, 0) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    if (!recursive) {
        if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    return remove_tree(folder, entry.name);
}

// ---------------------------------------------------------------------------------------------
// Files

Status<FileError> copy_contents(const Entry& from, const Entry& to) {
    struct stat source {};
    if (::fstatat(from.folder.get(), from.name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(FileError::last_system());
    }
    // Looked at before opening, so that a pipe is never opened and waited on.
    if (!S_ISREG(source.st_mode)) {
        return fail(FileError::system(EINVAL));
    }
    UniqueFd in(::openat(from.folder.get(), from.name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!in || ::fstat(in.get(), &source) != 0) {
        return fail(FileError::last_system());
    }
    if (!S_ISREG(source.st_mode)) {
        return fail(FileError::system(EINVAL));
    }
    const mode_t permissions = source.st_mode & 0777;
    UniqueFd out(::openat(to.folder.get(), to.name.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                          permissions));
    struct stat target {};
    if (!out || ::fstat(out.get(), &target) != 0) {
        return fail(FileError::last_system());
    }
    // Emptied only once it is known to be another regular file: copying a file onto itself
    // would otherwise lose it.
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
        return fail(FileError::system(EEXIST));
    }
    if (!S_ISREG(target.st_mode)) {
        return fail(FileError::system(EINVAL));
    }
    if (::ftruncate(out.get(), 0) != 0 || ::fchmod(out.get(), permissions) != 0) {
        return fail(FileError::last_system());
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(FileError::last_system());
        }
        if (count == 0) {
            break;
        }
        if (auto written = write_all(
                out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            !written) {
            return written;
        }
    }
    return out.close();
}

namespace {

// The flag combinations that make sense; the others fail as the system would word it.
Result<int, FileError> open_flags(const OpenFlags& flags) {
    const bool writes = flags.write || flags.append;
    if (!flags.read && !writes) {
        return fail(FileError::system(EINVAL));
    }
    if ((flags.truncate || flags.create || flags.create_new) && !writes) {
        return fail(FileError::system(EINVAL));
    }
    if (flags.truncate && flags.append) {
        return fail(FileError::system(EINVAL));
    }
    int mode = flags.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    mode |= O_CLOEXEC;
    if (flags.append) {
        mode |= O_APPEND;
    }
    if (flags.truncate) {
        mode |= O_TRUNC;
    }
    if (flags.create_new) {
        mode |= O_CREAT | O_EXCL;
    } else if (flags.create) {
        mode |= O_CREAT;
    }
    return mode;
}

} // namespace

Result<UniqueFd, FileError> open_entry(const Entry& entry, const OpenFlags& flags) {
    auto mode = open_flags(flags);
    if (!mode) {
        return fail(std::move(mode).error());
    }
    // The entry is no link when it was checked; should one be put there since, the open fails.
    UniqueFd fd(::openat(entry.folder.get(), entry.name.c_str(),
                         mode.value() | O_NOFOLLOW | O_NOCTTY, flags.mode & 0777));
    if (!fd) {
        return fail(FileError::last_system());
    }
    return fd;
}

Result<std::size_t, FileError> OpenFile::write(std::span<const std::uint8_t> bytes) {
    const std::lock_guard lock(m_mutex);
    if (auto status = write_all(m_fd.get(), bytes); !status) {
        return fail(std::move(status).error());
    }
    return bytes.size();
}

Result<std::optional<std::string>, FileError> LineReader::next() {
    const std::lock_guard lock(m_mutex);
    for (;;) {
        const auto end = std::find(m_buffer.begin() + m_start, m_buffer.end(), '\n');
        if (end != m_buffer.end() || m_eof) {
            if (end == m_buffer.end() && m_start == m_buffer.size()) {
                return std::optional<std::string>();
            }
            std::string line(m_buffer.begin() + m_start, end);
            m_start = end == m_buffer.end() ? m_buffer.size()
                                            : static_cast<std::size_t>(end - m_buffer.begin()) + 1;
            if (end != m_buffer.end() && line.ends_with('\r')) {
                line.pop_back();
            }
            if (!is_text(line, TextRule::Utf8WithoutNul)) {
                return fail(FileError::invalid_utf8());
            }
            return std::optional<std::string>(std::move(line));
        }
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + m_start);
        m_start = 0;
        char chunk[16384];
        const ssize_t got = ::read(m_fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(FileError::last_system());
        }
        if (got == 0) {
            m_eof = true;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace pendra::shell::fs_files
