// The host's base folders, the paths of its three files and the ensure-exists step.
#include "folders.hpp"

#include "file_io.hpp"
#include "messages.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace pendra::host {

namespace {

// The subfolder made inside the config or cache base; the host's files sit directly in it.
constexpr std::string_view app_folder_name = "pendra";
constexpr std::string_view fallback_folder = "../pendra";

// An empty value counts as unset, so HOME="" falls through to the password database and
// XDG_CONFIG_HOME="" falls back to the home folder.
std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> password_database_home() {
    // sysconf returns -1 when the system sets no fixed size, and then the search starts at 1024
    // bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer is too small, so it doubles, from 1024 up to 1048576 bytes at
        // most; an ERANGE at that size falls through and gives no home.
        if (status == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // No entry for the real user ID, or an empty home directory, gives no home.
        if (status != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> xdg_base(const char* variable, std::string_view home_subfolder) {
    // A relative value is ignored, as the XDG rule requires, and the home folder is used instead.
    if (auto value = non_empty_env(variable); value && value->front() == '/') {
        return value;
    }
    if (auto home = home_folder()) {
        return join_path(*home, home_subfolder);
    }
    return std::nullopt;
}

// For example, the base "/home/u/.config" gives "/home/u/.config/pendra/settings.json"; no base
// gives "../pendra/settings.json".
std::string host_file_path(const std::optional<std::string>& base, std::string_view file_name) {
    const std::string folder =
        base ? join_path(*base, app_folder_name) : std::string(fallback_folder);
    return join_path(folder, file_name);
}

// mkdir -p: walks up until a folder exists or can be made, then makes the rest outermost first.
// A folder that exists already, or that someone else makes meanwhile, is fine; anything else in
// its place is an error.
Status<shell::FileError> create_folders(std::string_view folder) {
    // Holds each path that failed with ENOENT, innermost first. The first path that mkdir creates
    // is not added to it.
    std::vector<std::string> missing;
    std::string current(folder);
    for (;;) {
        if (mkdir(current.c_str(), 0777) == 0) {
            break;
        }
        const int error = errno;
        // ENOENT means a parent is missing: the path is remembered and the walk goes one level up.
        if (error == ENOENT) {
            missing.push_back(current);
            const auto parent = parent_path(current);
            if (!parent || parent->empty()) {
                break;
            }
            current = std::string(*parent);
            continue;
        }
        // EEXIST, or another error such as a denied permission, is accepted only when a folder
        // already stands there.
        if (is_directory(current)) {
            break;
        }
        return fail(shell::FileError::system(error));
    }
    // Folders are made outermost first because each mkdir needs its parent. For "a/b/c" with only
    // "a" present, "a/b" is made while walking up, then "a/b/c" here.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (mkdir(it->c_str(), 0777) != 0) {
            const int error = errno;
            // A folder that another process made in the meantime counts as success.
            if (!is_directory(*it)) {
                return fail(shell::FileError::system(error));
            }
        }
    }
    return Ok{};
}

Status<shell::FileError> create_empty_file(const std::string& path) {
    constexpr int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
    shell::UniqueFd created(open(path.c_str(), flags | O_EXCL, 0666));
    if (created) {
        // The result of close is returned, so a failure reported at close still fails the step.
        return created.close();
    }
    // With O_EXCL, EEXIST covers an existing file and also a symbolic link, even a dangling one,
    // since O_EXCL does not follow links.
    if (errno != EEXIST) {
        return fail(shell::FileError::last_system());
    }
    if (path_exists(path)) {
        return Ok{};
    }
    // Only a dangling symbolic link stands there: links are followed everywhere, so make the
    // file it points to. Without O_TRUNC this cannot empty a file that appeared meanwhile.
    shell::UniqueFd target(open(path.c_str(), flags | O_NONBLOCK, 0666));
    // O_NONBLOCK keeps this open from waiting on a FIFO that appeared there in the meantime.
    if (!target) {
        return fail(shell::FileError::last_system());
    }
    return target.close();
}

} // namespace

std::optional<std::string> home_folder() {
    if (auto home = non_empty_env("HOME")) {
        return home;
    }
    return password_database_home();
}

std::optional<std::string> config_base() {
    return xdg_base("XDG_CONFIG_HOME", ".config");
}

std::optional<std::string> cache_base() {
    return xdg_base("XDG_CACHE_HOME", ".cache");
}

// An empty folder gives the bare name: join_path("", "x") is "x", and join_path("a/", "b") is
// "a/b".
std::string join_path(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// The settings file and the log use the config base; the session file uses the cache base.
std::string settings_file_path() {
    return host_file_path(config_base(), "settings.json");
}

std::string session_file_path() {
    return host_file_path(cache_base(), "session.json");
}

std::string debug_log_path() {
    return host_file_path(config_base(), "debug.log");
}

std::optional<std::string_view> parent_path(std::string_view path) {
    // Trailing slashes are ignored, so "a/b/" has the parent "a".
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return std::nullopt; // "" or only slashes: the root has no parent
    }
    const std::string_view trimmed = path.substr(0, end + 1);
    const std::size_t slash = trimmed.find_last_of('/');
    if (slash == std::string_view::npos) {
        return std::string_view{};
    }
    // Repeated slashes before the last name are dropped: "a//b" gives "a".
    const std::size_t parent_end = trimmed.find_last_not_of('/', slash);
    if (parent_end == std::string_view::npos) {
        // Only slashes precede the name, so the parent is the root: "/a" gives "/".
        return path.substr(0, 1);
    }
    // The result is a slice of the caller's text and is valid only while that text lives.
    return path.substr(0, parent_end + 1);
}

Status<> ensure_exists(const std::string& path, std::string_view create_failure_prefix) {
    // Nothing is made for a path that the system would take as another one.
    if (auto usable = shell::check_path(path); !usable) {
        return fail(messages::with_error(create_failure_prefix, usable.error()));
    }
    // Anything at the path counts as existing, a folder as well as a file.
    if (path_exists(path)) {
        return Ok{};
    }
    // A bare name has the parent "", and then no folders are made.
    if (const auto parent = parent_path(path); parent && !parent->empty()) {
        if (auto made = create_folders(*parent); !made) {
            return fail(messages::with_error(messages::ensure_directory_failed, made.error()));
        }
    }
    if (auto created = create_empty_file(path); !created) {
        return fail(messages::with_error(create_failure_prefix, created.error()));
    }
    return Ok{};
}

} // namespace pendra::host
