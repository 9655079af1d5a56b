// The file-system plugin: the commands that the page's file functions call. Every path is checked
// against the run-time path scope on the main thread, then the file work runs on a worker and
// answers from there.
#include "path_scope.hpp"
#include "pendra/shell/arguments.hpp"
#include "pendra/shell/plugins.hpp"
#include "pendra/shell/posix_file.hpp"
#include "resource_table.hpp"
#include "texts.hpp"
#include "worker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::shell {

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// Arguments

// The `options` object of a call; an empty one when there is none.
const json& options(const ArgumentReader& reader) {
    static const json empty = json::object();
    const json* found = reader.member("options");
    return found && found->is_object() ? *found : empty;
}

// A flag among the options; a value that is not a flag counts as left out.
bool flag(const json& object, std::string_view key, bool fallback) {
    const auto found = object.find(key);
    // Only a JSON boolean counts, so a value such as the string "true" or the number 1 falls back
    // to `fallback`.
    return found != object.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Bytes the page sent raw, or as an array of byte values.
Result<Bytes> bytes_arg(const Invoke& invoke, std::string_view key) {
    // A raw byte payload takes precedence, and `key` is not looked at in that case.
    if (const auto* raw = std::get_if<BytesPayload>(&invoke.payload)) {
        return raw->bytes;
    }
    const ArgumentReader reader(invoke);
    const json* found = reader.member(key);
    if (!found || !found->is_array()) {
        return reader.refuse(key, texts::expected_byte_values);
    }
    Bytes bytes;
    bytes.reserve(found->size());
    for (const auto& item : *found) {
        // One bad element refuses the whole argument; for example [1, 256] or [1, -1] is refused
        // rather than truncated or skipped.
        if (!ArgumentReader::is_non_negative(item) || item.get<std::uint64_t>() > 255) {
            return reader.refuse(key, texts::expected_byte_values);
        }
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return bytes;
}

// The folders that the page's base-directory numbers stand for, in the numbering of the page's
// `BaseDirectory` constants.
std::optional<std::string> base_directory(std::int64_t value, std::string_view identifier) {
    auto special = [](GUserDirectory kind) -> std::optional<std::string> {
        const char* folder = g_get_user_special_dir(kind);
        return folder ? std::optional<std::string>(folder) : std::nullopt;
    };
    // Joins the folder, the identifier and an optional `rest`; for example folder "C", identifier
    // "id" and rest "logs" give "C/id/logs".
    auto below = [&identifier](const char* folder, std::string_view rest = {}) {
        std::string path = std::string(folder) + "/" + std::string(identifier);
        if (!rest.empty()) {
            path += "/";
            path += rest;
        }
        return path;
    };
    // Numbers 13 to 17 name app-specific folders, so with an empty identifier they yield nothing
    // and the page gets the unknown-base-directory refusal.
    const bool has_identifier = !identifier.empty();
    switch (value) {
    case 1:
        return special(G_USER_DIRECTORY_MUSIC);
    case 2:
        return std::string(g_get_user_cache_dir());
    case 3:
        return std::string(g_get_user_config_dir());
    case 4:
    // 4 and 5 map to the same folder, as 14 and 15 do below.
    case 5:
        return std::string(g_get_user_data_dir());
    case 6:
        return special(G_USER_DIRECTORY_DOCUMENTS);
    case 7:
        return special(G_USER_DIRECTORY_DOWNLOAD);
    case 8:
        return special(G_USER_DIRECTORY_PICTURES);
    case 9:
        return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case 10:
        return special(G_USER_DIRECTORY_VIDEOS);
    case 12:
        return std::string(g_get_tmp_dir());
    case 13:
        return has_identifier ? std::optional(below(g_get_user_config_dir())) : std::nullopt;
    case 14:
    case 15:
        return has_identifier ? std::optional(below(g_get_user_data_dir())) : std::nullopt;
    case 16:
        return has_identifier ? std::optional(below(g_get_user_cache_dir())) : std::nullopt;
    case 17:
        return has_identifier ? std::optional(below(g_get_user_data_dir(), "logs")) : std::nullopt;
    case 18:
        return special(G_USER_DIRECTORY_DESKTOP);
    case 20:
        return std::string(g_get_user_data_dir()) + "/fonts";
    case 21:
        return std::string(g_get_home_dir());
    case 22:
        return std::string(g_get_user_runtime_dir());
    case 23:
        return special(G_USER_DIRECTORY_TEMPLATES);
    default:
        // Resource (11) and Executable (19) have no meaning for a program compiled into one
        // file; the page gets the same answer as for an unknown number.
        return std::nullopt;
    }
}

// A path the scope lets through: `shown` as the page gave it (joined to its base folder), and
// `actual`, the absolute normalised form that the check matched and the file call uses, so that
// what is checked is exactly what is opened.
struct CheckedPath {
    std::string shown;
    std::string actual;
};

// Resolves a path argument and refuses it unless the scope permits its normalised form. Refusals
// name the shown path, not the normalised one.
Result<CheckedPath> checked_path(const Invoke& invoke, std::string_view key,
                                 std::string_view base_key, std::string_view identifier) {
    const ArgumentReader reader(invoke);
    auto raw = reader.string(key);
    if (!raw) {
        return fail(std::move(raw).error());
    }
    std::string shown = std::move(raw).value();
    // The base number is looked up under `base_key` in the options; a non-integer such as 2.5 is
    // refused before any folder lookup.
    if (const json* base = ArgumentReader::value_of(options(reader), base_key)) {
        if (!base->is_number_integer()) {
            return reader.refuse("options", texts::not_a_base_directory(base_key));
        }
        const auto number = base->get<std::int64_t>();
        const auto folder = base_directory(number, identifier);
        if (!folder) {
            return fail(texts::unknown_base_directory(number));
        }
        // An absolute path is kept as given even when a base directory is named; only a relative
        // one is joined to the base folder.
        if (!shown.starts_with('/')) {
            shown = *folder + "/" + shown;
        }
    }
    std::string actual = PathScope::normalize(shown);
    // An empty normalisation result is refused just like a path outside the scope.
    if (actual.empty() || !fs_path_scope().permits(actual)) {
        return fail(texts::forbidden_path(shown));
    }
    return CheckedPath{std::move(shown), std::move(actual)};
}

// ---------------------------------------------------------------------------------------------
// File operations (run on workers)

Result<json, FileError> list_folder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) {
        return fail(FileError::last_system());
    }
    std::vector<std::pair<std::string, json>> entries;
    // `readdir` returns null both at the end and on error, so errno is cleared first to tell the
    // two apart afterwards.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        // The entry is examined relative to the open folder without following links, so a link
        // reports as a link. When the stat fails, all three kinds are false.
        const bool known = ::fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        entries.emplace_back(std::string(name),
                             json{{"name", name},
                                  {"isDirectory", known && S_ISDIR(info.st_mode)},
                                  {"isFile", known && S_ISREG(info.st_mode)},
                                  {"isSymlink", known && S_ISLNK(info.st_mode)}});
    }
    // Taken before `closedir`, which may itself change errno.
    const int error = errno;
    ::closedir(folder);
    if (error != 0) {
        return fail(FileError::system(error));
    }
    // Entries are sorted by byte-wise name so the page sees a stable order whatever order the
    // folder returns them in.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    json list = json::array();
    for (auto& entry : entries) {
        list.push_back(std::move(entry.second));
    }
    return list;
}

