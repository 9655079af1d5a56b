// The file work behind the file-system plugin's commands, done on workers: finding where a path
// leads, folder listings, making and removing folders, copying, opening with the page's flags, and
// the two kinds of file that the page keeps open. Failures are kept as facts; fs.cpp words them
// in its answers.
#pragma once

#include "pendra/shell/posix_file.hpp"
#include "plugins/fs_scope.hpp"
#include "resource_table.hpp"

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace pendra::shell::fs_files {

// Whether a call acts on what a last link leads to (reading, writing, listing, copying) or on the
// entry itself (making, removing and renaming entries, which never follow a last link).
enum class LastLink { Follow, Keep };

// The entry that a path names, reached with every link on the way followed as the kernel would
// follow it. The folder that holds the entry stays open and the call acts on the entry only
// through it, never through a link, so that what was checked is what the call then uses.
struct Entry {
    UniqueFd folder;       // an O_PATH descriptor of the folder holding the entry
    std::string name;      // one segment, or "." when the entry is that folder itself
    std::string real_path; // where the entry is, with no link in it
};

// Why a path cannot be used.
struct PathError {
    bool outside_scope = false; // where its links lead is outside the scope
    FileError file;             // otherwise, the failure of the file system

    static PathError outside() { return {true, {}}; }
    static PathError of(FileError error) { return {false, error}; }
};

// Finds the entry that the absolute, normalised `path` names and checks that it lies in the
// scope as resolved when granted (PathScope::permits_resolved); with LastLink::Follow a link in
// last place is followed too, whether or not its target exists. Where a folder on the way cannot
// be opened, the nearest one above it that can decides between the failure and "outside", so
// that a failure tells nothing about places outside the scope. Needs /proc; without it every path
// is outside.
Result<Entry, PathError> locate(const PathScope& scope, const std::string& path, LastLink last);

// The folder's entries sorted by name, each as {name, isDirectory, isFile, isSymlink}; a
// symbolic link is described itself, not what it points to.
Result<nlohmann::json, FileError> list_folder(const Entry& folder);

// One folder, or with `recursive` every missing folder down to it, each of them in the scope;
// an existing folder is then fine, anything else in its place fails with EEXIST.
Status<PathError> make_folder(const PathScope& scope, const std::string& path, bool recursive,
                              mode_t mode);

// A file, an empty folder, or with `recursive` a whole tree (links inside it are removed, never
// followed).
Status<FileError> remove_entry(const Entry& entry, bool recursive);

// The contents of `from` into `to`, which is overwritten when it exists; `to` takes the
// permission bits of `from`. Both must be regular files (EINVAL) and not the same one (EEXIST).
Status<FileError> copy_contents(const Entry& from, const Entry& to);

struct OpenFlags {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
    mode_t mode = 0666;
};

// Opens the entry as the flags ask; combinations that make no sense fail with EINVAL, as the
// system would word it. Only the permission bits of `flags.mode` are used.
Result<UniqueFd, FileError> open_entry(const Entry& entry, const OpenFlags& flags);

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
