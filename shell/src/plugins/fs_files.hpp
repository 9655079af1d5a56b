// The file work behind the file-system plugin's commands, done on workers: folder listings,
// making and removing folders, copying, opening with the page's flags, and the two kinds of file
// that the page keeps open. Failures are kept as facts; fs.cpp words them in its answers.
#pragma once

#include "pendra/shell/posix_file.hpp"
#include "resource_table.hpp"

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace pendra::shell::fs_files {

// The folder's entries sorted by name, each as {name, isDirectory, isFile, isSymlink}; a
// symbolic link is described itself, not what it points to.
Result<nlohmann::json, FileError> list_folder(const std::string& path);

// One folder, or with `recursive` every missing folder down to it; an existing folder is then
// fine, anything else in its place fails with EEXIST.
Status<FileError> make_folder(const std::string& path, bool recursive, mode_t mode);

// A file, an empty folder, or with `recursive` a whole tree (links inside it are removed, never
// followed).
Status<FileError> remove_path(const std::string& path, bool recursive);

// The contents of `from` into `to`, which is overwritten when it exists.
Status<FileError> copy_contents(const std::string& from, const std::string& to);

struct OpenFlags {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
    mode_t mode = 0666;
};

// Opens `path` as the flags ask; combinations that make no sense fail with EINVAL, as the system
// would word it.
Result<UniqueFd, FileError> open_file(const std::string& path, const OpenFlags& flags);

// An open file held for the page; calls on one file are serialised.
class OpenFile final : public Resource {
public:
    explicit OpenFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    // Writes all of `bytes`; answers how many that was.
    Result<std::size_t, FileError> write(std::span<const std::uint8_t> bytes);

private:
    std::mutex m_mutex;
    UniqueFd m_fd;
};

// A text file read one line at a time.
class LineReader final : public Resource {
public:
    explicit LineReader(UniqueFd fd) : m_fd(std::move(fd)) {}

    // The next line without its line end ("\n" or "\r\n"), or nothing at the end of the file.
    Result<std::optional<std::string>, FileError> next();

private:
    std::mutex m_mutex;
    UniqueFd m_fd;
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_eof = false;
};

} // namespace pendra::shell::fs_files