Status<FileError> make_folder(const std::string& path, bool recursive, mode_t mode) {
    // Without `recursive`, a single `mkdir` runs, and a folder that already exists fails with
    // EEXIST.
    if (!recursive) {
        if (::mkdir(path.c_str(), mode) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    // Every missing folder on the way down is made; one that exists already is fine.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        // EEXIST is tolerated for every prefix, even one that is a file; the check below catches
        // the final path only.
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return fail(FileError::last_system());
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat info {};
    // `stat` follows links, so a link to a folder counts as done; a non-folder at the path is
    // reported as EEXIST.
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
    // `lstat` keeps a link to a folder from being treated as a folder, so only the link is
    // unlinked.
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
        // `rmdir` fails on a folder that still has entries, so non-recursive removal only takes
        // empty folders.
        if (::rmdir(path.c_str()) != 0) {
            return fail(FileError::last_system());
        }
        return Ok{};
    }
    // remove_all does not follow symbolic links, so a link inside the tree removes only the link.
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing.
    std::filesystem::remove_all(path, error);
    if (error) {
        return fail(FileError::system(error.value()));
    }
    return Ok{};
}

Status<FileError> copy_contents(const std::string& from, const std::string& to) {
    std::error_code error;
    // An existing destination is replaced; the error_code form keeps failures as values.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        return fail(FileError::system(error.value()));
    }
    return Ok{};
}

