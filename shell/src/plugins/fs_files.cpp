// The file-system plugin's file work, with errno kept as facts.
#include "plugins/fs_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace pendra::shell::fs_files {

using nlohmann::json;

Result<json, FileError> list_folder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        return fail(FileError::last_system());
    }
    std::vector<std::pair<std::string, json>> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        const bool known = ::fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        entries.emplace_back(std::string(name),
                             json{{"name", name},
                                  {"isDirectory", known && S_ISDIR(info.st_mode)},
                                  {"isFile", known && S_ISREG(info.st_mode)},
                                  {"isSymlink", known && S_ISLNK(info.st_mode)}});
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) {
        return fail(FileError::system(error));
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    json list = json::array();
    for (auto& entry : entries) {
        list.push_back(std::move(entry.second));
    }
    return list;
}

Status<FileError> make_folder(const std::string& path, bool recursive, mode_t mode) {
    if (!recursive) {
        if (::mkdir(path.c_str(), mode) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    // Every missing folder on the way down is made; one that exists already is fine.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return fail(FileError::last_system());
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return fail(FileError::last_system());
    }
    if (!S_ISDIR(info.st_mode)) {
        return fail(FileError::system(EEXIST));
    }
    return Ok{};
}

Status<FileError> remove_path(const std::string& path, bool recursive) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return fail(FileError::last_system());
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    if (!recursive) {
        if (::rmdir(path.c_str()) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    // remove_all does not follow symbolic links, so a link inside the tree removes only the link.
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        return fail(FileError::system(error.value()));
    }
    return Ok{};
}

Status<FileError> copy_contents(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        return fail(FileError::system(error.value()));
    }
    return Ok{};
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

Result<UniqueFd, FileError> open_file(const std::string& path, const OpenFlags& flags) {
    auto mode = open_flags(flags);
    if (!mode) {
        return fail(std::move(mode).error());
    }
    UniqueFd fd(::open(path.c_str(), mode.value(), flags.mode));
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