struct OpenFlags {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;
    // Permission bits used only when the open creates the file; the process umask still applies.
    mode_t mode = 0666;
};

// The flag combinations that make sense; the others fail as the system would word it.
Result<int, FileError> open_flags(const OpenFlags& flags) {
    // Appending implies writing. The rules below fail with EINVAL, so for example {read, truncate}
    // fails because truncation needs write access, and {append, truncate} fails outright.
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
    // Reading together with writing or appending gives O_RDWR; for example {read, append} becomes
    // O_RDWR | O_APPEND | O_CLOEXEC.
    int mode = flags.read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    mode |= O_CLOEXEC;
    if (flags.append) {
        mode |= O_APPEND;
    }
    if (flags.truncate) {
        mode |= O_TRUNC;
    }
    // `create_new` wins over `create`, adding O_EXCL so an existing file makes the open fail.
    if (flags.create_new) {
        mode |= O_CREAT | O_EXCL;
    } else if (flags.create) {
        mode |= O_CREAT;
    }
    return mode;
}

// Opens `path` as the flags ask, or fails with the reason.
Result<UniqueFd, FileError> open_file(const std::string& path, const OpenFlags& flags) {
    auto mode = open_flags(flags);
    if (!mode) {
        return fail(std::move(mode).error());
    }
    // `flags.mode` is passed as `open`'s third argument, which only matters when O_CREAT is set.
    UniqueFd fd(::open(path.c_str(), mode.value(), flags.mode));
    if (!fd) {
        return fail(FileError::last_system());
    }
    return fd;
}

mode_t mode_option(const json& opts, mode_t fallback) {
    const auto found = opts.find("mode");
    if (found != opts.end() && ArgumentReader::is_non_negative(*found)) {
        // Keeps only the permission and special bits; for example 33188 (octal 100644, a full
        // st_mode) becomes 0644.
        return static_cast<mode_t>(found->get<std::uint64_t>() & 07777);
    }
    return fallback;
}

// An open file held for the page; calls on one file are serialised.
class OpenFile final : public Resource {
public:
    explicit OpenFile(UniqueFd fd) : m_fd(std::move(fd)) {}
    Result<std::size_t, FileError> write(const Bytes& bytes) {
        // The lock keeps two writes from concurrent workers from interleaving their bytes in the
        // file.
        const std::lock_guard lock(m_mutex);
        if (auto status = write_all(m_fd.get(), bytes); !status) {
            return fail(std::move(status).error());
        }
        // On success the whole buffer's size is reported.
        return bytes.size();
    }

private:
    std::mutex m_mutex;
    UniqueFd m_fd;
};

// A text file read one line at a time.
class LineReader final : public Resource {
public:
    explicit LineReader(UniqueFd fd) : m_fd(std::move(fd)) {}

    // The next line without its line end ("\n" or "\r\n"), or nothing at the end of the file.
    Result<std::optional<std::string>, FileError> next() {
        // `m_buffer` holds the bytes read but not yet returned, starting at `m_start`. Tracing
        // "a\r\nb" then the end of the file: the first call returns "a" and sets `m_start` to 3.
        // The second finds no '\n' but is at the end, so it returns "b". The third finds nothing
        // left and returns empty.
        const std::lock_guard lock(m_mutex);
        for (;;) {
            const auto end = std::find(m_buffer.begin() + m_start, m_buffer.end(), '\n');
            if (end != m_buffer.end() || m_eof) {
                // Only at the end of the file with every byte consumed is there no line; a final
                // line without '\n' is still returned.
                if (end == m_buffer.end() && m_start == m_buffer.size()) {
                    return std::optional<std::string>();
                }
                std::string line(m_buffer.begin() + m_start, end);
                // The start moves past the line before the UTF-8 check, so after an invalid line
                // the next call continues with the following one.
                m_start = end == m_buffer.end()
                              ? m_buffer.size()
                              : static_cast<std::size_t>(end - m_buffer.begin()) + 1;
                // A '\r' is dropped only before a '\n', so a last line "b\r" at the end of the
                // file keeps its '\r'.
                if (end != m_buffer.end() && line.ends_with('\r')) {
                    line.pop_back();
                }
                if (!is_text(line, TextRule::Utf8WithoutNul)) {
                    return fail(FileError::invalid_utf8());
                }
                return std::optional<std::string>(std::move(line));
            }
            // Consumed bytes are dropped before reading more, so the buffer holds at most the
            // unfinished line plus one chunk.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + m_start);
            m_start = 0;
            char chunk[16384];
            const ssize_t got = ::read(m_fd.get(), chunk, sizeof chunk);
            if (got < 0) {
                // A read interrupted by a signal is simply retried.
                if (errno == EINTR) {
                    continue;
                }
                return fail(FileError::last_system());
            }
            // A zero-byte read marks the end; appending nothing is harmless, and the next loop
            // pass returns the rest.
            if (got == 0) {
                m_eof = true;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    std::mutex m_mutex;
    UniqueFd m_fd;
    std::string m_buffer;
    std::size_t m_start = 0;
    bool m_eof = false;
};

// The resource under a page's id when it is of the kind the command works on.
template <typename T> std::shared_ptr<T> resource_of(std::uint64_t rid) {
    // An id beyond `ResourceTable::Id`'s range is refused instead of being narrowed onto another
    // resource.
    if (rid > std::numeric_limits<ResourceTable::Id>::max()) {
        return nullptr;
    }
    // The cast yields null when the id holds another kind; for example a line reader's id passed
    // to `write` is refused as a bad resource.
    return std::dynamic_pointer_cast<T>(resource_table().get(static_cast<ResourceTable::Id>(rid)));
}

void refuse(Responder& responder, const FileError& error) {
    responder.reject(error_text(error));
}

void answer(Responder& responder, const Status<FileError>& status) {
    if (status) {
        // A successful status answers with the JSON text "null".
        responder.resolve("null");
    } else {
        refuse(responder, status.error());
    }
}

// Answers with the value as JSON, or with the failure's text.
template <typename T> void answer_json(Responder& responder, Result<T, FileError> result) {
    if (result) {
        responder.resolve(json_text(result.value()));
    } else {
        refuse(responder, result.error());
    }
}

// ---------------------------------------------------------------------------------------------
// The plugin

class FsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "fs"; }

    // Without a config the identifier stays empty, which makes base directories 13 to 17 unknown.
    Status<> initialize(AppHandle& app) override {
        if (const Config* config = app.config()) {
            m_identifier = config->identifier;
        }
        return Ok{};
    }

    bool handle(std::string_view command, Invoke& invoke) override {
        using Handler = void (FsPlugin::*)(Invoke&);
        // Built once on first use and shared by all later calls; a command not listed returns
        // false so the caller knows this plugin did not take it.
        static const std::map<std::string_view, Handler> handlers = {
            {"copy_file", &FsPlugin::copy_file},
            {"exists", &FsPlugin::exists},
            {"mkdir", &FsPlugin::mkdir},
            {"open", &FsPlugin::open},
            {"read_dir", &FsPlugin::read_dir},
            {"read_file", &FsPlugin::read_file},
            {"read_text_file", &FsPlugin::read_text_file},
            {"read_text_file_lines", &FsPlugin::read_text_file_lines},
            {"read_text_file_lines_next", &FsPlugin::read_text_file_lines_next},
            {"remove", &FsPlugin::remove},
            {"rename", &FsPlugin::rename},
            {"write", &FsPlugin::write},
            {"write_file", &FsPlugin::write_file},
        };
        const auto found = handlers.find(command);
        if (found == handlers.end()) {
            return false;
        }
        (this->*found->second)(invoke);
        return true;
    }

private:
    // Checks `key` (resolved against the option `base_key`) or answers the refusal.
    std::optional<CheckedPath> path(Invoke& invoke, std::string_view key = "path",
                                    std::string_view base_key = "baseDir") {
        // On refusal the call has already been answered through `invoke.responder`, so callers
        // must return without answering again.
        auto checked = checked_path(invoke, key, base_key, m_identifier);
        if (!checked) {
            invoke.responder.reject(std::move(checked).error());
            return std::nullopt;
        }
        return std::move(checked).value();
    }

    // Runs `work(path, responder)` on a worker once the call's path has passed the scope check.
    template <typename Work> void on_checked_path(Invoke& invoke, Work work) {
        // The check and its refusal happen on the calling thread; only the normalised path goes to
        // the worker.
        auto target = path(invoke);
        if (!target) {
            return;
        }
        // The responder is moved into the worker, so `invoke.responder` must not be used after
        // this call.
        run_in_worker(
            [path = target->actual, work = std::move(work),
             responder = std::move(invoke.responder)]() mutable { work(path, responder); });
    }

    void read_file(Invoke& invoke) {
        on_checked_path(invoke, [](const std::string& path, Responder& responder) {
            auto bytes = read_all(path);
            if (!bytes) {
                refuse(responder, bytes.error());
                return;
            }
            responder.resolve_bytes(std::move(bytes).value());
        });
    }

    void read_text_file(Invoke& invoke) {
        on_checked_path(invoke, [](const std::string& path, Responder& responder) {
            answer_json(responder, read_text(path, TextRule::Utf8WithoutNul));
        });
    }

    void read_dir(Invoke& invoke) {
        on_checked_path(invoke, [](const std::string& path, Responder& responder) {
            answer_json(responder, list_folder(path));
        });
    }

    void exists(Invoke& invoke) {
        on_checked_path(invoke, [](const std::string& path, Responder& responder) {
            struct stat info {};
            // `stat` follows links, so a link whose target is gone reads as absent.
            if (::stat(path.c_str(), &info) == 0) {
                responder.resolve("true");
            } else if (errno == ENOENT || errno == ENOTDIR) {
                responder.resolve("false");
            } else {
                refuse(responder, FileError::last_system());
            }
        });
    }

    void mkdir(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        // Options are read on the calling thread, before the responder is moved away.
        const json& opts = options(ArgumentReader(invoke));
        const bool recursive = flag(opts, "recursive", false);
        // New folders default to 0777, reduced by the umask.
        const mode_t mode = mode_option(opts, 0777);
        run_in_worker([path = target->actual, recursive, mode,
                       responder = std::move(invoke.responder)]() mutable {
            answer(responder, make_folder(path, recursive, mode));
        });
    }

    void remove(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        const bool recursive = flag(options(ArgumentReader(invoke)), "recursive", false);
        run_in_worker(
            [path = target->actual, recursive, responder = std::move(invoke.responder)]() mutable {
                answer(responder, remove_path(path, recursive));
            });
    }

    void rename(Invoke& invoke) {
        // The old path is checked first; if it is refused, the new path is never examined.
        auto from = path(invoke, "oldPath", "oldPathBaseDir");
        if (!from) {
            return;
        }
        auto to = path(invoke, "newPath", "newPathBaseDir");
        if (!to) {
            return;
        }
        run_in_worker([from = from->actual, to = to->actual,
                       responder = std::move(invoke.responder)]() mutable {
            // Both normalised paths passed the scope check before the worker was started.
            if (::rename(from.c_str(), to.c_str()) != 0) {
                refuse(responder, FileError::last_system());
                return;
            }
            responder.resolve("null");
        });
    }

    void copy_file(Invoke& invoke) {
        // As with rename, both paths must pass the scope before any copying starts.
        auto from = path(invoke, "fromPath", "fromPathBaseDir");
        if (!from) {
            return;
        }
        auto to = path(invoke, "toPath", "toPathBaseDir");
        if (!to) {
            return;
        }
        run_in_worker([from = from->actual, to = to->actual,
                       responder = std::move(invoke.responder)]() mutable {
            answer(responder, copy_contents(from, to));
        });
    }

    void write_file(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        auto data = bytes_arg(invoke, "data");
        if (!data) {
            invoke.responder.reject(std::move(data).error());
            return;
        }
        const json& opts = options(ArgumentReader(invoke));
        OpenFlags flags;
        flags.write = true;
        // A plain write replaces the file's contents; with `append`, truncation is off, so the
        // bytes go at the end.
        flags.append = flag(opts, "append", false);
        flags.truncate = !flags.append;
        // Unlike `open`, writing a whole file creates it by default.
        flags.create = flag(opts, "create", true);
        flags.create_new = flag(opts, "createNew", false);
        flags.mode = mode_option(opts, 0666);
        // The bytes are moved into the worker so the payload is not kept twice.
        run_in_worker([path = target->actual, flags, bytes = std::move(data).value(),
                       responder = std::move(invoke.responder)]() mutable {
            auto fd = open_file(path, flags);
            if (!fd) {
                refuse(responder, fd.error());
                return;
            }
            // The descriptor closes when `fd` leaves this scope after the write.
            answer(responder, write_all(fd.value().get(), bytes));
        });
    }

    void open(Invoke& invoke) {
        auto target = path(invoke);
        if (!target) {
            return;
        }
        const json& opts = options(ArgumentReader(invoke));
        OpenFlags flags;
        flags.write = flag(opts, "write", false);
        flags.append = flag(opts, "append", false);
        // Without any access flag a file is opened for reading, as the page's default.
        flags.read = flag(opts, "read", !flags.write && !flags.append);
        flags.truncate = flag(opts, "truncate", false);
        flags.create = flag(opts, "create", false);
        flags.create_new = flag(opts, "createNew", false);
        flags.mode = mode_option(opts, 0666);
        run_in_worker(
            [path = target->actual, flags, responder = std::move(invoke.responder)]() mutable {
                // The flags are validated here, on the worker, so invalid combinations are refused
                // only after the path check.
                auto fd = open_file(path, flags);
                if (!fd) {
                    refuse(responder, fd.error());
                    return;
                }
                const auto rid =
                    resource_table().add(std::make_shared<OpenFile>(std::move(fd).value()));
                responder.resolve(std::to_string(rid));
            });
    }

    void write(Invoke& invoke) {
        // The id, the data and the resource are all checked on the calling thread, and each
        // failure answers the call at once.
        auto rid = ArgumentReader(invoke).unsigned_integer("rid");
        if (!rid) {
            invoke.responder.reject(std::move(rid).error());
            return;
        }
        auto data = bytes_arg(invoke, "data");
        if (!data) {
            invoke.responder.reject(std::move(data).error());
            return;
        }
        // The shared pointer captured below keeps the file alive for this write even if its id is
        // closed in the meantime.
        auto file = resource_of<OpenFile>(rid.value());
        if (!file) {
            invoke.responder.reject(texts::bad_resource(rid.value()));
            return;
        }
        run_in_worker([file, bytes = std::move(data).value(),
                       responder = std::move(invoke.responder)]() mutable {
            auto written = file->write(bytes);
            if (!written) {
                refuse(responder, written.error());
                return;
            }
            // Answers with the number of bytes written as decimal text.
            responder.resolve(std::to_string(written.value()));
        });
    }

    void read_text_file_lines(Invoke& invoke) {
        on_checked_path(invoke, [](const std::string& path, Responder& responder) {
            // The file is opened read-only on the worker; its lines are read later, one call at a
            // time, through the returned id.
            UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd) {
                refuse(responder, FileError::last_system());
                return;
            }
            const auto rid = resource_table().add(std::make_shared<LineReader>(std::move(fd)));
            responder.resolve(std::to_string(rid));
        });
    }

    // The next line as a JSON string, or null at the end, when the reader is closed as well.
    void read_text_file_lines_next(Invoke& invoke) {
        auto rid = ArgumentReader(invoke).unsigned_integer("rid");
        if (!rid) {
            invoke.responder.reject(std::move(rid).error());
            return;
        }
        // The narrowed value is only used after `resource_of` has refused any rid above Id's
        // maximum, so it keeps its value whenever it is used.
        const auto id = static_cast<ResourceTable::Id>(rid.value());
        auto reader = resource_of<LineReader>(rid.value());
        if (!reader) {
            invoke.responder.reject(texts::bad_resource(rid.value()));
            return;
        }
        run_in_worker([reader, id, responder = std::move(invoke.responder)]() mutable {
            auto line = reader->next();
            if (!line) {
                refuse(responder, line.error());
                return;
            }
            // At the end of the file the id is closed, so any later call with it is refused as a
            // bad resource. A failed read, such as an invalid line, leaves the reader open.
            if (!line.value()) {
                resource_table().close(id);
                responder.resolve("null");
                return;
            }
            responder.resolve(json_text(*line.value()));
        });
    }

    // The app identifier from the config, used to resolve base directories 13 to 17.
    std::string m_identifier;
};

} // namespace

std::unique_ptr<Plugin> fs_plugin() {
    // Each call makes a new plugin with its own identifier, set only once `initialize` runs.
    return std::make_unique<FsPlugin>();
}

} // namespace pendra::shell
